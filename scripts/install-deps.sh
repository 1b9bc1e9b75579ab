#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Adds Debian 12's bookworm-backports suite (from the same archive the machine
# already uses) for ngtcp2 and nghttp3, then builds the program's own static
# libcurl from that suite's curl source (scripts/build-curl.sh: HTTP and HTTPS
# on GnuTLS, the one TLS library of every probe). A no-op when all are present.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

BASE_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfmt-dev libncurses-dev libgnutls28-dev libnghttp2-dev libidn2-dev
  nginx-light dante-server caddy tmux openssl procps iproute2 python3
  clang-16 libclang-rt-16-dev clang-tidy-19 clang-format-19 lintian man-db
)
BACKPORTS_PACKAGES=(
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libnghttp3-dev
)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# The backports libraries must be the backports versions, not bookworm's own.
backports_ok() {
  local v
  v=$(dpkg-query -W -f='${Version}' libngtcp2-dev 2>/dev/null || true)
  [ -n "$v" ] && dpkg --compare-versions "$v" ge 1.0 || return 1
  v=$(dpkg-query -W -f='${Version}' libnghttp3-dev 2>/dev/null || true)
  [ -n "$v" ] && dpkg --compare-versions "$v" ge 1.0 || return 1
  return 0
}

need_base=$(missing "${BASE_PACKAGES[@]}")
need_bp=$(missing "${BACKPORTS_PACKAGES[@]}")
if [ -z "$need_base" ] && [ -z "$need_bp" ] && backports_ok; then
  exec "$(dirname "$0")/build-curl.sh" >/dev/null
fi

# Derive the archive address from the existing apt sources; never hard-code a host.
add_backports() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $3 ~ /^bookworm$/ {print $2; exit}' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "install-deps: cannot find the Debian archive in the apt sources" >&2
    exit 1
  fi
  echo "deb $uri bookworm-backports main" | $SUDO tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
}

add_backports
# Installing nginx must not start its service on port 80.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${BASE_PACKAGES[@]}"
$SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports "${BACKPORTS_PACKAGES[@]}"
"$(dirname "$0")/build-curl.sh" >/dev/null
