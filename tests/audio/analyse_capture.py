"""Checks a recording of the test program's tone sequence against the
machine's speaker timeline that the program printed.

    analyse_capture.py TIMELINE CAPTURE_RAW SAMPLE_RATE [CHANNELS]

The recording is raw float32, interleaved when it has several channels
(one unless told); the first channel is analysed, its runs of sound and
tones measured as tests/support/endtoend/captures.py does. Every length
must match the timeline to within a millisecond, every gap to within
GAP_TOLERANCE, every pitch 1193182 Hz / divisor to within 0.1 %, the
level -12 dBFS to within 0.2 dB, and no sample may exceed that peak.

The stream opens before the first run and stops after the report's
idle-stop seconds of quiet: each run after a silence longer than that must
have started it again, and a run that waited for such a start may begin up
to HELD_TOLERANCE late, the gap before it longer by as much; its lengths
stay exact.
"""

import sys

import numpy as np

from endtoend.captures import (LEVEL_TOLERANCE_DB, PEAK, PITCH_TOLERANCE, TIME_TOLERANCE,
                               TIMER_HZ, active_regions, measure_run, read_capture,
                               read_timeline, runs_of)
from endtoend.checks import Checks

# A silence between runs is placed by the line from machine time to the
# output's clock, which the stream's timing reports move by a few
# milliseconds when the machine is loaded; a listener cannot tell 10 ms in
# a silence of a quarter of a second. A tone's length and a hand-over are
# counted in samples and stay within TIME_TOLERANCE.
GAP_TOLERANCE = 0.010
# A stream opened again after the idle stop may start its first tone late
# by its start-up; after a silence that long a listener hears a tone 15 ms
# later as no later (the response window, 4.5 s, starts with the sound).
HELD_TOLERANCE = 0.015
# Beyond the idle stop, the time a silence needs for the stream to stop:
# the last ramp rendered, the next wake-up of the program, the stop itself.
STOP_MARGIN = 0.1
# The test program's key comes this long before a run, if at all: the
# silence that can stop the stream is at least the one before the run, less
# this.
KEY_BEFORE = 0.05


def silences(runs):
    """The silence before each run, from machine time 0 before the first."""
    out, end = [], 0.0
    for start, tones in runs:
        out.append(start - end)
        end = start + sum(length for _, length in tones)
    return out


def check_starts(check, quiet, report):
    """Checks the stream's starts against the silences before the runs;
    returns the delay allowed before each run."""
    starts, held_late, held_delay, idle_stop = (int(report[7]), int(report[8]),
                                                 float(report[9]), float(report[10]))
    quiet = [q - KEY_BEFORE for q in quiet]  # the stream starts at the key
    check(not any(idle_stop <= q <= idle_stop + STOP_MARGIN for q in quiet),
          f"no silence within {STOP_MARGIN * 1000:.0f} ms after the idle stop of {idle_stop} s")
    # The stream opens before the first sound, and starts again after each
    # long silence.
    stopped = [q > idle_stop + STOP_MARGIN for q in quiet]
    check(starts == 1 + sum(stopped),
          f"the stream started {starts} times, {1 + sum(stopped)} expected")
    check(held_delay <= HELD_TOLERANCE,
          f"{held_late} changes waited for a start, late by at most {held_delay * 1000:.3f} ms")
    return [held_delay if s else 0.0 for s in stopped]










def main():
    timeline, capture, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
    channels = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    changes, report = read_timeline(timeline)
    x = read_capture(capture, channels)[:, 0]
    runs = runs_of(changes)
    regions = active_regions(x, rate)
    checks = Checks()
    check = checks.check

    print("device:", " ".join(report or ["?"]))
    check(report is not None and report[4] == "0", "no change came too late to sound on time")
    check(len(regions) == len(runs), f"{len(regions)} runs of sound heard, {len(runs)} played")
    peak = np.abs(x).max()
    check(peak <= PEAK * 1.0001, f"peak {peak:.5f} at most {PEAK:.5f}")
    if len(regions) != len(runs):
        return 1
    quiet = silences(runs)
    allowed = check_starts(check, quiet, report)
    heard = [measure_run(x, rate, r, run[1]) for r, run in zip(regions, runs)]
    for k, (run, got) in enumerate(zip(runs, heard)):
        level_db = 20 * np.log10(got["level"] / PEAK)
        check(abs(level_db) <= LEVEL_TOLERANCE_DB, f"run {k}: level {level_db:+.3f} dB of -12 dBFS")
        for (divisor, length), hz, got_length in zip(run[1], got["pitches"], got["lengths"]):
            want = TIMER_HZ / divisor
            check(abs(hz / want - 1) <= PITCH_TOLERANCE, f"run {k}: pitch {hz:.2f} Hz, {want:.2f} Hz played")
            error = got_length - length
            check(abs(error) <= TIME_TOLERANCE,
                  f"run {k}: length {got_length * 1000:.3f} ms, {length * 1000:.3f} ms played ({error * 1e3:+.3f} ms)")
        if k > 0:
            gap = got["start"] - heard[k - 1]["end"]
            want = quiet[k]
            check(-GAP_TOLERANCE <= gap - want <= allowed[k] + GAP_TOLERANCE,
                  f"gap before run {k}: {gap * 1000:.3f} ms, {want * 1000:.3f} ms played ({(gap - want) * 1e3:+.3f} ms)")
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
