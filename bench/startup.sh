#!/usr/bin/env bash
# Start-up cost of quorlix: median wall time of N runs printing the usage text,
# and of N runs that pass the workspace check and fail flag validation.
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

median_ms() {  # command...
  local times=() i start end
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f ms (p90 %.2f ms)", a[int((NR+1)/2)]/1000, a[int(NR*0.9)]/1000}'
}

cd "$WORK"
echo "usage text:          $(median_ms "$BIN")   over $RUNS runs"
echo "validation failure:  $(median_ms "$BIN" --target=https://example.com --http-method=PUT)   over $RUNS runs"
