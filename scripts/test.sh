#!/usr/bin/env bash
# Runs every test on a fresh Debian 12 machine: installs what is needed,
# builds, runs the test suites, then the same suites under AddressSanitizer +
# UndefinedBehaviorSanitizer and ThreadSanitizer, then the fuzz targets for a
# bounded time, and clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

./scripts/install-deps.sh

run_suite() {  # build-dir cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600
}

echo "== build and tests"
run_suite build
echo "== clang-tidy"
./scripts/tidy.sh build
echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORLIX_SANITIZE=asan
echo "== tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUORLIX_SANITIZE=tsan

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets, ${FUZZ_SECONDS}s each"
  CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQUORLIX_FUZZ=ON -DQUORLIX_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
  ninja -C build-fuzz -j "$JOBS" fuzzers
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="build-fuzz/corpus/$(basename "$target")"
    mkdir -p "$corpus"
    "$target" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 "$corpus"
  done
fi
echo "== all tests passed"
