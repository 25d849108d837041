#!/usr/bin/env bash
# Installs what the build needs, builds in Release and runs the demo: an
# unpatched demo installation patched by the installer in headless mode.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DXAN_BUILD_TESTS=OFF -DXAN_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"
scripts/run-demo.sh build-release
