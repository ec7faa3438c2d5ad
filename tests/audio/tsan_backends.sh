#!/bin/bash
# Inside private_pulse.sh: the test program built with the thread sanitizer
# plays through the real back ends, where the program's thread meets the
# sound library's own: libpulse's (short tones, then a sequence whose
# stream stops in every gap and starts again), and ALSA's through its pulse
# plugin. Only the sanitizer is judged here (any report on stderr, or its
# exit status), not the timing: the sanitizer slows every thread many times.
#   tsan_backends.sh PLAY_SEQUENCE
set -u
play=$1
out=$QVK_PULSE_DIR
here=$(cd "$(dirname "$0")" && pwd)
export TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tsan.supp ${TSAN_OPTIONS:-}"
failed=0

# One run: the back end it must have used, then the program's options.
run() {
  system=$1
  shift
  "$play" "$@" >"$out/tsan.out" 2>"$out/tsan.err"
  status=$?
  if [ "$status" != 0 ] || [ -s "$out/tsan.err" ] ||
    ! grep -q "^report .* $system " "$out/tsan.out"; then
    echo "tsan_backends: $system $*: status $status"
    cat "$out/tsan.err"
    failed=1
  else
    echo "tsan_backends: $system $*: no report"
  fi
}

run pulse --pitches short
run pulse --idle-stop 0.08
cat >"$HOME/.asoundrc" <<EOP
pcm.!default { type pulse server "unix:$QVK_PULSE_SOCKET" }
ctl.!default { type pulse server "unix:$QVK_PULSE_SOCKET" }
EOP
PULSE_SERVER=unix:$out/nonexistent run alsa --pitches short
exit "$failed"
