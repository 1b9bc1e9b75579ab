# Shared by scripts/build-curl.sh and scripts/build-static.sh (sourced, not run):
# where built libraries are cached, how a source without Debian's patch set is
# checked, and the one curl option set that both the host's libcurl and the
# static router builds use.

# The cache root: $QUORLIX_CACHE, else /var/cache/quorlix as root, else the
# user's cache folder. Outside the repository, so a fresh clone reuses it.
quorlix_cache_root() {
  if [ -n "${QUORLIX_CACHE:-}" ]; then
    echo "$QUORLIX_CACHE"
  elif [ "$(id -u)" -eq 0 ]; then
    echo /var/cache/quorlix
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/quorlix"
  fi
}

# When the archive serves a version's upstream tarball but not its Debian
# part, `apt-get source --download-only` leaves the tarball alone in DIR.
# Prints its path once its SHA-256 matches the signed source index; prints
# nothing when DIR holds no tarball; fails (status 1) when it does not match.
checked_upstream_tarball() {  # dir package version
  local orig want have
  orig=$(ls "$1"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)
  [ -n "$orig" ] || return 0
  want=$(apt-cache showsrc "$2" | awk -v v="$3" -v f="$(basename "$orig")" '
    /^$/ {ver=""} /^Version:/ {ver=$2} /^Checksums-Sha256:/ {on=1; next} /^[^ ]/ {on=0}
    on && ver==v && $3==f {print $1; exit}')
  have=$(sha256sum "$orig" | cut -d' ' -f1)
  [ -n "$want" ] && [ "$want" = "$have" ] || return 1
  echo "$orig"
}

# HTTP and HTTPS only; no TLS search paths (the program's own verifier loads
# the trust store); no HTTP/3 (the program runs its own QUIC); nothing the
# probes never ask for (cookies, WebSockets, compressed bodies, logins).
CURL_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF
  -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF
  -DCURL_USE_PKGCONFIG=ON
  -DHTTP_ONLY=ON
  -DCURL_ENABLE_SSL=ON -DCURL_USE_GNUTLS=ON -DCURL_USE_OPENSSL=OFF
  -DUSE_NGHTTP2=ON -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_WOLFSSH=OFF
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBRTMP=OFF
  -DCURL_USE_GSSAPI=OFF -DCURL_USE_GSASL=OFF -DCURL_DISABLE_KERBEROS_AUTH=ON
  -DCURL_DISABLE_NEGOTIATE_AUTH=ON -DCURL_DISABLE_NTLM=ON
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_WEBSOCKETS=ON -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_AWS=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_FORM_API=ON -DCURL_DISABLE_SRP=ON
  # No probe sets CURLOPT_HTTPAUTH, so only Basic (from a URL's user:password)
  # can ever be used; no probe reads dates, the header API, the option table
  # or a progress meter.
  -DCURL_DISABLE_DIGEST_AUTH=ON -DCURL_DISABLE_BEARER_AUTH=ON -DCURL_DISABLE_PARSEDATE=ON
  -DCURL_DISABLE_HEADERS_API=ON -DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_PROGRESS_METER=ON
  -DCURL_DISABLE_SHUFFLE_DNS=ON -DCURL_DISABLE_BINDLOCAL=ON -DCURL_DISABLE_SHA512_256=ON
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF
  -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF -DENABLE_IPV6=ON
)
