#!/usr/bin/env bash
# What a run pays for the PETSc library behind MATSLV 7, side by side: peak resident memory and
# wall time of an empty deck, and of the 150 x 80 vertical section of bench/run.sh with MATSLV 3
# and with MATSLV 7, on this tree, on a build of it without PETSc (-DVESKAR_PETSC=OFF) and, with
# OLD (a git revision, e.g. main), on that revision. Each run is repeated; the table gives the
# median wall time and the largest peak (/usr/bin/time).
#   bash bench/startup.sh [OLD] [STEPS] [REPEATS]          (defaults: none, 2, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=${1:-}
steps=${2:-2}
reps=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3
jobs=${VESKAR_BUILD_JOBS:-4}

# build SRC DIR [ARGS...]: a Release build of veskar (and of its solver module, when it has one).
build() {
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
}
build "$root" "$root/build-bench"
build "$root" "$root/build-bench-nopetsc" -DVESKAR_PETSC=OFF
exes=("$root/build-bench/veskar" "$root/build-bench-nopetsc/veskar")
labels=(this this-nopetsc)
if [ -n "$old" ]; then
  mkdir -p "$work/old"
  git -C "$root" archive "$old" | tar -x -C "$work/old"
  build "$work/old" "$work/old/build-bench"
  exes+=("$work/old/build-bench/veskar")
  labels+=("$old")
fi

# The cases: an empty deck, and the section with MATSLV 3 and 7 (its MESH made once).
mkdir -p "$work/empty" "$work/mesh"
: >"$work/empty/run.deck"
(cd "$work/mesh" && $py "$root/bench/make_case.py" mesh . 150 1 80 1.0 1.0 0.25 &&
  "${exes[0]}" <mesh.deck >mesh.report)
for s in 3 7; do
  mkdir -p "$work/section-$s"
  cp "$work/mesh/MESH" "$work/section-$s/"
  (cd "$work/section-$s" && $py "$root/bench/make_case.py" run . section "$steps" "$s")
done

# once EXE CASE: one run in a fresh copy of the case; prints wall seconds, peak KiB, exit status.
once() {
  local d=$work/run rc=0
  rm -rf "$d"
  cp -r "$work/$2" "$d"
  (cd "$d" && /usr/bin/time -f "%e %M" -o time.txt "$1" <run.deck >run.report 2>run.err) || rc=$?
  echo "$(cat "$d/time.txt" | tail -1) $rc"
}

printf '%-12s %-14s %9s %9s %4s\n' case build "wall s" "peak MiB" rc
for c in empty section-3 section-7; do
  # The builds take turns, so that the load of the machine falls on all alike.
  declare -A walls=() peaks=() rcs=()
  for ((r = 0; r < reps; r++)); do
    for i in "${!exes[@]}"; do
      read -r w k rc < <(once "${exes[$i]}" "$c")
      walls[$i]+="$w "
      peaks[$i]=$(((${peaks[$i]:-0} > k) ? ${peaks[$i]:-0} : k))
      rcs[$i]=$rc
    done
  done
  for i in "${!exes[@]}"; do
    med=$(echo "${walls[$i]}" | tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-12s %-14s %9s %9.1f %4s\n' "$c" "${labels[$i]}" "$med" \
      "$(awk -v k="${peaks[$i]}" 'BEGIN { print k / 1024 }')" "${rcs[$i]}"
  done
  unset walls peaks rcs
done
