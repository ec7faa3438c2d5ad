#!/bin/bash
# Inside private_pulse.sh: the test program, run as a user whom the system
# does not let raise a thread to real-time scheduling (RLIMIT_RTPRIO 0 and
# no CAP_SYS_NICE), asks the system bus's real-time broker for it. A
# private system bus (dbus-daemon with a configuration of its own, named by
# DBUS_SYSTEM_BUS_ADDRESS) runs the broker (rtkit-daemon, with polkitd),
# or a stand-in where they are not installed; while the first tone sounds
# one of the program's threads runs round-robin, granted by it. Without
# the broker on the bus the program plays as before, without.
#   realtime_kit.sh PLAY_SEQUENCE STANDIN.PY
set -u
play=$1
standin=$2
# The stand-in sets another process's scheduling, as the broker does: it
# needs the rights that the broker has.
if [ "$(id -u)" != 0 ] || ! command -v dbus-daemon >/dev/null ||
  ! /usr/bin/python3 -c 'import dbus.service, gi.repository.GLib' 2>/dev/null; then
  echo "realtime_kit: needs root, dbus-daemon and python3-dbus with GLib; skipped"
  exit 77
fi
out=$QVK_PULSE_DIR
cat >"$out/system-bus.conf" <<EOC
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$out/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOC
dbus-daemon --nofork --config-file="$out/system-bus.conf" >"$out/bus.log" 2>&1 &
bus=$!
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$out/system-bus
for _ in $(seq 100); do [ -S "$out/system-bus" ] && break; sleep 0.05; done
# shellcheck source=tests/audio/checks.sh
. "$(dirname "$0")/checks.sh"

# The program without the right to raise its threads, playing its two
# tones; prints the scheduling class of its threads while the first sounds.
play_unprivileged() {
  prlimit --rtprio=0:0 setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice \
    "$play" --gap 0.5 --tone 2.75 >"$out/timeline.txt" 2>"$out/play.log" &
  local program=$!
  sleep 1.5
  ps -L -o tid=,cls= -p "$program" >"$out/classes.txt"
  wait "$program"
}

# The broker itself where it is installed, with the authority that it
# consults, each as the distribution runs it (the broker drops to its own
# user, so the bus's directory is opened to it); its resources are not
# limited only so that it may log to a file. Else the stand-in.
rtkit=/usr/libexec/rtkit-daemon polkitd=/usr/lib/polkit-1/polkitd
servers=()
wait_for() {
  for _ in $(seq 100); do grep -q "$1" "$2" && return 0; sleep 0.05; done
  return 1
}
if [ -x "$rtkit" ] && [ -x "$polkitd" ]; then
  chmod a+x "$out"
  "$polkitd" --no-debug >"$out/polkit.log" 2>&1 &
  servers+=($!)
  wait_for "Entering main event loop" "$out/polkit.log"
  "$rtkit" --stderr --no-limit-resources >"$out/broker.log" 2>&1 &
  servers+=($!)
  wait_for "Running" "$out/broker.log"
  granted="Successfully made thread %s "
else
  echo "realtime_kit: $rtkit or $polkitd is not installed; a stand-in broker answers"
  /usr/bin/python3 "$standin" >"$out/broker.log" 2>&1 &
  servers+=($!)
  wait_for ready "$out/broker.log"
  granted="granted %s "
fi
play_unprivileged
check_clean_end $? "$out/play.log"
rr=$(awk '$2 == "RR" { print $1 }' "$out/classes.txt")
if [ -n "$rr" ]; then found=0; else found=1; fi
check "$found" "a thread of the program runs round-robin while the tone sounds: $(tr '\n' ' ' <"$out/classes.txt")"
# shellcheck disable=SC2059 # the broker's sentence, with the thread in it
grep -q "$(printf "$granted" "$rr")" "$out/broker.log"
check $? "the broker granted it: $(tr '\n' ' ' <"$out/broker.log")"
for ((i = ${#servers[@]} - 1; i >= 0; i--)); do kill "${servers[i]}" 2>/dev/null; done
for p in "${servers[@]}"; do wait "$p" 2>/dev/null; done

play_unprivileged
check_clean_end $? "$out/play.log"
! awk '$2 == "RR"' "$out/classes.txt" | grep -q .
check $? "without the broker, no thread runs round-robin: $(tr '\n' ' ' <"$out/classes.txt")"
kill "$bus"
wait "$bus" 2>/dev/null
exit $failed
