#!/usr/bin/env bash
# Builds the static router binaries and their opkg packages, then checks each:
#   - static: no NEEDED entry, no program interpreter
#   - the usage text (stdout, stderr, status) equals the host build's, byte for byte
#     (and the usage text comes out on a CPU of every opkg architecture packaged)
#   - a generation run writes its file of unique lines
#   - main-mode runs on the dashboard in tmux, through the stand-in proxy, to a
#     local nginx (HTTP/1.1 and 2) and caddy (HTTP/1.1, 2 and 3), TLS 1.2, 1.3
#     and AUTO, certificates checked, no terminfo database: every strategy
#     scores 100 % and the run ends with status 0 after Escape
#   - the packages hold this binary and the licence notices of dist/notices
# Foreign arches run under qemu-user without -L (a static file needs no
# sysroot); the proxy it starts is a host program, which the kernel runs
# natively. x86_64 also repeats the main-mode runs under old_kernel 3.2.
#
# Usage: scripts/check-routers.sh [--no-build] [--dist DIR] [--host-build DIR]
#                                 [--old-kernel PATH] [--keep-terminfo] [ARCH...]
# ARCH: x86_64 mipsel mips armv7 aarch64 (default: all five). Prints one PASS or
# FAIL line per check and exits 1 when any failed.
#
# Note: a quorlix main-mode run that ends normally stops every ciadpi_copy
# that no live quorlix owns (a check script's own copies among them). As
# root each main-mode run gets a PID namespace of its own, so other runs on the
# machine neither break it nor are broken by it; otherwise a failed main-mode
# check is tried up to CHECK_ATTEMPTS times (default 3), and the line says when
# it needed more than one.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/local-peers.sh
. "$ROOT/scripts/lib/local-peers.sh"

ALL_ARCHES=(x86_64 mipsel mips armv7 aarch64)
declare -A RUNNER=(
  [x86_64]=""
  [mipsel]="qemu-mipsel -cpu 24Kc"
  [mips]="qemu-mips -cpu 24Kc"
  [armv7]="qemu-arm -cpu cortex-a7"
  [aarch64]="qemu-aarch64"
)
# The CPUs of the opkg architectures each package names (the runner's CPU
# included): the usage text must come out on each of them.
declare -A PACKAGE_CPUS=(
  [x86_64]=""
  [mipsel]="24Kc 24Kf 74Kf"
  [mips]="24Kc 4KEc 74Kf"
  [armv7]="cortex-a7 cortex-a8 cortex-a9 cortex-a15"
  [aarch64]="cortex-a53 cortex-a72 cortex-a76"
)
BUILD=1
DIST=$ROOT/dist
HOST_BUILD=$ROOT/build
OLD_KERNEL=""
KEEP_TERMINFO=0
arches=()
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) BUILD=0; shift ;;
    --keep-terminfo) KEEP_TERMINFO=1; shift ;;
    --dist) DIST=$(realpath "$2"); shift 2 ;;
    --host-build) HOST_BUILD=$(realpath "$2"); shift 2 ;;
    --old-kernel) OLD_KERNEL=$(realpath "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-routers: unknown option $1" >&2; exit 2 ;;
    *) [ -n "${RUNNER[$1]+set}" ] || { echo "check-routers: unknown architecture $1" >&2; exit 2; }
       arches+=("$1"); shift ;;
  esac
