#!/usr/bin/env bash
# Makes opkg packages (.ipk) from the static router builds.
#
# Usage: scripts/package-ipk.sh [--dist DIR] [ARCH...]
#        scripts/package-ipk.sh --opkg-arches ARCH   (prints the opkg architectures of ARCH, one a line)
#   ARCH: x86_64 mipsel mips armv7 aarch64 (default: every dist/quorlix-<arch> present)
#
# Input dist/quorlix-<arch> and dist/notices (Quorlix's licence and those of
# the libraries linked in, which scripts/build-static.sh writes), output
# dist/quorlix_<version>_<opkg-arch>.ipk, one
# package per opkg architecture the binary runs on: opkg compares a package's
# Architecture field as one string against the device's list
# (`opkg print-architecture`), so a field naming several is accepted nowhere.
#
# OpenWrt architectures install to /usr (bin/quorlix, share/quorlix/workspace-template,
# share/doc/quorlix: the notices), Entware ones (the -kX.Y names) to /opt, the
# only tree Entware owns.
#
# The layout is the one OpenWrt's ipkg-build writes and both OpenWrt's and
# Entware's opkg read: a gzip'd tar of ./debian-binary, ./data.tar.gz and
# ./control.tar.gz. Only tar and gzip make it; every entry is owned by root
# and dated SOURCE_DATE_EPOCH (default: the last commit's time), so the same
# inputs give the same bytes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIST=$ROOT/dist

# opkg architectures per build. The MIPS builds are MIPS32 release 2, so the
# release-1 feeds (mips_mips32, mipsel_mips32) are left out; the ARM build is
# ARMv7-A soft-float, so it runs on every ARMv7 float ABI but not on ARMv5/v6.
declare -A OPKG_ARCHES=(
  [x86_64]="x86_64 x64-k3.2"
  [mipsel]="mipsel_24kc mipsel_24kc_24kf mipsel_74kc mipselsf-k3.4"
  [mips]="mips_24kc mips_4kec mipssf-k3.4"
  [armv7]="arm_cortex-a5_vfpv4 arm_cortex-a7 arm_cortex-a7_neon-vfpv4 arm_cortex-a7_vfpv4
           arm_cortex-a8_vfpv3 arm_cortex-a9 arm_cortex-a9_neon arm_cortex-a9_vfpv3-d16
           arm_cortex-a15_neon-vfpv4 armv7sf-k3.2"
  [aarch64]="aarch64_cortex-a53 aarch64_cortex-a72 aarch64_cortex-a76 aarch64_generic aarch64-k3.10"
)
ALL_ARCHES=(x86_64 mipsel mips armv7 aarch64)

die() { echo "package-ipk: $*" >&2; exit 1; }

arches=()
while [ $# -gt 0 ]; do
  case $1 in
    --dist) [ $# -ge 2 ] || die "--dist needs a folder"; DIST=$(realpath "$2"); shift 2 ;;
    --opkg-arches) [ -n "${OPKG_ARCHES[${2:-}]:-}" ] || die "unknown architecture ${2:-}"
                   # shellcheck disable=SC2086  # split into names, one a line
                   printf '%s\n' ${OPKG_ARCHES[$2]}; exit 0 ;;
    -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) [ -n "${OPKG_ARCHES[$1]:-}" ] || die "unknown architecture $1 (one of: ${ALL_ARCHES[*]})"
       arches+=("$1"); shift ;;
  esac
done
if [ ${#arches[@]} -eq 0 ]; then
  for a in "${ALL_ARCHES[@]}"; do [ -f "$DIST/quorlix-$a" ] && arches+=("$a"); done
  [ ${#arches[@]} -gt 0 ] || die "no $DIST/quorlix-<arch> to package (run scripts/build-static.sh first)"
fi

VERSION=$(sed -n 's/^project(quorlix VERSION \([0-9][0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[ -n "$VERSION" ] || die "no version in CMakeLists.txt's project()"
EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || echo 0)}

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT INT TERM HUP

# tar with everything that differs between machines and runs pinned.
reproducible_tar_gz() {  # output-file dir entries...
  local out=$1 dir=$2; shift 2
  tar -C "$dir" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
      --mtime="@$EPOCH" -cf - "$@" | gzip -9 -n > "$out"
}

package() {  # build-arch opkg-arch
  local arch=$1 opkg_arch=$2 prefix=/usr
  case $opkg_arch in *-k[0-9]*) prefix=/opt ;; esac
  local work=$STAGE/$opkg_arch data=$STAGE/$opkg_arch/data ctl=$STAGE/$opkg_arch/control
  mkdir -p "$data$prefix/bin" "$data$prefix/share/quorlix" "$data$prefix/share/doc" "$ctl"

  install -m 755 "$DIST/quorlix-$arch" "$data$prefix/bin/quorlix"
  cp -r "$ROOT/workspace-template" "$data$prefix/share/quorlix/workspace-template"
  cp -r "$DIST/notices" "$data$prefix/share/doc/quorlix"
  find "$data" -name .gitkeep -delete
  find "$data" -type d -exec chmod 755 {} +
  find "$data" -type f ! -path "*/bin/quorlix" -exec chmod 644 {} +

  local size
  size=$(du -sb --apparent-size "$data" | cut -f1)
  cat > "$ctl/control" <<EOF
Package: quorlix
Version: $VERSION
Architecture: $opkg_arch
Installed-Size: $size
Section: net
Suggests: ca-bundle, ca-certificates
Maintainer: Quorlix developers <quorlix@users.noreply.invalid>
License: MIT
Description: finds working DPI-bypass strategies for the ciadpi proxy
 One static program: it runs ciadpi copies with candidate strategies,
 probes the targets through them over HTTP/1.1, HTTP/2 and HTTP/3 and
 writes the results by score. Copy $prefix/share/quorlix/workspace-template,
 put ciadpi in it as byedpi/ciadpi_copy, and run quorlix inside.
EOF
  chmod 644 "$ctl/control"
  printf '2.0\n' > "$work/debian-binary"
  chmod 644 "$work/debian-binary"

  reproducible_tar_gz "$work/data.tar.gz" "$data" .
  reproducible_tar_gz "$work/control.tar.gz" "$ctl" .
  chmod 644 "$work/data.tar.gz" "$work/control.tar.gz"
  local out=$DIST/quorlix_${VERSION}_${opkg_arch}.ipk
  reproducible_tar_gz "$out.tmp" "$work" ./debian-binary ./data.tar.gz ./control.tar.gz
  mv "$out.tmp" "$out"
  echo "$out"
}

[ -f "$DIST/notices/LICENSE" ] && [ -f "$DIST/notices/NOTICES" ] ||
  die "$DIST/notices is missing or incomplete (scripts/build-static.sh writes it)"
for arch in "${arches[@]}"; do
  [ -f "$DIST/quorlix-$arch" ] || die "$DIST/quorlix-$arch is missing (run scripts/build-static.sh $arch)"
  for opkg_arch in ${OPKG_ARCHES[$arch]}; do package "$arch" "$opkg_arch"; done
done
