#!/usr/bin/env bash
# scripts/package-ipk.sh on a small stand-in binary: the package layout opkg
# reads, the control fields, where the files land, and byte-identical output
# from a second run.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM HUP
# A SIGKILL (ctest's time-out) skips the trap: a detached watcher removes the
# folder once this shell is gone.
setsid sh -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; rm -rf "$2"' watcher $$ "$WORK" \
  </dev/null >/dev/null 2>&1 &
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() {  # what expected actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

VERSION=$(sed -n 's/^project(quorlix VERSION \([0-9][0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
mkdir -p "$WORK/dist"
printf '#!/bin/sh\necho stand-in %s\n' "$RANDOM" > "$WORK/dist/quorlix-mips"
# The licence notices as build-static.sh lays them out.
mkdir -p "$WORK/dist/notices/gnutls"
cp "$ROOT/LICENSE" "$WORK/dist/notices/LICENSE"
echo "gnutls: LGPL-2.1-or-later" > "$WORK/dist/notices/NOTICES"
echo "stand-in licence text" > "$WORK/dist/notices/gnutls/COPYING.LESSER"
export SOURCE_DATE_EPOCH=1700000000

"$ROOT/scripts/package-ipk.sh" --dist "$WORK/dist" mips > "$WORK/made.txt" || fail "packaging mips failed"
expect_eq "packages made" \
  "quorlix_${VERSION}_mips_24kc.ipk quorlix_${VERSION}_mips_4kec.ipk quorlix_${VERSION}_mipssf-k3.4.ipk" \
  "$(xargs -n1 basename < "$WORK/made.txt" | sort | xargs)"

# Each case: opkg architecture, install prefix.
for row in "mips_24kc /usr" "mipssf-k3.4 /opt"; do
  read -r arch prefix <<< "$row"
  ipk=$WORK/dist/quorlix_${VERSION}_${arch}.ipk
  out=$WORK/x-$arch
  mkdir -p "$out"
  [ -f "$ipk" ] || { fail "$arch: no package"; continue; }
  expect_eq "$arch outer members" "./debian-binary ./data.tar.gz ./control.tar.gz" "$(tar -tzf "$ipk" | xargs)"
  tar -C "$out" -xzf "$ipk"
  expect_eq "$arch debian-binary" "2.0" "$(cat "$out/debian-binary")"

  control=$(tar -xOzf "$out/control.tar.gz" ./control)
  field() { sed -n "s/^$1: //p" <<< "$control"; }
  expect_eq "$arch Package" quorlix "$(field Package)"
  expect_eq "$arch Version" "$VERSION" "$(field Version)"
  expect_eq "$arch Architecture" "$arch" "$(field Architecture)"
  expect_eq "$arch Depends" "" "$(field Depends)"
  grep -q '^Suggests: .*ca-bundle' <<< "$control" || fail "$arch: ca-bundle is not suggested"
  grep -q '^Maintainer: .' <<< "$control" || fail "$arch: no Maintainer"
  grep -q '^Description: .' <<< "$control" || fail "$arch: no Description"

  listing=$(tar -tvzf "$out/data.tar.gz")
  grep -qv ' 0/0 ' <<< "$listing" && fail "$arch: an entry not owned by root: $(grep -v ' 0/0 ' <<< "$listing" | head -1)"
  grep -q '\.gitkeep' <<< "$listing" && fail "$arch: .gitkeep packaged"
  for f in bin/quorlix share/quorlix/workspace-template/config.json \
           share/quorlix/workspace-template/targets/default.txt \
           share/quorlix/workspace-template/results/results_100.txt \
           share/doc/quorlix/LICENSE share/doc/quorlix/NOTICES share/doc/quorlix/gnutls/COPYING.LESSER; do
    grep -q " \.$prefix/$f\$" <<< "$listing" || fail "$arch: .$prefix/$f missing"
  done
  grep -q "^-rwxr-xr-x .* \.$prefix/bin/quorlix\$" <<< "$listing" || fail "$arch: quorlix is not mode 755"
  cmp -s "$WORK/dist/quorlix-mips" <(tar -xOzf "$out/data.tar.gz" ".$prefix/bin/quorlix") \
    || fail "$arch: packaged binary differs from the input"
done

first=$(sha256sum "$WORK/dist/"*.ipk)
"$ROOT/scripts/package-ipk.sh" --dist "$WORK/dist" mips > /dev/null || fail "second packaging failed"
expect_eq "second run's bytes" "$first" "$(sha256sum "$WORK/dist/"*.ipk)"

# Refusals: an unknown architecture, a build that is not there, a build
# without its licence notices.
for args in "sparc" "armv7"; do
  if "$ROOT/scripts/package-ipk.sh" --dist "$WORK/dist" $args > /dev/null 2>&1; then
    fail "packaging [$args] succeeded"
  fi
done
rm "$WORK/dist/notices/NOTICES"
if "$ROOT/scripts/package-ipk.sh" --dist "$WORK/dist" mips > /dev/null 2>&1; then
  fail "packaging without the notices succeeded"
fi

[ "$failures" -eq 0 ] && echo "package-ipk: all checks passed"
exit $((failures > 0))
