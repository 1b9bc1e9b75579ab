#!/usr/bin/env bash
# Cross-builds quorlix for 32-bit little-endian MIPS (Debian's mipsel) and
# checks the binary under qemu-user:
#   1. a sysroot of mipsel libraries in build-mipsel/sysroot, unpacked from
#      Debian's .deb files (a no-op when it is already there);
#   2. build-mipsel/quorlix, built with cmake/mipsel-toolchain.cmake;
#   3. under qemu-mipsel: the usage text equals the host binary's byte for
#      byte, a generation run writes its strategies file, and a short main-mode
#      run on the dashboard (in tmux) against the host-built stand-in proxy and
#      a local plain-http server writes its reports and ends with status 0;
#   4. the binary's size and the memory of the emulated process during the run.
#   5. build-mipsel/router/: the stripped binary with every library it needs,
#      for copying to a device (docs/MIPS.md), checked to load only its own.
# Environment knobs: MIPSEL_BUILD_TYPE (RelWithDebInfo), MIPSEL_LINES (strategies
# in the main-mode run, 3), MIPSEL_RUN_LIMIT (seconds the run may take, 600),
# HOST_BUILD (host build folder, build), JOBS (ninja -j).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build-mipsel
SYSROOT=$OUT/sysroot
HOST_BUILD=$ROOT/${HOST_BUILD:-build}
BUILD_TYPE=${MIPSEL_BUILD_TYPE:-RelWithDebInfo}
LINES_TO_RUN=${MIPSEL_LINES:-3}
RUN_LIMIT=${MIPSEL_RUN_LIMIT:-600}
NINJA_JOBS=()
[ -n "${JOBS:-}" ] && NINJA_JOBS=(-j "$JOBS")
FINISHED_FOOTER="PRESS CTRL-C TO EXIT. RESULTS ARE IN THE 'RESULTS' FOLDER"

# What quorlix links against; apt resolves the libraries they need in turn.
# curl, ngtcp2 and nghttp3 come from bookworm-backports, as on the host.
SYSROOT_PACKAGES=(
  libcurl4-gnutls-dev/bookworm-backports libcurl3-gnutls/bookworm-backports
  libngtcp2-dev/bookworm-backports libngtcp2-crypto-gnutls-dev/bookworm-backports
  libnghttp3-dev/bookworm-backports
  libgnutls28-dev libncurses-dev libfmt-dev nlohmann-json3-dev
  libstdc++6 libatomic1 ncurses-base
)
# The cross compiler brings its own C library headers and start files; the
# sysroot keeps only the run-time C library (for qemu -L) and must not shadow
# them. pkg-config's own mipsel programs are of no use on the host.
SYSROOT_EXCLUDE='^(libc6-dev|linux-libc-dev|libcrypt-dev|libnsl-dev|libtirpc-dev|rpcsvc-proto|pkgconf|pkgconf-bin|pkg-config|libpkgconf3):'

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

say() { printf '== %s\n' "$*"; }
fail() { printf 'cross-mipsel: %s\n' "$*" >&2; exit 1; }

ensure_tools() {
  ./scripts/install-deps.sh  # the host build and the check's helpers (tmux, python3)
  if ! command -v mipsel-linux-gnu-g++ >/dev/null || ! command -v qemu-mipsel >/dev/null; then
    $SUDO apt-get install -y --no-install-recommends crossbuild-essential-mipsel qemu-user
  fi
  if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
    $SUDO dpkg --add-architecture mipsel
    $SUDO apt-get update
  fi
}

