"""Checks a recording of single tones, each from silence into silence,
against the machine's speaker timeline that the test program printed.

    analyse_tones.py TIMELINE CAPTURE_RAW SAMPLE_RATE CHANNELS

The recording is raw float32, interleaved, at the output's rate and channel
count; the program must have opened its stream at exactly those. For each
tone whose pitch lies below the output's Nyquist frequency:
- its pitch, from the slope of the fundamental's phase over its steady part;
- its length at half level, which must be its length in timer cycles to
  within a sample (the sound card rounds each end to the sample);
- its ramps: 10 % to 90 % of the level in the time a 20 ms raised cosine
  takes;
- its spectrum over the steady part: nothing but the fundamental and its
  odd harmonics, every other component at least 120 dB below the
  fundamental (far below hearing; a resampler's or a wrong rate's aliases
  lie 40 to 80 dB down).
Each tone at or above Nyquist must leave its stretch of the recording silent
at -120 dBFS or less. On several channels every channel carries the same
samples (QVK_SPUR_DB sets another bound for the spurs). QVK_EXPECT_SYSTEM names the sound system the report must show
("pulse" unless set).
"""

import os
import sys

import numpy as np

from endtoend import captures as capture
from endtoend.checks import Checks

TIMER_HZ = capture.TIMER_HZ
PEAK = capture.PEAK
# QVK_SPUR_DB raises it for an output of 16-bit samples, whose own
# rounding lies near -105 dB: still far below a resampler's aliases.
SPUR_DB = float(os.environ.get("QVK_SPUR_DB", "-120"))
SILENT_DBFS = -120.0
# A listener tells pitches apart from about 0.2 %; the rendered pitch is
# exact, so the figure only allows for the fit over a short tone.
PITCH_TOLERANCE = 0.0005
# Lengths and ramps are rendered to the sample; a sample more or less is
# only where the half-level point falls. A listener could not hear either
# figure: what these find is a dropout or a resampler, which change a tone
# by far more (a lost period of the stream, a click, a slower ramp).
LENGTH_TOLERANCE_SAMPLES = 1.0
RAMP = 0.020
RAMP_10_90 = RAMP * (np.arccos(-0.8) - np.arccos(0.8)) / np.pi  # 11.81 ms
RAMP_TOLERANCE = 0.0005
# The band kept about the fundamental to follow its level: a 20 ms ramp has
# next to nothing beyond 400 Hz from the pitch. Below that half width (pitches
# under 500 Hz) the band smooths the ramps, whose shape is then not checked.
RAMP_BAND = 2000.0
RAMP_SHAPE_BAND = 400.0
KAISER_BETA = 20.0  # side lobes about 190 dB down
# Beyond the steady part's half-level points, what the ramps still cover.
STEADY_MARGIN = RAMP / 2 + 0.002


def fundamental(x, rate, f):
    """The analytic signal of the fundamental alone: a band symmetric about
    it, so that its envelope is the level smoothed by a symmetric kernel,
    which moves neither half-level point of a ramp."""
    half = min(0.8 * f, RAMP_BAND, rate / 2 - f)
    n = 1 << int(np.ceil(np.log2(len(x) * 2)))
    spectrum = np.fft.fft(x, n)
    freq = np.fft.fftfreq(n, 1 / rate)
    edge = 0.25 * half
    gain = np.clip((half - np.abs(freq - f)) / edge, 0, 1)
    gain = 0.5 - 0.5 * np.cos(np.pi * gain)
    gain[freq <= 0] = 0
    return np.fft.ifft(spectrum * 2 * gain)[: len(x)]


