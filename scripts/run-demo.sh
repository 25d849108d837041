#!/usr/bin/env bash
# The demo, on an already built tree: makes an unpatched demo installation
# of the game, patches it with the installer in headless mode, shows the
# messages and the folder with its Old backup, then patches again (refused).
# Usage: scripts/run-demo.sh BUILD_DIR
set -euo pipefail
build="${1:-build-release}"
installer="$build/apps/tarvolians-patch"
demo="demo/The Tarvolians"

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
[ "$status" -eq 0 ] && [ "$again" -eq 1 ]
