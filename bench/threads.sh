#!/usr/bin/env bash
# Thread scaling, side by side in one run: 3-D blocks from 12,000 to 160,000 elements (and
# 1,000,000 with VESKAR_BENCH_1M=1) and the 48,000-element vertical section, each run with
# 1 thread and with 8 (VESKAR_BENCH_THREADS="1 8" to choose), on a Release build with capacities
# for the largest mesh. Per case and thread count: Newton iterations, wall-clock seconds per
# iteration in all and split into the equation of state (EOS), the assembly (MULTI) and the linear
# equations (LINEQ), microseconds per element and iteration, peak memory, and the wall time per
# iteration against the run on the first thread count (ratio).
# The kernels of the solver follow on their own (bench/kernel_bench.cpp): the product, the
# preconditioner solve and the incomplete factorisation on the patterns of the block and the
# section, with the ratio of the last thread count to one thread.
#   bash bench/threads.sh [STEPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
steps=${1:-6}
threads=${VESKAR_BENCH_THREADS:-1 8}
if [ -n "${VESKAR_BENCH_1M:-}" ]; then
  mnel=1000000 mncon=3000000
else
  mnel=200000 mncon=600000
fi
build="$root/build-bench-threads"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESKAR_BENCH=ON -DVESKAR_TESTS=OFF \
  -DVESKAR_OPENMP=ON -DVESKAR_MNEL=$mnel -DVESKAR_MNCON=$mncon >/dev/null
cmake --build "$build" -j"${VESKAR_BUILD_JOBS:-$(nproc)}" --target veskar simulation_bench kernel_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3
solvers=3
# The preconditioned Newton-Krylov solver of MATSLV 7, where this build has it.
grep -q "MATSLV = 7" "$root/src/lineq/lineq.cpp" && solvers="3 7"

# block LABEL NX NY NZ SOLVER / section LABEL NX NZ SOLVER: decks in $work/LABEL.
block() {
  local d="$work/$1"
  mkdir -p "$d"
  $py "$root/bench/block_mesh.py" "$d" "$2" "$3" "$4"
  (cd "$d" && $py "$root/bench/make_case.py" run . block "$steps" "$5" && cp MESH MESH.bench)
}
section() {
  local d="$work/$1"
  mkdir -p "$d"
  (cd "$d" && $py "$root/bench/make_case.py" mesh . "$2" 1 "$3" 1.0 1.0 0.25 &&
    "$build/veskar" < mesh.deck > mesh.report &&
    $py "$root/bench/make_case.py" run . section "$steps" "$4" && cp MESH MESH.bench)
}

# run_ LABEL: the case on every thread count, one row each.
run_() {
  local d="$work/$1" first=""
  for t in $threads; do
    local row
    # Every run starts from the MESH the deck was made for (a run completes it with index records).
    row=$(cd "$d" && cp MESH.bench MESH &&
      OMP_NUM_THREADS=$t "$build/bench/simulation_bench" --wall run.deck "$1" 2> "stderr.$t") ||
      { echo "$1: failed with $t threads (see $d)"; continue; }
    # simulation_bench: label elem conn steps iter wall cpu s/iter EOS MULTI LINEQ print MiB rc nt
    set -- $row
    local per=${8}
    [ -z "$first" ] && first=$per
    awk -v l="$1" -v e="$2" -v it="$5" -v s="$8" -v eos="$9" -v mu="${10}" -v lq="${11}" \
      -v mib="${13}" -v rc="${14}" -v nt="${15}" -v f="$first" 'BEGIN {
        printf "%-20s %8d %3d %5d %9.4f %9.4f %9.4f %9.4f %8.2f %7d %6.2f %3d\n",
          l, e, nt, it, s, eos, mu, lq, 1e6 * s / e, mib, (f > 0 ? s / f : 0), rc }'
  done
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-unset}"
printf '%-20s %8s %3s %5s %9s %9s %9s %9s %8s %7s %6s %3s\n' \
  case elem thr iter s/iter EOS MULTI LINEQ us/elem MiB ratio rc
for solver in $solvers; do
  block "block-12k-m$solver" 30 20 20 "$solver" && run_ "block-12k-m$solver"
  block "block-160k-m$solver" 40 40 100 "$solver" && run_ "block-160k-m$solver"
  section "section-48k-m$solver" 150 320 "$solver" && run_ "section-48k-m$solver"
  if [ -n "${VESKAR_BENCH_1M:-}" ]; then
    block "block-1M-m$solver" 100 100 100 "$solver" && run_ "block-1M-m$solver"
  fi
done
# The solver's kernels alone on the patterns of the 160,000-element block and the 48,000-element
# section (milliseconds, best of 5; bench/kernel_bench.cpp).
last=${threads##* }
echo "kernels, 3-D block 40 x 40 x 100:"
"$build/bench/kernel_bench" 40 40 100 4 5 $last
echo "kernels, vertical section 150 x 320:"
"$build/bench/kernel_bench" 150 1 320 4 5 $last
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
