"""Checks how soon a silence at once silences a sounding tone, on a
recording of the test program's --silence sequence, and that it ramps
the tone out rather than cutting it.

    analyse_silence.py TIMELINE CAPTURE_RAW SAMPLE_RATE CHANNELS

Each tone's start, which sounds on the output's clock exactly the stream's
latency after its machine time, ties the recording to the clock. From the
clock's time at which the silence was asked, the tone must fall below
-60 dB of its level (the end of its ramp) within SILENCE_BOUND, and every
tone must have sounded until shortly before that.
"""

import sys

import numpy as np

from endtoend import captures as capture
from endtoend.checks import Checks

# Ctrl-Break and an ending signal silence the tone at once: a listener
# hears 25 ms, ramp included, as at once.
SILENCE_BOUND = 0.025
SILENT_DB = -60.0
RAMP_HALF_MS = 10
END_RAMP_MS = 12
STEEPEST_STEP = 1.2 * np.pi / 2 / END_RAMP_MS  # the end's raised cosine, a fifth for the frames


def read_silences(path):
    return [int(line.split()[1]) for line in open(path) if line.startswith("silence ")]


def level_db(x, rate):
    """Level in dB over 1 ms frames, from their mean square (a frame's
    peak depends on where the samples fall on a high tone's cycle)."""
    frame = rate // 1000
    n = len(x) // frame
    power = (x[: n * frame].reshape(n, frame) ** 2).mean(axis=1) * 2
    return 10 * np.log10(np.maximum(power, 1e-24) / capture.PEAK**2)


def main():
    timeline, raw, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
    channels = int(sys.argv[4])
    changes, report = capture.read_timeline(timeline)
    asked = read_silences(timeline)
    latency = float(report[2])
    x = capture.read_capture(raw, channels)[:, 0]
    db = level_db(x, rate)
    starts = [c for c in changes if c[1]]
    checks = Checks()
    check = checks.check

    sounding = np.flatnonzero(np.diff((db > -6).astype(int)) == 1)
    check(len(sounding) == len(starts) == len(asked),
          f"{len(sounding)} tones heard, {len(starts)} played, {len(asked)} silenced")
    if checks.failures:
        return 1
    taken = []
    for k, (loud, start, silence) in enumerate(zip(sounding, starts, asked)):
        steady = np.median(db[loud + 50: loud + 250])
        # The start's raised-cosine ramp is half way up (-6 dB of the
        # tone's own level) 10 ms after its first frame.
        half = loud - 30 + np.flatnonzero(db[loud - 30: loud + 30] > steady - 6)[0]
        start_ms = half - RAMP_HALF_MS
        asked_ms = start_ms + int(round(((silence - start[0]) / capture.TIMER_HZ - latency) * 1000))
        quiet = np.flatnonzero(db[asked_ms:] < steady + SILENT_DB)
        took = quiet[0] / 1000 if len(quiet) else float("inf")
        taken.append(took)
        check(took <= SILENCE_BOUND, f"tone {k}: silent {took * 1000:.0f} ms after it was asked")
        check(db[asked_ms - 5] > steady - 0.5, f"tone {k}: sounding at its level until it was asked")
        # A ramp, not a cut: the level, relative to the tone's, falls by at
        # most its raised cosine's steepest step per millisecond.
        linear = 10 ** ((db[asked_ms - 5: asked_ms + 40] - steady) / 20)
        step = -np.diff(linear).min()
        check(step <= STEEPEST_STEP, f"tone {k}: falls by at most {step:.3f} of its level a millisecond")
    print(f"median {np.median(taken) * 1000:.0f} ms")
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
