#!/usr/bin/env bash
# The bash completion of quorlix in a small workspace: flags, the values of
# the list flags, and the file names in targets/ and strategies/.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM HUP
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$WORK/targets/sub" "$WORK/strategies"
touch "$WORK/targets/default.txt" "$WORK/targets/discord.txt" "$WORK/strategies/gen.txt" "$WORK/strategies/my list.txt"
cd "$WORK" || exit 1
# shellcheck source=packaging/bash-completion/quorlix
. "$ROOT/packaging/bash-completion/quorlix"

# The words of a command line up to the cursor, split as readline does
# ('=' is a word of its own); an empty last word is written "".
complete_line() {
  eval "COMP_WORDS=($1)"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _quorlix
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|'
}

# Each case: the words, then the expected candidates joined with '|'.
while IFS=';' read -r words expected; do
  got=$(complete_line "$words")
  [ "$got" = "$expected" ] || fail "[$words]: expected [$expected], got [$got]"
done <<'CASES'
quorlix --ta;--target
quorlix --skip-s;--skip-self-signed-certificate
quorlix --target "";default.txt|discord.txt
quorlix --target d;default.txt|discord.txt
quorlix --target = de;default.txt
quorlix --target = "";default.txt|discord.txt
quorlix -target di;discord.txt
quorlix --strategies-file "";gen.txt|my list.txt
quorlix --generate-strategies g;gen.txt
quorlix --http-method GET+H;GET+HEAD
quorlix --http-method "";GET|HEAD|OPTIONS|POST
quorlix --http-version 1.1+;1.1+1.1|1.1+2|1.1+3
quorlix --tls-version 1.;1.2|1.3
quorlix --tls-version = A;AUTO
quorlix --threads "";
quorlix --generate-strategies gen.txt --;
quorlix --target default.txt --gen;
quorlix --target default.txt --th;--threads
quorlix --strategies-file timeout --thr;--threads
quorlix --se;--search
quorlix --search "";gen.txt|my list.txt
quorlix --search found.txt --bu;--budget
quorlix --search found.txt --target default.txt --w;--winners
quorlix --target default.txt --bu;
quorlix --search found.txt --budget "";
quorlix --strategies-file target "";--connection-timeout|--http-method|--http-version|--skip-certificate-check|--skip-certificate-domain-check|--skip-expired-certificate|--skip-self-signed-certificate|--strategies-file|--target|--threads|--timeout|--tls-version
CASES

[ "$failures" -eq 0 ] && echo "bash completion: all cases passed"
exit $((failures > 0))
