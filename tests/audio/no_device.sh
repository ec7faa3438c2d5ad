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
dir=$(mktemp -d /tmp/qvk-nodevice-XXXXXX)  # no dot: the sentence names the path
trap 'rm -rf "$dir"' EXIT
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/.asoundrc"
echo "autospawn = no" >"$dir/client.conf"
# The sentence names the tools to look with where they are installed, and
# the packages that bring them where they are not: the program runs once
# with both tools on PATH (stand-ins), once with neither.
mkdir "$dir/tools" "$dir/none"
printf '#!/bin/sh\n' >"$dir/tools/pactl" && cp "$dir/tools/pactl" "$dir/tools/aplay"
chmod +x "$dir/tools/pactl" "$dir/tools/aplay"
run() {
  HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/none PULSE_CLIENTCONFIG=$dir/client.conf \
    timeout 30 env PATH="$2" "$1" >"$dir/out" 2>"$dir/err"
  status=$?
  echo "status $status, stderr:"
  cat "$dir/err"
  [ "$status" = 1 ] || exit 1
  [ "$(wc -l <"$dir/err")" = 1 ] || exit 1
  grep -qx 'play_sequence: [A-Z][^.]*\.' "$dir/err" || exit 1
}
run "$1" "$dir/tools"
grep -q "('pactl info' shows whether one answers).*'aplay -l' lists" "$dir/err" || exit 1
if grep -q "package" "$dir/err"; then echo "names a package for an installed tool"; exit 1; fi
run "$1" "$dir/none"
grep -q "package pulseaudio-utils" "$dir/err" || exit 1
grep -q "package alsa-utils" "$dir/err" || exit 1
