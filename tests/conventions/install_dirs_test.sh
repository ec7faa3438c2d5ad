#!/bin/sh
# What uninstall removes of the folders that install made: those it made,
# once empty, deepest first; never a folder that was there before, nor one
# outside the tree it is given, nor one that still holds a file.
#   install_dirs_test.sh TOP
set -u
script=$1/tools/install_dirs.sh
work=$(mktemp -d /tmp/qvk-install-dirs.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. A prefix of which bin/ was there: share/man/man1 and its parents are noted.
mkdir -p "$work/stage/usr/bin" "$work/outside"
sh "$script" record "$work/record" "$work/stage/usr/bin" "$work/stage/usr/share/man/man1" \
  "$work/outside/made"
mkdir -p "$work/stage/usr/share/man/man1" "$work/outside/made"
grep -qx "$work/stage/usr/share" "$work/record" || fail "share/ not noted: $(cat "$work/record")"
grep -qx "$work/stage/usr/bin" "$work/record" && fail "bin/ was there and is noted"

# 2. A file left in share/man keeps it and share/; man1/ goes; bin/ stays.
touch "$work/stage/usr/share/man/other.txt"
sh "$script" remove "$work/record" "$work/stage"
[ -d "$work/stage/usr/share/man/man1" ] && fail "the empty man1/ was left"
[ -f "$work/stage/usr/share/man/other.txt" ] || fail "a folder holding a file was removed"
[ -d "$work/stage/usr/bin" ] || fail "bin/, there before, was removed"
[ -d "$work/outside/made" ] || fail "a folder outside the tree was removed"
[ -f "$work/record" ] && fail "the record was left"

# 3. Without a record, uninstall removes no folder.
sh "$script" remove "$work/record" "$work/stage" || fail "no record is an error"
[ -d "$work/stage/usr/bin" ] || fail "a folder went without a record"

[ "$failures" = 0 ] && echo "install_dirs: only the folders install made, once empty"
[ "$failures" = 0 ]
