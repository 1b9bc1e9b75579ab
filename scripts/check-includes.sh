#!/usr/bin/env bash
# The include direction between the subsystems of src/: a file of one
# subsystem may include a header of another only when the CMake DEPS or
# HEADERS of its quorlix_subsystem() call reach that subsystem, directly or
# through the DEPS and HEADERS of those in turn. The linker sees only
# libraries; this sees the headers, header-only types included.
#
#   scripts/check-includes.sh [ROOT]   checks ROOT/src (default: this repository)
#   scripts/check-includes.sh --self-test
#                                      first checks that a planted upward
#                                      include in a copy is caught, then the tree
# Prints one line per offence and exits 1 when there is any.
set -euo pipefail

# The subsystems a subsystem names in DEPS or HEADERS (qx_NAME), from every
# quorlix_subsystem() call in the CMakeLists.txt files of its folder.
direct_deps() {
  local src=$1 sub=$2
  find "$src/$sub" -name CMakeLists.txt -print0 | xargs -0 cat |
    tr '\n' ' ' | grep -oE 'quorlix_subsystem\([^)]*\)' | grep -oE '\bqx_[a-z0-9_]+' |
    sed 's/^qx_//' | grep -vx "$sub" | sort -u || true
}

check_tree() {
  local root=$1 src="$1/src"
  local -A deps=() allowed=() known=()
  local sub
  for dir in "$src"/*/; do
    sub=$(basename "$dir")
    [ -f "$dir/CMakeLists.txt" ] || continue
    known[$sub]=1
    deps[$sub]=$(direct_deps "$src" "$sub" | tr '\n' ' ')
  done
  # Everything reachable from each subsystem through DEPS and HEADERS.
  for sub in "${!known[@]}"; do
    local -A seen=()
    local queue=(${deps[$sub]}) next
    while [ ${#queue[@]} -gt 0 ]; do
      next=${queue[0]}
      queue=("${queue[@]:1}")
      [ -n "${seen[$next]:-}" ] && continue
      seen[$next]=1
      queue+=(${deps[$next]:-})
    done
    allowed[$sub]=" $sub ${!seen[*]} "
    unset seen
  done

  local offences=0 file line number header target
  for sub in $(printf '%s\n' "${!known[@]}" | sort); do
    while IFS= read -r -d '' file; do
      while IFS=: read -r number line; do
        [[ "$line" =~ include[[:space:]]*[\"\<]([^\"\>]+) ]] || continue
        header=${BASH_REMATCH[1]}
        target=${header%%/*}
        [ "$target" = "$header" ] && continue  # no folder: not one of ours
        [ -n "${known[$target]:-}" ] || continue
        if [[ "${allowed[$sub]}" != *" $target "* ]]; then
          echo "${file#"$root"/}:$number: $sub includes $header, but $sub's CMake DEPS/HEADERS do not reach $target" \
            "(allowed: $(tr ' ' '\n' <<<"${allowed[$sub]}" | grep -v -e "^$sub\$" -e '^$' | sort | paste -sd' '))"
          offences=$((offences + 1))
        fi
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z0-9_]+/' "$file" || true)
    done < <(find "$src/$sub" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.inc' \) -print0)
  done
  if [ "$offences" -gt 0 ]; then
    echo "check-includes: $offences include(s) against the layering" >&2
    return 1
  fi
  echo "check-includes: every include follows the layering"
}

self_test() {
  local repo=$1 copy
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' RETURN
  mkdir -p "$copy/src"
  (cd "$repo/src" && find . -name CMakeLists.txt -exec cp --parents {} "$copy/src" \;)
  printf '#include "core/error.hpp"\n#include "app/program.hpp"\n' >"$copy/src/core/planted.cpp"
  local out
  if out=$(check_tree "$copy" 2>&1); then
    echo "check-includes self-test: a planted include of app/ in core/ was not caught" >&2
    return 1
  fi
  if ! grep -q '^src/core/planted.cpp:2: core includes app/program.hpp' <<<"$out"; then
    echo "check-includes self-test: unexpected report for the planted include:" >&2
    echo "$out" >&2
    return 1
  fi
  echo "check-includes self-test: a planted upward include is caught"
}

repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--self-test" ]; then
  self_test "$repo"
  check_tree "$repo"
else
  check_tree "${1:-$repo}"
fi
