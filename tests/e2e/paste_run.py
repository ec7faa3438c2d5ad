#!/usr/bin/python3
"""A name pasted into the program on a real terminal: tmux pastes it in one
piece, far more keys than the machine's 15-word type-ahead buffer holds, and
every one of them must reach the program in order. Run under
private_pulse.sh; the sound is recorded from the null sink's monitor.

    paste_run.py PROGRAM long   300 characters: the first 255 make the name,
                                the rest sound the line editor's refusal
    paste_run.py PROGRAM enter  40 characters and Enter: the 40-character
                                name on the result line
    paste_run.py PROGRAM burst  10,000 characters and Enter: the refusal
                                sounds once and the first tone follows
                                within 5 s of the paste
    paste_run.py PROGRAM letter a letter that code page 437 lacks (L with
                                stroke): refused with the refusal sound"""

import os
import string
import sys
import time

import numpy as np

import endtoend as e2e
import real_run

PROMPT_TEXT = "What is your first name? "
REFUSAL_HZ = (1000, 500)
STREAM_TAKEN = 2.0


def name_of(length):
    letters = string.ascii_letters + string.digits
    return "".join(letters[i % len(letters)] for i in range(length))


def paste(t, text):
    t.tmux("set-buffer", "--", text)
    t.tmux("paste-buffer", "-d")


def typed_name(t):
    """The name as it stands in the field, over the rows it wraps onto."""
    rows = [row.ljust(80) for row in t.lines()[2:7]]
    return "".join(rows)[rows[0].index(PROMPT_TEXT) + len(PROMPT_TEXT):].rstrip()


def strongest_hz(x):
    e2e.check(np.max(np.abs(x), initial=0.0) > 0.01, "sound was heard")
    spectrum = np.abs(np.fft.rfft(x))
    return np.fft.rfftfreq(len(x), 1 / real_run.RATE)[np.argmax(spectrum)]


def case_long(t):
    # The Enter at the opening screen opened the program's stream; a sink
    # with rewinds takes a new stream only once it has played out what it
    # rendered before (up to 2 s), and its monitor records nothing till then.
    time.sleep(STREAM_TAKEN)
    run = real_run.capture_run()
    try:
        name = name_of(300)
        paste(t, name)
        e2e.wait_for(lambda: typed_name(t) == name[:255], "the first 255 characters",
                     lambda: "\n".join(t.lines()), seconds=15)
        time.sleep(1.0)
        e2e.check(typed_name(t) == name[:255], "no more than 255: %r" % typed_name(t))
    finally:
        time.sleep(0.2)
        x = run.stop()
    hz = strongest_hz(x)
    print("strongest pitch while pasting: %.1f Hz" % hz)
    e2e.check(any(abs(hz - want) < 10 for want in REFUSAL_HZ), "the refusal sound")


def recording_started(run):
    """Waits until the capture has written half a second; returns the
    monotonic time of its first sample, as late as it can have been."""
    e2e.wait_for(lambda: os.path.getsize(run.path) >= 4 * real_run.RATE // 2, "the recording")
    return time.monotonic() - os.path.getsize(run.path) / (4 * real_run.RATE)


def band_onsets(x, low, high, frame_s=0.02):
    """Start times (s) of the runs of 20 ms frames whose sound is mostly
    within [low, high] Hz."""
    frame = int(real_run.RATE * frame_s)
    n = len(x) // frame
    frames = x[: n * frame].reshape(n, frame)
    spectra = np.abs(np.fft.rfft(frames * np.hanning(frame), axis=1)) ** 2
    f = np.fft.rfftfreq(frame, 1 / real_run.RATE)
    band = spectra[:, (f >= low) & (f <= high)].sum(axis=1)
    on = (band > 0.5 * spectra.sum(axis=1)) & (np.sqrt(spectra.sum(axis=1)) > 1.0)
    return [k * frame_s for k in range(n) if on[k] and (k == 0 or not on[k - 1])]


def case_burst(t):
    run = real_run.capture_run()
    try:
        started = recording_started(run)
        name = name_of(10000)
        pasted = time.monotonic()
        paste(t, name + "\n")  # the Enter is the paste's last key
        time.sleep(6.5)
    finally:
        x = run.stop()
    refusals = band_onsets(x, 900, 1100)
    tones = [s for s in band_onsets(x, 4900, 5100) if started + s >= pasted]
    print("refusals sounded: %d; first tone %.2f s after the paste"
          % (len(refusals), started + tones[0] - pasted if tones else float("nan")))
    e2e.check(len(refusals) == 1, "the refusal sounds once: %r" % refusals)
    e2e.check(tones and started + tones[0] - pasted <= 5.0, "the first tone within 5 s")
    e2e.check(typed_name(t) == name[:255], "the first 255 characters")


def case_letter(t):
    run = real_run.capture_run()
    try:
        recording_started(run)
        t.tmux("send-keys", "-l", "\u0141")
        time.sleep(1.0)
    finally:
        x = run.stop()
    hz = strongest_hz(x)
    print("strongest pitch after the letter: %.1f Hz" % hz)
    e2e.check(any(abs(hz - want) < 10 for want in REFUSAL_HZ), "the refusal sound")
    e2e.check(typed_name(t) == "", "nothing typed: %r" % typed_name(t))


def case_enter(t):
    name = name_of(40)
    paste(t, name + "\n")  # tmux pastes the line break as the Enter key's CR
    time.sleep(real_run.ANSWER_AFTER)
    t.tmux("send-keys", "Enter")
    e2e.wait_for(lambda: "hertz" in "".join(t.lines()[11:14]), "the result line",
                 lambda: "\n".join(t.lines()), seconds=20)
    shown = "".join(line.ljust(80) for line in t.lines()[11:14]).replace(" ", "")
    e2e.check(name + ",yourupperhearinglimitis" in shown,
              "the whole name on the result line:\n%s" % "\n".join(t.lines()[11:14]))


def main():
    t = e2e.Tmux(real_run.PROGRAM, 80, 25, home=os.environ["HOME"])
    try:
        e2e.wait_for_opening(t)
        t.tmux("send-keys", "Enter")
        t.wait_for_text(3, PROMPT_TEXT.strip(), "the name prompt")
        {"long": case_long, "enter": case_enter, "burst": case_burst,
         "letter": case_letter}[sys.argv[2]](t)
    finally:
        t.close()
    print("paste %s: all checks passed" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
