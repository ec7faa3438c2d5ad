# shellcheck shell=bash
# The command that a private server's script runs against its server. It
# runs in the background while the script waits for it: bash acts on a
# trapped signal only once a command in the foreground has ended, so a
# SIGTERM, SIGINT or SIGHUP would otherwise leave the server running for as
# long as the command goes on. The scripts trap those signals with
# on_signal, which stops the command by its PID, then the servers (the
# script's stop_servers). Sourced.
command_pid=
# A background command would start with SIGINT and SIGQUIT ignored (bash
# without job control); it gets them back as they were in the foreground.
run_command() {
  env --default-signal=INT,QUIT "$@" <&0 &
  command_pid=$!
  wait "$command_pid"
}
stop_command() {
  [ -n "$command_pid" ] || return 0
  kill "$command_pid" 2>/dev/null
  { wait "$command_pid"; } 2>/dev/null
}
on_signal() {
  stop_command
  stop_servers
  exit 143
}
