# shellcheck shell=bash disable=SC2034  # sets variables for the scripts that source it
# Local targets and a main-mode workspace for checking and measuring a quorlix
# binary off-line: nginx (HTTP/1.1 and HTTP/2 over TLS 1.2 and 1.3) and caddy
# (also HTTP/3) on loopback, with certificates from a private CA, and a
# workspace whose ciadpi_copy is the test stand-in proxy. Sourced by bash
# scripts; the caller owns a temporary folder and calls peers_stop and
# tmux_stop from its exit trap.

PEER_PIDS=()
# One private tmux server per calling script ($$ stays the script's own pid in
# its subshells), so the exit trap finds it whichever subshell started it.
TMUX_SOCKET=qx-check-$$

# N distinct free loopback ports (all bound at once, so none comes twice).
free_ports() {  # count
  python3 -c '
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "${1:-1}"
}

wait_tcp() {  # port seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# A CA in $1/ca.pem and a localhost/127.0.0.1 certificate it signed.
make_certificates() {  # dir
  local d=$1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=quorlix-check-ca \
    -keyout "$d/ca.key" -out "$d/ca.pem" 2>/dev/null || return 1
  openssl req -newkey rsa:2048 -nodes -subj /CN=localhost \
    -keyout "$d/key.pem" -out "$d/req.csr" 2>/dev/null || return 1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$d/ext.cnf"
  openssl x509 -req -in "$d/req.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -days 2 -extfile "$d/ext.cnf" -out "$d/cert.pem" 2>/dev/null
}

# Starts nginx and caddy under $1; sets CA_FILE, NGINX_URL and CADDY_URL.
peers_start() {  # dir
  local d=$1 nport cport
  mkdir -p "$d/nginx/tmp" "$d/caddy/www" "$d/caddy/data" "$d/caddy/config"
  make_certificates "$d" || { echo "could not make certificates" >&2; return 1; }
  CA_FILE=$d/ca.pem

  read -r nport cport < <(free_ports 2)
  cat > "$d/nginx/nginx.conf" <<NGINX
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 1;
daemon off;
pid $d/nginx/nginx.pid;
error_log $d/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $d/nginx/tmp/body; proxy_temp_path $d/nginx/tmp/proxy;
  fastcgi_temp_path $d/nginx/tmp/fastcgi; uwsgi_temp_path $d/nginx/tmp/uwsgi; scgi_temp_path $d/nginx/tmp/scgi;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$nport ssl http2;
    ssl_certificate $d/cert.pem;
    ssl_certificate_key $d/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    location / { return 200 "hello from nginx\n"; }
  }
}
NGINX
  /usr/sbin/nginx -p "$d/nginx" -c "$d/nginx/nginx.conf" >"$d/nginx/stderr.log" 2>&1 &
  PEER_PIDS+=($!)
  NGINX_URL="https://127.0.0.1:$nport/"

  echo "hello from caddy" > "$d/caddy/www/index.html"
  cat > "$d/caddy/Caddyfile" <<CADDY
{
  admin off
  auto_https off
  storage file_system $d/caddy/data
  servers {
    protocols h1 h2 h3
  }
}
https://:$cport {
  bind 127.0.0.1
  tls $d/cert.pem $d/key.pem {
    protocols tls1.2 tls1.3
  }
  root * $d/caddy/www
  file_server
}
CADDY
  XDG_DATA_HOME=$d/caddy/data XDG_CONFIG_HOME=$d/caddy/config \
    caddy run --config "$d/caddy/Caddyfile" --adapter caddyfile >"$d/caddy/log" 2>&1 &
  PEER_PIDS+=($!)
  CADDY_URL="https://localhost:$cport/"

  wait_tcp "$nport" 10 || { echo "nginx did not start: $(cat "$d/nginx/error.log" "$d/nginx/stderr.log")" >&2; return 1; }
  wait_tcp "$cport" 10 || { echo "caddy did not start: $(tail -5 "$d/caddy/log")" >&2; return 1; }
}

peers_stop() {
  local pid
  for pid in "${PEER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PEER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PEER_PIDS=()
}

# A workspace from workspace-template/ with the stand-in as the proxy, free
# ports for `threads` workers, `lines` strategies in strategies/check.txt and
# the URLs in targets/check.txt.
make_workspace() {  # dir template standin threads lines url...
  local ws=$1 template=$2 standin=$3 threads=$4 lines=$5 i
  shift 5
  mkdir -p "$ws"
  cp -r "$template/." "$ws/"
  find "$ws" -name .gitkeep -delete
  cp "$standin" "$ws/byedpi/ciadpi_copy"
  chmod 755 "$ws/byedpi/ciadpi_copy"
  local ports
  read -ra ports < <(free_ports "$threads")
  python3 - "$ws/config.json" "${ports[@]}" <<'PY'
import json, sys
path, ports = sys.argv[1], sys.argv[2:]
config = json.load(open(path))
for n, port in enumerate(ports, 1):
    config["byedpi"][f"thread_{n}_port"] = int(port)
json.dump(config, open(path, "w"), indent=2)
PY
  printf '%s\n' "$@" > "$ws/targets/check.txt"
  local tokens=("--split 1" "--disorder 1" "--fake -1 --ttl 8" "--tlsrec 1+s" "--oob 1" "--split 2 --auto none")
  for ((i = 0; i < lines; i++)); do
    echo "${tokens[i % ${#tokens[@]}]} --mod-http h,d --udp-fake $i"
  done > "$ws/strategies/check.txt"
}

tmux_stop() {
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
}

# Runs a main-mode command on the dashboard in a private tmux server inside
# the workspace, waits for the finished footer, sends Escape and waits for the
# exit. Writes the status to $ws/.status and the last screen to $ws/.screen;
# returns 1 when the run did not finish or end within the time limit. Extra
# environment for the program goes in RUN_ENV (an array of NAME=VALUE); when
# RUN_POLL names a function, it is called twice a second with the pid of the
# pane's shell (the program is its child) until the run has finished.
tmux_main_run() {  # workspace seconds command...
  local ws=$1 limit=$2 i pane
  shift 2
  rm -f "$ws/.status" "$ws/.screen"
  local cmd
  cmd="cd $(printf %q "$ws") && env $(printf '%q ' "${RUN_ENV[@]}") $(printf '%q ' "$@"); echo \$? > .status"
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s run -x 160 -y 50 "$cmd; sleep 30" || return 1
  pane=$(tmux -L "$TMUX_SOCKET" list-panes -t run -F '#{pane_pid}')
  for ((i = 0; i < limit * 2; i++)); do
    [ -n "${RUN_POLL:-}" ] && "$RUN_POLL" "$pane"
    tmux -L "$TMUX_SOCKET" capture-pane -p -t run > "$ws/.screen" 2>/dev/null
    grep -q "PRESS CTRL-C TO EXIT\." "$ws/.screen" && break
    [ -f "$ws/.status" ] && break
    sleep 0.5
  done
  tmux -L "$TMUX_SOCKET" send-keys -t run Escape 2>/dev/null
  for ((i = 0; i < 40; i++)); do
    [ -f "$ws/.status" ] && break
    sleep 0.25
  done
  tmux -L "$TMUX_SOCKET" capture-pane -p -t run > "$ws/.screen" 2>/dev/null
  tmux_stop
  [ -f "$ws/.status" ]
}
