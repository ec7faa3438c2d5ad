#!/bin/sh
# The command line: --help tells the options, the keys and the exit codes,
# and every option it lists is in the manual page; an argument that is not
# understood is named on standard error with a pointer to --help, exit 2.
#   command_line_test.sh PROGRAM PAGE
set -u
program=$1 page=$2
name=quorvantelidaskope
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
fail() { echo "$*"; status=1; }

"$program" --help >"$out" 2>"$err" || fail "--help exits with $?"
[ -s "$err" ] && fail "--help writes on standard error"
for part in "Usage: $name" Options: Keys: "Exit status:" Enter "Y " Ctrl-Break \
  "  0 " "  1 " "  2 " "128+N" reset; do
  grep -q -e "$part" "$out" || fail "--help does not mention '$part'"
done
manual=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
sed -n '/^Options:/,/^$/p' "$out" | grep -o -e '--[a-z-]*' >"$err"
while read -r option; do
  printf '%s\n' "$manual" | grep -q -e "$option" || fail "the manual page lacks $option"
done <"$err"

# argument(s) | the sentence on standard error
while IFS='|' read -r args sentence; do
  # shellcheck disable=SC2086 # the arguments are words
  "$program" $args >"$out" 2>"$err"
  code=$?
  [ "$code" = 2 ] || fail "'$args' exits with $code"
  [ -s "$out" ] && fail "'$args' writes on standard output"
  [ "$(cat "$err")" = "$name: $sentence.
Try '$name --help' for the options." ] || fail "'$args' says: $(cat "$err")"
done <<'CASES'
--x|unknown option '--x'
-v|unknown option '-v'
--help --bogus|unknown option '--bogus'
--version extra|unexpected argument 'extra'
name|unexpected argument 'name'
CASES
[ "$status" = 0 ] && echo "command line: help and bad arguments as they should be"
exit $status
