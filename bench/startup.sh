#!/usr/bin/env bash
# Start-up cost of quorlix: median wall time of N runs printing the usage text,
# and of N runs that pass the workspace check and fail flag validation, beside
# /bin/true's as the floor any program pays. The three are run in turn within
# each round, so load on the machine touches them alike; time is read from
# $EPOCHREALTIME, which costs no process of its own.
# Usage: bench/startup.sh [path/to/quorlix] [runs]
set -euo pipefail
BIN=$(realpath "${1:-build/quorlix}")
RUNS=${2:-200}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/byedpi" "$WORK/results" "$WORK/strategies" "$WORK/targets"
printf '#!/bin/sh\n' > "$WORK/byedpi/ciadpi_copy"; chmod 755 "$WORK/byedpi/ciadpi_copy"
for f in 0 1_10 11_20 21_30 31_40 41_50 51_60 61_70 71_80 81_90 91_99 100; do : > "$WORK/results/results_$f.txt"; done
cp "$(dirname "$0")/../workspace-template/config.json" "$WORK/config.json" 2>/dev/null || echo '{}' > "$WORK/config.json"

usage=() validation=() floor=()
elapsed_us() {  # command...  (prints the wall time of one run in microseconds)
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 || true
  echo $(( ${EPOCHREALTIME/./} - start ))
}
median() {  # times in microseconds...
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.2f ms (p90 %.2f ms)", a[int((NR+1)/2)]/1000, a[int(NR*0.9)]/1000}'
}

cd "$WORK"
for ((i = 0; i < RUNS; i++)); do
  floor+=("$(elapsed_us /bin/true)")
  usage+=("$(elapsed_us "$BIN")")
  validation+=("$(elapsed_us "$BIN" --target=https://example.com --http-method=PUT)")
done
echo "/bin/true:           $(median "${floor[@]}")   over $RUNS runs"
echo "usage text:          $(median "${usage[@]}")   over $RUNS runs"
echo "validation failure:  $(median "${validation[@]}")   over $RUNS runs"
