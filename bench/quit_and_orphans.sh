#!/usr/bin/env bash
# Three figures of how a run ends, measured on the real binary in tmux with
# 36 workers and the test stand-in proxy:
#   1. Escape one second into the run: time from the key to the program's
#      exit, and the proxy copies left afterwards;
#   2. Escape on the dashboard of a finished run: time from the key to the exit;
#   3. SIGKILL of the program some seconds into the run, with a
#      byedpi/ciadpi_copy that is a wrapper script without exec: the wrapper
#      shells and proxies left 0.3 s later.
# Usage: bench/quit_and_orphans.sh [BUILD_DIR] [SECONDS_BEFORE_SIGKILL]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
kill_after=${2:-9}
bin=$build/quorlix
standin=$build/tests/fixtures/standin_proxy
[ -x "$bin" ] && [ -x "$standin" ] || { echo "build $build first (quorlix and the stand-in proxy)" >&2; exit 1; }

work=$(mktemp -d /tmp/quorlix-bench-XXXXXX)
socket=$work/tmux.sock
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  for p in $(pgrep -x "ciadpi_copy|standin" || true); do
    case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in "$work"*) kill -KILL "$p" 2>/dev/null || true ;; esac
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A workspace of 200 strategies on ports 41001-41036 aimed at a closed port.
make_workspace() {  # dir [strategies]
  local d=$1 n=${2:-200} i
  cp -r workspace-template "$d"
  sed -i 's/"thread_\([0-9]*\)_port": 310\([0-9][0-9]\)/"thread_\1_port": 410\2/' "$d/config.json"
  echo "http://127.0.0.1:9/" > "$d/targets/local.txt"
  : > "$d/strategies/list.txt"
  for ((i = 0; i < n; i++)); do echo "--split $i" >> "$d/strategies/list.txt"; done
}

count_in() {  # process-name dir
  local n=0 p
  for p in $(pgrep -x "$1" || true); do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$2" ] && n=$((n + 1))
  done
  echo $n
}

start_run() {  # dir
  tmux -S "$socket" new-session -d -s q -x 120 -y 40 -c "$1" \
    "$bin --target=local.txt --http-method=GET --http-version=1.1 --tls-version=1.3 --connection-timeout=5 --timeout=5 --threads=36 --strategies-file=list.txt; echo \$? > $work/status"
  sleep 0.3
  local pane
  pane=$(tmux -S "$socket" list-panes -F '#{pane_pid}')
  if [ "$(cat "/proc/$pane/comm")" = quorlix ]; then echo "$pane"; else pgrep -P "$pane" -x quorlix | head -1; fi
}

echo "== Escape one second into a 36-worker run"
ws=$work/quit
make_workspace "$ws"
cp "$standin" "$ws/byedpi/ciadpi_copy"
pid=$(start_run "$ws")
sleep 1
at_key=$(count_in ciadpi_copy "$ws")
t0=$(date +%s.%N)
tmux -S "$socket" send-keys -t q Escape
while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
t1=$(date +%s.%N)
sleep 0.2
echo "copies running at the key:  $at_key"
echo "key to exit:                $(echo "$t1 - $t0" | bc) s (exit status $(cat "$work/status" 2>/dev/null || echo '?'))"
echo "copies left afterwards:     $(count_in ciadpi_copy "$ws")"
tmux -S "$socket" kill-server 2>/dev/null || true

echo "== Escape after a finished run of 8 strategies"
ws=$work/finished
make_workspace "$ws" 8
cp "$standin" "$ws/byedpi/ciadpi_copy"
pid=$(start_run "$ws")
until [ "$(cat "$ws"/results/*.txt 2>/dev/null | grep -c '^STRATEGY:')" = 8 ]; do sleep 0.05; done
sleep 0.5
t0=$(date +%s.%N)
tmux -S "$socket" send-keys -t q Escape
while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
t1=$(date +%s.%N)
echo "key to exit:                $(echo "$t1 - $t0" | bc) s (exit status $(cat "$work/status" 2>/dev/null || echo '?'))"
tmux -S "$socket" kill-server 2>/dev/null || true

echo "== SIGKILL ${kill_after} s into a 36-worker run; the proxy behind a wrapper script without exec"
ws=$work/kill
make_workspace "$ws"
cp "$standin" "$ws/byedpi/standin"
printf '#!/bin/sh\ntrap "" HUP\n"$(dirname "$0")/standin" "$@"\n' > "$ws/byedpi/ciadpi_copy"
chmod +x "$ws/byedpi/ciadpi_copy"
pid=$(start_run "$ws")
sleep "$kill_after"
echo "before:                     wrapper shells $(count_in ciadpi_copy "$ws"), proxies $(count_in standin "$ws")"
kill -KILL "$pid"
sleep 0.3
echo "0.3 s after SIGKILL:        wrapper shells $(count_in ciadpi_copy "$ws"), proxies $(count_in standin "$ws")"
