#!/usr/bin/python3
"""The program in a web page, checked from outside: the page served by the
server that `make serve` runs (on a free port), headless Chromium driven
over its DevTools protocol or headless Firefox over WebDriver BiDi, a
scripted listener typing keys.

    e2e_web.py WEB_BUILD_DIRECTORY CASE [chromium|firefox]

run: checks the opening screen (text, colours, blinking cells, hidden
cursor) and the CPU share of the browser's processes while the page waits
there for 10 s; Enter, the blinking cursor at the name prompt, and the CPU
share there once the sound has been suspended after its quiet period; then
a whole test: a name typed with editing keys (the first resumes the
sound), Enter, keypad Enter and Ctrl-M within the windows up to 7000 Hz,
"y" for one fine tone, the result line and the run-again prompt with their
colours, "n" and the line to run it again. The worklet's samples are
checked last (web_audio.py).
ctrl_break: Ctrl+Pause at the name prompt ends the program.
break_mid_tone: Ctrl+Pause during a tone silences it and is no answer.
resume_for_tone: a tone with no key before it resumes the suspended sound.
The cases of e2e_page.py: a key held down, a browser lacking what the page
needs, touch, zoom, accessibility; of e2e_compose.py: composed text; of
e2e_timing.py: the response window measured from the sound heard, silence
at once.

Chromium plays into no device: its own silent output paces the audio
clock. Firefox plays into the sound server that PULSE_SERVER names (a
private one, tests/audio/private_pulse.sh). Exits 77, saying why, when the
browser is missing or the page is not built."""

import os
import subprocess
import sys
import time

import bidi
import devtools
import e2e_compose
import e2e_page
import e2e_timing
from web_page import (BLINK_HALF, BLINK_WATCH, BROWN, CURSOR_HALF, ENTER_PICTURE, LATE,
                      LIGHT_GREEN, LIGHT_GREY, MIDDLE, EARLY, QUIET_SECONDS, RED, TITLE,
                      WAIT_SECONDS, WHITE, Page, answer_at, capture_monitor, check, check_audio,
                      check_flips, check_idle_cpu, end_line, wait_for_tone, window_to)

HERE = os.path.dirname(os.path.abspath(__file__))


# What a built page holds besides index.html, which configuring alone
# (as `make lint` does) already puts there.
BUILT_FILES = ("quorvantelidaskope.js", "quorvantelidaskope.wasm", "speaker_worklet.wasm")


def skip_unless_ready(build, browser):
    found = bidi.available() if browser == "firefox" else devtools.available()
    if not found:
        print("skipped: %s is missing" % browser)
        sys.exit(77)
    missing = [f for f in ("index.html",) + BUILT_FILES if not os.path.exists(os.path.join(build, f))]
    if missing:
        print("skipped: the page is not built in %s (%s missing; make web builds it)"
              % (build, ", ".join(missing)))
        sys.exit(77)


def check_opening(page):
    page.wait_for_text(23, "To Run Program", "the opening screen")
    lines = page.lines()
    check(len(lines) == 25 and all(len(line) == 80 for line in lines), "25 rows of 80 cells")
    check(lines[0].index(TITLE) == 31, "title at row 1, column 32")
    check(lines[2].index("by Vexmard") == 35, "author at row 3, column 36")
    check(lines[22].index("Press " + ENTER_PICTURE + " To Run Program") == 27,
          "start prompt at row 23, column 28")
    rows = page.cells()
    check((rows[0][31].fg, rows[0][31].bg) == (BROWN, 0), "title brown on black")
    check(rows[2][35].fg == RED, "author red")
    check((rows[5][6].char, rows[5][6].fg) == ("Y", LIGHT_GREY), "instructions light grey")
    at = lines[11].index(ENTER_PICTURE)
    check(at == 56, "the picture in the instructions at row 12, column 57")
    blinking = [(r, c) for r in range(25) for c in range(80) if rows[r][c].blink]
    check(blinking == [(11, 56), (11, 57), (11, 58), (22, 33), (22, 34), (22, 35)],
          "only the two Enter-key pictures blink")
    check(all(rows[r][c].fg == WHITE for r, c in blinking), "the blinking pictures are white")
    seen = page.watch_blink(BLINK_WATCH)
    check(all(text != -1 for _, text, _, _ in seen), "the blinking cells blink together")
    check_flips(seen, 1, BLINK_HALF, "the blinking text")
    check(all(steady for _, _, steady, _ in seen), "all other text is steady")
    check(not page.cursor_shown(), "the cursor is hidden")
    check(page.b.evaluate("document.getAnimations().length") == 0, "no animation runs")


