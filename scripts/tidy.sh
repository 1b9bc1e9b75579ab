#!/usr/bin/env bash
# The include direction between the subsystems first (scripts/check-includes.sh),
# then the layout of .clang-format over every C++ file of src/, tests/, fuzz/
# and bench/, then clang-tidy over every source file of src/ and tests/, with
# the checks of .clang-tidy (faults, each file including what it uses, and the
# naming style).
# Uses the compile commands of a build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-includes.sh --self-test
BUILD=${1:-build}
[ -f "$BUILD/compile_commands.json" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
git ls-files 'src/*.[ch]pp' 'tests/*.[ch]pp' 'fuzz/*.[ch]pp' 'bench/*.[ch]pp' |
  xargs clang-format-19 --dry-run -Werror || { echo "clang-format: files above differ from .clang-format" >&2; exit 1; }
echo "clang-format: no differences"
# Only findings are shown, not clang-tidy's counts of suppressed warnings.
set +e +o pipefail
find src tests -name '*.cpp' | sort | xargs -P "$(nproc)" -n 4 clang-tidy-19 -p "$BUILD" --quiet \
  --extra-arg=-std=c++2b --extra-arg=-Wno-builtin-macro-redefined --extra-arg=-Wno-macro-redefined \
  2>&1 | grep -v -E '^[0-9]+ warnings? generated\.$'
status=${PIPESTATUS[2]}  # clang-tidy's, through xargs
set -e
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"
