#!/usr/bin/python3
"""Real runs of the search as listeners meet it: the program in tmux, its
sound into a private PulseAudio server (run this under private_pulse.sh),
the sink's monitor recorded, keys typed through tmux.

    search_runs.py PROGRAM CASE

fine_enter      5000 Hz unanswered, then Enter for each of the seven fine
                tones: Enter counts in the fine stage, and a stage whose
                every tone is heard ends at its last, 4875 Hz.
silent_ack      On a 16000 Hz output 8000 Hz cannot sound: Enter for it is a
                false press, and the notes under the result say so and give
                the output's ceiling.
careful_seeds   --careful with seeds 1 and 2 and no answer: every tone
                follows a silent gap, a catch window is silent, and the two
                seeds time the tones differently."""

import os
import sys
import time

import endtoend as e2e
from endtoend import captures as capture

PROGRAM = os.path.abspath(sys.argv[1])
TONE = 1600 * 2048 / capture.TIMER_HZ  # 2.7463 s
WINDOW = 4.5
FINE_DIVISORS = [289, 280, 272, 265, 257, 251, 244]  # 4125 to 4875 Hz
FIRST_STREAM_START = 2.5  # a sink's longest latency, and a margin


def started(args):
    """The program with `args` in tmux, past the name (Ann); returns the
    terminal and the moment the name's Enter was sent, when the first
    tone's request is made."""
    wrapper = os.path.join(os.environ["QVK_PULSE_DIR"], "with_options.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec "%s" --no-record %s\n' % (PROGRAM, " ".join(args)))
    os.chmod(wrapper, 0o755)
    t = e2e.Tmux(wrapper, 80, 25, home=os.environ["HOME"])
    # The keys here are timed from the name's Enter, so the first tone must
    # sound at once: the program opens its stream as it starts, and on a
    # sink with rewinds a process's first stream may wait until the sink
    # has played out the up to 2 s that it rendered before.
    e2e.wait_for_opening(t)
    time.sleep(FIRST_STREAM_START)
    e2e.to_name_prompt(t)
    t.tmux("send-keys", "-l", "Ann")
    e2e.wait_for(lambda: "What is your first name? Ann" in t.lines()[2], "the name")
    t.tmux("send-keys", "Enter")
    return t, time.monotonic()


def runs_of_sound(x, rate):
    """The runs of sound, a break shorter than 50 ms bridged: with every
    core busy the stream or the capture can drop a few milliseconds, which
    these cases, about silences of a second and more, do not judge (the
    tone tests do); the breaks bridged are printed."""
    runs = []
    for a, b in capture.active_regions(x, rate):
        if runs and a - runs[-1][1] < 0.05 * rate:
            print("a break of %.1f ms at %.2f s bridged" % ((a - runs[-1][1]) * 1e3 / rate, a / rate))
            runs[-1] = (runs[-1][0], b)
        else:
            runs.append((a, b))
    return runs


def enter_at(at):
    time.sleep(max(0.0, at - time.monotonic()))


def result_rows(t):
    e2e.wait_for(lambda: "hertz" in t.lines()[11], "the result line",
                 lambda: "\n".join(t.lines()), seconds=30)
    time.sleep(0.3)
    return [line.rstrip() for line in t.lines()]


def ended(t, monitor):
    """N at the run-again prompt: the program ends with 0; the capture."""
    try:
        t.tmux("send-keys", "n")
        e2e.check(t.wait_for_end() == 0, "exit code 0")
    finally:
        t.close()
        time.sleep(0.2)
    return monitor.stop()


def case_fine_enter():
    monitor = capture.monitor("capture", int(os.environ["QVK_SINK_RATE"]), 1)
    t, first = started([])
    try:
        fine = first + WINDOW  # 5000 Hz goes unanswered; its window runs 4.5 s
        for k in range(7):
            enter_at(fine + k * TONE + 0.8)
            t.tmux("send-keys", "Enter")
        rows = result_rows(t)
        e2e.check(rows[11] == " " * 14 + "Ann, your upper hearing limit is  4875 hertz",
                  "the result: %r" % rows[11])
        e2e.check(rows[12:14] == ["", ""] and "Run this program again" in rows[14],
                  "no notes, the prompt in its place: %r" % rows[12:15])
        enter_at(fine + 7 * TONE + 1.0)  # the last tone sounds on under the result
    finally:
        x = ended(t, monitor)
    rate = monitor.rate
    regions = runs_of_sound(x, rate)
    e2e.check(len(regions) == 2, "5000 Hz, then the seven fine tones as one sound: %r"
              % [(a / rate, b / rate) for a, b in regions])
    fine = capture.measure_run(x, rate, regions[1], [(d, TONE) for d in FINE_DIVISORS])
    for divisor, hz, length in zip(FINE_DIVISORS, fine["pitches"], fine["lengths"]):
        want = capture.TIMER_HZ / divisor
        print("fine tone: %.1f Hz (%.1f), %.1f ms" % (hz, want, length * 1e3))
        e2e.check(abs(hz / want - 1) <= capture.PITCH_TOLERANCE, "the pitch of %d" % divisor)
    e2e.check(abs(fine["end"] - fine["start"] - 7 * TONE) <= 0.01, "seven whole tones")


def case_silent_ack():
    """On a 16000 Hz output pitches from 8008 Hz (8000 requested) cannot
    sound. Enter 0.8 s into each tone from 5000 to 8000 Hz and through the
    fine stage above 7000: the key for 8000 Hz is a false press, the stage
    ends at 7000, every fine tone sounds and is heard: 7875, with both
    notes, as the search ended at a tone that could not sound."""
    e2e.pactl("load-module", "module-null-sink", "sink_name=s16", "rate=16000", "channels=1",
              "format=float32le")
    monitor = capture.monitor("s16", 16000, 1)
    t, first = started(["--output", "s16"])
    try:
        for k in range(4 + 7):
            enter_at(first + k * TONE + 0.8)
            t.tmux("send-keys", "Enter")
        rows = result_rows(t)
        notes = [r.strip() for r in rows[12:16]]
        e2e.check(rows[11] == " " * 14 + "Ann, your upper hearing limit is  7875 hertz",
                  "the result: %r" % rows[11])
        e2e.check(notes == ["1 of the tones you acknowledged could not sound on this output;",
                            "this result is not reliable.",
                            "This output cannot sound tones above 7902 hertz; your limit may be",
                            "higher."], "the notes: %r" % notes)
        e2e.check(all(r.startswith(" " * 14) for r in rows[12:16]), "under the result line")
        e2e.check(rows[16] == "" and "Run this program again" in rows[17],
                  "the prompt two rows below the notes: %r" % rows[16:18])
        enter_at(first + 11 * TONE + 1.0)  # the last tone sounds on under the result
    finally:
        x = ended(t, monitor)
    rate = monitor.rate
    regions = runs_of_sound(x, rate)
    spans = [(round(a / rate, 2), round(b / rate, 2)) for a, b in regions]
    # 5000 to 7000 Hz sound, 8000 Hz is silent, then the fine tones sound.
    e2e.check(len(regions) == 2, "two runs of sound around a silent tone: %r" % spans)
    gap = (regions[1][0] - regions[0][1]) / rate
    print("sound %r; the silent tone's gap %.3f s" % (spans, gap))
    # Regions are found by 1 ms frames over a tenth of the peak: within 30 ms.
    e2e.check(abs((regions[0][1] - regions[0][0]) / rate - 3 * TONE) <= 0.03, "three tones")
    e2e.check(abs(gap - TONE) <= 0.03, "8000 Hz was silent for its whole length")


def careful_silences(seed):
    """The silences before each tone of a careful run with no answer, from
    the name's Enter on, over 24 s; then the program is ended."""
    monitor = capture.monitor("capture", int(os.environ["QVK_SINK_RATE"]), 1)
    t, first = started(["--careful", "--seed", str(seed)])
    try:
        time.sleep(max(0.0, first + 24 - time.monotonic()))
        os.kill(t.program_pid(), 15)
        t.wait_for_end()
    finally:
        t.close()
        time.sleep(0.2)
        x = monitor.stop()
    rate = monitor.rate
    regions = runs_of_sound(x, rate)
    lengths = [(b - a) / rate for a, b in regions]
    # Regions are found by 1 ms frames over a tenth of the peak: within 20 ms.
    e2e.check(len(regions) >= 2 and all(abs(n - TONE) <= 0.02 for n in lengths[:-1]),
              "seed %d: whole tones %r" % (seed, lengths))
    silences = [(regions[k][0] - regions[k - 1][1]) / rate for k in range(1, len(regions))]
    print("seed %d: silences before the tones after the first: %s"
          % (seed, ", ".join("%.2f s" % s for s in silences)))
    return silences


def case_careful_seeds():
    one, two = careful_silences(1), careful_silences(2)
    # After an unanswered tone its window runs 1.75 s more, then a gap of
    # 1 to 3 s; a catch adds a silent window of about 4.5 s and a gap.
    rest = WINDOW - TONE
    # A tenth of a second either side: the gaps are random over 2 s, and a
    # listener tells a silence of 2.75 s and more from one 0.1 s longer no
    # better than from any other of the procedure's.
    for silence in one + two:
        plain = rest + 1.0 - 0.1 <= silence <= rest + 3.0 + 0.1
        caught = rest + 1.0 + 4.44 - 0.1 <= silence <= rest + 3.0 + 4.51 + 3.0 + 0.1
        e2e.check(plain or caught, "a silence of %.2f s is a gap, or a gap and a catch" % silence)
    e2e.check(any(s > rest + 3.0 + 4.0 for s in one + two), "a catch window, silent")
    e2e.check(max(abs(a - b) for a, b in zip(one, two)) > 0.2, "the seeds time the gaps apart")


def main():
    {"fine_enter": case_fine_enter, "silent_ack": case_silent_ack,
     "careful_seeds": case_careful_seeds}[sys.argv[2]]()
    print("search run %s: all checks passed" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
