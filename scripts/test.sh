#!/usr/bin/env bash
# Runs every test on a fresh Debian 12 machine: installs what is needed,
# builds, runs the test suites, then the same suites under AddressSanitizer +
# UndefinedBehaviorSanitizer and ThreadSanitizer, then the fuzz targets for a
# bounded time, and clang-tidy. After each suite it fails if a test left a
# process or a temporary directory behind (scripts/leftovers.py). A failing
# test runs a second time; the script ends with the list of every test that
# did (empty when none).
# Under CI (CI=true) a missing peer (nginx, dante, caddy, tmux) fails a test
# instead of skipping it.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

./scripts/install-deps.sh

# Runs a command with a temporary directory of its own (TMPDIR), then fails
# when a process it started still runs or anything is left in that directory.
run_checked() {  # build-dir command...
  local dir=$1; shift
  local tmp status=0
  tmp=$(mktemp -d /tmp/quorlix-suite-XXXXXX)
  python3 scripts/leftovers.py snapshot "$dir/leftovers-snapshot.json"
  TMPDIR=$tmp "$@" || status=$?
  python3 scripts/leftovers.py check "$dir/leftovers-snapshot.json" "$tmp" "$dir" || status=1
  rm -rf "$tmp"
  return "$status"
}

# Every test that ran a second time, as "<build-dir>: <test>", listed when
# the script ends (however it ends), so that a flaky test shows in every log.
RERUNS=()
list_reruns() {
  echo "== tests that needed a second run: ${#RERUNS[@]}"
  local rerun
  for rerun in "${RERUNS[@]}"; do echo "  $rerun"; done
}
trap list_reruns EXIT

run_ctest() {  # build-dir
  ctest --test-dir "$1" --output-on-failure -j "$JOBS" --timeout 600 --repeat until-pass:2 2>&1 |
    tee "$1/ctest-output.log"
}

# Adds the tests whose first run failed to RERUNS: ctest marks each failed
# run's result line with "***" (Failed, Timeout, Exception, ...).
note_reruns() {  # build-dir
  local runs name
  while read -r runs name; do
    if [ "$runs" -ge 2 ]; then
      RERUNS+=("$1: $name (failed again)")
    else
      RERUNS+=("$1: $name")
    fi
  done < <(awk '/Test +#[0-9]+: / && /\*\*\*/ {
                  for (i = 1; i < NF; i++) if ($i ~ /^#[0-9]+:$/) { print $(i + 1); break }
                }' "$1/ctest-output.log" | sort | uniq -c)
}

run_suite() {  # build-dir cmake-args...
  local dir=$1; shift
  local status=0
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$JOBS"
  # A test that fails is run once more: a timing fault on a loaded 2-core
  # machine must not sink the run, and its first failure stays in the log.
  run_checked "$dir" run_ctest "$dir" || status=$?
  note_reruns "$dir"
  return "$status"
}

echo "== build and tests"
run_suite build
echo "== the Debian package, checked by lintian"
# Errors and warnings fail; the one override in packaging/debian says why.
(cd build && cpack >/dev/null)
lintian --fail-on error,warning build/quorlix_*_amd64.deb
echo "== clang-tidy"
./scripts/tidy.sh build
echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORLIX_SANITIZE=asan
echo "== tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUORLIX_SANITIZE=tsan

# Each target runs on its writable corpus in the build folder, with the seeds
# committed in fuzz/corpus/<target> read beside it (never written to); a
# failing input is saved in the build folder too.
# It runs under run_checked's `||`, where `set -e` does not stop at a failing
# target, so every failure is counted and returned.
fuzz_all() {
  local target name seeds=() failed=0
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build-fuzz/corpus/$name"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    "$target" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -artifact_prefix="build-fuzz/$name-" \
      "build-fuzz/corpus/$name" "${seeds[@]}" || { echo "fuzz: $name failed" >&2; failed=1; }
  done
  return "$failed"
}

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets, ${FUZZ_SECONDS}s each"
  CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DQUORLIX_FUZZ=ON -DQUORLIX_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
  ninja -C build-fuzz -j "$JOBS" fuzzers
  run_checked build-fuzz fuzz_all
fi
echo "== all tests passed"
