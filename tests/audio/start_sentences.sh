#!/bin/bash
# The program's one sentence when the sound system cannot be reached:
# with only 4 or 5 file descriptors, --list-outputs says that the sound
# system could not start (the client library is never called with what it
# could not make), and a run with --output says that files are short with
# nothing of the library's before it; with PULSE_SERVER naming an address where no server
# answers, both --list-outputs and a run name that address.
#   start_sentences.sh PROGRAM
set -u
program=$1
dir=$(mktemp -d /tmp/qvk-sentences.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse
# The runs' terminal is script's, of a type the program knows, whatever
# the suite runs under (CI and a fresh machine's root set no TERM).
export TERM=xterm-256color
failed=0
# One line on stderr, the program's own, a sentence that holds $1; exit 1.
expect() {
  local status=$1 want=$2 what=$3
  if [ "$status" != 1 ] || [ "$(wc -l <"$dir/err")" != 1 ] ||
    ! grep -q "^quorvantelidaskope: [A-Z].*$want.*\.$" "$dir/err"; then
    echo "FAIL  $what: exit $status, stderr:"
    cat "$dir/err"
    failed=1
  else
    echo "ok    $what: $(cat "$dir/err")"
  fi
}
# Only standard input, output and error open, as from a shell.
close_others() {
  local fd
  for fd in "/proc/$BASHPID/fd/"*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
  done
}
for limit in 4 5; do
  (close_others; ulimit -n "$limit"; PULSE_SERVER=unix:$dir/none exec "$program" --list-outputs) \
    >/dev/null 2>"$dir/err"
  expect $? "could not be started" "--list-outputs with $limit file descriptors"
done
# A run with --output asks the server for the name before it starts: with
# as few files, nothing of the library's reaches stderr before the sentence.
cat >"$dir/run.sh" <<EOR
$(declare -f close_others)
exec 2>"$dir/err"; close_others; ulimit -n "\$1"; exec "$program" --output capture
EOR
for limit in 4 5; do
  PULSE_SERVER=unix:$dir/none script -qec "bash $dir/run.sh $limit" /dev/null </dev/null >/dev/null
  if [ "$(wc -l <"$dir/err")" != 1 ] || ! grep -q "^quorvantelidaskope: .*files at once" "$dir/err"; then
    echo "FAIL  a run with --output and $limit file descriptors, stderr:"
    cat "$dir/err"
    failed=1
  else
    echo "ok    a run with --output and $limit file descriptors: $(cat "$dir/err")"
  fi
done
PULSE_SERVER=garbage "$program" --list-outputs >/dev/null 2>"$dir/err"
expect $? "'garbage' (the address in PULSE_SERVER)" "--list-outputs, PULSE_SERVER=garbage"
# A run needs a terminal: script gives it one; ALSA finds no device here.
printf 'pcm.!default { type hw card 99 }\n' >"$HOME/.asoundrc"
PULSE_SERVER=garbage script -qec "$program 2>$dir/err" /dev/null </dev/null >/dev/null
expect $? "'garbage' (the address in PULSE_SERVER)" "a run, PULSE_SERVER=garbage"
exit $failed
