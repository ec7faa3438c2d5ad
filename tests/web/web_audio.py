"""Checks the samples that the page's audio worklet rendered (captured by a
tap on the same samples that go to the output) against the speaker changes
that the page sent: pitches, lengths to the sample, ramps, level, spurs, and
the gap that a response window leaves. The measurements are those of the
terminal's capture analysis."""

import numpy as np

from endtoend import captures as capture
from endtoend.checks import Checks

TONE_CYCLES = 1600 * 2048
RAMP_SECONDS = 0.020
# A raised-cosine ramp passes 10 % and 90 % of the level 59.0 % of its
# length apart.
RISE_SECONDS = RAMP_SECONDS * (1 - 2 * np.arccos(0.8) / np.pi)
# The worklet renders the ramp to the sample: half a millisecond only
# places the 10 and 90 % points. A click, what a listener would hear, is a
# fall of a fraction of a millisecond, far outside it.
RISE_TOLERANCE = 0.0005
# A tone cut short (Ctrl-Break, a frozen page, leaving) ramps out over the
# renderer's shorter end ramp (host/tone/tone_renderer.h, kEndRampSeconds).
END_RAMP_SECONDS = 0.012
END_FALL_SECONDS = END_RAMP_SECONDS * (1 - 2 * np.arccos(0.8) / np.pi)
SPUR_DB = -120.0
# The 7-term Blackman-Harris window: side lobes near -180 dB, main lobe +-7 bins.
BLACKMAN_HARRIS_7 = [0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                     0.01081174209837, 0.00077658482522, 0.00001388721735]


def window(n):
    k = np.arange(n) * 2 * np.pi / n
    return sum((-1) ** i * a * np.cos(i * k) for i, a in enumerate(BLACKMAN_HARRIS_7))


def worst_spur_db(segment, rate, hz):
    """The strongest bin outside the main lobes of the odd harmonics below
    the Nyquist frequency, in dB of the fundamental's peak bin."""
    n = len(segment)
    power = np.abs(np.fft.rfft(segment * window(n))) ** 2
    bin_hz = rate / n
    harmonic = np.zeros(len(power), dtype=bool)
    for k in range(1, int(rate / 2 / hz) + 1, 2):
        centre = int(round(k * hz / bin_hz))
        harmonic[max(0, centre - 8): centre + 9] = True
    centre = int(round(hz / bin_hz))
    fundamental = power[max(0, centre - 8): centre + 9].max()
    return 10 * np.log10(power[~harmonic].max() / fundamental)


def rise_time(envelope, level, at, rising):
    """Seconds from 10 % to 90 % of `level` around the half-level point `at`
    (in samples), going up or down."""
    lo, hi = int(at) - 400, int(at) + 400
    part = envelope[max(0, lo):hi] if rising else envelope[max(0, lo):hi][::-1]
    return capture.crossing(part, 0.9 * level, True) - capture.crossing(part, 0.1 * level, True)


def hand_overs(x, rate, region, pitches, onset):
    """Where the pitch passes half way between each two tones of a run, in
    samples of x, searched from the run's onset. As the capture analysis
    measures it, with the smoothing kernel centred: the phase moves from
    one sample to the next by the pitch of the first, so the difference of
    two phases belongs to the first sample, and a bound is accurate to a
    fraction of a sample."""
    margin = int(0.05 * rate)
    first = max(region[0] - margin, 0)
    z = capture.analytic_band(x[first:region[1] + margin], rate, 0.7 * min(pitches),
                              min(1.3 * max(pitches), 2.5 * min(pitches)))
    freq = np.diff(np.unwrap(np.angle(z))) * rate / (2 * np.pi)
    smooth = int(0.001 * rate) | 1
    freq = np.convolve(freq, np.ones(smooth) / smooth, mode="same")
    bounds, after = [], int(onset - first) + smooth
    for a, b in zip(pitches, pitches[1:]):
        at = capture.crossing(freq, (a + b) / 2, b > a, after)
        bounds.append(first + at)
        after = int(at) + smooth
    return bounds


