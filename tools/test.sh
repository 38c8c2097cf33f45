#!/usr/bin/env bash
# Quick start, command 2: build everything and run all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
build="${VESKAR_BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${VESKAR_BUILD_TYPE:-RelWithDebInfo}" \
  -DVESKAR_TESTS=ON ${VESKAR_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