# Resolves the package list with apt's own solver against an empty package
# database for a mipsel-only system: the exact versions, backports included,
# as "name:arch=version" lines. The host's installed packages play no part, so
# their (security-suite) versions cannot conflict.
resolve_packages() {
  local apt_state=$1
  : > "$apt_state/status"
  apt-get -s -q -o Debug::NoLocking=1 -o Dir::State::status="$apt_state/status" \
    -o APT::Architecture=mipsel -o APT::Architectures::=mipsel -o APT::Install-Recommends=false \
    install "${SYSROOT_PACKAGES[@]}" > "$apt_state/plan.txt"
  sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) [^[]*\[\([a-z0-9]*\)\]).*/\1:\3=\2/p' "$apt_state/plan.txt" |
    grep -Ev "$SYSROOT_EXCLUDE" | sed 's/:all=/=/' | sort
}

# Debian 12 systems have /lib, /bin and /sbin merged into /usr, but its .deb
# files still ship both halves. Merging them gives the linker (a linker script
# such as libncursesw.so names libncursesw.so.6 from /lib) and qemu's loader
# one library folder, as on the device.
merge_usr() {
  local root=$1 dir
  for dir in lib bin sbin; do
    [ -d "$root/$dir" ] && [ ! -L "$root/$dir" ] || continue
    mkdir -p "$root/usr/$dir"
    cp -a "$root/$dir/." "$root/usr/$dir/"
    rm -rf "${root:?}/$dir"
    ln -s "usr/$dir" "$root/$dir"
  done
}

# An absolute link inside the sysroot points at the host; make it relative.
relink_absolute_symlinks() {
  local root=$1 link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case $target in
      /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link" ;;
    esac
  done < <(find "$root" -type l -print0)
}