done
[ ${#arches[@]} -gt 0 ] || arches=("${ALL_ARCHES[@]}")
OLD_KERNEL=${OLD_KERNEL:-$HOST_BUILD/tests/fixtures/old_kernel}
ATTEMPTS=${CHECK_ATTEMPTS:-3}
unset QEMU_LD_PREFIX

failures=0
pass() { printf 'PASS  %-8s %s\n' "$1" "$2"; }
fail() { printf 'FAIL  %-8s %s\n' "$1" "$2"; failures=$((failures + 1)); }

WORK=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  tmux_stop
  peers_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

# The host build is the reference for the usage text, and the stand-in proxy
# plays ciadpi.
if [ ! -x "$HOST_BUILD/quorlix" ] || [ ! -x "$HOST_BUILD/tests/fixtures/standin_proxy" ] || [ "$BUILD" = 1 ]; then
  [ -f "$HOST_BUILD/build.ninja" ] || cmake -S "$ROOT" -B "$HOST_BUILD" -G Ninja >/dev/null
  targets=(quorlix standin_proxy)
  ninja -C "$HOST_BUILD" -t targets all 2>/dev/null | grep -q '^old_kernel:' && targets+=(old_kernel)
  ninja -C "$HOST_BUILD" "${targets[@]}" >/dev/null || { fail host "host build of ${targets[*]}"; exit 1; }
fi
HOST_BIN=$HOST_BUILD/quorlix
STANDIN=$HOST_BUILD/tests/fixtures/standin_proxy

if [ "$BUILD" = 1 ]; then
  if "$ROOT/scripts/build-static.sh" "${arches[@]}"; then pass all "build-static.sh ${arches[*]}"
  else fail all "build-static.sh ${arches[*]}"; fi
  if "$ROOT/scripts/package-ipk.sh" --dist "$DIST" "${arches[@]}" >/dev/null; then pass all "package-ipk.sh ${arches[*]}"
  else fail all "package-ipk.sh ${arches[*]}"; fi
fi

# Routers often have no terminfo database: the dashboard runs with the
# machine's terminfo folders hidden behind an empty one (a private mount
# namespace, so root only), leaving it the descriptions built into the program.
HIDE_TERMINFO=()
if [ "$KEEP_TERMINFO" = 0 ] && [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
  mkdir -p "$WORK/empty"
  cat > "$WORK/hide-terminfo" <<HIDE
#!/bin/sh
for d in /etc/terminfo /lib/terminfo /usr/lib/terminfo /usr/share/terminfo; do
  [ -d "\$d" ] && mount --bind "$WORK/empty" "\$d"
done
exec "\$@"
HIDE
  chmod 755 "$WORK/hide-terminfo"
  HIDE_TERMINFO=(unshare --pid --fork --mount-proc --propagation private "$WORK/hide-terminfo")
  pass all "main-mode runs see no terminfo database, in PID namespaces of their own"
else
  echo "note: main-mode runs see the host's terminfo database (--keep-terminfo, or not root)"
fi

if peers_start "$WORK/peers"; then pass all "local nginx and caddy up"
else fail all "local nginx and caddy"; exit 1; fi

run_in() {  # dir arch args... (runs the arch's binary in dir)
  local dir=$1 arch=$2
  shift 2
  # shellcheck disable=SC2086  # the runner is a command and its flags
  (cd "$dir" && exec ${RUNNER[$arch]} "$DIST/quorlix-$arch" "$@")
}

check_static() {  # arch
  local bin=$DIST/quorlix-$1 needed interp
  readelf -h "$bin" >/dev/null 2>&1 || { fail "$1" "static: not an ELF file"; return; }
  needed=$(readelf -d "$bin" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
  interp=$(readelf -l "$bin" 2>/dev/null | grep -c '^ *INTERP')
  if [ -z "$needed" ] && [ "$interp" = 0 ]; then pass "$1" "static: no NEEDED, no INTERP ($(file -b "$bin" | cut -d, -f1-2))"
  else fail "$1" "static: NEEDED [$needed], $interp INTERP header(s)"; fi
  case $1 in
    mips|mipsel)
      local fp
      fp=$(readelf -A "$bin" 2>/dev/null | sed -n 's/^ *FP ABI: *//p')
      if [ "$fp" = "Soft float" ]; then pass "$1" "FP ABI: soft float"
      else fail "$1" "FP ABI: [$fp], not soft float"; fi ;;
    armv7)
      # A soft-float ARM object has no FP architecture and passes no argument in VFP registers.
      local tags
      tags=$(readelf -A "$bin" 2>/dev/null | grep -E 'Tag_FP_arch|Tag_ABI_VFP_args|Tag_Advanced_SIMD_arch' | xargs)
      if [ -z "$tags" ]; then pass "$1" "FP ABI: soft float (no FP or VFP-argument attribute)"
      else fail "$1" "FP ABI: $tags"; fi ;;
  esac
}

check_usage() {  # arch
  local d=$WORK/usage-$1
  mkdir -p "$d/host" "$d/arch"
  (cd "$d/host" && "$HOST_BIN" >"$d/host.out" 2>"$d/host.err"; echo $? >"$d/host.status")
  run_in "$d/arch" "$1" >"$d/arch.out" 2>"$d/arch.err"; echo $? >"$d/arch.status"
  local what
  for what in out err status; do
    if ! cmp -s "$d/host.$what" "$d/arch.$what"; then
      fail "$1" "usage text: $what differs from the host build's: $(diff "$d/host.$what" "$d/arch.$what" | head -3 | tr '\n' ' ')"
      return
    fi
  done
  pass "$1" "usage text equals the host build's ($(wc -c < "$d/host.out")+$(wc -c < "$d/host.err") bytes, status $(cat "$d/host.status"))"
}

check_cpus() {  # arch
  [ -n "${PACKAGE_CPUS[$1]}" ] || return 0
  local emulator=${RUNNER[$1]%% *} cpu bad=""
  for cpu in ${PACKAGE_CPUS[$1]}; do
    (cd "$WORK" && "$emulator" -cpu "$cpu" "$DIST/quorlix-$1" 2>/dev/null) | cmp -s - "$WORK/usage-$1/host.out" || bad+=" $cpu"
  done
  if [ -z "$bad" ]; then pass "$1" "usage text on every packaged CPU: ${PACKAGE_CPUS[$1]}"
  else fail "$1" "usage text differs on:$bad"; fi
}

check_generation() {  # arch
  local ws=$WORK/gen-$1 out count lines unique
  make_workspace "$ws" "$ROOT/workspace-template" "$STANDIN" 1 1 "$NGINX_URL"
  out=$(run_in "$ws" "$1" --generate-strategies gen.txt 2>&1)
  count=$(sed -n 's/^Generated \([0-9]*\) unique strategies to strategies\/gen.txt$/\1/p' <<< "$out")
  lines=$(wc -l < "$ws/strategies/gen.txt" 2>/dev/null || echo 0)
  unique=$(sort -u "$ws/strategies/gen.txt" 2>/dev/null | wc -l)
  if [ -n "$count" ] && [ "$count" -gt 0 ] && [ "$count" = "$lines" ] && [ "$lines" = "$unique" ]; then
    pass "$1" "generation wrote $count unique lines"
  else
    fail "$1" "generation: said [$out], file has $lines lines, $unique unique"
  fi
}

# One dashboard run; prints why it failed, nothing when it passed.
main_run_once() {  # arch label http-versions url [prefix...]
  local arch=$1 label=$2 versions=$3 url=$4 lines=4
  shift 4
  local ws=$WORK/main-$arch-${label//[^a-zA-Z0-9.+]/_}-$RANDOM
  make_workspace "$ws" "$ROOT/workspace-template" "$STANDIN" 2 "$lines" "$url"
  # TERM stays tmux's own (tmux-256color), one of the built-in descriptions.
  # shellcheck disable=SC2034  # read by tmux_main_run
  RUN_ENV=("SSL_CERT_FILE=$CA_FILE")
  # shellcheck disable=SC2086
  if ! tmux_main_run "$ws" 300 "${HIDE_TERMINFO[@]}" "$@" ${RUNNER[$arch]} "$DIST/quorlix-$arch" --target check.txt \
       --http-method GET+HEAD --http-version "$versions" --tls-version 1.2+1.3+AUTO \
       --connection-timeout 5 --timeout 10 --threads 2 --strategies-file check.txt; then
    echo "did not end within 300 s; screen: $(grep -v '^ *$' "$ws/.screen" | tail -3 | tr -s ' ' | tr '\n' '|')"
    return
  fi
  local status reports others
  status=$(cat "$ws/.status")
  reports=$(grep -c '^STRATEGY:' "$ws/results/results_100.txt")
  others=$(cat "$ws"/results/results_{0,1_10,11_20,21_30,31_40,41_50,51_60,61_70,71_80,81_90,91_99}.txt | grep -c '^STRATEGY:')
  if [ "$status" != 0 ] || [ "$reports" != "$lines" ] || [ "$others" != 0 ]; then
    local sample
    sample=$(grep -h -v ' OK$' "$ws"/results/*.txt | grep -m1 '^[0-9]\{3\} ' | tr -s ' ')
    [ -n "$sample" ] || sample="screen: $(grep -v '^ *$' "$ws/.screen" | tail -2 | tr -s ' ' | tr '\n' '|')"
    echo "status $status, $reports of $lines strategies at 100 %, $others elsewhere: $sample"
    return
  fi
  local v
  for v in ${versions//+/ }; do
    grep -q "HTTP/$v" "$ws/results/results_100.txt" || { echo "no HTTP/$v probe in the report"; return; }
  done
  for v in "TLS 1.2" "TLS 1.3"; do
    grep -q "$v" "$ws/results/results_100.txt" || { echo "no $v probe in the report"; return; }
  done
}

check_main() {  # arch label http-versions url [prefix...]
  local arch=$1 label=$2 why attempt first=""
  for ((attempt = 1; attempt <= ATTEMPTS; attempt++)); do
    why=$(main_run_once "$@")
    if [ -z "$why" ]; then
      pass "$arch" "main mode $label: 100 %, status 0 after Escape${first:+ (attempt $attempt; first: $first)}"
      return
    fi
    first=${first:-$why}
  done
  fail "$arch" "main mode $label, $ATTEMPTS attempts: $why${first:+ (first: $first)}"
}

check_package() {  # arch
  local version ipks=() ipk bad=""
  version=$(sed -n 's/^project(quorlix VERSION \([0-9][0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  mapfile -t ipks < <("$ROOT/scripts/package-ipk.sh" --opkg-arches "$1")
  for ipk in "${ipks[@]}"; do
    local f=$DIST/quorlix_${version}_$ipk.ipk prefix=/usr
    case $ipk in *-k[0-9]*) prefix=/opt ;; esac
    if [ ! -f "$f" ] || ! cmp -s "$DIST/quorlix-$1" <(tar -xOzf "$f" ./data.tar.gz | tar -xOz ".$prefix/bin/quorlix"); then
      bad+=" $ipk"
      continue
    fi
    local notice
    for notice in LICENSE NOTICES gnutls/doc-COPYING.LESSER curl/COPYING; do
      cmp -s "$DIST/notices/$notice" <(tar -xOzf "$f" ./data.tar.gz | tar -xOz ".$prefix/share/doc/quorlix/$notice") ||
        { bad+=" $ipk($notice)"; break; }
    done
  done
  if [ -z "$bad" ]; then pass "$1" "packages hold this binary and the licence notices: ${ipks[*]}"
  else fail "$1" "packages missing or stale:$bad"; fi
}

for arch in "${arches[@]}"; do
  bin=$DIST/quorlix-$arch
  if [ ! -f "$bin" ]; then fail "$arch" "$bin is missing"; continue; fi
  runner=${RUNNER[$arch]%% *}
  if [ -n "$runner" ] && ! command -v "$runner" >/dev/null; then fail "$arch" "$runner is not installed (apt-get install qemu-user)"; continue; fi
  check_static "$arch"
  check_usage "$arch"
  check_cpus "$arch"
  check_generation "$arch"
  check_main "$arch" "nginx HTTP/1.1+2" 1.1+2 "$NGINX_URL"
  check_main "$arch" "caddy HTTP/1.1+2+3" 1.1+2+3 "$CADDY_URL"
  if [ "$arch" = x86_64 ]; then
    if [ -x "$OLD_KERNEL" ]; then
      check_main "$arch" "nginx HTTP/1.1+2 under Linux 3.2" 1.1+2 "$NGINX_URL" "$OLD_KERNEL" 3.2
      check_main "$arch" "caddy HTTP/1.1+2+3 under Linux 3.2" 1.1+2+3 "$CADDY_URL" "$OLD_KERNEL" 3.2
    else
      fail "$arch" "old-kernel runs: no launcher at $OLD_KERNEL (build the old_kernel target or pass --old-kernel)"
    fi
  fi
  check_package "$arch"
done

if [ "$failures" -eq 0 ]; then echo "check-routers: all checks passed"; exit 0; fi
echo "check-routers: $failures check(s) failed"
exit 1
