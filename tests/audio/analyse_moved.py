"""Checks the recording of the sink that the server moved the test
program's stream to, mid-tone, against the speaker timeline it printed.

    analyse_moved.py TIMELINE CAPTURE_RAW SAMPLE_RATE CHANNELS

The recording starts before the move: the first tone appears in it at the
move, resampled by the server until the program's own stream at this
sink's rate takes it over, and must then go on to its own end without a
gap; the second tone is the program's at this rate from start to end.
- the second tone: its length, ramps, pitch and spectrum as analyse_tones
  checks them; it places machine time in the recording;
- the first tone ends at its own time (its length kept) with a tone's
  ramp; its last half second, after the hand-over, has no spurious
  component above -120 dB;
- from the move to its end the first tone never falls below a tenth of its
  level for longer than where the hand-over's two copies of the tone, of
  unrelated phase, cancel as they cross (a gap of a block lasts longer; a
  lost or doubled block shows as a spur).
"""

import sys

import numpy as np

from endtoend import captures as capture
from endtoend.checks import Checks
import analyse_tones as tones_check

END_TOLERANCE = capture.TIME_TOLERANCE
CLEAN_PART = 0.5  # seconds before the first tone's end that must be clean
# Two copies of the tone, one ramping out as the other ramps in over 20 ms,
# in opposite phase fall below a tenth of the level for 1.3 ms where their
# ramps meet, for 3.4 ms where they meet 15 ms apart (as they have been
# seen to: the new stream's ramp comes up to 15 ms after the moved one's),
# for 8 ms and more where 20 ms lie between them; a lost block of 10 ms
# lies there for 10 ms. Below half the level, printed, they stay 6.7 ms at
# best.
LONGEST_DIP = 0.006


def below(env, share, rate):
    """Seconds for which the envelope lies below that share of its level."""
    return np.count_nonzero(env < share * np.median(env)) / rate


def measure_end(x, rate, region, f):
    """The end (seconds, half level) and the fall (10 % to 90 %, seconds) of
    a tone that the recording shows from its middle on."""
    margin = int(0.03 * rate)
    seg = x[region[0]:region[1] + margin]
    back = np.abs(tones_check.fundamental(seg, rate, f))[::-1]
    level = np.median(back[2 * margin:int(CLEAN_PART * rate)])
    down = [len(seg) - 1 - capture.crossing(back, level * p, True) for p in (0.1, 0.5, 0.9)]
    return (region[0] + down[1]) / rate, (down[0] - down[2]) / rate


def check_moved_tone(check, x, rate, region, tone, offset):
    start, [(divisor, length)] = tone
    f = capture.TIMER_HZ / divisor
    end, fall = measure_end(x, rate, region, f)
    want_end = start + length + offset
    check(abs(end - want_end) <= END_TOLERANCE,
          f"the moved tone ends at {end:.4f} s, its own end {want_end:.4f} s: its length kept "
          f"({(end - want_end) * 1e3:+.2f} ms)")
    check(abs(fall - tones_check.RAMP_10_90) <= tones_check.RAMP_TOLERANCE,
          f"the moved tone's fall {fall * 1e3:.2f} ms, {tones_check.RAMP_10_90 * 1e3:.2f} ms")
    margin = tones_check.STEADY_MARGIN
    clean = x[int((end - margin - CLEAN_PART) * rate):int((end - margin) * rate)]
    db, at = tones_check.strongest_spur(clean, rate, f)
    check(db <= tones_check.SPUR_DB,
          f"its last {CLEAN_PART} s: strongest spurious component {db:.1f} dB at {at:.0f} Hz")
    hz = tones_check.fitted_pitch(clean, rate, f)
    check(abs(hz / f - 1) <= tones_check.PITCH_TOLERANCE, f"its pitch {hz:.2f} Hz")
    moved_at = region[0] / rate
    first = x[region[0] + int(0.01 * rate):region[0] + int(0.11 * rate)]
    print(f"first heard here {want_end - moved_at:.3f} s before its end, resampled at first: "
          f"strongest spurious component {tones_check.strongest_spur(first, rate, f)[0]:.1f} dB")
    lo, hi = region[0] + int(0.03 * rate), int((end - margin) * rate)
    env = np.abs(tones_check.fundamental(x[lo:hi], rate, f))[int(0.01 * rate):-int(0.01 * rate)]
    print(f"lowest level after the move: {env.min() / np.median(env):.3f} of the tone's, "
          f"below half of it for {below(env, 0.5, rate) * 1e3:.2f} ms")
    dip = below(env, 0.1, rate)
    check(dip <= LONGEST_DIP, f"below a tenth of its level for {dip * 1e3:.2f} ms in all, at "
          f"most {LONGEST_DIP * 1e3:.1f} ms")


def main():
    timeline, raw, rate, channels = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    changes, _ = capture.read_timeline(timeline)
    x = capture.read_capture(raw, channels)[:, 0]
    checks = Checks()
    check = checks.check
    tones = capture.runs_of(changes)
    regions = tones_check.sounding_regions(x, rate)
    check(len(tones) == 2 and len(regions) == 2,
          f"{len(regions)} runs of sound heard, the moved tone and the one after it")
    if len(tones) != 2 or len(regions) != 2:
        return 1
    offset = tones_check.check_tone(check, x, rate, regions[1], tones[1])
    check_moved_tone(check, x, rate, regions[0], tones[0], offset)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