def wait_at_name_prompt(page, browser):
    """The cursor blinks at the prompt; after the quiet period the sound is
    suspended, and the page uses next to no CPU."""
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    seen = page.watch_blink(BLINK_WATCH)
    check_flips(seen, 3, CURSOR_HALF, "the cursor")
    check(page.b.evaluate("document.getAnimations().length") == 0, "no animation runs")
    page.wait_for(lambda: page.sound_state() == "suspended",
                  "the sound to be suspended after its quiet period", QUIET_SECONDS + 10)
    check_idle_cpu(browser, "the name prompt, the sound suspended", QUIET_SECONDS)


def type_name(page):
    """'nnx', Backspace, two Lefts, Insert, 'A', keypad Enter: the name Ann."""
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    for c in "nnx":
        page.char(c)
    page.key("Backspace", vk=8)
    page.key("ArrowLeft", vk=37)
    page.key("ArrowLeft", vk=37)
    page.key("Insert", vk=45)
    page.key("A", text="A", code="KeyA", vk=65)
    page.wait_for(lambda: "What is your first name? Ann" in page.lines()[2], "the edited name")
    page.keypad_enter()


def run_test(page):
    """5000 Hz answered early (Enter): 6000 Hz follows at its end and is
    answered while it sounds (keypad Enter), so 7000 Hz follows it too;
    7000 Hz is answered after it ended (Ctrl-M), 8000 Hz then starts at once
    and is not answered; its window gives the first fine tone, 7125 Hz,
    answered with y; 7250 Hz is not."""
    tone = 1600 * 2048 / 1193182
    start = wait_for_tone(page, 238)
    answer_at(page, start + EARLY, page.enter)
    answer_at(page, start + tone + MIDDLE, page.keypad_enter)
    answer_at(page, start + 2 * tone + LATE, page.ctrl_m)
    wait_for_tone(page, 149)
    fine = wait_for_tone(page, 167, seconds=10.0)
    answer_at(page, fine + LATE, lambda: page.char("y"))
    wait_for_tone(page, 164)


def check_result(page):
    page.wait_for(lambda: "hertz" in page.lines()[11], "the result line", seconds=10.0)
    row = page.lines()[11]
    check(row.startswith(" " * 14 + "Ann, your upper hearing limit is  7125 hertz "),
          "result line: %r" % row.rstrip())
    rows = page.cells()
    check(all(c.fg == LIGHT_GREEN for c in rows[11][14:59]), "the result line is light green")
    page.wait_for_text(15, "Run this program again (Y/N)?", "the run-again prompt")
    check(page.lines()[14].index(" Run this program again (Y/N)?") == 19, "prompt at row 15, column 20")
    check(all(c.fg == LIGHT_GREEN for c in rows[14][19:49]), "the prompt is light green")
    page.char("n")
    end = end_line(page)
    check("run it again" in end and "stopped" not in end, "the line below the screen: %r" % end)
    check("7125 hertz" not in "".join(page.lines()), "the answer n cleared the screen")


def case_run(browser, page):
    check_opening(page)
    check_idle_cpu(browser, "the opening screen", WAIT_SECONDS)
    page.enter()
    page.wait_for(lambda: browser.evaluate("QvkSound.rate > 0"), "the sound to start")
    wait_at_name_prompt(page, browser)
    type_name(page)  # its first key resumes the sound
    run_test(page)
    check_result(page)
    # Runs: [5000, 6000, 7000], [8000], [7125], [7250]; the window of 8000 Hz
    # separates the starts of runs 1 and 2.
    check_audio(page, (1, 2))


