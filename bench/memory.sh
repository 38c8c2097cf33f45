#!/usr/bin/env bash
# Peak memory by build capacity, side by side: the 12,000-element vertical section on the default
# build and on a build for 200,000 elements, and a 160,000-element 3-D block (40 x 40 x 100, its
# MESH written by bench/block_mesh.py) on the large build. Peak resident set size from
# /usr/bin/time -v.
#   bash bench/memory.sh [STEPS] [OLD]
# With OLD (a git revision, e.g. main), the same builds are made of that revision too and every
# case runs on both in turn, with the ratio of the peaks (this tree / OLD).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
steps=${1:-2}
old=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# build_pair SRC PREFIX: the default and the large build of the tree SRC.
build_pair() {
  local src=$1 prefix=$2
  cmake -S "$src" -B "$prefix" -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF >/dev/null
  cmake -S "$src" -B "$prefix-large" -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF \
    -DVESKAR_MNEL=200000 -DVESKAR_MNCON=600000 >/dev/null
  for b in "$prefix" "$prefix-large"; do cmake --build "$b" -j4 --target veskar >/dev/null; done
}
build_pair "$root" "$root/build-bench"
if [ -n "$old" ]; then
  mkdir -p "$work/old"
  git -C "$root" archive "$old" | tar -x -C "$work/old"
  build_pair "$work/old" "$work/old/build-bench"
fi

# peak EXE CASE: runs the deck of case directory CASE on EXE in a copy of it (a run rewrites
# MESH); prints the peak in MiB and the exit status.
peak() {
  local exe=$1 d=$work/run rc=0
  rm -rf "$d"
  cp -r "$2" "$d"
  (cd "$d" && /usr/bin/time -v "$exe" < run.deck > run.report 2> time.txt) || rc=$?
  local kib
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$d/time.txt")
  echo "$((kib / 1024)) $rc"
}

# row LABEL BUILD CASE: one line of the table.
row() {
  local label=$1 build=$2 c=$3
  local nel new rc olds="" ratio=""
  read -r new rc < <(peak "$root/$build/veskar" "$c")
  if [ -n "$old" ]; then
    local o orc
    read -r o orc < <(peak "$work/old/$build/veskar" "$c")
    olds=$o
    ratio=$(awk -v a="$new" -v b="$o" 'BEGIN { printf "%.2f", a / b }')
    rc="$rc/$orc"
  fi
  nel=$(sed -n 's/^ MESH HAS *\([0-9]*\) ELEMENTS.*/\1/p' "$work/run/run.report" | head -1)
  printf '%-18s %-8s %8s %8s %8s %6s %5s\n' "$label" \
    "$(echo "$build" | sed 's/build-bench-\{0,1\}//; s/^$/default/')" "$nel" "$new" "$olds" \
    "$ratio" "$rc"
}

# The 150 x 80 section of bench/run.sh, and the block.
mkdir -p "$work/section" "$work/block"
(cd "$work/section" && $py "$root/bench/make_case.py" mesh . 150 1 80 1.0 1.0 0.25 &&
  "$root/build-bench/veskar" < mesh.deck > mesh.report &&
  $py "$root/bench/make_case.py" run . section "$steps" 0)
$py "$root/bench/block_mesh.py" "$work/block" 40 40 100
(cd "$work/block" && $py "$root/bench/make_case.py" run . block "$steps" 0)

printf '%-18s %-8s %8s %8s %8s %6s %5s\n' case build elem MiB "${old:+MiB old}" "${old:+ratio}" rc
row section-150x80 build-bench "$work/section"
row section-150x80 build-bench-large "$work/section"
row block-40x40x100 build-bench-large "$work/block"