def check_run(report, x, rate, k, region, tones):
    exact = TONE_CYCLES * rate / capture.TIMER_HZ
    got = capture.measure_run(x, rate, region, tones)
    pitches = [capture.TIMER_HZ / d for d, _ in tones]
    bounds = [got["start"] * rate] + hand_overs(x, rate, region, pitches, got["start"] * rate) + [got["end"] * rate]
    got["lengths"] = list(np.diff(bounds) / rate)
    level_db = 20 * np.log10(got["level"] / capture.PEAK)
    report.check(abs(level_db) <= capture.LEVEL_TOLERANCE_DB, "run %d: level %+.3f dB of -12 dBFS" % (k, level_db))
    start = int(got["start"] * rate)
    for i, ((divisor, placed), hz, length) in enumerate(zip(tones, got["pitches"], got["lengths"])):
        placed *= rate
        want = capture.TIMER_HZ / divisor
        report.check(abs(hz / want - 1) <= capture.PITCH_TOLERANCE,
                     "run %d tone %d: pitch %.2f Hz, %.2f Hz played" % (k, i, hz, want))
        # Every tone of the scripted run sounds its full length.
        report.check(abs(placed - exact) <= 1, "run %d tone %d: placed %.0f samples, %.2f exact"
                     % (k, i, placed, exact))
        report.check(abs(length * rate - exact) <= 1, "run %d tone %d: heard %.2f samples, %.2f exact"
                     % (k, i, length * rate, exact))
        first = start + int((0.05 + i * exact / rate) * rate)
        n = 1 << int(np.log2(exact - 0.1 * rate))
        spur = worst_spur_db(x[first:first + n], rate, want)
        report.check(spur <= SPUR_DB, "run %d tone %d: strongest spur %.1f dB" % (k, i, spur))
    # The ramps at the run's start and end, on the fundamental's envelope.
    margin = int(0.05 * rate)
    first = max(region[0] - margin, 0)
    band = capture.analytic_band(x[first:region[1] + margin], rate, 0.7 * min(pitches),
                                 min(1.3 * max(pitches), 2.5 * min(pitches)))
    envelope = np.abs(band)
    for name, at, rising in (("start", got["start"], True), ("end", got["end"], False)):
        rise = rise_time(envelope, got["level"], at * rate - first, rising)
        report.check(abs(rise / rate - RISE_SECONDS) <= RISE_TOLERANCE,
                     "run %d: %s ramp 10-90 %% in %.2f ms (%.2f)" % (k, name, rise / rate * 1e3,
                                                                     RISE_SECONDS * 1e3))
    return got


def check_capture(x, rate, changes, late, window_runs, window_range):
    """x: the samples from frame 0 of `changes`; window_runs: (a, b), the runs
    whose starts a response window separates, or None."""
    report = Checks()
    report.check(late == 0, "%d changes reached the worklet after their frame" % late)
    peak = np.abs(x).max()
    report.check(peak <= capture.PEAK * 1.0001, "peak %.5f at most %.5f" % (peak, capture.PEAK))
    runs = capture.runs_of(changes, rate)
    regions = capture.active_regions(x, rate)
    report.check(len(regions) == len(runs), "%d runs of sound heard, %d played" % (len(regions), len(runs)))
    if len(regions) != len(runs):
        return report.failures
    heard = [check_run(report, x, rate, k, region, run[1])
             for k, (region, run) in enumerate(zip(regions, runs))]
    if window_runs is None:
        return report.failures
    a, b = window_runs
    gap = heard[b]["start"] - heard[a]["start"]
    report.check(window_range[0] <= gap <= window_range[1],
                 "response window and the latency after it: %.4f s from tone to tone, %.4f to %.4f s"
                 % (gap, *window_range))
    return report.failures
