#!/bin/bash
# Runs a command with every core busy: one busy loop per core, started here
# and stopped by their own PIDs when the command ends.
#   under_load.sh COMMAND...
set -u
loops=()
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
trap 'kill "${loops[@]}" 2>/dev/null' EXIT
"$@"
