#!/bin/bash
# Inside private_pulse.sh: the test program plays a tone, its stream
# pauses in the silence after it, and meanwhile the sink is removed and
# made again under the same name at another rate, as a user's device
# changes between runs. The next tone must find the output again and play
# on it at its own new rate (nothing resampled), without a word of loss.
#   sink_made_again.sh PLAY_SEQUENCE NEW_RATE
set -u
play=$1
new_rate=$2
out=$QVK_PULSE_DIR
"$play" --gap 2.0 --idle-stop 0.3 >"$out/timeline.txt" 2>"$out/play.log" &
program=$!
# The first tone has played once the stream pauses.
for _ in $(seq 100); do
  pactl list sink-inputs | grep -q 'Corked: yes' && break
  sleep 0.05
done
module=$(pactl list short modules | awk '$2 == "module-null-sink" { print $1; exit }')
pactl unload-module "$module"
pactl load-module module-null-sink sink_name=capture rate="$new_rate" channels="$QVK_SINK_CHANNELS" \
  format=float32le >/dev/null
pactl set-default-sink capture
inputs=""
for _ in $(seq 40); do  # the second tone's stream, as the server sees it
  inputs=$(pactl list sink-inputs | grep 'Sample Specification')
  [ -n "$inputs" ] && break
  sleep 0.05
done
wait "$program"
status=$?
# shellcheck source=tests/audio/checks.sh
. "$(dirname "$0")/checks.sh"
check_clean_end "$status" "$out/play.log"
rates=$(awk '$1 == "rate" { printf "%s ", $2 }' "$out/timeline.txt")
[ "$rates" = "$QVK_SINK_RATE $new_rate " ]
check $? "the stream opened at $QVK_SINK_RATE Hz, then at $new_rate Hz: $rates"
echo "$inputs" | grep -q " ${new_rate}Hz"
check $? "the server plays it at ${new_rate} Hz:$inputs"
exit $failed
