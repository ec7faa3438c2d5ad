#!/bin/bash
# Runs a command against a private PulseAudio server whose default sink is a
# null sink at the given rate and channel count (96000 Hz mono unless told),
# float unless told (see sink_options.sh). The server has its own runtime
# directory, home and socket, so it meets no other server; it runs as root
# and without a terminal, and is stopped by its own PID, also when this
# script is stopped by a signal.
#   private_pulse.sh [--rate HZ] [--channels N] [--sink-args ARGS] COMMAND...
#   private_pulse.sh --distribution COMMAND...
# With --distribution the server runs from the distribution's default.pa
# and daemon.conf as they are, but for the modules that find the machine's
# own sound cards (a private server must not take them): its default sink is
# the one it makes itself where it finds no card, the "Dummy Output".
# The command finds the work directory in QVK_PULSE_DIR, the sink's monitor
# source in QVK_PULSE_MONITOR, the sink's format in QVK_SINK_RATE and
# QVK_SINK_CHANNELS, the server's PID in QVK_SERVER_PID and its socket in
# QVK_PULSE_SOCKET. Without PulseAudio installed it skips (status 77), but
# for a test that sets QVK_ANY_PULSE_SERVER: one that checks what the
# program does with the server (not what plays, to the sample or the
# millisecond) runs on a PipeWire desktop against a private PipeWire and its
# pulse server instead (see private_pipewire.sh). A private PipeWire
# without real-time priority, as a user's tests have it, misses cycles on a
# busy machine; PipeWire's own measuring tests run under its lock.
set -u
# shellcheck source=tests/audio/sink_options.sh
. "$(dirname "$0")/sink_options.sh"
# shellcheck source=tests/audio/server_command.sh
. "$(dirname "$0")/server_command.sh"
if ! command -v pulseaudio >/dev/null && [ -z "${QVK_ANY_PULSE_SERVER:-}" ]; then
  echo "private_pulse: PulseAudio is not installed; skipped (this test measures its playing)"
  exit 77
fi
if ! command -v pulseaudio >/dev/null; then
  # PipeWire's null sink takes float and never rewinds, so the module
  # options have nothing to say there; the distribution's own set-up is
  # PipeWire's, whose graph runs at 48000 Hz in stereo.
  if [ "$distribution" = 1 ]; then
    set -- --distribution --rate 48000 --channels 2 "$@"
  else
    set -- --rate "$rate" --channels "$channels" "$@"
  fi
  echo "private_pulse: PulseAudio is not installed; on a private PipeWire instead"
  exec bash "$(dirname "$0")/private_pipewire.sh" "$@"
fi
if ! command -v pactl >/dev/null; then
  echo "private_pulse: pactl is not installed; skipped"
  exit 77
fi
dir=$(mktemp -d /tmp/qvk-pulse.XXXXXX)
mkdir -p "$dir/run/pulse" "$dir/home/.config/pulse"
export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run/pulse
export XDG_CONFIG_HOME=$dir/home/.config
export PULSE_SERVER=unix:$dir/run/pulse/native PULSE_CLIENTCONFIG=$dir/client.conf
export QVK_PULSE_DIR=$dir QVK_PULSE_MONITOR=capture.monitor QVK_PULSE_SOCKET=$dir/run/pulse/native
export QVK_SINK_RATE=$rate QVK_SINK_CHANNELS=$channels

if [ "$distribution" = 1 ]; then
  sed -E 's/^(load-module module-(udev-detect|detect|bluetooth-discover|jackdbus-detect))/# \1/' \
    /etc/pulse/default.pa >"$dir/server.pa"
  config=(-F "$dir/server.pa")
else
  cat >"$dir/server.pa" <<EOP
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/pulse/native
load-module module-null-sink sink_name=capture rate=$rate channels=$channels $sink_args
set-default-sink capture
EOP
  cat >"$HOME/.config/pulse/daemon.conf" <<EOP
default-sample-rate = $rate
default-sample-format = float32le
default-sample-channels = $channels
avoid-resampling = yes
flat-volumes = no
EOP
  config=(-n -F "$dir/server.pa")
fi
echo "autospawn = no" > "$dir/client.conf"
# ALSA reads ~/.asoundrc after its own configuration.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"

# The server raises its own threads' priorities as far as the user may
# (nice -11, real-time scheduling for its I/O threads), as the distribution
# sets it up and as a desktop's server runs: held at ordinary priority, a
# busy machine starves it and the streams it plays run dry.
pulseaudio "${config[@]}" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=file:"$dir/pulse.log" </dev/null >/dev/null 2>&1 &
server=$!
export QVK_SERVER_PID=$server
stop_servers() {
  kill "$server" 2>/dev/null
  { wait "$server"; } 2>/dev/null
  [ -n "${QVK_KEEP_PULSE_DIR:-}" ] || rm -rf "$dir"
}
trap on_signal TERM INT HUP
ready=0
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" = 1 ] && [ "$distribution" = 1 ]; then
  # The default sink's own name, rate and channel count.
  sink=$(pactl get-default-sink)
  spec=$(pactl list sinks | awk -v s="$sink" '$1 == "Name:" { n = $2 } n == s && /Sample Specification:/ { print $4, $5; exit }')
  export QVK_PULSE_MONITOR=$sink.monitor QVK_SINK_RATE=${spec#* } QVK_SINK_CHANNELS=${spec%ch *}
  QVK_SINK_RATE=${QVK_SINK_RATE%Hz}
fi
status=1
if [ "$ready" = 1 ]; then
  run_command "$@"
  status=$?
else
  echo "private_pulse: the PulseAudio server did not start; its log:" >&2
  cat "$dir/pulse.log" >&2
fi
stop_servers
exit $status
