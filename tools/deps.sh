#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get, printing one line (apt's log only when it fails);
# otherwise it prints the apt-get line to run.
set -euo pipefail
PKGS=(cmake g++ make liblapack-dev libblas-dev libgtest-dev libgmock-dev gfortran
  python3 python3-numpy python3-matplotlib python3-vtk9 parallel pkg-config petsc-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
if [ "$(id -u)" -eq 0 ]; then
  # One line while apt works; its log is shown only when it fails.
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp "${TMPDIR:-/tmp}/veskar-deps.XXXXXX")
  printf 'Installing %s ... ' "${missing[*]}"
  if apt-get update -qq >>"$log" 2>&1 && apt-get install -y -qq "${missing[@]}" >>"$log" 2>&1; then
    echo "done"
    rm -f "$log"
  else
    echo "failed; apt-get said:"
    cat "$log" >&2
    echo "(this log is kept in $log)" >&2
    exit 1
  fi
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
