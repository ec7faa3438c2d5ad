#!/bin/bash
# Inside private_pulse.sh or private_pipewire.sh: while the test program's
# first tone (2.75 s) sounds, a sink of another rate appears and the server
# moves the program's stream there, as when headphones are plugged in. The
# program must open a stream of its own at the new sink's rate, take the
# tone over without a gap, and play on to its normal end. The new sink's
# monitor, recorded from before the move, is analysed.
#   stream_moved.sh PLAY_SEQUENCE ANALYSE_MOVED.PY NEW_RATE
set -u
play=$1
analyse=$2
new_rate=$3
out=$QVK_PULSE_DIR
channels=$QVK_SINK_CHANNELS
"$play" --gap 0.5 --tone 2.75 >"$out/timeline.txt" 2>"$out/play.log" &
program=$!
for _ in $(seq 100); do grep -q '^rate' "$out/timeline.txt" && break; sleep 0.05; done
pactl load-module module-null-sink sink_name=other rate="$new_rate" channels="$channels" \
  format=float32le >/dev/null
parec --raw --device=other.monitor --format=float32le --rate="$new_rate" --channels="$channels" \
  --latency-msec=10 >"$out/capture.raw" 2>"$out/parec.log" &
capture=$!
sleep 0.4  # into the first tone, the capture running
input=$(pactl list short sink-inputs | awk '{ print $1; exit }')
pactl move-sink-input "$input" other
# The streams the server plays, as it sees them, until the first tone's end.
specs=""
for _ in $(seq 40); do
  specs="$specs$(pactl list sink-inputs | grep 'Sample Specification')"$'\n'
  sleep 0.05
done
wait "$program"
status=$?
sleep 0.3
kill "$capture" 2>/dev/null
wait "$capture" 2>/dev/null
# shellcheck source=tests/audio/checks.sh
. "$(dirname "$0")/checks.sh"
check_clean_end "$status" "$out/play.log"
echo "$specs" | grep -q " ${new_rate}Hz"
check $? "a stream at ${new_rate} Hz played on the new sink"
grep -qx 'output_changed 1' "$out/timeline.txt"
check $? "the output changed: $(grep output_changed "$out/timeline.txt")"
rates=$(awk '$1 == "rate" { printf "%s ", $2 }' "$out/timeline.txt")
[ "$rates" = "$QVK_SINK_RATE $new_rate " ]
check $? "the first tone began at $QVK_SINK_RATE Hz, the second at $new_rate Hz: $rates"
/usr/bin/python3 "$analyse" "$out/timeline.txt" "$out/capture.raw" "$new_rate" "$channels"
check $? "the capture of the new sink"
exit $failed
