#!/usr/bin/env bash
# Quick start, command 2: build everything and run all tests.
# CMAKE_BUILD_PARALLEL_LEVEL (compile jobs) and CTEST_PARALLEL_LEVEL (tests run
# side by side) default to the number of processors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
build="${VESKAR_BUILD_DIR:-$root/build-test}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
tests="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${VESKAR_BUILD_TYPE:-RelWithDebInfo}" \
  -DVESKAR_TESTS=ON ${VESKAR_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$tests" --timeout 600
