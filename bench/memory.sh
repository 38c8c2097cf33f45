#!/usr/bin/env bash
# Peak memory by build capacity, side by side: the 12,000-element vertical section on the default
# build and on a build for 200,000 elements, and a 160,000-element 3-D block (40 x 40 x 100, its
# MESH written by bench/block_mesh.py) on the large build. Peak resident set size from
# /usr/bin/time -v.
#   bash bench/memory.sh [STEPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
steps=${1:-2}
small="$root/build-bench"
large="$root/build-bench-large"
cmake -S "$root" -B "$small" -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF >/dev/null
cmake -S "$root" -B "$large" -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF \
  -DVESKAR_MNEL=200000 -DVESKAR_MNCON=600000 >/dev/null
for b in "$small" "$large"; do cmake --build "$b" -j"$(nproc)" --target veskar >/dev/null; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# run_ LABEL BUILD DIR: runs DIR/run.deck on BUILD's executable, prints one row.
run_() {
  local label=$1 build=$2 d=$3
  local rc=0
  (cd "$d" && /usr/bin/time -v "$build/veskar" < run.deck > run.report 2> time.txt) || rc=$?
  local kib wall nel
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$d/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$d/time.txt")
  nel=$(sed -n 's/^ MESH HAS *\([0-9]*\) ELEMENTS.*/\1/p' "$d/run.report" | head -1)
  printf '%-26s %-8s %8s %8s %10s %3s\n' "$label" "$(basename "$build" | sed 's/build-bench-\{0,1\}//; s/^$/default/')" \
    "$nel" "$((kib / 1024))" "$wall" "$rc"
}

# section DIR: the 150 x 80 section of bench/run.sh.
section() {
  mkdir -p "$1"
  (cd "$1" && $py "$root/bench/make_case.py" mesh . 150 1 80 1.0 1.0 0.25 &&
    "$small/veskar" < mesh.deck > mesh.report &&
    $py "$root/bench/make_case.py" run . section "$steps" 0)
}

printf '%-26s %-8s %8s %8s %10s %3s\n' case build elem MiB wall rc
section "$work/s1"
run_ section-150x80 "$small" "$work/s1"
section "$work/s2"
run_ section-150x80 "$large" "$work/s2"
mkdir -p "$work/b"
$py "$root/bench/block_mesh.py" "$work/b" 40 40 100
(cd "$work/b" && $py "$root/bench/make_case.py" run . block "$steps" 0)
run_ block-40x40x100 "$large" "$work/b"
