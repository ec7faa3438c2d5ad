"""The page's cases of timing against the sound heard: a response window
measured from the tone as the listener hears it. Run by e2e_web.py."""

import time

import numpy as np

from web_page import answer_at, check, fetch_capture, wait_for_tone

# The window closes 4.449 to 4.504 s after its tone starts; keys typed this
# long after the tone's start as heard fall 49 ms inside its earliest end
# and 56 ms past its latest, more than a key is ever taken late.
INSIDE, OUTSIDE = 4.40, 4.56


def heard_at(page, frame):
    """The page's performance time (ms) at which context frame `frame` is
    heard, by the output's own timestamp."""
    return page.b.evaluate("(function () { const ctx = QvkSound.context(),"
                           " s = ctx.getOutputTimestamp();"
                           " return s.performanceTime + (%f / ctx.sampleRate - s.contextTime) * 1000;"
                           " })()" % frame)


def press_when_heard(page, frame, after, press):
    """`press` once `after` seconds have passed since frame `frame` was heard."""
    due = heard_at(page, frame) + after * 1000
    while True:
        left = due - page.b.evaluate("performance.now()")
        if left <= 0:
            break
        time.sleep(min(left / 2000, 0.05))
    press()


def first_frame(page, divisor):
    wait_for_tone(page, divisor)
    return next(c["frame"] for c in page.timeline() if c["sounding"] and c["divisor"] == divisor)


def case_heard_window(browser, page):
    """Enter 4.40 s after 5000 Hz is heard to start (its sound ended 1.65 s
    before) counts: 6000 Hz follows. Enter 4.56 s after 6000 Hz is heard
    counts no more: the coarse stage ends and the fine stage's 5125 Hz
    follows. (Counted from machine time instead, the first key came about
    0.2 s late, after the window, and the fine stage's 4125 Hz followed.)"""
    page.start_test()
    press_when_heard(page, first_frame(page, 238), INSIDE, page.enter)
    press_when_heard(page, first_frame(page, 198), OUTSIDE, page.enter)
    wait_for_tone(page, 232, seconds=12.0)
    starts = [c["divisor"] for c in page.timeline() if c["sounding"]][:3]
    check(starts == [238, 198, 232],
          "Enter %.2f s after the tone was heard counted, %.2f s after did not: %s sounded"
          % (INSIDE, OUTSIDE, starts))


CASES = {"heard_window": case_heard_window}


# A tone ended by a Ctrl-Break or by leaving the page is silent this soon
# after the event, its ramp included: at once, to a listener.
SILENT_WITHIN = 0.025
# Firefox renders its worklet in bursts of 896 to 1024 frames (18.7 to
# 21.3 ms at 48000 Hz) and hands it the page's messages between bursts, so
# a stop that misses one burst starts its ramp at the next: silent 11.9 to
# 33.3 ms after the frame that was to render next. That is what Firefox
# allows, not the bound above: its bound is the ramp and two bursts, which
# the page's own stop keeps to and the program's change, a latency later
# (100 ms and more), does not.
FIREFOX_SILENT_WITHIN = 0.012 + 2 * 1024 / 48000


def silent_after(x, rate, stop):
    """Seconds from frame `stop` of x to the last sound of the tone it cut."""
    part = np.abs(x[stop:stop + int(0.1 * rate)])
    loud = np.nonzero(part > 1e-4 * np.abs(x).max())[0]
    return (loud[-1] + 1) / rate if len(loud) else 0.0


def rendered_frame(page):
    """The context frame that the worklet renders next."""
    return page.b.evaluate("Math.round(QvkSound.context().currentTime * QvkSound.rate)")


def case_silence_at_once(browser, page):
    """Ctrl+Pause 0.5 s into 5000 Hz, then the page left (pagehide, as the
    browser gives it) 0.5 s into the fine stage's 4125 Hz: in the worklet's
    samples each tone is silent within 25 ms of its event, counted from the
    frame rendered just before it. (Before, the break's silence came with
    the program's change, a latency later.)"""
    stops = []

    def stop(event):
        stops.append(rendered_frame(page))
        event()

    page.start_test()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.5, lambda: stop(page.ctrl_break))
    fine = wait_for_tone(page, 289)
    answer_at(page, fine + 0.5, lambda: stop(lambda: page.b.evaluate(
        "window.dispatchEvent(new PageTransitionEvent('pagehide'))")))
    time.sleep(0.5)  # the samples reach the tap
    x, first, rate, _, _ = fetch_capture(page)
    bound = FIREFOX_SILENT_WITHIN if page.firefox else SILENT_WITHIN
    for what, frame in zip(("Ctrl-Break", "leaving the page"), stops):
        took = silent_after(x, rate, frame - first)
        print("%s: silent %.1f ms after the event" % (what, took * 1e3))
        check(took <= bound, "%s: silent %.1f ms after the event (at most %.1f)"
              % (what, took * 1e3, bound * 1e3))


CASES["silence_at_once"] = case_silence_at_once
