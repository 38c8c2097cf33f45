#!/usr/bin/env bash
# Builds in Release and prints the benchmark table: for each case the mesh
# size, time steps, Newton iterations, wall and CPU seconds, CPU seconds per
# Newton iteration in all and split into the equation of state (EOS), the
# assembly (MULTI) and the linear equations (LINEQ), one printout of every
# table (print_s), and the peak memory.
#   bash bench/run.sh [STEPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
steps=${1:-4}
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESKAR_BENCH=ON -DVESKAR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target veskar simulation_bench format_bench eos_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# case LABEL KIND NX NY NZ DX DY DZ [SOLVER]
case_() {
  local label=$1 kind=$2 nx=$3 ny=$4 nz=$5 dx=$6 dy=$7 dz=$8 solver=${9:-0}
  local d="$work/$label"
  mkdir -p "$d"
  (cd "$d" && $py "$root/bench/make_case.py" mesh . "$nx" "$ny" "$nz" "$dx" "$dy" "$dz" &&
    "$build/veskar" < mesh.deck > mesh.report &&
    $py "$root/bench/make_case.py" run . "$kind" "$steps" "$solver" &&
    "$build/bench/simulation_bench" run.deck "$label") || echo "$label: failed (see $d)"
}

printf '%-22s %6s %6s %5s %6s %8s %8s %9s %9s %9s %9s %7s %7s %3s\n' \
  case elem conn steps iter wall_s cpu_s s/iter EOS MULTI LINEQ print_s MiB rc
case_ column-100          column 100 1 1 0.02 1.0 1.0
case_ block-20x20x20      block  20 20 20 1.0 1.0 1.0
case_ section-150x80      section 150 1 80 1.0 1.0 0.25
case_ section-150x10-band section 150 1 10 1.0 1.0 2.0 6
echo "scaling sweep (vertical section, default solver):"
for nz in 10 20 40 80; do
  case_ "section-150x$nz" section 150 1 "$nz" 1.0 1.0 "$($py -c "print(20.0/$nz)")"
done
echo "peak memory by build capacity:" && bash "$root/bench/memory.sh" 2
echo "MATSLV 7 against MATSLV 3 (flume, column, block; bench/cpr.sh):" && bash "$root/bench/cpr.sh" "$build"
echo "formatted writer:"
"$build/bench/format_bench" | tail -5
echo "equation of state:"
"$build/bench/eos_bench" | tail -3

# Linear solvers on one Newton system of the section and the 3-D block, against Eigen and UMFPACK
# (used by this comparison only): VESKAR_SOLVER_BENCH=1 runs it when the libraries are there,
# VESKAR_SOLVER_BENCH=install installs them first (apt-get, as root).
if [ -n "${VESKAR_SOLVER_BENCH:-}" ]; then
  deps="libeigen3-dev libsuitesparse-dev"
  if [ "$VESKAR_SOLVER_BENCH" = install ]; then
    (apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $deps) >/dev/null
  fi
  # solvers_ LABEL KIND NX NY NZ DX DY DZ
  solvers_() {
    local d="$work/solvers-$1"
    mkdir -p "$d"
    (cd "$d" && $py "$root/bench/make_case.py" mesh . "$3" "$4" "$5" "$6" "$7" "$8" &&
      "$build/veskar" < mesh.deck > mesh.report &&
      $py "$root/bench/make_case.py" run . "$2" "$steps" 0 &&
      "$build/bench/solver_bench" run.deck "$1") || echo "$1: failed (see $d)"
  }
  cmake -S "$root" -B "$build" >/dev/null
  if cmake --build "$build" -j"$(nproc)" --target solver_bench >/dev/null 2>&1; then
    echo "linear solvers (Newton system after $steps steps):"
    solvers_ section-150x80 section 150 1 80 1.0 1.0 0.25
    solvers_ block-20x20x20 block 20 20 20 1.0 1.0 1.0
  else
    echo "linear-solver comparison skipped: needs Eigen and UMFPACK (apt-get install $deps)"
  fi
fi
echo "thread scaling (bench/threads.sh; VESKAR_BENCH_1M=1 adds the 1,000,000-element block):" && bash "$root/bench/threads.sh" 2
