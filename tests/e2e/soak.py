#!/usr/bin/python3
"""Whole runs of the real program one after another, each checked on its
own recording, for a machine under load (see soak.sh). Run this under
private_pulse.sh or private_pipewire.sh.

    soak.py PROGRAM RUNS

Each run is the scripted listener of real_run.py (Enter, the name Ann, the
first tone answered after 1.5 s, then nothing), without its wait at the
opening screen. Each recording must hold the tones that listener predicts,
with every length and pitch (real_run's checks), and within every tone's
steady part a fundamental of one level and one pitch throughout: a gap in
the sound (an underrun) takes its level down, a lost or doubled block turns
its phase, which shows as a jump in its frequency. Every run is checked;
the figures of each are printed, and the failed runs counted at the end."""

import os
import sys
import time

import numpy as np

import endtoend as e2e
import real_run
from endtoend import captures as capture

# Within a tone's steady part the level stays within 0.5 dB of its median,
# and the frequency, smoothed over 1 ms, within 0.2 % of the pitch: a
# float capture of a steady tone varies by far less, and a gap of a
# millisecond or a phase turn of a few degrees goes well beyond.
LEVEL_DB = 0.5
PITCH_SHARE = 0.002
EDGE = 0.03  # seconds left out at each end of a steady part: the ramps


def steady_deviation(x, rate, region, tones):
    """The largest level (dB) and frequency (share of the pitch) deviation
    over the steady parts of one run of sound."""
    got = capture.measure_run(x, rate, region, tones)
    margin = int(0.05 * rate)
    first = max(region[0] - margin, 0)
    seg = x[first:region[1] + margin]
    pitches = [capture.TIMER_HZ / d for d, _ in tones]
    low, high = 0.7 * min(pitches), min(1.3 * max(pitches), 2.5 * min(pitches))
    z = capture.analytic_band(seg, rate, low, high)
    env = np.abs(z)
    smooth = int(0.001 * rate)
    freq = np.diff(np.unwrap(np.angle(z))) * rate / (2 * np.pi)
    freq = np.convolve(freq, np.ones(smooth) / smooth, mode="same")
    level_db, pitch_share = 0.0, 0.0
    start = got["start"] * rate - first
    for pitch, length in zip(pitches, got["lengths"]):
        lo, hi = int(start + EDGE * rate), int(start + (length - EDGE) * rate)
        level = np.median(env[lo:hi])
        level_db = max(level_db, np.abs(20 * np.log10(env[lo:hi] / level)).max())
        pitch_share = max(pitch_share, np.abs(freq[lo:hi] / pitch - 1).max())
        start += length * rate
    return level_db, pitch_share


def check_steady(x):
    regions = capture.active_regions(x, real_run.RATE)
    for k, (region, (_, tones)) in enumerate(zip(regions, real_run.predicted_runs())):
        level_db, pitch_share = steady_deviation(x, real_run.RATE, region, tones)
        print("run of sound %d: steady within %.3f dB, %.4f %% of the pitch"
              % (k, level_db, pitch_share * 100))
        e2e.check(level_db <= LEVEL_DB, "a gap in run of sound %d: %.2f dB" % (k, level_db))
        e2e.check(pitch_share <= PITCH_SHARE,
                  "a phase jump in run of sound %d: %.3f %%" % (k, pitch_share * 100))


def one_run():
    run = real_run.capture_run()
    t = e2e.Tmux(real_run.PROGRAM, 80, 25, home=os.environ["HOME"])
    try:
        e2e.wait_for_opening(t)
        t.tmux("send-keys", "Enter")
        first_tone_at = real_run.type_name(t)
        time.sleep(max(0.0, first_tone_at + real_run.ANSWER_AFTER - time.monotonic()))
        t.tmux("send-keys", "Enter")
        real_run.check_result_line(t)
        time.sleep(0.3)
        t.tmux("send-keys", "n")
        e2e.check(t.wait_for_end() == 0, "exit code 0")
    finally:
        t.close()
        time.sleep(0.2)
        x = run.stop()
    real_run.check_capture(x)
    check_steady(x)
    if not os.environ.get("QVK_KEEP_PULSE_DIR"):
        os.remove(run.path)


def main():
    runs = int(sys.argv[2])
    failed = 0
    for n in range(1, runs + 1):
        print("--- run %d of %d" % (n, runs), flush=True)
        try:
            one_run()
        except AssertionError as e:
            failed += 1
            print("FAIL  run %d: %s" % (n, e), flush=True)
    print("soak: %d of %d runs failed" % (failed, runs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
