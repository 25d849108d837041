#!/usr/bin/env bash
# The demo, on an already built tree: makes an unpatched demo installation
# of the game, patches it with the installer in headless mode, shows the
# messages and the folder with its Old backup, patches again (refused),
# verifies the patched game, undoes the patch and tries again (refused),
# then runs a copy of the installer whose archive is damaged on a second
# installation (an error, nothing touched). Fails unless the runs end with
# the installer's exit codes 0 (patched, verified, undone), 1 (refused),
# 2 (error).
# Usage: scripts/run-demo.sh BUILD_DIR
set -euo pipefail
build="${1:-build-release}"
installer="$build/apps/tarvolians-patch"
demo="demo/The Tarvolians"

# Inverts the bits of one byte of a file in place.
flip_byte() {
  local file="$1" offset="$2" value
  value=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
  printf "\\x$(printf %02x $((value ^ 0xFF)))" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

rm -rf demo
echo "== A demo installation of the unpatched game"
"$build/apps/xandemo" old-install "$demo"

echo
echo "== The installer's archives"
"$build/apps/xanres" list "$installer"

echo
echo "== Patching: tarvolians-patch --install-dir \"$demo\""
status=0
"$installer" --install-dir "$demo" || status=$?
echo "(exit status $status)"

echo
echo "== The installation afterwards"
find "$demo" -type f -printf '%10s  %P\n' | sort -k2
echo
"$build/apps/xanfile" crc "$demo/The Tarvolians.exe" "$demo/Old/The Tarvolians.exe"

echo
echo "== Patching again is refused"
again=0
"$installer" --install-dir "$demo" || again=$?
echo "(exit status $again)"

echo
echo "== Checking the patched game against the installer's archives"
verified=0
"$installer" --verify --install-dir "$demo" || verified=$?
echo "(exit status $verified)"

echo
echo "== Undoing the patch, then undoing again (refused)"
restored=0
"$installer" --restore --install-dir "$demo" || restored=$?
echo "(exit status $restored)"
"$build/apps/xanfile" crc "$demo/The Tarvolians.exe"
undo_again=0
"$installer" --restore --install-dir "$demo" || undo_again=$?
echo "(exit status $undo_again)"

echo
echo "== An installer whose archive is damaged stops before touching the game"
damaged_demo="demo/damaged/The Tarvolians"
"$build/apps/xandemo" old-install "$damaged_demo"
cp -r "$damaged_demo" demo/damaged/before
"$build/apps/xanres" extract "$installer" PatchDatMulti demo/damaged/PatchDatMulti.dat
flip_byte demo/damaged/PatchDatMulti.dat 200  # inside DataZPatch002.dat's bytes
"$build/apps/xanres" set "$installer" demo/damaged/tarvolians-patch PatchDatMulti=demo/damaged/PatchDatMulti.dat
damaged=0
demo/damaged/tarvolians-patch --install-dir "$damaged_demo" || damaged=$?
echo "(exit status $damaged)"
untouched=0
diff -r demo/damaged/before "$damaged_demo" && untouched=1
[ "$untouched" -eq 1 ] && echo "The installation is as it was."

echo
if [ "$status" -eq 0 ] && [ "$again" -eq 1 ] && [ "$verified" -eq 0 ] && [ "$restored" -eq 0 ] &&
   [ "$undo_again" -eq 1 ] && [ "$damaged" -eq 2 ] && [ "$untouched" -eq 1 ]; then
  echo "Demo passed: exit codes 0 (patched), 1 (refused), 0 (verified), 0 (undone), 1 (undo refused),"
  echo "2 (damaged archive, installation untouched)."
else
  echo "Demo FAILED: exit codes $status, $again, $verified, $restored, $undo_again, $damaged" \
    "(expected 0, 1, 0, 0, 1, 2); untouched=$untouched." >&2
  exit 1
fi
