#!/usr/bin/env bash
# Runs every fuzz target at once, each for SECONDS seconds, starting from its
# committed seed corpus (fuzz/corpus/NAME) and keeping what it finds in
# BUILD/corpus/NAME; an input that fails a target is written to
# BUILD/artefacts/NAME/, never into the sources. Prints each target's last
# line; on a failure, its log.
# Usage: run_fuzz.sh BUILD SECONDS
set -euo pipefail
build=$1
seconds=$2
seeds="$(dirname "$0")/corpus"

declare -A pids
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$build/corpus/$name" "$build/artefacts/$name" "$seeds/$name"
  "$target" -max_total_time="$seconds" -timeout=5 -artifact_prefix="$build/artefacts/$name/" \
    "$build/corpus/$name" "$seeds/$name" >"$build/$name.log" 2>&1 &
  pids[$name]=$!
done

failed=0
for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then
    echo "$name: $(tail -n 1 "$build/$name.log")"
  else
    echo "$name failed:"
    tail -n 40 "$build/$name.log"
    failed=1
  fi
done
exit "$failed"
