#!/usr/bin/env bash
# Start-up cost of quorlix: median wall time of N runs printing the usage text,
# and of N runs that pass the workspace check and fail flag validation, beside
# /bin/true's as the floor any program pays. With hyperfine installed it does
# the timing; otherwise a shell loop runs the three in turn within each round
# and reads $EPOCHREALTIME around each run (its figures include the shell's
# fork and wait, a few milliseconds on a loaded machine).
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
validation_cmd=("$BIN" --target=https://example.com --http-method=PUT)
if command -v hyperfine >/dev/null; then
  # hyperfine starts the programs itself (-N), without a shell's own wait in the figure.
  hyperfine -N --warmup 20 --runs "$RUNS" --export-json "$WORK/times.json" -i \
    /bin/true "$BIN" "${validation_cmd[*]}" >/dev/null 2>&1
  python3 - "$WORK/times.json" "$RUNS" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for label, r in zip(["/bin/true", "usage text", "validation failure"], results):
    times = sorted(r["times"])
    p90 = times[int(len(times) * 0.9) - 1]
    print(f"{label + ':':<20} {r['median'] * 1e3:.2f} ms (p90 {p90 * 1e3:.2f} ms)   over {sys.argv[2]} runs (hyperfine)")
PY
  exit 0
fi
for ((i = 0; i < RUNS; i++)); do
  floor+=("$(elapsed_us /bin/true)")
  usage+=("$(elapsed_us "$BIN")")
  validation+=("$(elapsed_us "${validation_cmd[@]}")")
done
echo "/bin/true:           $(median "${floor[@]}")   over $RUNS runs"
echo "usage text:          $(median "${usage[@]}")   over $RUNS runs"
echo "validation failure:  $(median "${validation[@]}")   over $RUNS runs"
