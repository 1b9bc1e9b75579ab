#!/usr/bin/env bash
# Generation mode of the real binary: wall time, CPU time and peak resident
# memory (GNU time's maximum resident set size) of RUNS runs that each draw
# LINES lines with the shipped configuration, in a temporary workspace.
# Usage: bench/generate_strategies.sh [path/to/quorlix] [lines] [runs]
#
# A normal end of quorlix stops every process named ciadpi_copy on the
# machine, so each run gets its own PID namespace where that is allowed (root,
# or unprivileged user namespaces); otherwise it runs plainly after a warning.
set -euo pipefail
BIN=$(realpath "${1:-build/quorlix}")
LINES=${2:-1000000}
RUNS=${3:-3}
TEMPLATE="$(dirname "$0")/../workspace-template"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM

cp -r "$TEMPLATE/." "$WORK"
printf '#!/bin/sh\n' > "$WORK/byedpi/ciadpi_copy"; chmod 755 "$WORK/byedpi/ciadpi_copy"
sed -i -E "s/(\"lines_to_generate\": *)[0-9]+/\1$LINES/" "$WORK/config.json"
grep -q "\"lines_to_generate\": *$LINES\b" "$WORK/config.json" || { echo "cannot set lines_to_generate" >&2; exit 1; }

ISOLATE=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then
  ISOLATE=(unshare --pid --fork --mount-proc)
elif unshare --user --map-root-user --pid --fork --mount-proc true 2>/dev/null; then
  ISOLATE=(unshare --user --map-root-user --pid --fork --mount-proc)
else
  echo "warning: no PID namespace; the runs share the machine's process table" >&2
fi

cd "$WORK"
for ((i = 1; i <= RUNS; i++)); do
  "${ISOLATE[@]}" /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$BIN" --generate-strategies bench.txt > "$WORK/out.txt"
  read -r wall user sys peak < "$WORK/time.txt"
  bytes=$(stat -c %s strategies/bench.txt)
  awk -v run="$i" -v summary="$(tr -d '\n' < "$WORK/out.txt")" -v wall="$wall" -v user="$user" -v sys="$sys" \
    -v peak="$peak" -v bytes="$bytes" 'BEGIN {
      printf "run %d: %s\n  wall %s s, cpu %s s user + %s s sys, peak RSS %d kB (%.1f MiB), file %.1f MB\n",
             run, summary, wall, user, sys, peak, peak / 1024, bytes / 1e6 }'
done
