#!/usr/bin/env bash
# Generation of LINES strategy lines (default 1,000,000) with the shipped
# configuration by a given quorlix binary: wall time, CPU time and peak
# resident memory (/usr/bin/time -v), and the file it wrote.
# Usage: bench/generate_1m.sh [path/to/quorlix] [lines] [runner...]
#   runner: a command put in front, e.g. "qemu-mipsel -cpu 24Kc"
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(realpath "${1:-$ROOT/build/quorlix}")
LINES=${2:-1000000}
shift $(( $# > 2 ? 2 : $# ))
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM HUP

cp -r "$ROOT/workspace-template/." "$WORK/"
# Generation never starts the proxy, but the workspace check wants the file.
printf '#!/bin/sh\n' > "$WORK/byedpi/ciadpi_copy"
chmod 755 "$WORK/byedpi/ciadpi_copy"
python3 - "$WORK/config.json" "$LINES" <<'PY'
import json, sys
path, lines = sys.argv[1], int(sys.argv[2])
config = json.load(open(path))
config["generator"]["main"]["lines_to_generate"] = lines
json.dump(config, open(path, "w"), indent=2)
PY
cd "$WORK"
/usr/bin/time -v -o time.txt "$@" "$BIN" --generate-strategies bench.txt > out.txt 2>&1 || {
  echo "generation failed: $(cat out.txt)"; exit 1; }
field() { sed -n "s/^\t$1: //p" time.txt; }
echo "binary:        $BIN${*:+ (under $*)}"
echo "lines drawn:   $LINES"
echo "said:          $(cat out.txt)"
echo "file:          $(wc -l < strategies/bench.txt) lines, $(stat -c %s strategies/bench.txt) bytes"
echo "wall time:     $(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)')"
echo "CPU time:      user $(field 'User time (seconds)') s, system $(field 'System time (seconds)') s"
echo "peak RSS:      $(field 'Maximum resident set size (kbytes)') kB"
