#!/usr/bin/env bash
# Runs Quorlix on its shipped default: builds it, makes ./demo-workspace from
# workspace-template/, generates strategies with the default config, and runs
# the main mode on the dashboard (quit with Escape or Ctrl-C).
#
# With a real ciadpi at demo-workspace/byedpi/ciadpi_copy (or CIADPI=/path/to/ciadpi),
# it probes the default targets for real. Without one it runs offline: the
# test stand-in proxy plays ciadpi and a local caddy serves HTTPS (HTTP/1.1,
# HTTP/2 and HTTP/3) on 127.0.0.1. DEMO_LINES (default 8) limits how many of the
# generated strategies are tried; 0 tries them all.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WS=$ROOT/demo-workspace
DEMO_LINES=${DEMO_LINES:-8}
STANDIN_MARK="quorlix-standin"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build quorlix standin_proxy >/dev/null

mkdir -p "$WS"
cp -rn workspace-template/. "$WS/"
if [ -n "${CIADPI:-}" ]; then
  cp "$CIADPI" "$WS/byedpi/ciadpi_copy"
  chmod +x "$WS/byedpi/ciadpi_copy"
fi

# A ciadpi_copy that is not the stand-in this script put there is the real proxy.
real=0
if [ -x "$WS/byedpi/ciadpi_copy" ]; then
  have=$(sha256sum < "$WS/byedpi/ciadpi_copy")
  [ "$have" = "$(cat "$WS/byedpi/.$STANDIN_MARK" 2>/dev/null)" ] || real=1
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${TMPD:-}" ] && rm -rf "$TMPD"
}
trap cleanup EXIT

if [ "$real" = 1 ]; then
  echo "Quorlix demo: real run with $WS/byedpi/ciadpi_copy against targets/default.txt"
  target=default.txt
  skip=()
else
  echo "Quorlix demo: offline run (no real ciadpi): the stand-in proxy plays ciadpi and a local caddy serves HTTPS on 127.0.0.1"
  cp build/tests/fixtures/standin_proxy "$WS/byedpi/ciadpi_copy"
  sha256sum < "$WS/byedpi/ciadpi_copy" > "$WS/byedpi/.$STANDIN_MARK"
  TMPD=$(mktemp -d)
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 38443)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$TMPD/key.pem" -out "$TMPD/cert.pem" 2>/dev/null
  mkdir -p "$TMPD/www" "$TMPD/data" "$TMPD/config"
  echo "hello from the local target" > "$TMPD/www/index.html"
  cat > "$TMPD/Caddyfile" <<CADDY
{
  admin off
  auto_https off
  storage file_system $TMPD/data
  servers {
    protocols h1 h2 h3
  }
}
https://:$port {
  bind 127.0.0.1
  tls $TMPD/cert.pem $TMPD/key.pem
  root * $TMPD/www
  file_server
}
CADDY
  XDG_DATA_HOME=$TMPD/data XDG_CONFIG_HOME=$TMPD/config \
    caddy run --config "$TMPD/Caddyfile" --adapter caddyfile >"$TMPD/caddy.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  target="https://localhost:$port/"
  skip=(--skip-certificate-check)
fi

cd "$WS"
"$ROOT/build/quorlix" --generate-strategies generated.txt
if [ "$DEMO_LINES" -gt 0 ]; then
  head -n "$DEMO_LINES" strategies/generated.txt > strategies/demo.txt
else
  cp strategies/generated.txt strategies/demo.txt
fi
set +e
"$ROOT/build/quorlix" --target "$target" --http-method GET+HEAD --http-version 1.1+2+3 \
  --tls-version 1.3+AUTO --connection-timeout 5 --timeout 10 --threads 4 \
  --strategies-file demo.txt "${skip[@]}"
status=$?
set -e
echo "Results are in $WS/results/ (the file name gives the score range)."
exit $status
