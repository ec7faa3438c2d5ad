"""A stand-in for the system bus's real-time broker, for the test of the
program's request to it: it owns the broker's name on the bus that
DBUS_SYSTEM_BUS_ADDRESS names and grants MakeThreadRealtime as the broker
does, to a thread whose process bounds its real-time run (RLIMIT_RTTIME
set, at most 200 ms) and a priority of at most 20, by setting the thread's
scheduling itself. Each request is printed:
    granted TID PRIORITY | refused TID PRIORITY WHY

    realtime_kit_standin.py
"""

import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.RealtimeKit1"
MOST_MICROSECONDS = 200000
MOST_PRIORITY = 20


def rttime_bound(tid):
    """The thread's soft RLIMIT_RTTIME in microseconds, or None if unset."""
    for line in open(f"/proc/{tid}/limits"):
        if line.startswith("Max realtime timeout"):
            soft = line.split()[3]
            return None if soft == "unlimited" else int(soft)
    return None


class Broker(dbus.service.Object):
    @dbus.service.method(NAME, in_signature="tu", out_signature="")
    def MakeThreadRealtime(self, tid, priority):
        bound = rttime_bound(tid)
        why = None
        if bound is None or bound > MOST_MICROSECONDS:
            why = f"RLIMIT_RTTIME {bound}"
        elif priority > MOST_PRIORITY:
            why = "priority too high"
        if why is not None:
            print(f"refused {tid} {priority} {why}", flush=True)
            raise dbus.exceptions.DBusException("not permitted", name="org.freedesktop.DBus.Error.AccessDenied")
        os.sched_setscheduler(tid, os.SCHED_RR | os.SCHED_RESET_ON_FORK, os.sched_param(priority))
        print(f"granted {tid} {priority}", flush=True)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName(NAME, bus)
    Broker(bus, "/org/freedesktop/RealtimeKit1")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
