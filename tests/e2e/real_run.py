#!/usr/bin/python3
"""A real run of the whole program, checked from outside: the program in a
tmux server of the test's own, its sound going through the server's client
library into a private PulseAudio null sink (run this under
private_pulse.sh), and a scripted listener typing through tmux.

    real_run.py PROGRAM

The listener first waits at the opening screen past the idle time: the
stream that the program opened at its start is paused there (the server
lists it corked). Enter plays it again. It types a name with editing keys, answers the
first tone after 1.5 s and then nothing. What must follow: the first two tones joined without
a gap (the second follows the answered one at once), silence until the
second window closes 4.5 s after its own tone started, one fine tone, then
the result line in light green. The recording is checked for the pitches, lengths and
gaps that this predicts; the CPU share of the program is printed."""

import os
import re
import sys
import time

import endtoend as e2e
from endtoend import captures as capture

PROGRAM = os.path.abspath(sys.argv[1])
RATE = 96000
TONE = 1600 * 2048 / capture.TIMER_HZ  # 2.7463 s
ANSWER_AFTER = 1.5
WINDOW = 4.5
LIGHT_GREEN = 10
IDLE_STOP = 5.0  # seconds of quiet without a key after which the stream stops


def capture_run():
    """The private server's sink, captured from its monitor as run.raw."""
    return capture.Capture(os.environ["QVK_PULSE_MONITOR"], RATE, 1,
                           os.path.join(os.environ["QVK_PULSE_DIR"], "run.raw"))


def cpu_seconds(pid):
    """The time all the process's threads have run, to the nanosecond."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def cpu_share(pid, cpu_before, since):
    """The process's CPU time since `since` as a share of one core, in %."""
    return (cpu_seconds(pid) - cpu_before) / (time.monotonic() - since) * 100


def wait_at_opening(pid, shown):
    """Past the idle time, counted from the opening screen: the stream that
    the program opened at its start is paused (corked), and the program
    idles."""
    time.sleep(max(0.0, shown + IDLE_STOP + 0.5 - time.monotonic()))
    # The program looks at the idle time when it wakes at the screen, which
    # may be a second later.
    e2e.wait_for(lambda: e2e.stream_states() == [True],
                 "one paused sound stream while the program waits",
                 lambda: repr(e2e.stream_states()), seconds=1.5)
    before, at = cpu_seconds(pid), time.monotonic()
    time.sleep(2.0)
    print("CPU share waiting at the opening screen: %.2f %% of a core" % cpu_share(pid, before, at))


def type_name(t):
    """'nnx', Backspace, two Lefts, Insert, 'A', Enter: the name Ann."""
    t.wait_for_text(3, "What is your first name?", "the name prompt")
    for keys in (["nnx"], ["BSpace"], ["Left", "Left"], ["IC"], ["A"]):
        t.tmux("send-keys", *keys)
        time.sleep(0.05)
    e2e.wait_for(lambda: "What is your first name? Ann" in t.lines()[2], "the edited name",
                 lambda: "\n".join(t.lines()))
    t.tmux("send-keys", "Enter")
    return time.monotonic()


def check_result_line(t):
    e2e.wait_for(lambda: "hertz" in t.lines()[11], "the result line",
                 lambda: "\n".join(t.lines()), seconds=20)
    row = t.lines()[11]
    e2e.check(row.startswith(" " * 14 + "Ann, your upper hearing limit is  5000 hertz"),
              "result line: %r" % row)
    cells = t.cells()[11][14:59]
    e2e.check(all(c.fg == LIGHT_GREEN or (c.fg == 2 and c.bold) for c in cells),
              "the result line is light green")
    t.wait_for_text(15, "Run this program again (Y/N)?", "the run-again prompt")


def predicted_runs():
    """(start offset from the first tone, [(divisor, length)]) for each run of sound."""
    # The second tone starts when the answered one ends; its window runs
    # from that start, however early the answer came.
    window_end = TONE + WINDOW
    return [(0.0, [(238, TONE), (198, TONE)]), (window_end, [(232, TONE)])]


def check_capture(x):
    regions = capture.active_regions(x, RATE)
    runs = predicted_runs()
    e2e.check(len(regions) == len(runs), "%d runs of sound heard, %d predicted" % (len(regions), len(runs)))
    heard = [capture.measure_run(x, RATE, r, tones) for r, (_, tones) in zip(regions, runs)]
    for k, ((offset, tones), got) in enumerate(zip(runs, heard)):
        for (divisor, length), hz, got_length in zip(tones, got["pitches"], got["lengths"]):
            want = capture.TIMER_HZ / divisor
            print("run %d: %.1f Hz (%.1f), %.2f ms (%.2f)" % (k, hz, want, got_length * 1e3, length * 1e3))
            e2e.check(abs(hz / want - 1) <= capture.PITCH_TOLERANCE, "pitch of run %d" % k)
            e2e.check(abs(got_length - length) <= capture.TIME_TOLERANCE, "length in run %d" % k)
    gap = heard[1]["start"] - heard[0]["end"]
    want_gap = runs[1][0] - 2 * TONE
    print("gap: %.1f ms (about %.1f)" % (gap * 1e3, want_gap * 1e3))
    # The gap depends on when the answer reached the program through tmux and
    # on where the clock tick fell: within 100 ms of the prediction, which a
    # listener cannot tell in a silence of about 1.75 s (a tenth of a
    # silence is about the least change heard as one).
    e2e.check(abs(gap - want_gap) <= 0.1, "the gap before the fine tone")


def check_results_file(data_home):
    """The result went into the results file of the test's home."""
    path = os.path.join(data_home, "quorvantelidaskope", "results.csv")
    with open(path) as f:
        lines = f.read().splitlines()
    e2e.check(lines[0] == "time,name,ear,limit_hz,output,rate_hz,level_dbfs,volume_db,"
              "ceiling_hz,false_presses,procedure,seed,output_changed", "the header")
    # The null sink's volume is the server's default, 100 %: 0 dB.
    e2e.check(len(lines) == 2 and re.fullmatch(
        r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d,Ann,both,5000,capture,%d,-12,"
        r"(0\.00)?,31400,0,described,,0" % RATE, lines[1]), "the record of the result: %r" % lines)
    e2e.check(os.stat(path).st_mode & 0o777 == 0o600, "the file's mode")
    e2e.check(os.stat(os.path.dirname(path)).st_mode & 0o777 == 0o700, "the directory's mode")


def main():
    run = capture_run()
    t = e2e.Tmux(PROGRAM, 80, 25, home=os.environ["HOME"])
    try:
        e2e.wait_for_opening(t)
        pid = t.program_pid()
        wait_at_opening(pid, time.monotonic())
        cpu_before, started = cpu_seconds(pid), time.monotonic()
        t.tmux("send-keys", "Enter")
        e2e.wait_for(lambda: e2e.stream_states() == [False], "the stream played by the key",
                     lambda: repr(e2e.stream_states()))
        first_tone_at = type_name(t)
        time.sleep(max(0.0, first_tone_at + ANSWER_AFTER - time.monotonic()))
        t.tmux("send-keys", "Enter")
        check_result_line(t)
        print("CPU share of the program from Enter to the result: %.2f %% of a core"
              % cpu_share(pid, cpu_before, started))
        time.sleep(0.3)
        t.tmux("send-keys", "n")
        e2e.check(t.wait_for_end() == 0, "exit code 0")
        check_results_file(t.env["XDG_DATA_HOME"])
    finally:
        t.close()
        time.sleep(0.2)
        x = run.stop()
    check_capture(x)
    print("real run: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
