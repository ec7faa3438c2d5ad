# shellcheck shell=bash
# The checks of the sound tests written in shell, sourced: `check STATUS
# TEXT` prints ok or FAIL with the text and remembers a failure in
# $failed; `check_clean_end STATUS LOG` checks that the test program ended
# normally with nothing on its standard error (kept in LOG).
# shellcheck disable=SC2034  # read by the scripts that source this one
failed=0
check() {
  if [ "$1" = 0 ]; then echo "ok    $2"; else echo "FAIL  $2"; failed=1; fi
}
check_clean_end() {
  check "$1" "the program ended normally (exit $1)"
  local written=0
  if [ -s "$2" ]; then written=1; fi
  check "$written" "nothing on stderr: $(cat "$2")"
}
