#!/usr/bin/env bash
# The whole check, as CI runs it: installs what the build needs; builds
# everything (benchmarks included, so they keep compiling) with warnings as
# errors and runs the test suite; builds and runs the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer; runs the demo, which
# checks the installer's headless exit codes end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
scripts/install-deps.sh

echo "== Build and test suite (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXAN_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXAN_SANITIZE=ON -DXAN_WERROR=ON \
  -DXAN_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== Demo"
scripts/run-demo.sh build
