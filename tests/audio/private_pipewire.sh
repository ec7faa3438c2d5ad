#!/bin/bash
# Runs a command against a private PipeWire instance: pipewire, wireplumber
# and pipewire-pulse with a runtime directory, home and configuration of
# their own, no session bus and no system service. The default sink is a
# null sink at the given rate and channel count (96000 Hz mono unless
# told), float, made through the pulse server (pactl load-module
# module-null-sink, as a user makes one); the graph runs at that rate only,
# so nothing resamples; its monitor records with parec. All three are
# stopped by their own PIDs. With --allowed-rates 'HZ...' the graph may run
# a sink at any of those rates instead (one sink at each of two rates).
#   private_pipewire.sh [--rate HZ] [--channels N] [--allowed-rates 'HZ...'] COMMAND...
#   private_pipewire.sh --distribution [--rate HZ] [--channels N] COMMAND...
# With --distribution pipewire and pipewire-pulse run from the
# distribution's own configuration as it is, and the null sink has the
# module's defaults but for rate and channels; the graph then runs at its default
# rate, and a sink at another is resampled, as on such a machine. The
# session manager keeps its monitors off in both forms: a private instance
# must not take the machine's own sound cards.
# The command sees the same variables as under private_pulse.sh (the
# server's PID is pipewire-pulse's). Without PipeWire installed it skips
# (status 77).
set -u
# shellcheck source=tests/audio/sink_options.sh
. "$(dirname "$0")/sink_options.sh"
# shellcheck source=tests/audio/server_command.sh
. "$(dirname "$0")/server_command.sh"
for p in pipewire wireplumber pipewire-pulse pactl; do
  if ! command -v $p >/dev/null; then
    echo "private_pipewire: $p is not installed; skipped"
    exit 77
  fi
done
dir=$(mktemp -d /tmp/qvk-pipewire.XXXXXX)
mkdir -p "$dir/run/pulse" "$dir/home/.config/pipewire" "$dir/home/.local/state"
export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/home/.config
export XDG_STATE_HOME=$dir/home/.local/state PULSE_RUNTIME_PATH=$dir/run/pulse
export PIPEWIRE_RUNTIME_DIR=$dir/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/no-bus DISPLAY='' WAYLAND_DISPLAY=''
export PULSE_SERVER=unix:$dir/run/pulse/native PULSE_CLIENTCONFIG=$dir/client.conf
export QVK_PULSE_DIR=$dir QVK_PULSE_MONITOR=capture.monitor QVK_PULSE_SOCKET=$dir/run/pulse/native
export QVK_SINK_RATE=$rate QVK_SINK_CHANNELS=$channels
unset PIPEWIRE_REMOTE

# Both daemons' plug-ins, and their data threads at real-time priority
# where the user may have it, as a desktop's server runs them: without it a
# busy machine breaks the graph.
libs_and_rt='context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rtportal.enabled = false rtkit.enabled = false }
        flags = [ ifexists nofail ] }'

if [ "$distribution" = 0 ]; then
cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf" <<EOP
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = $rate
    default.clock.allowed-rates = [ ${allowed_rates:-$rate} ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 32
    support.dbus = false
}
$libs_and_rt
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
EOP
cat > "$XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf" <<EOP
context.properties = {
    support.dbus = false
}
$libs_and_rt
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = {
            server.address = [ "unix:$dir/run/pulse/native" ]
        }
    }
]
stream.properties = {
    resample.disable = true
}
EOP
fi
# The session manager without the session bus, and without the monitors
# that would open the machine's own sound cards and cameras, in the form of
# the WirePlumber installed: 0.4 reads a whole configuration and Lua
# settings; 0.5 and later keep their own configuration and take fragments
# in SPA-JSON, and ignore a 0.4 configuration, so nothing links a stream.
wireplumber_0_4() {
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d"
  cat > "$XDG_CONFIG_HOME/wireplumber/wireplumber.conf" <<EOP
context.properties = {
  log.level = 2
  support.dbus = false
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
EOP
  cat > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-enable-all.lua" <<EOP
load_module("metadata")
default_access.properties["enable-flatpak-portal"] = false
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("suspend-node.lua")
EOP
}
wireplumber_0_5() {
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/wireplumber.conf.d"
  cat > "$XDG_CONFIG_HOME/wireplumber/wireplumber.conf.d/90-private.conf" <<EOP
wireplumber.profiles = {
  main = {
    hardware.audio = disabled
    hardware.bluetooth = disabled
    hardware.video-capture = disabled
    support.dbus = disabled
    support.reserve-device = disabled
    support.portal-permissionstore = disabled
    script.client.access-portal = disabled
    support.logind = disabled
    monitor.bluez.seat-monitoring = disabled
  }
}
EOP
}
case $(wireplumber --version 2>/dev/null | sed -n 's/^Linked with libwireplumber //p') in
  0.4.*) wireplumber_0_4 ;;
  *) wireplumber_0_5 ;;
esac
echo "autospawn = no" > "$dir/client.conf"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"

pids=()
start() {
  "$@" </dev/null >>"$dir/pipewire.log" 2>&1 &
  pids+=($!)
}
stop_servers() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do { wait "$p"; } 2>/dev/null; done
  [ -n "${QVK_KEEP_PULSE_DIR:-}" ] || rm -rf "$dir"
}
trap on_signal TERM INT HUP
start pipewire
for _ in $(seq 100); do [ -S "$dir/run/pipewire-0" ] && break; sleep 0.05; done
WIREPLUMBER_DEBUG=${QVK_WP_DEBUG:-2} start wireplumber
start pipewire-pulse
export QVK_SERVER_PID=${pids[2]}
# The null sink made through the pulse server, as a user makes one (and as
# the tests that remove or remake it expect: a module they can unload).
sink_format=format=float32le
[ "$distribution" = 1 ] && sink_format=""
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
# shellcheck disable=SC2086 # no word or one
pactl load-module module-null-sink sink_name=capture rate="$rate" channels="$channels" $sink_format \
  >/dev/null 2>&1 && pactl set-default-sink capture
ready=0
for _ in $(seq 200); do
  if pactl info 2>/dev/null | grep -q "^Default Sink: capture$"; then ready=1; break; fi
  sleep 0.05
done
status=1
if [ "$ready" = 1 ]; then
  run_command "$@"
  status=$?
else
  echo "private_pipewire: PipeWire did not start with its null sink as default; its log:" >&2
  tail -n 40 "$dir/pipewire.log" >&2
  pactl info >&2
fi
stop_servers
exit $status
