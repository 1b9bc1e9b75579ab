#!/usr/bin/env bash
# Peak resident memory of one quorlix process during a whole main-mode run on
# the dashboard (in tmux): THREADS workers (default 36), STRATEGIES strategies
# (default 36) through the stand-in proxy, GET+HEAD over HTTP/1.1, 2 and 3 with
# TLS 1.3 and AUTO to 8 URLs on a local caddy. Prints the kernel's high-water
# mark (VmHWM) read just before the run ends, and the largest resident set seen
# by sampling /proc twice a second, split into anonymous memory and mapped files.
# The proxy copies are separate processes and are not counted.
# Usage: bench/router_memory.sh [path/to/quorlix] [threads] [strategies] [runner...]
#   runner: a command put in front, e.g. "qemu-mipsel -cpu 24Kc" (then the
#   figures are those of the emulator process, program and qemu together)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/local-peers.sh
. "$ROOT/scripts/lib/local-peers.sh"
BIN=$(realpath "${1:-$ROOT/build/quorlix}")
THREADS=${2:-36}
STRATEGIES=${3:-36}
shift $(( $# > 3 ? 3 : $# ))
STANDIN=$ROOT/build/tests/fixtures/standin_proxy
[ -x "$STANDIN" ] || { echo "build the stand-in first: ninja -C build standin_proxy" >&2; exit 1; }

WORK=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() { tmux_stop; peers_stop; rm -rf "$WORK"; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
peers_start "$WORK/peers" || exit 1

urls=()
for i in 1 2 3 4 5 6 7 8; do urls+=("${CADDY_URL}?target=$i"); done
make_workspace "$WORK/ws" "$ROOT/workspace-template" "$STANDIN" "$THREADS" "$STRATEGIES" "${urls[@]}"

PEAK_RSS=0 PEAK_ANON=0 PEAK_FILE=0 HWM=0 PID=""
sample() {  # pane-shell-pid
  [ -n "$PID" ] || PID=$(pgrep -P "$1" | head -1)
  [ -n "$PID" ] && [ -r "/proc/$PID/status" ] || return 0
  local rss anon file hwm
  read -r hwm rss anon file < <(awk '/^VmHWM/{h=$2} /^VmRSS/{r=$2} /^RssAnon/{a=$2} /^RssFile/{f=$2}
                                     END {print h+0, r+0, a+0, f+0}' "/proc/$PID/status" 2>/dev/null)
  [ "${hwm:-0}" -gt "$HWM" ] && HWM=$hwm
  if [ "${rss:-0}" -gt "$PEAK_RSS" ]; then PEAK_RSS=$rss PEAK_ANON=$anon PEAK_FILE=$file; fi
}
# shellcheck disable=SC2034  # both read by tmux_main_run
RUN_POLL=sample
RUN_ENV=("SSL_CERT_FILE=$CA_FILE")
start=$EPOCHREALTIME
tmux_main_run "$WORK/ws" 600 "$@" "$BIN" --target check.txt --http-method GET+HEAD \
  --http-version 1.1+2+3 --tls-version 1.3+AUTO --connection-timeout 5 --timeout 10 \
  --threads "$THREADS" --strategies-file check.txt || echo "the run did not finish in time"
end=$EPOCHREALTIME
if [ "$(cat "$WORK/ws/.status" 2>/dev/null)" != 0 ]; then
  echo "the run failed; its last screen:"
  grep -v '^ *$' "$WORK/ws/.screen" | tail -5
fi

echo "binary:      $BIN${*:+ (under $*)}"
echo "run:         $THREADS workers, $STRATEGIES strategies, 8 caddy URLs, GET+HEAD, HTTP/1.1+2+3, TLS 1.3+AUTO"
echo "took:        $(echo "$end - $start" | bc) s, status $(cat "$WORK/ws/.status" 2>/dev/null || echo none)"
echo "reports:     $(grep -c '^STRATEGY:' "$WORK/ws/results/results_100.txt") of $STRATEGIES at 100 %"
printf 'VmHWM:       %d kB (%.1f MB)\n' "$HWM" "$(echo "$HWM / 1024" | bc -l)"
printf 'largest RSS: %d kB sampled: %d kB anonymous, %d kB mapped files\n' "$PEAK_RSS" "$PEAK_ANON" "$PEAK_FILE"
