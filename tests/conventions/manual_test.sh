#!/bin/sh
# The manual page renders without a warning, through man as a user reads
# it and through groff with every warning on, and names what it must.
#   manual_test.sh PAGE
set -u
page=$1
for tool in man groff; do
  command -v "$tool" >/dev/null || { echo "manual_test: $tool is not installed; skipped"; exit 77; }
done
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man -l warns:"; echo "$warnings"; exit 1; }
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns:"; echo "$warnings"; exit 1; }
text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
status=0
for part in KEYS OPTIONS "EXIT STATUS" "SOUND SYSTEMS" FILES reset --ear --level --list-outputs \
  --output --check-sound --no-record --history --help --version results.csv NO_COLOR LC_ALL \
  TERM asoundrc; do
  printf '%s\n' "$text" | grep -q -e "$part" || { echo "the page does not mention $part"; status=1; }
done
# Every option that a run of the test takes stands in the synopsis too.
synopsis=$(printf '%s\n' "$text" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')
for option in --ear --level --output --no-record --careful --seed; do
  printf '%s\n' "$synopsis" | grep -q -e "$option" || { echo "the synopsis lacks $option"; status=1; }
done
[ "$status" = 0 ] && echo "manual page: renders cleanly and covers its sections"
exit $status
