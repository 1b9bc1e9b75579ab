#!/usr/bin/env bash
# How fast the search mode finds strategies that get past a real censor,
# against running random generated lines in the main mode. Everything runs
# in a network namespace of its own: nginx on 127.0.0.1:443 serves three
# site names (a hosts file maps them to 127.0.0.1), and iptables rules on the
# namespace's OUTPUT to port 443 play the censor, resetting any TCP segment
# that carries a blocked string. The real proxy runs as every worker's copy.
#   site 1, whole name:   the full server name is one blocked string, so any
#                         cut inside the name passes;
#   site 2, exact offset: two strings overlapping at one byte boundary, so a
#                         single cut passes only at that offset (6+s);
#   site 3, ladder:       3-byte windows around name offsets 2, 5 and 8, so a
#                         line needs a cut in each (--split 2:4:3+s).
# It first checks the censor (a line without a cut is blocked everywhere, the
# intended lines pass), then:
#   random lines: the generator's lines (from the shipped config.json) run
#     once in the main mode; how many pass each site and all three; over
#     SEEDS seeded shuffles of the file, the position of the first 100 % line
#     and the number of 100 % lines among the first BUDGET;
#   search: per seed, strategies searched until the first confirmed winner
#     (1 worker, --winners 1), and winners found within BUDGET strategies on
#     36 workers with their wall time (command start to finished footer);
#   one search of BUDGET on 36 workers against a main-mode run of the same
#     lines plus its winners once more (the confirmations).
# Medians and worst cases are printed side by side.
# A fake segment (--fake) shows the censor the fake bytes, but on loopback the
# server mostly reads the real ones: the proxy sends the fake from a page it
# overwrites with the real data right after, and the loopback segment shares
# that page. So with the default censor a fake over the name hides it, much
# as it fools a real DPI box; whether the server reads the page before or
# after it is overwritten is a race, so such lines can pass in one run and
# fail in the next, more often on a loaded machine.
# DROP_LOW_TTL=1 drops TCP segments with a TTL under 20 before the censor (on
# loopback nothing is decremented, normal segments carry 64), so fake and
# low-TTL segments never reach it or the server and no result hangs on that
# race; a line whose segment is dropped waits for its time-out, so a
# run takes about an hour with the defaults (the 1-worker searches: about
# 3 s a strategy). HARD=1 does that and uses the ladder site alone; it
# compares winners within BUDGET to random lines at 100 % (about 6 minutes).
# The default censor takes about 8 minutes.
# Needs root, ip, iptables, nginx, tmux, openssl and python3.
# Usage: CIADPI=/path/to/ciadpi bench/search_bench.sh [path/to/quorlix]
#   SEEDS=N (default 10) seeds, BUDGET=N (default 300) strategies per search,
#   DROP_LOW_TTL=1 or HARD=1 as above, SEARCH_ARGS="..." extra flags for
#   every search.
#   /work/shared/peers/build-ciadpi.sh builds the proxy (/tmp/ciadpi-real/ciadpi).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(realpath "${1:-$ROOT/build/quorlix}")
SEEDS=${SEEDS:-10}
BUDGET=${BUDGET:-300}
HARD=${HARD:-0}
DROP_LOW_TTL=${DROP_LOW_TTL:-$HARD}
[ "$HARD" = 1 ] && DROP_LOW_TTL=1
SEARCH_ARGS=${SEARCH_ARGS:-}

# The three sites. The rule strings are derived from the names below; the
# ladder's windows must occur once in its name and in no other name.
SITE1=wholename.test
SITE2=exactcut.test
SITE2_CUT=6
SITE3=sqzjvxkwfy.test
SITE3_CUTS=(2 5 8)

