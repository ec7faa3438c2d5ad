#!/usr/bin/python3
"""The whole program in tmux when the sound server moves its stream to an
output of another rate in the middle of the first tone, as when headphones
are plugged in. Usage, under private_pulse.sh or private_pipewire.sh:

    output_moved.py PROGRAM moved|reopened

The listener answers nothing, so each run ends at its first fine tone;
after the first result they run the test again (Y), on the new output
only.
The results file must name the output each run played on, at the rate
the program plays there: the first run says that its output changed, the second,
played on one output, does not.

In the reopened case nothing moves: the stream pauses for quiet at the
run-again prompt, the default changes to an output of another rate, and
the second run, on a stream opened there, must know that output's ceiling.
"""

import csv
import os
import subprocess
import sys
import time

import endtoend as e2e

PROGRAM = os.path.abspath(sys.argv[1])
NEW_RATE = 96000
# The highest pitch the test can sound at each rate.
CEILING = {"48000": "23864", "96000": "31400"}


def sink_input():
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True,
                         text=True).stdout.split()
    return out[0] if out else None


def sink_rate(name):
    out = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True,
                         text=True).stdout
    return next(line.split()[-2][:-2] for line in out.splitlines() if line.split()[1] == name)


def wait_for_result(t):
    e2e.wait_for(lambda: "hertz" in t.lines()[11],
                 "the result line", lambda: "\n".join(t.lines()), seconds=25)
    t.wait_for_text(15 if "changed" not in t.lines()[12] else 16,
                    "Run this program again (Y/N)?", "the run-again prompt")


def records(t):
    path = os.path.join(t.env["XDG_DATA_HOME"], "quorvantelidaskope", "results.csv")
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def run_again(t):
    """Y, the same listener again, straight into the coarse stage."""
    t.tmux("send-keys", "y")
    e2e.wait_for(lambda: "hertz" not in t.lines()[11], "the screen cleared")
    wait_for_result(t)
    t.tmux("send-keys", "n")
    e2e.check(t.wait_for_end() == 0, "exit 0")


def reopened():
    t = e2e.Tmux(PROGRAM, 80, 25, home=os.environ["HOME"])
    try:
        e2e.wait_for_opening(t)
        t.tmux("send-keys", "Enter")
        t.wait_for_text(3, "What is your first name?", "the name prompt")
        t.tmux("send-keys", "Ann", "Enter")
        wait_for_result(t)
        e2e.wait_for(lambda: e2e.stream_states() == [True], "the stream paused for quiet",
                     seconds=10)
        e2e.null_sink("other", NEW_RATE, int(os.environ["QVK_SINK_CHANNELS"]), "Other")
        e2e.pactl("set-default-sink", "other")
        run_again(t)
        rows = records(t)
        played = [(r["output"], r["rate_hz"], r["ceiling_hz"]) for r in rows]
        print("recorded:", played)
        rate = rows[1]["rate_hz"]
        e2e.check(rows[1]["output"] == "other" and rate in CEILING
                  and rows[1]["ceiling_hz"] == CEILING[rate],
                  "the second run knows the ceiling of the output it opened on: %s" % played)
    finally:
        t.close()


def moved():
    t = e2e.Tmux(PROGRAM, 80, 25, home=os.environ["HOME"])
    try:
        e2e.to_name_prompt(t)
        t.tmux("send-keys", "Ann", "Enter")
        e2e.wait_for(sink_input, "the program's stream")
        e2e.null_sink("other", NEW_RATE, int(os.environ["QVK_SINK_CHANNELS"]), "Other")
        time.sleep(0.5)  # into the first tone
        e2e.pactl("move-sink-input", sink_input(), "other")
        wait_for_result(t)
        e2e.check("The sound output changed" in t.lines()[12], "the first result says so")
        # PulseAudio, which avoids resampling, may take the new sink to the
        # moved stream's rate; the record says the rate it plays at.
        rate = sink_rate("other")
        run_again(t)
        played = [(r["output"], r["rate_hz"], r["output_changed"]) for r in records(t)]
        print("recorded:", played)
        e2e.check(played == [("other", rate, "1"), ("other", rate, "0")],
                  "each run recorded on the output it played on: %s" % played)
    finally:
        t.close()


if __name__ == "__main__":
    {"moved": moved, "reopened": reopened}[sys.argv[2]]()
    print("passed:", sys.argv[2])
