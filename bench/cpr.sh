#!/usr/bin/env bash
# The constrained-pressure-residual solver (MATSLV 7) side by side with the default conjugate
# gradient squared solver (MATSLV 3): the steam-injection flume (150 x 80), the 1-D column and the
# 20 x 20 x 20 block, each run with both solvers in one go. Per run: time steps, Newton iterations,
# linear solutions, mean Krylov iterations per solution, CPU seconds in all, per Newton iteration
# and of the linear equations per Newton iteration, and for MATSLV 7 the set-up and the
# iterations per solution apart; then the ratios and the largest relative difference between the
# final SAVE files of the two solvers.
#   bash bench/cpr.sh BUILD_DIR [FLUME_STEPS]      (BUILD_DIR with veskar and bench/cpr_bench)
#   CPR_FULL=1 bash bench/cpr.sh ...                also the whole 2700 s flume with both solvers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
steps=${2:-15}
cmake --build "$build" -j"$(nproc)" --target veskar cpr_bench >/dev/null
py=/usr/bin/python3
[ -x "$py" ] || py=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# flume LABEL SOLVER TIMAX MCYC
flume() {
  local d="$work/$1"
  mkdir -p "$d"
  (cd "$d" && $py "$root/bench/make_flume.py" . "$2" "$3" "$4" &&
    "$build/bench/cpr_bench" run.deck "$1" 2>run.err) || echo "$1: failed (see $d)" >&2
}
# made LABEL KIND NX NY NZ DX DY DZ STEPS SOLVER
made() {
  local d="$work/$1"
  mkdir -p "$d"
  (cd "$d" && $py "$root/bench/make_case.py" mesh . "$3" "$4" "$5" "$6" "$7" "$8" &&
    "$build/veskar" < mesh.deck > mesh.report &&
    $py "$root/bench/make_case.py" run . "$2" "$9" "${10}" &&
    "$build/bench/cpr_bench" run.deck "$1" 2>run.err) || echo "$1: failed (see $d)" >&2
}
# compare LABEL3 LABEL7: ratios of the two runs and the difference of their SAVE files
compare() {
  $py - "$work/$1" "$work/$2" <<'PY'
import re
import sys
def num(t):
    # E20.13 drops the E of three-digit exponents: 0.3368338630977-110
    return float(re.sub(r"(\d)([+-]\d{3})$", r"\1E\2", t.strip()))
def rows(d):
    for line in open(d + "/cpr.out"):
        f = line.split()
    return f
def save(d):
    lines = open(d + "/SAVE").read().split("\n")[1:]
    out, i = {}, 0
    while i + 1 < len(lines) and lines[i][:5].strip() and not lines[i].startswith("+++"):
        rec = lines[i + 1]
        out[lines[i][:5]] = [num(rec[k:k + 20]) for k in range(0, len(rec.rstrip()), 20)]
        i += 2
    return out
try:
    a, b = rows(sys.argv[1]), rows(sys.argv[2])
except (OSError, UnboundLocalError):
    sys.exit("  no comparison: a run failed")
sa, sb = save(sys.argv[1]), save(sys.argv[2])
diff = max(abs(x - y) / max(abs(x), 1.0) for k in sa for x, y in zip(sa[k], sb.get(k, [])))
print("  %s vs %s: CPU per Newton iteration 7/3 = %.3f, linear equations per iteration 7/3 = %.3f,"
      " mean Krylov iterations %s / %s, SAVE largest relative difference %.2e"
      % (a[0], b[0], float(b[8]) / float(a[8]), float(b[9]) / max(float(a[9]), 1e-12), a[6], b[6], diff))
PY
}
printf '%-22s %6s %2s %5s %6s %6s %7s %8s %8s %8s %8s %8s %3s\n' \
  case elem MS steps iter solves kry/sol cpu_s s/iter lineq/it setup/so iter/so rc
for s in 3 7; do
  mkdir -p "$work/flume-$s"
  flume "flume-$s" "$s" 2700 "$steps" | tee "$work/flume-$s/cpr.out"
done
compare flume-3 flume-7 || true
for s in 3 7; do
  mkdir -p "$work/column-$s"
  made "column-$s" column 100 1 1 0.02 1.0 1.0 20 "$s" | tee "$work/column-$s/cpr.out"
done
compare column-3 column-7 || true
for s in 3 7; do
  mkdir -p "$work/block-$s"
  made "block-$s" block 20 20 20 1.0 1.0 1.0 10 "$s" | tee "$work/block-$s/cpr.out"
done
compare block-3 block-7 || true
if [ -n "${CPR_FULL:-}" ]; then
  for s in 7 3; do
    mkdir -p "$work/flume-full-$s"
    flume "flume-full-$s" "$s" 2700 9999 | tee "$work/flume-full-$s/cpr.out"
  done
  compare flume-full-3 flume-full-7 || true
fi
