# shellcheck shell=bash
# The null sink's options of the private servers, read from the front of the
# arguments: --rate HZ (96000 unless told) and --channels N (1 unless told).
# Sourced; leaves the command that follows them in "$@".
# shellcheck disable=SC2034  # read by the scripts that source this one
rate=96000 channels=1
while [ $# -gt 0 ]; do
  case $1 in
    --rate) rate=$2; shift 2 ;;
    --channels) channels=$2; shift 2 ;;
    *) break ;;
  esac
done
