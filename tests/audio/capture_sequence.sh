#!/bin/bash
# Inside private_pulse.sh: records the null sink's monitor while the test
# program plays its sequence, then analyses the recording.
#   capture_sequence.sh PLAY_SEQUENCE ANALYSE_CAPTURE.PY [PLAY_SEQUENCE OPTIONS...]
set -u
play=$1
analyse=$2
shift 2
out=$QVK_PULSE_DIR
parec --raw --device="$QVK_PULSE_MONITOR" --format=float32le --rate=96000 --channels=1 \
  --latency-msec=10 >"$out/capture.raw" 2>"$out/parec.log" &
recorder=$!
sleep 0.3
"$play" "$@" >"$out/timeline.txt" 2>"$out/play.log"
played=$?
sleep 0.3
kill "$recorder" 2>/dev/null
wait "$recorder" 2>/dev/null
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
/usr/bin/python3 "$analyse" "$out/timeline.txt" "$out/capture.raw" 96000