def case_sound(browser, page):
    """The real sound: the browser plays into the private PulseAudio server
    it runs under (tests/audio/private_pulse.sh), whose null sink's monitor
    is recorded while the whole test of case run is answered; the recording
    is checked as the worklet's samples are (web_audio.py, with the
    terminal's capture analysis): pitches, lengths to the sample, ramps,
    level, spurs, the response window."""
    import web_audio
    rate = int(os.environ["QVK_SINK_RATE"])
    path = os.path.join(os.environ["QVK_PULSE_DIR"], "browser.raw")
    monitor = capture_monitor(path)
    try:
        page.wait_for_text(23, "To Run Program", "the opening screen")
        page.enter()
        page.wait_for(lambda: browser.evaluate("QvkSound.rate > 0"), "the sound to start")
        check(browser.evaluate("QvkSound.rate") == rate, "the page plays at the output's %d Hz" % rate)
        type_name(page)
        run_test(page)
        check_result(page)
        time.sleep(1.0)  # the last tone's samples leave the server
    finally:
        x = monitor.stop(channel=0)
    timeline = page.timeline()
    changes = [(int(c["frame"]), bool(c["sounding"]), int(c["divisor"])) for c in timeline]
    # The recording starts at no known frame: the page's frames are placed
    # on it by the first tone's start, half way up its ramp (which the
    # recording began before); every later time must then match.
    region = web_audio.capture.active_regions(x, rate)[0]
    got = web_audio.capture.measure_run(x, rate, region, [(changes[0][2], 0)])
    shift = int(round(got["start"] * rate - web_audio.RAMP_SECONDS / 2 * rate)) - changes[0][0]
    changes = [(frame + shift, sounding, divisor) for frame, sounding, divisor in changes]
    failures = web_audio.check_capture(x, rate, changes, browser.evaluate("QvkSound.late"), (1, 2),
                                       window_to(timeline, 2))
    check(not failures, "the sound recorded from the server's monitor at %d Hz" % rate)


def case_unload(browser, page):
    """The page left 0.7 s into the first tone (another page opened in its
    tab): the sound recorded from the server ramps out, no click."""
    import numpy as np
    import web_audio
    rate = int(os.environ["QVK_SINK_RATE"])
    path = os.path.join(os.environ["QVK_PULSE_DIR"], "unload.raw")
    monitor = capture_monitor(path)
    try:
        page.start_test()
        start = wait_for_tone(page, 238)
        answer_at(page, start + 0.7, lambda: browser.navigate("about:blank"))
        time.sleep(1.0)
    finally:
        x = monitor.stop(channel=0)
    regions = web_audio.capture.active_regions(x, rate)
    envelope = np.abs(web_audio.capture.analytic_band(x, rate, 3500, 6500))
    first, last = regions[-1]
    level = np.median(envelope[first + int(0.1 * rate):last - int(0.1 * rate)])
    end = last - 1 - web_audio.capture.crossing(envelope[last - 1::-1], level / 2, True)
    fall = web_audio.rise_time(envelope, level, end, False) / rate
    check(len(regions) == 1 and (last - first) / rate < 1.5,
          "one sound, cut to %.2f s" % ((last - first) / rate))
    check(abs(fall - web_audio.END_FALL_SECONDS) <= 0.002,
          "it ramps out: 10-90 %% in %.2f ms (%.2f)"
          % (fall * 1e3, web_audio.END_FALL_SECONDS * 1e3))


def check_scaling(page):
    """In a small window the screen shrinks to fit and stays 80 x 25."""
    page.b.viewport(640, 360)
    page.wait_for(lambda: page.b.evaluate(
        "document.getElementById('screen').getBoundingClientRect().width <= 640"), "the screen to fit")
    box = page.b.evaluate("(function () { const r = document.getElementById('screen')"
                          ".getBoundingClientRect(); return [r.width, r.bottom]; })()")
    lines = page.lines()
    check(box[0] <= 640 and box[1] <= 360 and len(lines) == 25 and
          all(len(line) == 80 for line in lines),
          "in a 640 x 360 window: 80 x 25, %.0f wide, to %.0f" % tuple(box))