def sounding_regions(x, rate):
    """[(first, last sample)] where the mean square over 8 ms stays above
    that of a tone 20 dB down: long enough to smooth the beat of a pitch
    just below Nyquist with its mirror image."""
    width = int(0.008 * rate)
    total = np.concatenate(([0.0], np.cumsum(x * x)))
    mean = (total[width:] - total[:-width]) / width
    on = np.concatenate(([False], mean > (PEAK / 10) ** 2 / 2, [False]))
    edges = np.flatnonzero(np.diff(on.astype(int)))
    return [(a + width // 2, b + width // 2) for a, b in zip(edges[::2], edges[1::2])]


def measure_tone(x, rate, region, divisor):
    """Onset and offset (samples, half level), rise and fall (10 % to 90 %,
    seconds) of the fundamental's envelope, and its steady level."""
    margin = int(0.03 * rate)
    first = max(region[0] - margin, 0)
    seg = x[first : region[1] + margin]
    f = TIMER_HZ / divisor
    env = np.abs(fundamental(seg, rate, f))
    level = np.median(env[margin : len(seg) - margin])
    up = [capture.crossing(env, level * p, True) for p in (0.1, 0.5, 0.9)]
    back = env[::-1]
    down = [len(seg) - 1 - capture.crossing(back, level * p, True) for p in (0.1, 0.5, 0.9)]
    return {
        "onset": first + up[1],
        "offset": first + down[1],
        "rise": (up[2] - up[0]) / rate,
        "fall": (down[0] - down[2]) / rate,
        "level": level,
    }


def fitted_pitch(steady, rate, f):
    """The fundamental's frequency from a straight line through its phase."""
    z = fundamental(steady, rate, f)
    cut = int(0.004 * rate)
    phase = np.unwrap(np.angle(z))[cut:-cut]
    t = np.arange(len(phase)) / rate
    return np.polyfit(t, phase, 1)[0] / (2 * np.pi)


def strongest_spur(steady, rate, f):
    """(dB relative to the fundamental, Hz) of the strongest component that
    is neither the fundamental nor an odd harmonic below Nyquist."""
    n = len(steady)
    w = np.kaiser(n, KAISER_BETA)
    size = 1 << int(np.ceil(np.log2(n * 8)))
    mag = np.abs(np.fft.rfft(steady * w, size))
    freq = np.fft.rfftfreq(size, 1 / rate)
    # The main lobe's half width, with a margin.
    lobe = 1.3 * np.sqrt(1 + (KAISER_BETA / np.pi) ** 2) * rate / n
    fundamental = mag[np.abs(freq - f) <= lobe].max()
    spurious = np.ones(len(freq), dtype=bool)
    for k in range(1, int(rate / 2 / f) + 2, 2):
        spurious &= np.abs(freq - k * f) > lobe
    at = np.argmax(np.where(spurious, mag, 0))
    return 20 * np.log10(max(mag[at], 1e-300) / fundamental), freq[at]


def check_channels(check, frames):
    if frames.shape[1] < 2:
        return
    diff = np.abs(frames - frames[:, :1]).max()
    check(diff <= PEAK * 10 ** (SPUR_DB / 20),
          f"all {frames.shape[1]} channels equal (largest difference {diff:.3g})")


def check_report(check, report, rate, channels):
    want = os.environ.get("QVK_EXPECT_SYSTEM", "pulse")
    check(report is not None and int(report[0]) == rate and int(report[1]) == channels,
          f"stream opened at {report[0] if report else '?'} Hz, {report[1] if report else '?'}"
          f" channels; the output runs at {rate} Hz, {channels} channels")
    check(report is not None and report[5] == want, f"sound system {report[5] if report else '?'}, {want} expected")
    check(report is not None and report[4] == "0", "no change came too late to sound on time")


def check_tone(check, x, rate, region, tone):
    start, [(divisor, length)] = tone
    f = TIMER_HZ / divisor
    got = measure_tone(x, rate, region, divisor)
    name = f"{f:8.1f} Hz (divisor {divisor:5d})"
    samples = got["offset"] - got["onset"]
    want = length * rate
    check(abs(samples - want) <= LENGTH_TOLERANCE_SAMPLES,
          f"{name}: length {samples:.2f} samples, {want:.2f} played")
    ramp_seen = min(0.8 * f, rate / 2 - f) >= RAMP_SHAPE_BAND
    check(not ramp_seen or abs(got["rise"] - RAMP_10_90) <= RAMP_TOLERANCE and
          abs(got["fall"] - RAMP_10_90) <= RAMP_TOLERANCE,
          f"{name}: ramps {got['rise'] * 1e3:.2f} / {got['fall'] * 1e3:.2f} ms, {RAMP_10_90 * 1e3:.2f} ms")
    lo = int(got["onset"] + STEADY_MARGIN * rate)
    hi = int(got["offset"] - STEADY_MARGIN * rate)
    steady = x[lo:hi]
    hz = fitted_pitch(steady, rate, f)
    check(abs(hz / f - 1) <= PITCH_TOLERANCE, f"{name}: pitch {hz:.2f} Hz")
    db, at = strongest_spur(steady, rate, f)
    check(db <= SPUR_DB, f"{name}: strongest spurious component {db:.1f} dB at {at:.0f} Hz")
    return got["onset"] / rate - start


def check_silent(check, x, rate, tone, offset):
    start, [(divisor, length)] = tone
    first = int((start + offset - 0.03) * rate)
    last = int((start + offset + length + RAMP + 0.03) * rate)
    part = x[max(first, 0) : last]
    rms = np.sqrt(np.mean(part ** 2)) if len(part) else 0.0
    peak = np.abs(part).max() if len(part) else 0.0
    db = lambda v: 20 * np.log10(max(v, 1e-300))
    check(len(part) > 0 and db(rms) <= SILENT_DBFS and db(peak) <= SILENT_DBFS,
          f"{TIMER_HZ / divisor:8.1f} Hz (divisor {divisor:5d}) at or above Nyquist: silent, "
          f"{db(rms):.0f} dBFS, peak {db(peak):.0f} dBFS")


def main():
    timeline, raw, rate, channels = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    changes, report = capture.read_timeline(timeline)
    frames = capture.read_capture(raw, channels)
    x = frames[:, 0]
    checks = Checks()
    check = checks.check

    print("output:", " ".join(report or ["?"]))
    check_report(check, report, rate, channels)
    check_channels(check, frames)
    peak = np.abs(x).max()
    check(peak <= PEAK * 1.0001, f"peak {peak:.5f} at most {PEAK:.5f}")
    tones = capture.runs_of(changes)
    check(all(len(t) == 1 for _, t in tones), "every tone from silence into silence")
    audible = [t for t in tones if TIMER_HZ / t[1][0][0] < rate / 2]
    regions = sounding_regions(x, rate)
    check(len(regions) == len(audible), f"{len(regions)} tones heard, {len(audible)} below Nyquist played")
    if len(regions) != len(audible) or not audible:
        return 1
    # Where machine time falls in the recording, from the last tone heard.
    offset, heard = None, iter(regions)
    for tone in tones:
        if TIMER_HZ / tone[1][0][0] < rate / 2:
            offset = check_tone(check, x, rate, next(heard), tone)
        elif offset is not None:
            check_silent(check, x, rate, tone, offset)
    for tone in tones:  # silent tones before the first one heard
        if TIMER_HZ / tone[1][0][0] < rate / 2:
            break
        check_silent(check, x, rate, tone, offset)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