make_sysroot() {
  # .complete holds the request it was made from: a changed list remakes it.
  local request
  request=$(printf '%s\n' "${SYSROOT_PACKAGES[@]}")
  if [ -f "$SYSROOT/.complete" ] && [ "$(cat "$SYSROOT/.complete")" = "$request" ]; then
    say "sysroot: $SYSROOT is there"
    return 0
  fi
  say "sysroot: resolving and downloading mipsel packages"
  local work=$OUT/sysroot-work
  rm -rf "$work" "$SYSROOT"
  mkdir -p "$work/apt" "$work/debs" "$work/root"
  local packages
  mapfile -t packages < <(resolve_packages "$work/apt")
  [ "${#packages[@]}" -gt 0 ] || fail "apt resolved no packages (see $work/apt/plan.txt)"
  (cd "$work/debs" && apt-get download -q "${packages[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
  local count
  count=$(find "$work/debs" -name '*.deb' | wc -l)
  [ "$count" -eq "${#packages[@]}" ] || fail "downloaded $count of ${#packages[@]} packages"
  local deb
  for deb in "$work/debs"/*.deb; do dpkg -x "$deb" "$work/root"; done
  merge_usr "$work/root"
  relink_absolute_symlinks "$work/root"
  printf '%s\n' "${packages[@]}" > "$work/root/.packages"
  mv "$work/root" "$SYSROOT"
  printf '%s\n' "$request" > "$SYSROOT/.complete"
  rm -rf "$work"
  say "sysroot: ${#packages[@]} packages in $SYSROOT"
}

build_host() {
  say "host build: quorlix and the stand-in proxy in $HOST_BUILD"
  cmake -S . -B "$HOST_BUILD" -G Ninja >/dev/null
  ninja -C "$HOST_BUILD" "${NINJA_JOBS[@]}" quorlix standin_proxy >/dev/null
}

build_mipsel() {
  say "mipsel build: $OUT/quorlix ($BUILD_TYPE)"
  QUORLIX_MIPSEL_SYSROOT=$SYSROOT cmake -S . -B "$OUT" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mipsel-toolchain.cmake" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
    -DQUORLIX_TESTS=OFF -DQUORLIX_BENCH=OFF >/dev/null
  ninja -C "$OUT" "${NINJA_JOBS[@]}" quorlix
  file "$OUT/quorlix" | grep -q 'ELF 32-bit LSB.*MIPS' || fail "$OUT/quorlix is not a 32-bit little-endian MIPS binary"
}

CHECK=""
TMUX_SOCKET="quorlix-mipsel-$$"
HTTP_PID=""
cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  if [ -n "$HTTP_PID" ]; then kill "$HTTP_PID" 2>/dev/null || true; wait "$HTTP_PID" 2>/dev/null || true; fi
  [ -n "$CHECK" ] && rm -rf "$CHECK"
}
trap cleanup EXIT

QEMU=(qemu-mipsel -L "$SYSROOT")

check_usage() {
  say "check: usage text"
  local host_status=0 mips_status=0
  "$HOST_BUILD/quorlix" > "$CHECK/usage.host" || host_status=$?
  "${QEMU[@]}" "$OUT/quorlix" > "$CHECK/usage.mipsel" || mips_status=$?
  [ "$host_status" -eq 0 ] && [ "$mips_status" -eq 0 ] || fail "usage exit statuses: host $host_status, mipsel $mips_status"
  [ -s "$CHECK/usage.host" ] || fail "the host binary printed no usage text"
  cmp "$CHECK/usage.host" "$CHECK/usage.mipsel" || fail "the mipsel usage text differs from the host's"
  echo "usage text: $(wc -c < "$CHECK/usage.mipsel") bytes, identical to the host binary's"
}

# A workspace from the template with the stand-in as the proxy and free ports,
# so that the check never meets another run's proxy copies.
make_workspace() {
  WS=$CHECK/ws
  mkdir -p "$WS"
  cp -r workspace-template/. "$WS/"
  cp "$HOST_BUILD/tests/fixtures/standin_proxy" "$WS/byedpi/ciadpi_copy"
  chmod +x "$WS/byedpi/ciadpi_copy"
  python3 - "$WS/config.json" <<'PY'
import json, socket, sys
path = sys.argv[1]
with open(path) as f:
    config = json.load(f)
sockets = []
for key in config["byedpi"]:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    sockets.append(s)
    config["byedpi"][key] = s.getsockname()[1]
with open(path, "w") as f:
    json.dump(config, f, indent=2)
PY
}

check_generation() {
  say "check: generation mode"
  local status=0
  (cd "$WS" && "${QEMU[@]}" "$OUT/quorlix" --generate-strategies x) > "$CHECK/generate.out" || status=$?
  [ "$status" -eq 0 ] || fail "generation run ended with status $status: $(cat "$CHECK/generate.out")"
  local line count
  line=$(cat "$CHECK/generate.out")
  count=$(sed -n 's|^Generated \([0-9][0-9]*\) unique strategies to strategies/x$|\1|p' "$CHECK/generate.out")
  [ -n "$count" ] && [ "$(wc -l < "$CHECK/generate.out")" -eq 1 ] || fail "unexpected generation output: $line"
  [ "$count" -gt 0 ] || fail "no strategies generated"
  [ "$(wc -l < "$WS/strategies/x")" -eq "$count" ] || fail "strategies/x does not hold $count lines"
  [ "$(sort -u "$WS/strategies/x" | wc -l)" -eq "$count" ] || fail "strategies/x holds repeated lines"
  echo "$line"
}

start_http_target() {
  mkdir -p "$CHECK/www"
  echo "hello from the local target" > "$CHECK/www/index.html"
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$CHECK/www" > "$CHECK/http.log" 2>&1 &
  HTTP_PID=$!
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9][0-9]*\) .*/\1/p' "$CHECK/http.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the local http server did not start: $(cat "$CHECK/http.log")"
  TARGET_URL="http://127.0.0.1:$port/"
}

pane() { tmux -L "$TMUX_SOCKET" capture-pane -p -t main; }

check_main_mode() {
  say "check: main mode on the dashboard, $LINES_TO_RUN strategies, stand-in proxy, $TARGET_URL"
  head -n "$LINES_TO_RUN" "$WS/strategies/x" > "$WS/strategies/check.txt"
  # The inner shell records its pid and becomes qemu (exec), so the pid is the
  # emulated program's; the outer one keeps the exit status.
  local command
  command=$(printf '%q ' "${QEMU[@]}" "$OUT/quorlix" --target "$TARGET_URL" --http-method GET+HEAD \
    --http-version 1.1 --tls-version AUTO --connection-timeout 10 --timeout 20 --threads 2 \
    --strategies-file check.txt)
  cat > "$CHECK/run-main.sh" <<EOF
#!/usr/bin/env bash
cd $(printf '%q' "$WS")
bash -c 'echo \$\$ > "\$0"; shift; exec "\$@"' $(printf '%q' "$CHECK/pid") run $command 2> $(printf '%q' "$CHECK/stderr")
echo \$? > $(printf '%q' "$CHECK/status")
EOF
  chmod +x "$CHECK/run-main.sh"
  tmux -L "$TMUX_SOCKET" new-session -d -s main -x 80 -y 40 "$CHECK/run-main.sh"

  local pid="" rss_peak=0 rss deadline=$((SECONDS + RUN_LIMIT))
  until grep -qF "$FINISHED_FOOTER" <(pane 2>/dev/null); do
    [ -f "$CHECK/status" ] && fail "the run ended before its finished footer (status $(cat "$CHECK/status")): $(cat "$CHECK/stderr")"
    [ "$SECONDS" -lt "$deadline" ] || fail "no finished footer within ${RUN_LIMIT}s; screen:
$(pane)"
    [ -z "$pid" ] && [ -s "$CHECK/pid" ] && pid=$(cat "$CHECK/pid")
    if [ -n "$pid" ]; then
      rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ "${rss:-0}" -gt "$rss_peak" ] && rss_peak=$rss
    fi
    sleep 0.2
  done
  pid=$(cat "$CHECK/pid")
  VM_HWM=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  VM_RSS=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  # The kernel updates VmHWM lazily, so a sampled VmRSS can be above it.
  VM_PEAK=$((rss_peak > VM_HWM ? rss_peak : VM_HWM))
  pane > "$CHECK/screen.txt"

  tmux -L "$TMUX_SOCKET" send-keys -t main Escape
  deadline=$((SECONDS + 60))
  until [ -s "$CHECK/status" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end within 60 s of Escape"
    sleep 0.2
  done
  local status
  status=$(cat "$CHECK/status")
  [ "$status" -eq 0 ] || fail "main mode ended with status $status: $(cat "$CHECK/stderr")"

  # Every strategy has its report, and through a working proxy to a working
  # target every probe succeeds: all reports are in the 100% file.
  local strategy reports
  reports=$(cat "$WS"/results/*.txt | grep -c '^<=====$' || true)
  [ "$reports" -eq "$LINES_TO_RUN" ] || fail "$reports reports for $LINES_TO_RUN strategies"
  while IFS= read -r strategy; do
    grep -qxF "STRATEGY: $strategy" "$WS/results/results_100.txt" ||
      fail "no 100% report for '$strategy'; results:
$(cat "$WS"/results/*.txt)"
  done < "$WS/strategies/check.txt"
  grep -q "^200 *GET *HTTP/1.1 .*$TARGET_URL *OK$" "$WS/results/results_100.txt" ||
    fail "the reports lack a successful GET row: $(cat "$WS/results/results_100.txt")"
  echo "main mode: $reports reports in results/results_100.txt, exit status 0"
  echo "final screen:"
  sed 's/^/  | /' "$CHECK/screen.txt"
}

report_figures() {
  say "figures"
  mipsel-linux-gnu-strip -o "$OUT/quorlix.stripped" "$OUT/quorlix"
  local unstripped stripped
  unstripped=$(stat -c %s "$OUT/quorlix")
  stripped=$(stat -c %s "$OUT/quorlix.stripped")
  echo "binary ($BUILD_TYPE, dynamically linked): $unstripped bytes unstripped, $stripped bytes stripped ($OUT/quorlix.stripped)"
  echo "memory of the qemu-mipsel process during the main-mode run (2 workers, $LINES_TO_RUN strategies):"
  echo "  peak resident $VM_PEAK kB (VmHWM $VM_HWM kB, highest VmRSS sampled every 0.2 s), VmRSS at the finished footer $VM_RSS kB"
  echo "  qemu-user runs the program inside its own process, so these figures are the program's"
  echo "  memory plus the emulator's (its code and translation cache): an upper bound for a router."
  echo "note: the binary is hard-float (Debian mipsel); a router without an FPU needs the kernel's FPU emulator (docs/MIPS.md)"
}

# The closure of a binary's NEEDED libraries within the sysroot, loader included.
needed_libraries() {
  local libdir=$SYSROOT/usr/lib/mipsel-linux-gnu
  local -A seen=()
  local queue=("$1") file lib
  echo "$libdir/ld.so.1"
  while [ "${#queue[@]}" -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      [ -n "${seen[$lib]:-}" ] && continue
      seen[$lib]=1
      [ -e "$libdir/$lib" ] || fail "$lib, needed by $file, is not in the sysroot"
      echo "$libdir/$lib"
      queue+=("$libdir/$lib")
    done
  done
}

# build-mipsel/router/: quorlix, lib/ with its loader and libraries, terminfo/
# for the dashboard, and run-quorlix, which starts it with that loader.
make_router_bundle() {
  say "router bundle: $OUT/router"
  local bundle=$OUT/router
  rm -rf "$bundle"
  mkdir -p "$bundle/lib"
  cp "$OUT/quorlix.stripped" "$bundle/quorlix"
  needed_libraries "$OUT/quorlix" | xargs -I{} cp -L {} "$bundle/lib/"
  cp -rL "$SYSROOT/usr/lib/terminfo" "$bundle/terminfo"
  cat > "$bundle/run-quorlix" <<'EOF'
#!/bin/sh
# Starts quorlix with the loader and libraries beside it. Run it from the
# workspace folder (the one with byedpi/, config.json, ...), as quorlix itself.
here=$(cd "$(dirname "$0")" && pwd)
# The device's own terminal descriptions first (the empty entry), then ours.
TERMINFO_DIRS="${TERMINFO_DIRS:-}:$here/terminfo"
export TERMINFO_DIRS
exec "$here/lib/ld.so.1" --library-path "$here/lib" "$here/quorlix" "$@"
EOF
  chmod +x "$bundle/run-quorlix"

  # Under qemu with an empty prefix, the loader must resolve every library to
  # the bundle, and the bundled binary must print the same usage text.
  local empty=$CHECK/empty-prefix outside
  mkdir -p "$empty"
  qemu-mipsel -L "$empty" "$bundle/lib/ld.so.1" --list --library-path "$bundle/lib" "$bundle/quorlix" > "$CHECK/bundle.list"
  outside=$(grep '=>' "$CHECK/bundle.list" | grep -vF "=> $bundle/lib/" || true)
  [ -z "$outside" ] || fail "the bundle loads libraries from outside itself: $outside"
  qemu-mipsel -L "$empty" "$bundle/lib/ld.so.1" --library-path "$bundle/lib" "$bundle/quorlix" > "$CHECK/usage.bundle"
  cmp "$CHECK/usage.host" "$CHECK/usage.bundle" || fail "the bundled binary's usage text differs"
  echo "router bundle: $(du -sk "$bundle" | cut -f1) kB in $(find "$bundle" -type f | wc -l) files ($(ls "$bundle/lib" | wc -l) libraries), usage text checked"
}

ensure_tools
make_sysroot
build_host
build_mipsel
CHECK=$(mktemp -d)
check_usage
make_workspace
check_generation
start_http_target
check_main_mode
report_figures
make_router_bundle
say "all mipsel checks passed"
