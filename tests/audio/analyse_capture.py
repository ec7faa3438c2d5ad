"""Checks a recording of the test program's tone sequence against the
machine's speaker timeline that the program printed.

    analyse_capture.py TIMELINE CAPTURE_RAW SAMPLE_RATE [CHANNELS]

The recording is raw float32, interleaved when it has several channels
(one unless told); the first channel is analysed. Each run of sound (tones joined by
hand-overs) is found by its level; within a run every tone's fundamental is
isolated by a band-pass filter, its envelope and instantaneous frequency come
from the analytic signal. Starts and ends are the half-level points, a
hand-over is where the frequency passes half way between the two pitches.
Every length must match the timeline to within a millisecond, every gap to
within GAP_TOLERANCE, every pitch 1193182 Hz / divisor to within 0.1 %, the
level -12 dBFS to within 0.2 dB, and no sample may exceed that peak.

The stream closes after the report's idle-stop seconds of quiet: the first
run and each run after a silence longer than that must have opened it, and
a run that waited for such an opening may begin up to HELD_TOLERANCE late,
the gap before it longer by as much; its lengths stay exact.
"""

import os
import subprocess
import sys

import numpy as np

TIMER_HZ = 1193182.0
PEAK = 10 ** (-12 / 20)
# A tone's length is counted in the output's samples, so it is exact; the
# millisecond allows for placing its half-level points. Listeners tell a
# tone's length apart from about a tenth of it, 20 ms in the shortest here.
TIME_TOLERANCE = 0.001
# A silence between runs is placed by the line from machine time to the
# output's clock, which the stream's timing reports move by a few
# milliseconds when the machine is loaded; a listener cannot tell 10 ms in
# a silence of a quarter of a second. A tone's length and a hand-over are
# counted in samples and stay within TIME_TOLERANCE.
GAP_TOLERANCE = 0.010
PITCH_TOLERANCE = 0.001
LEVEL_TOLERANCE_DB = 0.2
# A stream opened again after the idle stop may start its first tone late
# by its start-up; after a silence that long a listener hears a tone 15 ms
# later as no later (the response window, 4.5 s, starts with the sound).
HELD_TOLERANCE = 0.015
# Beyond the idle stop, the time a silence needs for the stream to stop:
# the last ramp rendered, the next wake-up of the program, the stop itself.
STOP_MARGIN = 0.1


class Recording:
    """A sink's monitor of a private server, recorded from outside as
    float, into its work directory; stop gives the samples, one row a frame
    with several channels."""

    def __init__(self, sink, rate, channels=2):
        self.rate, self.channels = rate, channels
        self.path = os.path.join(os.environ["QVK_PULSE_DIR"], sink + ".raw")
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--device=%s.monitor" % sink, "--format=float32le",
             "--rate=%d" % rate, "--channels=%d" % channels, "--latency-msec=10"],
            stdout=self.out, stderr=subprocess.DEVNULL)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.out.close()
        x = np.fromfile(self.path, dtype="<f4").astype(np.float64)
        return x if self.channels == 1 else x.reshape(-1, self.channels)


def read_timeline(path):
    changes, report = [], None
    for line in open(path):
        words = line.split()
        if words and words[0] == "change":
            changes.append((int(words[1]), words[2] == "1", int(words[3])))
        elif words and words[0] == "report":
            report = words[1:]
    return changes, report


