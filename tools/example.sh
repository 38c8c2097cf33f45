#!/usr/bin/env bash
# Quick start, command 1: install what is missing, build in Release, and run
# the bundled example deck in a scratch directory.
# CMAKE_BUILD_PARALLEL_LEVEL (compile jobs) defaults to the number of processors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF >/dev/null
cmake --build "$root/build-release" -j"$jobs" --target veskar >/dev/null
deck="$root/examples/quickstart/deck"
run="$root/scratch/quickstart"
rm -rf "$run"
mkdir -p "$run"
cd "$run"
status=0
"$root/build-release/veskar" < "$deck" > report || status=$?
echo "Ran $deck"
echo "  in       $run"
echo "  report:  $run/report ($(wc -l < report) lines)"
echo "  files:   $(ls | grep -v '^report$' | tr '\n' ' ')"
echo "  exit status $status"
exit $status
