#!/usr/bin/env bash
# Runs every fuzz harness for a bounded time, all at once:
#   fuzz/run.sh [seconds per harness]     (default 600)
# Builds the harnesses with clang-14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in $VESKAR_FUZZ_BUILD_DIR (default build-fuzz-clang),
# seeds each with fuzz/seeds/<harness>, fuzz/regressions/<harness> and the files
# that fuzz/<harness>_seeds.txt names (every deck, for the simulation), and
# keeps the grown corpora in the build folder for the next run. An input that
# crashes, hangs (10 s), or exhausts memory is written to
# <build>/fuzz-work/artifacts/<harness>/; the script then fails. Copy such an
# input to fuzz/regressions/<harness>/ when the fault is fixed.
set -euo pipefail
secs="${1:-600}"
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESKAR_FUZZ_BUILD_DIR:-$root/build-fuzz-clang}"
harnesses=(deck mesh gener incon sim)

# clang-14 and its sanitizer and libFuzzer runtimes (Debian packages).
pkgs=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages. Install them with:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# Without PETSc: its message-passing library keeps start-up allocations that the leak check of
# every input would report; MATSLV 7 then falls back to MATSLV 3, which is fuzzed.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVESKAR_TESTS=OFF -DVESKAR_FUZZ=ON -DVESKAR_PETSC=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work="$build/fuzz-work"
mkdir -p "$work"
# The harnesses make their private working folders here: in memory where the
# machine has it (the simulator syncs every file it replaces), else beside the
# corpora.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/veskar-fuzz.XXXXXX)
else
  TMPDIR=$(mktemp -d "$work/tmp.XXXXXX")
fi
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
for h in "${harnesses[@]}"; do
  corpus="$work/corpus/$h"
  artifacts="$work/artifacts/$h"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$root/fuzz/seeds/$h/"* "$corpus/" 2>/dev/null || true
  cp -n "$root/fuzz/regressions/$h/"* "$corpus/" 2>/dev/null || true
  # Seeds kept elsewhere in the repository, named after their path.
  if [ -f "$root/fuzz/${h}_seeds.txt" ]; then
    (
      cd "$root"
      shopt -s nullglob
      grep -v '^#' "fuzz/${h}_seeds.txt" | while read -r pattern; do
        [ -n "$pattern" ] || continue
        for f in $pattern; do
          if [ -f "$f" ]; then cp -n "$f" "$corpus/seed_${f//\//_}" || true; fi
        done
      done
    )
  fi
  dict=()
  case "$h" in deck | sim) dict=(-dict="$root/fuzz/deck.dict") ;; esac
  "$build/fuzz/fuzz_$h" "${dict[@]}" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -max_len=32768 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$work/$h.log" 2>&1 &
  pids+=($!)
done

status=0
passed=0
failed=0
for i in "${!harnesses[@]}"; do
  h="${harnesses[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$h.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $h: ${secs} s, $runs inputs, no finding"
    passed=$((passed + 1))
  else
    status=1
    failed=$((failed + 1))
    echo "fuzz $h: FINDING (log $work/$h.log, input in $work/artifacts/$h/)"
    grep -E 'ERROR|FUZZ FINDING|SUMMARY|runtime error' "$work/$h.log" | head -5 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit "$status"
