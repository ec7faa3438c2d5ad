#!/bin/bash
# Runs a command against a private PulseAudio server whose default sink is a
# null sink at the given rate and channel count (96000 Hz mono unless told),
# float, without rewinds. The server has its own runtime directory, home
# and socket, so it meets no other server; it runs as root and without a
# terminal, and is stopped by its own PID.
#   private_pulse.sh [--rate HZ] [--channels N] COMMAND...
# The command finds the work directory in QVK_PULSE_DIR, the sink's monitor
# source in QVK_PULSE_MONITOR, the sink's format in QVK_SINK_RATE and
# QVK_SINK_CHANNELS, the server's PID in QVK_SERVER_PID and its socket in
# QVK_PULSE_SOCKET. Without PulseAudio installed it skips (status 77).
set -u
rate=96000 channels=1
while [ $# -gt 0 ]; do
  case $1 in
    --rate) rate=$2; shift 2 ;;
    --channels) channels=$2; shift 2 ;;
    *) break ;;
  esac
done
if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
  echo "private_pulse: PulseAudio is not installed; skipped"
  exit 77
fi
dir=$(mktemp -d /tmp/qvk-pulse.XXXXXX)
mkdir -p "$dir/run/pulse" "$dir/home/.config/pulse"
export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run/pulse
export XDG_CONFIG_HOME=$dir/home/.config
export PULSE_SERVER=unix:$dir/run/pulse/native PULSE_CLIENTCONFIG=$dir/client.conf
export QVK_PULSE_DIR=$dir QVK_PULSE_MONITOR=capture.monitor QVK_PULSE_SOCKET=$dir/run/pulse/native
export QVK_SINK_RATE=$rate QVK_SINK_CHANNELS=$channels

cat > "$dir/server.pa" <<EOP
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/pulse/native
load-module module-null-sink sink_name=capture rate=$rate format=float32le channels=$channels norewinds=1
set-default-sink capture
EOP
cat > "$HOME/.config/pulse/daemon.conf" <<EOP
default-sample-rate = $rate
default-sample-format = float32le
default-sample-channels = $channels
avoid-resampling = yes
flat-volumes = no
EOP
echo "autospawn = no" > "$dir/client.conf"
# ALSA reads ~/.asoundrc after its own configuration.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"

pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --realtime=no --high-priority=no --log-target=file:"$dir/pulse.log" </dev/null >/dev/null 2>&1 &
server=$!
export QVK_SERVER_PID=$server
ready=0
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
status=1
if [ "$ready" = 1 ]; then
  "$@"
  status=$?
else
  echo "private_pulse: the PulseAudio server did not start; its log:" >&2
  cat "$dir/pulse.log" >&2
fi
kill "$server" 2>/dev/null
{ wait "$server"; } 2>/dev/null
[ -n "${QVK_KEEP_PULSE_DIR:-}" ] || rm -rf "$dir"
exit $status
