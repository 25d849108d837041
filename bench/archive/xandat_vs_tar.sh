#!/usr/bin/env bash
# Paired whole-process runs of xandat against tar on the same files, with
# hyperfine (a local tool: apt install hyperfine), in a Release build:
#   extract 3,000 files / 300 MB in 30 folders;
#   extract N files of 4 KiB from one folder, N = 1,000, 10,000, 50,000;
#   create an archive of 100,000 files of 100 to 2,000 bytes in 100 folders.
# xandat flushes an extraction to disk once at the end, and an archive it
# writes before putting it in place; "tar + sync" shows tar with the same
# flush. On tmpfs (TMPDIR=/dev/shm) flushing costs nothing.
# Usage: bench/archive/xandat_vs_tar.sh BUILD_DIR [WORK_DIR] [RUNS]
set -euo pipefail
build="$(cd "${1:?BUILD_DIR}" && pwd)"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/xandat-vs-tar-XXXXXX")}"
runs="${3:-10}"
xandat="$build/apps/xandat"
mkdir -p "$work"
cd "$work"

# make_tree DIR FILES FOLDERS MIN_SIZE MAX_SIZE: deterministic files of random bytes.
make_tree() {
  python3 - "$@" <<'EOF'
import os, random, sys
root, files, folders, low, high = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(files * 7919 + folders)
pool = rng.randbytes(high + 65536)
for i in range(files):
    folder = os.path.join(root, "dossier%03d" % (i % folders)) if folders > 1 else root
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(low, high)
    start = rng.randint(0, 65536)
    with open(os.path.join(folder, "fichier%06d.dat" % i), "wb") as out:
        out.write(pool[start:start + size])
EOF
}

# pack NAME: archive and tarball of the tree NAME/.
pack() {
  [ -f "$1.dat" ] || "$xandat" create "$1.dat" --root "$1" "$1" > /dev/null
  [ -f "$1.tar" ] || tar -cf "$1.tar" -C "$1" .
}

compare_extract() {
  local name="$1"
  pack "$name"
  hyperfine --runs "$runs" --warmup 1 --export-markdown "extract-$name.md" \
    --prepare "rm -rf out && mkdir out" \
    -n "xandat extract $name" "'$xandat' extract $name.dat -C out" \
    -n "tar -xf $name" "tar -xf $name.tar -C out" \
    -n "tar -xf $name + sync" "tar -xf $name.tar -C out && sync -f out"
}

[ -d big ] || make_tree big 3000 30 102400 102400
compare_extract big

for count in 1000 10000 50000; do
  [ -d "flat$count" ] || make_tree "flat$count" "$count" 1 4096 4096
  compare_extract "flat$count"
done

[ -d many ] || make_tree many 100000 100 100 2000
hyperfine --runs "$runs" --warmup 1 --export-markdown create-many.md \
  --prepare "rm -f many-new.dat many-new.tar" \
  -n "xandat create 100,000 files" "'$xandat' create many-new.dat --root many many" \
  -n "tar -cf 100,000 files" "tar -cf many-new.tar -C many ." \
  -n "tar -cf 100,000 files + sync" "tar -cf many-new.tar -C many . && sync -f many-new.tar" \
  -n "xandat create --best" "'$xandat' create many-new.dat --best --root many many"

cat extract-*.md create-many.md
echo "work folder: $work"