def read_capture(path, channels):
    """The recording as an array of frames by channels."""
    x = np.fromfile(path, dtype="<f4").astype(np.float64)
    return x[: len(x) // channels * channels].reshape(-1, channels)


def runs_of(changes, per_second=TIMER_HZ):
    """[(start, [(divisor, length in s), ...]), ...] with times in seconds,
    from changes stamped in units of 1/per_second s (timer cycles, or
    sample frames)."""
    runs, current = [], None
    for i, (at, sounding, divisor) in enumerate(changes):
        if current is not None:
            current[1][-1][1] = (at - changes[i - 1][0]) / per_second
        if sounding and current is None:
            current = (at / per_second, [[divisor, None]])
        elif sounding:
            current[1].append([divisor, None])
        elif current is not None:
            runs.append(current)
            current = None
    return runs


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
    check(not any(idle_stop <= q <= idle_stop + STOP_MARGIN for q in quiet),
          f"no silence within {STOP_MARGIN * 1000:.0f} ms after the idle stop of {idle_stop} s")
    # The stream opens at the first sound, and again after each long silence.
    stopped = [k == 0 or q > idle_stop + STOP_MARGIN for k, q in enumerate(quiet)]
    check(starts == sum(stopped), f"the stream started {starts} times, {sum(stopped)} expected")
    check(held_delay <= HELD_TOLERANCE,
          f"{held_late} changes waited for a start, late by at most {held_delay * 1000:.3f} ms")
    return [held_delay if s else 0.0 for s in stopped]


def active_regions(x, rate):
    frame = rate // 1000
    n = len(x) // frame
    level = np.sqrt((x[: n * frame].reshape(n, frame) ** 2).mean(axis=1))
    on = level > PEAK / 10
    edges = np.flatnonzero(np.diff(on.astype(int)))
    starts = [e + 1 for e in edges if not on[e]]
    ends = [e + 1 for e in edges if on[e]]
    if on[0]:
        starts.insert(0, 0)
    return [(s * frame, e * frame) for s, e in zip(starts, ends)]


def analytic_band(x, rate, low, high):
    """The analytic signal of x restricted, with soft edges, to [low, high]."""
    n = 1 << int(np.ceil(np.log2(len(x) * 2)))
    spectrum = np.fft.fft(x, n)
    f = np.fft.fftfreq(n, 1 / rate)
    edge = 200.0
    gain = np.clip(np.minimum(f - low, high - f) / edge + 0.5, 0, 1)
    gain = 0.5 - 0.5 * np.cos(np.pi * gain)
    gain[f <= 0] = 0
    return np.fft.ifft(spectrum * 2 * gain)[: len(x)]


def crossing(y, level, rising, start=0):
    """First crossing of `level` at or after `start`, interpolated."""
    above = y >= level
    idx = np.flatnonzero(above[start + 1 :] != above[start:-1]) + start
    for i in idx:
        if above[i + 1] == rising:
            return i + (level - y[i]) / (y[i + 1] - y[i])
    raise ValueError("no crossing")


def measure_run(x, rate, region, tones):
    margin = int(0.05 * rate)
    first = max(region[0] - margin, 0)
    seg = x[first : region[1] + margin]
    pitches = [TIMER_HZ / d for d, _ in tones]
    low, high = 0.7 * min(pitches), min(1.3 * max(pitches), 2.5 * min(pitches))
    z = analytic_band(seg, rate, low, high)
    envelope = np.abs(z)
    smooth = int(0.001 * rate)
    freq = np.diff(np.unwrap(np.angle(z))) * rate / (2 * np.pi)
    freq = np.convolve(freq, np.ones(smooth) / smooth, mode="same")
    level = np.median(envelope[margin : len(seg) - margin])
    onset = crossing(envelope, level / 2, True)
    offset = len(seg) - 1 - crossing(envelope[::-1], level / 2, True)
    bounds = [onset]
    for a, b in zip(pitches, pitches[1:]):
        bounds.append(crossing(freq, (a + b) / 2, b > a, int(bounds[-1]) + smooth))
    bounds.append(offset)
    measured = []
    for i, p in enumerate(pitches):
        lo, hi = int(bounds[i] + 0.03 * rate), int(bounds[i + 1] - 0.03 * rate)
        measured.append(np.median(freq[lo:hi]))
    return {
        "start": (first + onset) / rate,
        "end": (first + offset) / rate,
        "lengths": list(np.diff(bounds) / rate),
        "pitches": measured,
        "level": level,
    }


def main():
    timeline, capture, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
    channels = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    changes, report = read_timeline(timeline)
    x = read_capture(capture, channels)[:, 0]
    runs = runs_of(changes)
    regions = active_regions(x, rate)
    failures = []

    def check(ok, text):
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            failures.append(text)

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
    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
