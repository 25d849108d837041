#!/usr/bin/env bash
# Paired whole-process runs: the installer patching a generated installation
# whose new files total about MEGABYTES (default 200), against `cp -r` of
# the same new files followed by `sync`, timed together by hyperfine (each
# run starts from a fresh copy, flushed first); then each one's peak memory.
# Build in Release first (scripts/demo.sh does).
# Usage: scripts/bench-patch.sh [BUILD_DIR] [MEGABYTES] [WORK_DIR]
set -euo pipefail
build="$(realpath "${1:-build-release}")"
megabytes="${2:-200}"
work="${3:-bench-patch}"
resources="$(dirname "$0")/../installer/resources"

rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
echo "== Generating an installation and a patch of about $megabytes MB"
"$build/apps/xandemo" new-files "$work/new" "$megabytes" > /dev/null
"$build/apps/xandemo" old-install "$work/old" "$megabytes" > /dev/null
"$build/apps/xandat" create "$work/PatchDat.dat" --root "$work/new" --crypt simple \
  "$work/new/The Tarvolians.exe" "$work/new/DataZPatch001.dat" > /dev/null
"$build/apps/xandat" create "$work/PatchDatMulti.dat" --root "$work/new" --crypt simple \
  "$work/new/DataZPatch002.dat" > /dev/null
"$build/apps/xanres" set "$build/apps/tarvolians-patch-program" "$work/installer" \
  PatchDat="$work/PatchDat.dat" PatchDatMulti="$work/PatchDatMulti.dat" \
  ReadMePatch="$resources/ReadMePatch.rtf" ReadMePatchMulti="$resources/ReadMePatchMulti.rtf" > /dev/null
du -sh "$work/new" "$work/old" "$work/installer"

echo
echo "== Patch vs cp -r + sync of the same new files"
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown "$work/results.md" \
  --prepare "rm -rf '$work/game' && cp -a '$work/old' '$work/game' && sync" \
  --command-name "patch" "'$work/installer' --install-dir '$work/game'" \
  --prepare "rm -rf '$work/copy' && sync" \
  --command-name "cp -r + sync" "cp -r '$work/new' '$work/copy' && sync"

echo
echo "== Peak memory (resident, kB)"
rm -rf "$work/game" && cp -a "$work/old" "$work/game" && sync
/usr/bin/time -f "patch: %M kB, %e s" "$work/installer" --install-dir "$work/game" > /dev/null
rm -rf "$work/copy" && sync
/usr/bin/time -f "cp -r: %M kB, %e s" cp -r "$work/new" "$work/copy"
"$work/installer" --verify --install-dir "$work/game"
