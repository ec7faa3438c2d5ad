#!/bin/bash
# The soak: 20 whole runs of the program (soak.py) with three busy loops
# per core this script may run on, first on a private PulseAudio, then on
# a private PipeWire. The loops are started here and stopped by their own
# PIDs when it ends. Prints each run's figures and ends non-zero when any
# run failed on either server.
#   soak.sh PROGRAM [RUNS]
set -u
here=$(dirname "$0")
# soak.py takes its tools from tests/support/endtoend.
support=$(cd "$here/../support" && pwd)
export PYTHONPATH=$support${PYTHONPATH:+:$PYTHONPATH}
program=$1
runs=${2:-20}
loops=()
for _ in $(seq $((3 * $(nproc)))); do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
trap 'kill "${loops[@]}" 2>/dev/null' EXIT
echo "soak: $runs runs on each server, ${#loops[@]} busy loops on $(nproc) cores"
status=0
for server in private_pulse.sh private_pipewire.sh; do
  echo "=== $server"
  bash "$here/../audio/$server" /usr/bin/python3 "$here/soak.py" "$program" "$runs" || status=1
done
exit $status