# ---------------------------------------------------------------- outside
# The outer shell owns the namespace, its hosts file and the temporary
# folder, and runs this same script inside the namespace. Its exit trap ends
# whatever still runs in the namespace (every process there is the bench's)
# before the namespace goes, so nothing outlives it, even on a signal.
if [ -z "${QX_SEARCH_BENCH_WORK:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "run as root (network namespace and iptables)" >&2; exit 1; }
  if [ -z "${CIADPI:-}" ] || [ ! -x "$CIADPI" ]; then
    echo "set CIADPI=/path/to/ciadpi (build it: /work/shared/peers/build-ciadpi.sh /tmp/ciadpi-real)" >&2
    exit 1
  fi
  [ -x "$BIN" ] || { echo "no quorlix at $BIN" >&2; exit 1; }
  [[ $SEEDS =~ ^[0-9]+$ && $BUDGET =~ ^[1-9][0-9]*$ ]] || { echo "SEEDS and BUDGET are whole numbers (BUDGET at least 1)" >&2; exit 1; }
  for tool in ip iptables tmux openssl python3 shuf /usr/sbin/nginx; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
  done
  NS=qxsearch$$
  NETNS_ETC=/etc/netns/$NS
  made_etc_netns=0
  [ -d /etc/netns ] || made_etc_netns=1
  WORK=$(mktemp -d /tmp/qx-search-bench-XXXXXX)
  inner=""
  # shellcheck disable=SC2317  # called by the trap
  cleanup() {
    local pid pids i
    trap '' INT TERM HUP
    [ -n "$inner" ] && kill -TERM "$inner" 2>/dev/null
    for ((i = 0; i < 30; i++)); do
      pids=$(ip netns pids "$NS" 2>/dev/null)
      [ -z "$pids" ] && break
      for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
      sleep 0.1
    done
    for pid in $(ip netns pids "$NS" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    [ -n "$inner" ] && wait "$inner" 2>/dev/null
    ip netns del "$NS" 2>/dev/null
    rm -rf "$NETNS_ETC"
    [ "$made_etc_netns" = 1 ] && rmdir /etc/netns 2>/dev/null
    rm -rf "$WORK"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM HUP
  # A copy, so that a rebuild during the bench cannot change the program measured.
  cp "$BIN" "$WORK/quorlix" || exit 1
  ip netns add "$NS" || exit 1
  mkdir -p "$NETNS_ETC" || exit 1
  printf '127.0.0.1 localhost\n127.0.0.1 %s %s %s\n' "$SITE1" "$SITE2" "$SITE3" > "$NETNS_ETC/hosts"
  # In the background, so that a signal to this shell runs its trap at once.
  QX_SEARCH_BENCH_WORK=$WORK ip netns exec "$NS" bash "$0" "$@" &
  inner=$!
  wait "$inner"
  status=$?
  inner=""
  exit "$status"
fi

# ----------------------------------------------------------------- inside
WORK=$QX_SEARCH_BENCH_WORK
PROGRAM=$WORK/quorlix
# shellcheck source=scripts/lib/local-peers.sh
. "$ROOT/scripts/lib/local-peers.sh"
SOCKET=$WORK/tmux.sock
NGINX_PID=""
# shellcheck disable=SC2317  # called by the trap
inner_cleanup() {
  tmux -S "$SOCKET" kill-server 2>/dev/null
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
}
trap inner_cleanup EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT

ip link set lo up || exit 1

# The rule strings of each site, one a line: "site<TAB>string".
rule_strings() {
  local c
  printf '%s\t%s\n' 1 "$SITE1"
  printf '%s\t%s\n' 2 "${SITE2:0:SITE2_CUT+1}" 2 "${SITE2:SITE2_CUT-1}"
  for c in "${SITE3_CUTS[@]}"; do printf '%s\t%s\n' 3 "${SITE3:c-1:3}"; done
}

# A string of site s must not occur in another site's name, and a ladder
# window must occur once in its own name; otherwise the sites do not measure
# what they say.
check_names() {
  local site string name n other
  while IFS=$'\t' read -r site string; do
    for n in 1 2 3; do
      name=SITE$n
      other=${!name}
      if [ "$n" != "$site" ]; then
        [[ $other == *"$string"* ]] && { echo "rule string '$string' of site $site occurs in $other" >&2; return 1; }
      elif [ "$site" = 3 ]; then
        [ "$(grep -o -F -- "$string" <<< "$other" | wc -l)" = 1 ] || { echo "ladder window '$string' is not unique in $other" >&2; return 1; }
      fi
    done
  done < <(rule_strings)
}
check_names || exit 1

censor() {
  local site string rule=(iptables -w -A OUTPUT -o lo -p tcp --dport 443)
  if [ "$DROP_LOW_TTL" = 1 ]; then "${rule[@]}" -m ttl --ttl-lt 20 -j DROP || return 1; fi
  while IFS=$'\t' read -r site string; do
    "${rule[@]}" -m string --algo bm --string "$string" -j REJECT --reject-with tcp-reset || return 1
  done < <(rule_strings)
}
censor || { echo "could not add the iptables rules" >&2; exit 1; }

# nginx on 127.0.0.1:443 for every name (the probes skip the certificate check).
mkdir -p "$WORK/nginx/tmp"
make_certificates "$WORK" || { echo "could not make certificates" >&2; exit 1; }
cat > "$WORK/nginx/nginx.conf" <<NGINX
user root;
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/tmp/body; proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi; uwsgi_temp_path $WORK/nginx/tmp/uwsgi; scgi_temp_path $WORK/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:443 ssl;
    server_name _;
    ssl_certificate $WORK/cert.pem;
    ssl_certificate_key $WORK/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    location / { return 200 "ok\n"; }
  }
}
NGINX
/usr/sbin/nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" > "$WORK/nginx/stderr.log" 2>&1 &
NGINX_PID=$!
wait_tcp 443 10 || { echo "nginx did not start: $(cat "$WORK/nginx/error.log" "$WORK/nginx/stderr.log")" >&2; exit 1; }

if [ "$HARD" = 1 ]; then SITES=("$SITE3"); else SITES=("$SITE1" "$SITE2" "$SITE3"); fi
# The workspace, with the real proxy. The workers' ports lie below the range
# the kernel takes connections' local ports from: thousands of probes leave
# their connections in TIME_WAIT, and one holding a worker's port would make
# the next run refuse to start.
WS=$WORK/ws
mkdir -p "$WS" && cp -r "$ROOT/workspace-template/." "$WS/" && find "$WS" -name .gitkeep -delete &&
  install -m 755 "$CIADPI" "$WS/byedpi/ciadpi_copy" || exit 1
python3 - "$WS/config.json" <<'PY' || exit 1
import json, socket, sys
port = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
held = []
while len(held) < 36 and port > 1024:
    port -= 1
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        held.append(s)
    except OSError:
        s.close()
config = json.load(open(sys.argv[1]))
for n, s in enumerate(reversed(held), 1):
    config["byedpi"][f"thread_{n}_port"] = s.getsockname()[1]
json.dump(config, open(sys.argv[1], "w"), indent=2)
PY
printf 'https://%s/\n' "${SITES[@]}" > "$WS/targets/sites.txt"
COMMON=(--target sites.txt --http-method GET --http-version 1.1 --tls-version 1.3
  --connection-timeout 2 --timeout 4 --skip-certificate-check)

# Runs quorlix with the arguments on the dashboard in tmux inside the
# workspace, waits for the finished footer (at most `limit` seconds), sends
# Escape and waits for the exit. Sets RUN_STATUS (empty when it did not end),
# RUN_SECONDS (start to footer, or to the exit when no footer came) and
# RUN_SCREEN (the pane with its history after the exit, wrapped lines joined,
# where the lines printed after the dashboard closed stand).
run_dashboard() {  # limit args...
  local limit=$1 start end="" i
  shift
  rm -f "$WS/.status"
  local cmd
  cmd="cd $(printf %q "$WS") && $(printf '%q ' "$PROGRAM" "$@"); echo \$? > .status; sleep 60"
  start=$EPOCHREALTIME
  tmux -S "$SOCKET" -f /dev/null new-session -d -s run -x 200 -y 50 "$cmd" || return 1
  for ((i = 0; i < limit * 5; i++)); do
    if tmux -S "$SOCKET" capture-pane -p -t run 2>/dev/null | grep -q "PRESS CTRL-C TO EXIT\."; then
      end=$EPOCHREALTIME
      break
    fi
    [ -f "$WS/.status" ] && break
    sleep 0.2
  done
  tmux -S "$SOCKET" send-keys -t run Escape 2>/dev/null
  for ((i = 0; i < 100; i++)); do [ -f "$WS/.status" ] && break; sleep 0.1; done
  [ -z "$end" ] && end=$EPOCHREALTIME
  RUN_SECONDS=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  RUN_SCREEN=$(tmux -S "$SOCKET" capture-pane -p -J -S - -t run 2>/dev/null)
  RUN_STATUS=$(cat "$WS/.status" 2>/dev/null)
  tmux -S "$SOCKET" kill-server 2>/dev/null
  [ -n "$RUN_STATUS" ]
}

# Each report of the result files as "score<TAB>strategy".
scores() {
  awk '/^STRATEGY: /{s = substr($0, 11)} /^[0-9]+%$/{print substr($0, 1, length($0) - 1) "\t" s}' "$WS"/results/*.txt
}

# Each probe of the result files as "strategy<TAB>host<TAB>1|0" (1: it passed).
probes() {
  awk '/^STRATEGY: /{s = substr($0, 11); next}
       /^[0-9][0-9][0-9] / && s != "" {
         host = ""
         for (i = 2; i <= NF; i++) if ($i ~ /^https:\/\//) { host = $i; break }
         sub(/^https:\/\//, "", host); sub(/[\/:].*$/, "", host)
         print s "\t" host "\t" ($1 ~ /^2/ ? 1 : 0)
       }
       /^=====>/{s = ""}' "$WS"/results/*.txt
}

main_run() {  # strategies-file limit
  run_dashboard "$2" "${COMMON[@]}" --threads 36 --strategies-file "$1"
}

# Median and worst of values, one a line, where "none" stands for no value
# and counts as the worst. better: low (a position) or high (a count).
median_worst() {  # better
  local none=1e18
  [ "$1" = high ] && none=-1e18
  sed "s/^none\$/$none/" | sort -g | awk -v better="$1" '
    function show(x) { return (x >= 1e18 || x <= -1e18) ? "none" : sprintf("%g", x) }
    { v[NR] = $1 + 0 }
    END {
      n = NR
      if (n == 0) { print "-\t-"; exit }
      if (n % 2) m = show(v[(n + 1) / 2])
      else if (show(v[n / 2]) == "none" || show(v[n / 2 + 1]) == "none") m = "none"
      else m = show((v[n / 2] + v[n / 2 + 1]) / 2)
      print m "\t" show(better == "low" ? v[n] : v[1])
    }'
}

# Pulls "searched probes seconds winners" out of the search's summary line.
summary_numbers() {  # line
  local line=$1 n p s w
  n=$(grep -oE 'Searched [0-9]+' <<< "$line" | grep -oE '[0-9]+')
  p=$(grep -oE '[0-9]+ probes?' <<< "$line" | grep -oE '[0-9]+' | head -1)
  s=$(grep -oE 'in [0-9.]+ ?s' <<< "$line" | grep -oE '[0-9.]+' | head -1)
  w=$(grep -oE '[0-9]+ winners?' <<< "$line" | grep -oE '[0-9]+' | head -1)
  echo "${n:--} ${p:--} ${s:--} ${w:--}"
}

echo "binary: $BIN (a copy taken at the start)"
echo "proxy:  $CIADPI ($("$CIADPI" --version 2>&1 | head -1))"
echo "censor: $( [ "$HARD" = 1 ] && echo "ladder site only" || echo "three sites" )$( [ "$DROP_LOW_TTL" = 1 ] && echo ", segments with a TTL under 20 dropped first" )"
while IFS=$'\t' read -r site string; do echo "  site $site blocks segments holding \"$string\""; done < <(rule_strings)

# ------------------------------------------------------------- self-check
# Each line with what it should do on sites 1, 2 and 3 (P passes, B blocked).
SELF_CHECK=(
  "--no-udp|BBB"
  "--split 3+s|PBB"
  "--split ${SITE2_CUT}+s|PPB"
  "--split $((SITE2_CUT + 1))+s|PBB"
  "--split 2:2:3+s|PBB"
  "--split 2:4:3+s|PPP"
)
printf '%s\n' "${SELF_CHECK[@]%%|*}" > "$WS/strategies/selfcheck.txt"
echo
echo "== self-check of the censor (main mode, $(wc -l < "$WS/strategies/selfcheck.txt") lines)"
main_run selfcheck.txt 120 || { echo "the self-check run did not end; its screen:"; tail -5 <<< "$RUN_SCREEN"; exit 1; }
probes > "$WORK/selfcheck.probes"
bad=0
for entry in "${SELF_CHECK[@]}"; do
  line=${entry%%|*} want=${entry##*|} shown=""
  for n in 1 2 3; do
    name=SITE$n
    [[ " ${SITES[*]} " == *" ${!name} "* ]] || continue
    ok=$(awk -F'\t' -v s="$line" -v h="${!name}" '$1 == s && $2 == h {print $3; exit}' "$WORK/selfcheck.probes")
    case "$ok" in
      1) g=P word=pass ;;
      0) g=B word=blocked ;;
      *) g=- word="no report" ;;
    esac
    shown+=" site $n: $word"
    [ "$g" = "${want:n-1:1}" ] || { shown+=" (want ${want:n-1:1})"; bad=1; }
  done
  printf '  %-22s%s\n' "$line" "$shown"
done
[ "$bad" = 0 ] || { echo "the censor does not behave as designed; stopping"; exit 1; }

# ------------------------------------------------------------ random lines
echo
echo "== random lines (main mode, 36 workers)"
( cd "$WS" && "$PROGRAM" --generate-strategies random.txt ) > "$WORK/generate.out" 2>&1 || { cat "$WORK/generate.out"; exit 1; }
RANDOM_LINES=$(wc -l < "$WS/strategies/random.txt")
main_run random.txt 900 || { echo "the run of random lines did not end; its screen:"; tail -5 <<< "$RUN_SCREEN"; exit 1; }
echo "  $RANDOM_LINES lines in $RUN_SECONDS s (status $RUN_STATUS)"
scores > "$WORK/random.scores"
reports=$(wc -l < "$WORK/random.scores")
[ "$reports" = "$RANDOM_LINES" ] || echo "  (warning: $reports reports for $RANDOM_LINES lines)"
awk -F'\t' '$1 == 100 {print $2}' "$WORK/random.scores" | sort -u > "$WORK/random.winners"
unmatched=$(grep -cvxF -f "$WS/strategies/random.txt" "$WORK/random.winners")
[ "$unmatched" = 0 ] || echo "  (warning: $unmatched winning reports name a line not in random.txt)"
probes > "$WORK/random.probes"
for n in 1 2 3; do
  name=SITE$n
  [[ " ${SITES[*]} " == *" ${!name} "* ]] || continue
  awk -F'\t' -v h="${!name}" '$2 == h && $3 == 1 {print $1}' "$WORK/random.probes" | sort -u > "$WORK/random.site$n"
  echo "  site $n (${!name}): $(wc -l < "$WORK/random.site$n") of $RANDOM_LINES lines pass ($(grep -c -- '--fake ' "$WORK/random.site$n") of them with --fake)"
done
RANDOM_WINNERS=$(wc -l < "$WORK/random.winners")
echo "  all sites (100 %): $RANDOM_WINNERS of $RANDOM_LINES lines ($(grep -c -- '--fake ' "$WORK/random.winners") of them with --fake)"
[ "$RANDOM_WINNERS" -gt 0 ] && sed 's/^/    /' "$WORK/random.winners" | head -5
[ "$RANDOM_WINNERS" -gt 5 ] && echo "    ..."

: > "$WORK/random.first"
: > "$WORK/random.in_budget"
for ((seed = 1; seed <= SEEDS; seed++)); do
  shuf --random-source=<(yes "$seed") "$WS/strategies/random.txt" |
    awk -v budget="$BUDGET" -v first="$WORK/random.first" -v count="$WORK/random.in_budget" '
      NR == FNR { win[$0] = 1; next }
      ($0 in win) { if (!f) f = FNR; if (FNR <= budget) c++ }
      END { print (f ? f : "none") >> first; print c + 0 >> count }' "$WORK/random.winners" -
done
echo "  first 100 % line in $SEEDS shuffles: $(paste -sd' ' "$WORK/random.first")"
echo "  100 % lines among the first $BUDGET: $(paste -sd' ' "$WORK/random.in_budget")"

# ------------------------------------------------------------------ search
search_run() {  # limit threads args...
  local limit=$1 threads=$2
  shift 2
  rm -f "$WS/strategies/found.txt"
  # shellcheck disable=SC2086  # SEARCH_ARGS is a list of flags
  run_dashboard "$limit" --search found.txt "${COMMON[@]}" --threads "$threads" "$@" $SEARCH_ARGS
  SEARCH_LINE=$(grep -E '^Searched [0-9]+' <<< "$RUN_SCREEN" | tail -1)
  [ -n "$SEARCH_LINE" ] || return 1
  # Status 0 goes with a winner, 1 with none.
  local w
  read -r _ _ _ w <<< "$(summary_numbers "$SEARCH_LINE")"
  if { [ "$w" = 0 ] && [ "$RUN_STATUS" != 1 ]; } || { [ "$w" != 0 ] && [ "$RUN_STATUS" != 0 ]; }; then
    echo "    (status $RUN_STATUS with $w winners)"
  fi
}

echo
echo "== search"
: > "$WORK/search.first"
: > "$WORK/search.winners"
: > "$WORK/search.seconds"
SEARCH_OK=1
if [ "$HARD" != 1 ]; then
  echo "  until the first winner (1 worker, --winners 1, --budget $BUDGET):"
  for ((seed = 1; seed <= SEEDS; seed++)); do
    if ! search_run 900 1 --winners 1 --budget "$BUDGET" --seed "$seed"; then
      echo "    seed $seed: no summary line (status ${RUN_STATUS:-none}); the screen ends:"
      grep -v '^ *$' <<< "$RUN_SCREEN" | tail -3 | sed 's/^/      /'
      SEARCH_OK=0
      break
    fi
    read -r n _ _ w <<< "$(summary_numbers "$SEARCH_LINE")"
    echo "    seed $seed: $SEARCH_LINE"
    if [ "$w" != - ] && [ "$w" -gt 0 ]; then echo "$n" >> "$WORK/search.first"; else echo none >> "$WORK/search.first"; fi
  done
fi
if [ "$SEARCH_OK" = 1 ]; then
  echo "  winners within $BUDGET (36 workers, --winners $BUDGET):"
  for ((seed = 1; seed <= SEEDS; seed++)); do
    if ! search_run 900 36 --winners "$BUDGET" --budget "$BUDGET" --seed "$seed"; then
      echo "    seed $seed: no summary line (status ${RUN_STATUS:-none}); the screen ends:"
      grep -v '^ *$' <<< "$RUN_SCREEN" | tail -3 | sed 's/^/      /'
      SEARCH_OK=0
      break
    fi
    read -r n p s w <<< "$(summary_numbers "$SEARCH_LINE")"
    echo "    seed $seed: $RUN_SECONDS s to the footer; $SEARCH_LINE"
    echo "${w/-/0}" >> "$WORK/search.winners"
    echo "$RUN_SECONDS" >> "$WORK/search.seconds"
    if [ "$seed" = 1 ]; then
      # The first search's lines and winners, for the comparison below.
      scores | cut -f2 | awk '!seen[$0]++' > "$WORK/same.lines"
      cp "$WS/strategies/found.txt" "$WORK/same.found" 2>/dev/null || : > "$WORK/same.found"
      SAME_SECONDS=$RUN_SECONDS SAME_PROBES=$p SAME_SEARCHED=$n
    fi
  done
fi

# The same lines in the main mode: the search's time is its probes.
if [ "$SEARCH_OK" = 1 ] && [ -s "$WORK/same.lines" ]; then
  cat "$WORK/same.lines" "$WORK/same.found" > "$WS/strategies/same.txt"
  same_lines=$(wc -l < "$WS/strategies/same.txt")
  echo
  echo "== the first search's lines in the main mode"
  if main_run same.txt 900; then
    same_probes=$((same_lines * ${#SITES[@]}))
    per_probe() { awk -v s="$1" -v p="$2" 'BEGIN { if (p + 0 > 0) printf "%.1f ms a probe", s * 1000 / p; else print "-" }'; }
    echo "  search (seed 1): $SAME_SEARCHED strategies, $SAME_PROBES probes, $SAME_SECONDS s, $(per_probe "$SAME_SECONDS" "$SAME_PROBES")"
    echo "  main mode:       $same_lines lines ($(wc -l < "$WORK/same.lines") distinct + $(wc -l < "$WORK/same.found") winners again), $same_probes probes, $RUN_SECONDS s, $(per_probe "$RUN_SECONDS" "$same_probes")"
  else
    echo "  the main-mode run did not end"
  fi
fi

# ------------------------------------------------------------------- table
echo
echo "== summary ($SEEDS seeds, budget $BUDGET$( [ "$HARD" = 1 ] && echo ", HARD" )$( [ "$DROP_LOW_TTL" = 1 ] && [ "$HARD" != 1 ] && echo ", low TTL dropped" ))"
row() {  # label better file
  local m w
  read -r m w < <(median_worst "$2" < "$3")
  printf '  %-46s %10s %10s\n' "$1" "$m" "$w"
}
printf '  %-46s %10s %10s\n' "" median worst
if [ "$HARD" != 1 ]; then
  row "random lines: position of the first 100 % line" low "$WORK/random.first"
  [ -s "$WORK/search.first" ] && row "search: strategies to the first winner" low "$WORK/search.first"
fi
row "random lines: 100 % lines among the first $BUDGET" high "$WORK/random.in_budget"
if [ -s "$WORK/search.winners" ]; then
  row "search: winners within $BUDGET" high "$WORK/search.winners"
  row "search: seconds for $BUDGET on 36 workers" low "$WORK/search.seconds"
fi
echo "  random lines at 100 % over all $RANDOM_LINES: $RANDOM_WINNERS"
[ "$SEARCH_OK" = 1 ] || echo "  (the search mode did not run: no summary line from $BIN)"
exit 0
