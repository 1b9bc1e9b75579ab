#!/usr/bin/env bash
# The include direction between the subsystems first (scripts/check-includes.sh),
# then the layout of .clang-format over every C++ file of src/, tests/, fuzz/
# and bench/, then clang-tidy with the checks of .clang-tidy (faults, each file
# including what it uses, and the naming style) over every source file of
# src/, tests/, bench/ and fuzz/, and over each header of src/ on its own.
# Uses the compile commands of a build folder (default: build) and, for the
# fuzz targets, of a fuzz build folder (default: build-fuzz), which is
# configured here, not built, when it lacks them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-includes.sh --self-test
BUILD=${1:-build}
FUZZ_BUILD=${2:-build-fuzz}
[ -f "$BUILD/compile_commands.json" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
# The fuzz targets are compiled only by clang++-16 with QUORLIX_FUZZ, as
# scripts/test.sh builds them.
grep -qF '/fuzz/fuzz_' "$FUZZ_BUILD/compile_commands.json" 2>/dev/null ||
  CXX=clang++-16 cmake -S . -B "$FUZZ_BUILD" -G Ninja -DQUORLIX_FUZZ=ON -DQUORLIX_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
git ls-files 'src/*.[ch]pp' 'tests/*.[ch]pp' 'fuzz/*.[ch]pp' 'bench/*.[ch]pp' |
  xargs clang-format-19 --dry-run -Werror || { echo "clang-format: files above differ from .clang-format" >&2; exit 1; }
echo "clang-format: no differences"

# clang-tidy over the files named on standard input, four to a process, with
# the compile commands of the build folder $1 and any further options; only
# findings are shown, not clang-tidy's counts of suppressed warnings.
tidy() {  # build-dir clang-tidy-options...
  local database=$1
  shift
  xargs -P "$(nproc)" -n 4 clang-tidy-19 -p "$database" --quiet \
    --extra-arg=-std=c++2b --extra-arg=-Wno-builtin-macro-redefined --extra-arg=-Wno-macro-redefined "$@" 2>&1 |
    grep -v -E '^[0-9]+ warnings? generated\.$'
  return "${PIPESTATUS[0]}"
}

status=0
find src tests bench -name '*.cpp' | sort | tidy "$BUILD" || status=1
find fuzz -name '*.cpp' | sort | tidy "$FUZZ_BUILD" || status=1
# The include cleaner looks only at the file it is given, so each header is
# given on its own, parsed as a header with the compile command clang-tidy
# borrows from the nearest source file. The other checks already see the
# headers through the source files that include them (HeaderFilterRegex).
find src -name '*.hpp' | sort | tidy "$BUILD" --extra-arg=-xc++-header --checks='-*,misc-include-cleaner' ||
  status=1
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: no findings"
