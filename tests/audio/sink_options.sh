# shellcheck shell=bash
# The null sink's options of the private servers, read from the front of the
# arguments: --rate HZ (96000 unless told), --channels N (1 unless told) and
# --sink-args 'ARGS', the module's further arguments. Unless told they are
# "format=float32le norewinds=1": a float sink's monitor records the samples
# exactly, and without rewinds a new stream plays at once, which the
# whole-program tests timed against the clock to the millisecond rely on
# (PulseAudio's null sink with rewinds plays a new stream only after what it
# rendered before, up to 2 s). The sound path's own tests run their sinks
# with rewinds, as users have them (format=float32le alone), beside a case
# without.
# --distribution starts the server from the distribution's own default
# configuration instead (see each script for its sink).
# --allowed-rates 'HZ...' lets a private PipeWire's graph run each sink at
# one of these rates, its own, as a desktop with outputs of several rates
# does; PulseAudio takes no such setting and ignores it.
# Sourced; leaves the command that follows them in "$@".
# shellcheck disable=SC2034  # read by the scripts that source this one
rate=96000 channels=1 sink_args="format=float32le norewinds=1" distribution=0 allowed_rates=""
while [ $# -gt 0 ]; do
  case $1 in
    --rate) rate=$2; shift 2 ;;
    --channels) channels=$2; shift 2 ;;
    --sink-args) sink_args=$2; shift 2 ;;
    --distribution) distribution=1; shift ;;
    --allowed-rates) allowed_rates=$2; shift 2 ;;
    *) break ;;
  esac
done
