#!/bin/bash
# Inside private_pulse.sh or private_pipewire.sh: while the test program's
# first tone sounds, a second sink appears and the default one is removed,
# as when a device is unplugged with another left. The server moves the
# stream; the program plays on to its normal end, without a word of loss,
# and reports that the output changed.
#   default_sink_removed.sh PLAY_SEQUENCE
set -u
play=$1
out=$QVK_PULSE_DIR
"$play" --gap 0.5 >"$out/timeline.txt" 2>"$out/play.log" &
program=$!
for _ in $(seq 100); do grep -q '^rate' "$out/timeline.txt" && break; sleep 0.05; done
sleep 0.3  # into the first tone
pactl load-module module-null-sink sink_name=other rate=44100 channels=2 >/dev/null
pactl unload-module "$(pactl list short modules | awk '$2 == "module-null-sink" && /capture/ { print $1; exit }')"
wait "$program"
status=$?
# shellcheck source=tests/audio/checks.sh
. "$(dirname "$0")/checks.sh"
check_clean_end "$status" "$out/play.log"
grep -qx 'output_changed 1' "$out/timeline.txt"
check $? "the output changed: $(grep output_changed "$out/timeline.txt")"
exit $failed
