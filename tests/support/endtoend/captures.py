"""Sound captured from a private server's sink monitor, and what the
tests measure in it. A capture is raw float32 at the rate and channel count
asked, interleaved; the measurements read one channel.

A run of sound (tones joined by hand-overs) is found by its level; within a
run every tone's fundamental is isolated by a band-pass filter, its envelope
and instantaneous frequency come from the analytic signal. Starts and ends
are the half-level points, a hand-over is where the frequency passes half
way between the two pitches."""

import os
import subprocess

import numpy as np

TIMER_HZ = 1193182.0
PEAK = 10 ** (-12 / 20)
# A tone's length and a hand-over are counted in samples, so they are
# exact; the millisecond allows for placing their half-level points.
# Listeners tell a tone's length apart from about a tenth of it, 20 ms in
# the shortest here. A pitch within 0.1 % of 1193182 Hz / divisor, the level
# -12 dBFS within 0.2 dB.
TIME_TOLERANCE = 0.001
PITCH_TOLERANCE = 0.001
LEVEL_TOLERANCE_DB = 0.2
# A silence between runs is placed by the line from machine time to the
# output's clock, which the stream's timing reports move by a few
# milliseconds when the machine is loaded, and a dropout inside it lengthens
# it unseen; a listener cannot tell 10 ms in a silence of a quarter of a
# second. A tone's length and a hand-over are counted in samples and stay
# within TIME_TOLERANCE.
GAP_TOLERANCE = 0.010


class Capture:
    """`device` (a source; a sink's monitor is "SINK.monitor") recorded from
    outside with parec as float into `path`, until stop, which gives the
    samples: one value a frame for one channel, else a row a frame; or,
    given `channel`, that channel's alone."""

    def __init__(self, device, rate, channels, path):
        self.rate, self.channels, self.path = rate, channels, path
        self.out = open(path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--device=" + device, "--format=float32le",
             "--rate=%d" % rate, "--channels=%d" % channels, "--latency-msec=10"],
            stdout=self.out, stderr=subprocess.DEVNULL)

    def stop(self, channel=None):
        self.proc.terminate()
        self.proc.wait()
        self.out.close()
        x = read_capture(self.path, self.channels)
        if channel is None and self.channels > 1:
            return x
        return x[:, channel or 0]


def monitor(sink, rate, channels=2):
    """A capture of `sink`'s monitor into the private server's work
    directory, as SINK.raw."""
    return Capture(sink + ".monitor", rate, channels,
                   os.path.join(os.environ["QVK_PULSE_DIR"], sink + ".raw"))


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
