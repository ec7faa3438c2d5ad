#!/bin/bash
# With no output device to be had (ALSA's default goes to a PulseAudio
# server that does not exist, and there is no sound card), the test program
# ends with status 1 and one sentence on stderr: no report of the devices
# that the sound libraries probed on the way.
#   no_device.sh PLAY_SEQUENCE
set -u
if compgen -G "/dev/snd/pcmC*p" >/dev/null; then
  echo "no_device: this machine has a sound card; skipped"
  exit 77
fi
dir=$(mktemp -d /tmp/qvk-nodevice.XXXXXX)
trap 'rm -rf "$dir"' EXIT
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/.asoundrc"
echo "autospawn = no" >"$dir/client.conf"
HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/none PULSE_CLIENTCONFIG=$dir/client.conf \
  timeout 30 "$1" >"$dir/out" 2>"$dir/err"
status=$?
echo "status $status, stderr:"
cat "$dir/err"
[ "$status" = 1 ] || exit 1
[ "$(wc -l <"$dir/err")" = 1 ] || exit 1
grep -qx 'play_sequence: [A-Z][^.]*\.' "$dir/err"
grep -q "aplay -l" "$dir/err"
