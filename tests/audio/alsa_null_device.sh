#!/bin/bash
# On a device without a clock of its own (ALSA's null device, which takes
# every sample at once) the sound card must still idle between writes: the
# test program plays its short sequence there, and its whole process may take
# no more than 10 % of a core while a tone sounds. A writer that never waits
# takes a whole core; a paced one takes well under 1 %.
#   alsa_null_device.sh PLAY_SEQUENCE
set -u
dir=$(mktemp -d /tmp/qvk-alsanull.XXXXXX)
trap 'rm -rf "$dir"' EXIT
printf 'pcm.!default { type null }\n' >"$dir/.asoundrc"
echo "autospawn = no" >"$dir/client.conf"
HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/none PULSE_CLIENTCONFIG=$dir/client.conf \
  timeout 60 "$1" --cpu --pitches short >"$dir/out" 2>&1
status=$?
cat "$dir/out"
[ "$status" = 0 ] || exit 1
grep -q 'output: alsa default' "$dir/out" || { echo "not played through ALSA"; exit 1; }
share=$(sed -n 's/^  while a tone sounds: \([0-9.]*\) % of a core.*/\1/p' "$dir/out")
[ -n "$share" ] || { echo "no CPU share reported"; exit 1; }
echo "CPU share while a tone sounds: $share % of a core (at most 10 %)"
awk -v s="$share" 'BEGIN { exit !(s <= 10) }'
