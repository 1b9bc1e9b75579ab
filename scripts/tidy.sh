#!/usr/bin/env bash
# The include direction between the subsystems first (scripts/check-includes.sh),
# then clang-tidy over every source file of src/ and tests/, with the checks of
# .clang-tidy (faults and the naming style).
# Uses the compile commands of a build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-includes.sh --self-test
BUILD=${1:-build}
[ -f "$BUILD/compile_commands.json" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
# clang 16 reads libstdc++ 12's <expected> only when it announces C++20 concepts.
# Only findings are shown, not clang-tidy's counts of suppressed warnings.
set +e +o pipefail
find src tests -name '*.cpp' | sort | xargs -P "$(nproc)" -n 4 clang-tidy-16 -p "$BUILD" --quiet \
  --extra-arg=-std=c++2b --extra-arg=-Wno-builtin-macro-redefined --extra-arg=-Wno-macro-redefined \
  --extra-arg=-D__cpp_concepts=202002L 2>&1 | grep -v -E '^[0-9]+ warnings? generated\.$'
status=${PIPESTATUS[2]}  # clang-tidy's, through xargs
set -e
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"
