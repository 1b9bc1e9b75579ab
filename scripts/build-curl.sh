#!/usr/bin/env bash
# Builds the libcurl that quorlix links: Debian's own curl source (the
# bookworm-backports version) cut down to HTTP and HTTPS on GnuTLS with
# nghttp2, as a static library. Debian's libcurl3-gnutls also carries SSH,
# LDAP, RTMP, Kerberos, IDN, PSL and brotli/zstd, whose libraries (OpenSSL's
# libcrypto among them, through libssh2) every start of the program loaded.
#
# The result is cached outside the repository, keyed by the source version
# and the build options, and reused on the next run:
#   $QUORLIX_CACHE (default /var/cache/quorlix as root, else
#   ${XDG_CACHE_HOME:-~/.cache}/quorlix)/curl-<version>-<options hash>,
# with the link <cache>/curl pointing at the one in use; CMake's
# QUORLIX_CURL_PREFIX defaults to that link.
#
# The source comes only from the Debian archive the apt sources name: a
# deb-src entry for bookworm-backports is derived from the existing entries.
# Needs the build packages of scripts/install-deps.sh (it calls this script).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
SUITE=bookworm-backports

say() { printf 'build-curl: %s\n' "$*" >&2; }
fail() { say "$*"; exit 1; }

# shellcheck source=scripts/build-common.sh
. "$(dirname "$0")/build-common.sh"
CACHE=$(quorlix_cache_root)

# A deb-src line for the backports suite, from the archive the machine uses.
add_source_entry() {
  if grep -rqsE "^deb-src .* $SUITE( |$)" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 1
  fi
  local uri
  uri=$(awk '$1=="deb" && $3=="'$SUITE'" {print $2; exit}' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  [ -n "$uri" ] || fail "cannot find the Debian archive in the apt sources"
  echo "deb-src $uri $SUITE main" | $SUDO tee /etc/apt/sources.list.d/$SUITE-src.list >/dev/null
  return 0
}

# The newest curl source version the backports suite offers.
source_version() {
  apt-cache madison curl | awk -F'|' -v s="$SUITE/main Sources" 'index($3, s) {gsub(/ /, "", $2); print $2}' |
    sort -V | tail -n 1
}

if add_source_entry || [ -z "$(source_version)" ]; then
  $SUDO apt-get update -qq
fi
VERSION=$(source_version)
[ -n "$VERSION" ] || fail "the apt sources offer no curl source package in $SUITE"

KEY=$(printf '%s\n' "$VERSION" "${CURL_OPTIONS[@]}" | sha256sum | cut -c1-12)
PREFIX=$CACHE/curl-${VERSION//[^A-Za-z0-9.+-]/_}-$KEY
LINK=$CACHE/curl

# BUILD-INFO is written last: its presence means a finished install.
if [ -f "$PREFIX/BUILD-INFO" ]; then
  ln -sfn "$(basename "$PREFIX")" "$LINK"
  echo "$LINK"
  exit 0
fi

mkdir -p "$CACHE"
WORK=$(mktemp -d "$CACHE/.build.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
chmod 755 "$WORK"  # apt's download user writes here

say "fetching curl $VERSION source from the $SUITE archive"
# The .dsc brings Debian's patches; dpkg-source applies them.
if apt-get source -qq --download-only "curl=$VERSION" >fetch.log 2>&1 && ls ./*.dsc >/dev/null 2>&1; then
  dpkg-source -q -x ./*.dsc source >/dev/null
  ORIGIN="Debian source package curl $VERSION (upstream tarball + Debian patches)"
else
  # An archive that serves the upstream tarball but not Debian's patch set:
  # the tarball alone, checked against the signed source index. Debian's
  # patches of this version touch only parts this build leaves out (cookies,
  # WebSockets, FTP, SFTP, the curl tool, wcurl).
  orig=$(checked_upstream_tarball . curl "$VERSION") || fail "the curl $VERSION upstream tarball does not match the archive's checksum"
  [ -n "$orig" ] || { cat fetch.log >&2; fail "could not fetch the curl source of $VERSION"; }
  say "the archive has no Debian patch set for $VERSION; building its upstream tarball $(basename "$orig")"
  mkdir source
  tar -xf "$orig" -C source --strip-components=1
  ORIGIN="Debian archive upstream tarball $(basename "$orig") of curl $VERSION (Debian patches not available)"
fi

say "building (${SECONDS}s so far)"
cmake -S source -B build -G Ninja -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
  "${CURL_OPTIONS[@]}" >configure.log 2>&1 || { tail -n 40 configure.log >&2; fail "curl's configuration failed"; }
ninja -C build ${JOBS:+-j "$JOBS"} >build.log 2>&1 || { tail -n 40 build.log >&2; fail "curl's build failed"; }
rm -rf "$PREFIX"
cmake --install build >/dev/null
printf '%s\n' "$ORIGIN" "${CURL_OPTIONS[@]}" >"$PREFIX/BUILD-INFO"
ln -sfn "$(basename "$PREFIX")" "$LINK"
say "built $PREFIX in ${SECONDS}s"
echo "$LINK"