def case_ctrl_break(browser, page):
    """In a small window, Ctrl+Pause while the name is typed: the program
    reports the break and ends; the screen stays, with the end line below."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check_scaling(page)
    page.enter()
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    page.char("a")
    page.wait_for(lambda: "What is your first name? a" in page.lines()[2], "the typed letter")
    page.ctrl_break()
    end = end_line(page)
    check("run it again" in end and "stopped" not in end, "the line below the screen: %r" % end)
    check(any(line.startswith("*Break*") for line in page.lines()), "the screen says *Break*")
    bottom = page.b.evaluate("document.getElementById('end').getBoundingClientRect().bottom")
    check(bottom <= 360, "the end line inside the window, to %.0f" % bottom)
    check(not any(c["sounding"] for c in page.timeline()), "no tone sounded")


def case_break_mid_tone(browser, page):
    """Ctrl+Pause half a second into the first tone ends it at once and is
    no answer: the coarse stage ends and the fine stage's first tone,
    4125 Hz, follows at once (after a silence, or handed over from the
    first when both changes fall on one machine time). The name is typed
    before sound has started, so the first tone waits for it, and the
    changes must stay in order."""
    page.start_test()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.5, page.ctrl_break)
    pressed = page.clock()
    wait_for_tone(page, 289)
    changes = page.timeline()
    frames = [c["frame"] for c in changes]
    check(frames == sorted(frames), "the changes' frames in order: %s" % frames)
    ended, fine = changes[1], next(c for c in changes if c["divisor"] == 289)
    # Within 50 ms of the key, which a listener hears as at once.
    check(ended["clock"] - pressed < 0.05,
          "the first tone ended at the break, %.3f s after the key" % (ended["clock"] - pressed))
    gap = (fine["frame"] - ended["frame"]) / page.b.evaluate("QvkSound.rate")
    check(fine["sounding"] and gap < 0.05, "the fine stage's first tone at once, %.3f s after" % gap)


def case_resume_for_tone(browser, page):
    """With a quiet period of 1 s, the sound is suspended in the window
    after an unanswered 5000 Hz tone, and the fine stage's first tone,
    4125 Hz, resumes it with no key before it: the tone sounds whole."""
    page.start_test()
    wait_for_tone(page, 238)
    suspends = page.b.evaluate("QvkSound.suspends")
    wait_for_tone(page, 289)
    count, state = page.b.evaluate("QvkSound.suspends"), page.sound_state()
    check(count == suspends + 1 and state == "running",
          "the 4125 Hz tone resumed the suspended sound (suspended %d times, then %d; %s)"
          % (suspends, count, state))
    page.wait_for(lambda: "hertz" in "".join(page.lines()), "the result", seconds=10.0)
    check_audio(page, None)  # the window between the two runs was partly suspended


CASES = dict({"run": case_run, "ctrl_break": case_ctrl_break, "break_mid_tone": case_break_mid_tone,
              "resume_for_tone": case_resume_for_tone, "sound": case_sound,
              "unload": case_unload}, **e2e_page.CASES, **e2e_compose.CASES,
             **e2e_timing.CASES)
# Page options of the cases: the quiet period before the sound is suspended.
OPTIONS = {"resume_for_tone": "&quiet=1"}


def start_browser(name, case_name):
    setup = e2e_page.SETUP.get(case_name, {})
    if name == "firefox":
        env = dict(os.environ, **e2e_page.NO_OUTPUT_ENV) if case_name == "no_output" else None
        return bidi.Browser(setup.get("firefox"), env=env)
    # Chromium plays into no device, but for the real sound.
    silent = [] if case_name in ("sound", "unload", "freeze_sound") else ["--disable-audio-output"]
    return devtools.Browser(silent + setup.get("chromium", []))


def main():
    build = os.path.abspath(sys.argv[1])
    case_name = sys.argv[2] if len(sys.argv) > 2 else "run"
    browser_name = sys.argv[3] if len(sys.argv) > 3 else "chromium"
    case = CASES[case_name]
    skip_unless_ready(build, browser_name)
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "..", "host", "web",
                                                                "serve.py"), build, "0"],
                              stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        url = server.stdout.readline().strip() + "?tap" + OPTIONS.get(case_name, "")
        browser = start_browser(browser_name, case_name)
        page = Page(browser, url)
        browser.open_page(url)
        case(browser, page)
    finally:
        if browser:
            browser.close()
        server.kill()
        server.wait()
    print("web page in %s: all checks passed" % browser_name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
