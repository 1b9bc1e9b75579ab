#!/usr/bin/env bash
# Size of each router build: the file in dist/ and the same file stripped of
# everything a program does not need to run (llvm-strip handles every arch);
# MB are 1,000,000 bytes.
# Usage: bench/router_size.sh [dist-folder]
set -euo pipefail
DIST=${1:-$(dirname "$0")/../dist}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
printf '%-8s %12s %12s %10s  %s\n' arch file stripped "MB" "file(1)"
for arch in x86_64 mipsel mips armv7 aarch64; do
  bin=$DIST/quorlix-$arch
  [ -f "$bin" ] || { printf '%-8s %12s\n' "$arch" "(no build)"; continue; }
  cp "$bin" "$TMP/q"
  llvm-strip --strip-all "$TMP/q"
  size=$(stat -c %s "$bin"); stripped=$(stat -c %s "$TMP/q")
  printf '%-8s %12s %12s %10.2f  %s\n' "$arch" "$size" "$stripped" \
    "$(echo "$stripped / 1000000" | bc -l)" "$(file -b "$bin" | cut -d, -f1-3)"
done
