#!/bin/bash
# A private server's script stopped by a signal while its command runs (as
# ctest stops a test past its time, or a user presses Ctrl-C): the script
# ends at once with 143, and neither the command nor a server is left. The
# command runs with the signals as a foreground command has them.
#   server_signals.sh private_pulse.sh|private_pipewire.sh SIGNAL
set -u
here=$(dirname "$0")
work=$(mktemp -d /tmp/qvk-signals.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL  $*"; exit 1; }
running() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# With job control the script starts with SIGINT as its own, not ignored
# as a background command's is.
set -m
# shellcheck disable=SC2016  # expanded by the command's own shell
bash "$here/$1" sh -c 'grep SigIgn /proc/$$/status > "$0/ignored"
  echo "$QVK_SERVER_PID $$" > "$0/pids"; exec sleep 60' "$work" &
script=$!
for _ in $(seq 200); do [ -s "$work/pids" ] && break; sleep 0.05; done
if [ ! -s "$work/pids" ]; then
  wait "$script"
  status=$?
  [ "$status" = 77 ] && exit 77
  fail "the command did not start under $1 (status $status)"
fi
read -r server command <"$work/pids"
# The command takes SIGINT and SIGQUIT as it would in the foreground.
read -r _ mask <"$work/ignored"
(((0x$mask & 0x6) == 0)) || fail "the command starts with SIGINT or SIGQUIT ignored: $mask"
kill -s "$2" "$script"
sent=$(date +%s%N)
wait "$script"
status=$?
took=$((($(date +%s%N) - sent) / 1000000))
echo "$1 ended $took ms after SIG$2 with status $status"
[ "$status" = 143 ] || fail "status $status, not 143"
# A listener's Ctrl-C that takes seconds to act is a hang; ctest's stop too.
[ "$took" -le 2000 ] || fail "ended $took ms after the signal"
running "$command" && fail "the command $command is still running"
running "$server" && fail "the server $server is still running"
echo "ok    the command and the server stopped"
