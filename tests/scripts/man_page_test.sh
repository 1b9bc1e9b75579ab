#!/usr/bin/env bash
# The manual page against the program: the flags of the usage text and the
# flags the page describes are the same list, and man renders the page
# without a warning (the check lintian makes).
# Usage: man_page_test.sh QUORLIX-BINARY MAN-PAGE
set -uo pipefail
BINARY=$1 PAGE=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every entry of the usage text starts with two blanks and its flag.
usage_flags=$("$BINARY" 2>/dev/null | grep -oE '^  --[a-z][a-z0-9-]*' | sed 's/^ *//' | sort -u)
[ -n "$usage_flags" ] || fail "no flag found in the usage text of $BINARY"
# The page describes each flag in a tagged paragraph: .TP, then its .B or .BI line.
page_flags=$(awk 'tagged && /^\.BI? / {print $2} {tagged = ($0 == ".TP")}' "$PAGE" |
  sed 's/\\-/-/g; s/"//g' | grep -E '^--' | sort -u)
missing=$(comm -23 <(echo "$usage_flags") <(echo "$page_flags"))
extra=$(comm -13 <(echo "$usage_flags") <(echo "$page_flags"))
[ -z "$missing" ] || fail "flags of the usage text the page does not describe: $(echo $missing)"
[ -z "$extra" ] || fail "flags the page describes that the usage text lacks: $(echo $extra)"

# Rendered, each flag of the usage text shows in the synopsis or the options.
rendered=$(MANWIDTH=200 man -l "$PAGE" 2>/dev/null | col -b)
for flag in $usage_flags; do
  grep -qF -- "$flag" <<< "$rendered" || fail "$flag does not show in the rendered page"
done

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$PAGE" 2>&1 >/dev/null) ||
  fail "man could not render $PAGE"
[ -z "$warnings" ] || fail "man warns about $PAGE: $warnings"

[ "$failures" -eq 0 ] && echo "man page: $(echo "$usage_flags" | wc -l) flags, all described; renders without warnings"
exit $((failures > 0))
