#!/bin/bash
# Inside private_pulse.sh or private_pipewire.sh: records the null sink's
# monitor, at the sink's own rate and channel count, while the test program
# plays its sequence, then analyses the recording.
#   capture_sequence.sh PLAY_SEQUENCE ANALYSE.PY [PLAY_SEQUENCE OPTIONS...]
# The analysis is called as ANALYSE.PY TIMELINE CAPTURE_RAW RATE CHANNELS.
# With QVK_PLAY_ENV set to NAME=VALUE words, the test program runs with
# those in its environment (the capture does not).
set -u
play=$1
analyse=$2
shift 2
out=$QVK_PULSE_DIR
rate=$QVK_SINK_RATE
channels=$QVK_SINK_CHANNELS
parec --raw --device="$QVK_PULSE_MONITOR" --format=float32le --rate="$rate" \
  --channels="$channels" --latency-msec=10 >"$out/capture.raw" 2>"$out/parec.log" &
capture=$!
sleep 0.3
# shellcheck disable=SC2086
env ${QVK_PLAY_ENV:-} "$play" "$@" >"$out/timeline.txt" 2>"$out/play.log"
played=$?
sleep 0.3
kill "$capture" 2>/dev/null
wait "$capture" 2>/dev/null
if [ $played != 0 ]; then
  echo "capture_sequence: the test program failed:" >&2
  cat "$out/play.log" >&2
  exit 1
fi
if [ -s "$out/play.log" ]; then
  echo "capture_sequence: the test program wrote to stderr:" >&2
  cat "$out/play.log" >&2
  exit 1
fi
/usr/bin/python3 "$analyse" "$out/timeline.txt" "$out/capture.raw" "$rate" "$channels"
