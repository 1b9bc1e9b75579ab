#!/usr/bin/env bash
# Wall time of a whole main-mode run on the dashboard (in tmux): STRATEGIES
# strategies (default 72) on THREADS workers (default 36), each through a
# stand-in proxy copy of its own, GET over HTTP/1.1, 2 and 3 with TLS 1.3 to
# a local caddy. The time runs from the command's start to the finished
# footer on the screen (polled every 20 ms); it is printed beside what starts
# serialised across a 2 s liveness wait used to cost (strategies x 2 s).
# `build/bench/worker_pool_bench` runs the same kind of run in-process and
# also prints the probes' own time (their durations summed, divided by the
# workers).
# Usage: bench/run_time.sh [path/to/quorlix] [threads] [strategies]
#   PROXY=/path/to/ciadpi runs the real proxy in place of the stand-in.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/local-peers.sh
. "$ROOT/scripts/lib/local-peers.sh"
BIN=$(realpath "${1:-$ROOT/build/quorlix}")
THREADS=${2:-36}
STRATEGIES=${3:-72}
STANDIN=${PROXY:-$ROOT/build/tests/fixtures/standin_proxy}
[ -x "$STANDIN" ] || { echo "build the stand-in first: ninja -C build standin_proxy" >&2; exit 1; }

WORK=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() { tmux_stop; peers_stop; rm -rf "$WORK"; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
peers_start "$WORK/peers" || exit 1
make_workspace "$WORK/ws" "$ROOT/workspace-template" "$STANDIN" "$THREADS" "$STRATEGIES" "$CADDY_URL"

ws=$WORK/ws
cmd="cd $(printf %q "$ws") && SSL_CERT_FILE=$(printf %q "$CA_FILE") $(printf %q "$BIN") --target check.txt \
--http-method GET --http-version 1.1+2+3 --tls-version 1.3 --connection-timeout 5 --timeout 10 \
--threads $THREADS --strategies-file check.txt; echo \$? > .status"
start=$EPOCHREALTIME
tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s run -x 160 -y 50 "$cmd; sleep 30" || exit 1
end=""
while [ -z "$end" ]; do
  tmux -L "$TMUX_SOCKET" capture-pane -p -t run > "$ws/.screen" 2>/dev/null
  if grep -q "PRESS CTRL-C TO EXIT\." "$ws/.screen"; then end=$EPOCHREALTIME; break; fi
  [ -f "$ws/.status" ] && { echo "the run ended early; its last screen:"; grep -v '^ *$' "$ws/.screen" | tail -5; exit 1; }
  if (( $(echo "$EPOCHREALTIME - $start > 900" | bc) )); then echo "the run did not finish in 900 s"; exit 1; fi
  sleep 0.02
done
tmux -L "$TMUX_SOCKET" send-keys -t run Escape 2>/dev/null
for ((i = 0; i < 40; i++)); do [ -f "$ws/.status" ] && break; sleep 0.25; done

took=$(echo "$end - $start" | bc)
serialised=$((STRATEGIES * 2))
echo "binary:      $BIN"
echo "proxy:       $STANDIN"
echo "run:         $THREADS workers, $STRATEGIES strategies, 1 caddy URL, GET, HTTP/1.1+2+3, TLS 1.3 (3 probes each)"
echo "took:        $took s to the finished screen, status $(cat "$ws/.status" 2>/dev/null || echo none)"
echo "serialised:  $serialised s ($STRATEGIES starts x 2 s liveness wait): $(echo "scale=1; $serialised / $took" | bc) x the run"
echo "reports:     $(grep -c '^STRATEGY:' "$ws/results/results_100.txt") of $STRATEGIES at 100 %"
