#!/usr/bin/env bash
# The demo itself, on an already built tree: makes a sample folder and runs
# the tools on it. Usage: scripts/run-demo.sh BUILD_DIR
set -euo pipefail
build="${1:-build-release}"
xanfile="$build/apps/xanfile"
demo="demo/sample"
rm -rf "$demo"
mkdir -p "$demo/Données d'été"
printf '123456789' > "$demo/digits.txt"
head -c 1048576 /dev/urandom > "$demo/Données d'été/random.bin"
printf 'abc' > "$demo/Données d'été/abc.txt"
echo "== xanfile crc"
"$xanfile" crc "$demo/digits.txt" "$demo/Données d'été/abc.txt" "$demo/Données d'été/random.bin"
echo "== xanfile normalize"
"$xanfile" normalize 'C:\Program Files\The Tarvolians\Data\..\..\The Tarvolians\Old2\The Tarvolians.exe'
