#!/usr/bin/env bash
# Paired whole-process runs: the installer patching a generated installation
# whose new files total about MEGABYTES (default 200), against `cp -r` of
# the same new files followed by `sync`, timed together by
# bench/installer/installer_bench (each run starts from a fresh copy,
# flushed first), with each one's peak memory; then a check of the patched
# copy. Needs a Release build with the benchmarks (XAN_BUILD_BENCH, on by
# default). Arguments after the third go to the benchmark program (e.g.
# --benchmark_repetitions=3).
# Usage: scripts/bench-patch.sh [BUILD_DIR] [MEGABYTES] [WORK_DIR] [BENCHMARK_OPTIONS...]
set -euo pipefail
build="$(realpath "${1:-build-release}")"
megabytes="${2:-200}"
work="${3:-bench-patch}"
shift $(($# < 3 ? $# : 3))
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
echo "== Patch vs cp -r + sync of the same new files (wall time, MB/s of new files, peak memory)"
XAN_PATCH_BENCH_DIR="$work" "$build/bench/installer/installer_bench" "$@"
rm -rf "$work/game" && cp -a "$work/old" "$work/game"
"$work/installer" --install-dir "$work/game" > /dev/null
"$work/installer" --verify --install-dir "$work/game"
