# shellcheck shell=bash
# The null sink's options of the private servers, read from the front of the
# arguments: --rate HZ (96000 unless told), --channels N (1 unless told) and
# --sink-args 'ARGS', the module's further arguments. Unless told they are
# "format=float32le": a float sink's monitor records the samples exactly,
# and the module's other options are its defaults (rewinds allowed, up to
# 2 s of latency), as users' sinks have them. A case that measures what a
# sink without rewinds does names norewinds=1 itself, beside its twin on
# the defaults.
# --distribution starts the server from the distribution's own default
# configuration instead (see each script for its sink).
# --allowed-rates 'HZ...' lets a private PipeWire's graph run each sink at
# one of these rates, its own, as a desktop with outputs of several rates
# does; PulseAudio takes no such setting and ignores it.
# Sourced; leaves the command that follows them in "$@".
# shellcheck disable=SC2034  # read by the scripts that source this one
rate=96000 channels=1 sink_args="format=float32le" distribution=0 allowed_rates=""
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
