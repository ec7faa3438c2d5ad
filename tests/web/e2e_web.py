#!/usr/bin/python3
"""The program in a web page, checked from outside: the page served by the
server that `make serve` runs (on a free port), headless Chromium driven
over its DevTools protocol, a scripted listener typing keys.

    e2e_web.py WEB_BUILD_DIRECTORY [run|ctrl_break]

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
held_key: a key held down (auto-repeating) counts once.
never_silent: a browser lacking what the page needs gets one sentence.
touch: a phone: a whole run by taps and the name field; the screen's fit.
zoom: browser zoom grows the screen; the page scrolls.
accessible: the live region, contrast, focus, reduced motion, the end.
ime: composed text in the name field.

The browser plays into no device: Chromium's own silent output paces the
audio clock. Exits 77 when Chromium or the web build is missing."""

import base64
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import devtools  # noqa: E402
import numpy as np  # noqa: E402

TITLE = "QUORVANTELIDASKOPE"
ENTER_PICTURE = "\u25c4\u2500\u2518"
BROWN, RED, LIGHT_GREY, LIGHT_GREEN, WHITE = 6, 4, 7, 10, 15
WAIT_SECONDS = 10.0
SETTLE_SECONDS = 1.0
# Waiting at a prompt, the browser's processes together stay below this
# share of one core. Headless Chromium composites in software: each flip of
# the blink costs it a few milliseconds, so the page measures 2-5 % here on a
# busy machine (the blink's frames, the program's 18 timer ticks a second,
# the browser's own housekeeping). The bound catches a page that keeps a
# core busy (a polling loop, rendering at the display's rate); the two
# known causes of a few per cent more are checked directly: no animation
# runs, and the sound is suspended after its quiet period.
IDLE_CPU_PERCENT = 10.0
# The quiet period after which the page suspends its sound.
QUIET_SECONDS = 5.0
# Blinking text and the cursor are shown and hidden for 16 frames of 60 a
# second each, so nothing flashes 3 times a second; timers in a busy browser
# come late by a few milliseconds.
BLINK_HALF = CURSOR_HALF = 16 / 60
BLINK_WATCH = 1.7
BLINK_TOLERANCE = 0.2
# Answers, in seconds after each tone's start (see run_test).
EARLY, MIDDLE, LATE = 1.0, 2.0, 3.2
# A response window ends at the 82nd clock tick after the clock was set, so
# it lasts 81 ticks and part of one: 4.449 to 4.504 s from tone to tone, and
# a little more where the page's machine time falls behind its clock.
WINDOW = (4.445, 4.51)


def skip_unless_ready(build):
    for what, ok in (("chromium", devtools.available()),
                     ("the web build", os.path.exists(os.path.join(build, "index.html")))):
        if not ok:
            print("skipped: %s is missing" % what)
            sys.exit(77)


class Cell:
    def __init__(self, char, classes):
        names = classes.split()
        self.char = char
        self.fg = int(next(n[1:] for n in names if n.startswith("f")))
        self.bg = int(next(n[1:] for n in names if n.startswith("g")))
        self.blink = "blink" in names


class Page:
    def __init__(self, browser):
        self.b = browser

    def lines(self):
        return self.b.evaluate(
            "Array.from(document.querySelectorAll('#screen .row')).map(r => r.textContent)")

    def cells(self):
        rows = self.b.evaluate(
            "Array.from(document.querySelectorAll('#screen .row')).map(r => Array.from(r.children)"
            ".map(s => [s.textContent, s.className]))")
        return [[Cell(ch, cls) for text, cls in row for ch in text] for row in rows]

    def watch_blink(self, seconds):
        """Every 5 ms for `seconds`: the time (ms); whether the blinking text
        is seen (1), hidden (0) or partly seen (-1); whether all other text
        is seen; whether the cursor is seen. Seen: opacity not 0."""
        return self.b.evaluate("""new Promise(function (resolve) {
          const shown = e => getComputedStyle(e).opacity !== "0";
          const blinking = Array.from(document.querySelectorAll("#screen .k"));
          const steady = Array.from(document.querySelectorAll("#screen .row > span:not(.blink)"));
          const cursor = document.getElementById("cursor"), seen = [];
          const end = performance.now() + %f;
          (function look() {
            const text = blinking.map(shown);
            seen.push([performance.now(), text.every(x => x) ? 1 : text.some(x => x) ? -1 : 0,
                       steady.every(shown), shown(cursor)]);
            if (performance.now() < end) setTimeout(look, 5); else resolve(seen);
          })();
        })""" % (seconds * 1000), await_promise=True)

    def sound_state(self):
        return self.b.evaluate("QvkPage.soundState()")

    def cursor_shown(self):
        return self.b.evaluate("!document.getElementById('cursor').hidden")

    def clock(self):
        return self.b.evaluate("QvkPage.clock()")

    def timeline(self):
        return self.b.evaluate("QvkPage.timeline")

    def wait_for(self, condition, what, seconds=10.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition():
                return
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s\n%s" % (what, "\n".join(self.lines())))

    def wait_for_text(self, row, text, what, seconds=10.0):
        self.wait_for(lambda: text in self.lines()[row - 1], what, seconds)

    # Modifier bits of Input.dispatchKeyEvent, and the keypad's location.
    CTRL = 2
    KEYPAD = 3

    def key(self, key, text=None, code=None, vk=0, modifiers=0, location=0):
        params = {"key": key, "code": code or key, "windowsVirtualKeyCode": vk,
                  "modifiers": modifiers, "location": location}
        if text:
            params["text"] = text
        self.b.send("Input.dispatchKeyEvent", dict(params, type="keyDown"))
        self.b.send("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def held(self, key, text, vk, repeats):
        """One press of `key` and `repeats` auto-repeats of it, then its release."""
        params = {"key": key, "code": key, "windowsVirtualKeyCode": vk, "text": text}
        self.b.send("Input.dispatchKeyEvent", dict(params, type="keyDown"))
        for _ in range(repeats):
            self.b.send("Input.dispatchKeyEvent", dict(params, type="keyDown", autoRepeat=True))
        self.b.send("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def char(self, c):
        self.key(c, text=c, code="Key" + c.upper(), vk=ord(c.upper()))

    def enter(self):
        self.key("Enter", text="\r", vk=13)

    def keypad_enter(self):
        self.key("Enter", text="\r", code="NumpadEnter", vk=13, location=self.KEYPAD)

    def ctrl_m(self):
        self.key("m", code="KeyM", vk=77, modifiers=self.CTRL)

    def ctrl_break(self):
        self.key("Pause", code="Pause", vk=19, modifiers=self.CTRL)


def emulate(page, width, height, ratio=1.0, mobile=False):
    """The page in a viewport of `width` x `height` CSS pixels at a device
    pixel ratio; `mobile`: a phone's, with a touch screen (a coarse pointer)."""
    page.b.send("Emulation.setDeviceMetricsOverride",
                {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})
    page.b.send("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})


def layout(page):
    """The viewport, the screen's box and font size, and the page's own width."""
    return page.b.evaluate("""(function () {
      const r = document.getElementById("screen").getBoundingClientRect();
      return {width: innerWidth, height: innerHeight, ratio: devicePixelRatio,
              left: r.left, right: r.right, top: r.top, bottom: r.bottom, boxWidth: r.width,
              font: parseFloat(getComputedStyle(document.getElementById("screen")).fontSize),
              pageWidth: document.documentElement.scrollWidth};
    })()""")


def tap(page, selector):
    """A finger's tap on the middle of the element."""
    box = page.b.evaluate("(function () { const r = document.querySelector(%r)"
                          ".getBoundingClientRect(); return [r.left + r.width / 2,"
                          " r.top + r.height / 2]; })()" % selector)
    page.b.send("Input.dispatchTouchEvent", {"type": "touchStart",
                                             "touchPoints": [{"x": box[0], "y": box[1]}]})
    page.b.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def check(condition, message):
    if not condition:
        raise AssertionError(message)
    print("ok    " + message)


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


def check_flips(seen, column, half, what):
    """What column `column` of watch_blink's samples tells turns on and off,
    half the time each: the median time between flips is `half`."""
    flips = [t for (t, *a), (_, *b) in zip(seen, seen[1:]) if a[column - 1] != b[column - 1]]
    gaps = sorted(b - a for a, b in zip(flips, flips[1:]))
    median = gaps[len(gaps) // 2] / 1000 if gaps else 0
    check(len(gaps) >= 3 and abs(median / half - 1) <= BLINK_TOLERANCE,
          "%s flips every %.3f s (%.3f), %d times in %.1f s"
          % (what, median, half, len(flips), BLINK_WATCH))


def check_idle_cpu(browser, where, seconds):
    """The CPU share of the browser's processes over `seconds`, from a
    moment after the page has settled (the load's own work done)."""
    time.sleep(SETTLE_SECONDS)
    pids = browser.processes()
    before, at = devtools.cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    share = (devtools.cpu_seconds(pids) - before) / (time.monotonic() - at) * 100
    check(share < IDLE_CPU_PERCENT,
          "CPU share of the browser's processes waiting at %s for %.0f s: %.2f %% of a core"
          " (below %.1f %%)" % (where, seconds, share, IDLE_CPU_PERCENT))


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


def wait_for_tone(page, divisor, seconds=15.0):
    """The page clock at which the tone with `divisor` was sent to the worklet."""
    found = []
    page.wait_for(lambda: found.extend(c["clock"] for c in page.timeline()
                                       if c["sounding"] and c["divisor"] == divisor) or found,
                  "the tone of divisor %d" % divisor, seconds)
    return found[0]


def answer_at(page, at, press):
    while page.clock() < at:
        time.sleep(0.01)
    press()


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


def fetch_capture(page):
    """The tapped samples from the first tapped frame, that frame, the rate,
    the changes that came late and the frames the output skipped."""
    js = """(function () {
      const chunks = QvkPage.tap, first = chunks[0].frame;
      const last = chunks[chunks.length - 1];
      const all = new Float32Array(last.frame + last.samples.length - first);
      for (const c of chunks) all.set(c.samples, c.frame - first);
      const bytes = new Uint8Array(all.buffer);
      let text = "";
      for (let i = 0; i < bytes.length; i += 32768)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      return {first: first, rate: QvkPage.rate, late: QvkPage.late, lost: QvkPage.lost,
              data: btoa(text)};
    })()"""
    got = page.b.evaluate(js)
    x = np.frombuffer(base64.b64decode(got["data"]), dtype="<f4").astype(np.float64)
    return x, got["first"], got["rate"], got["late"], got["lost"]


def check_audio(page, window_runs):
    import web_audio
    x, first, rate, late, lost = fetch_capture(page)
    check(lost == 0, "the audio output skipped %d frames" % lost)
    changes = [(int(c["frame"]) - first, bool(c["sounding"]), int(c["divisor"]))
               for c in page.timeline()]
    print("sample rate of the page's audio context: %d Hz" % rate)
    if os.environ.get("QVK_WEB_CAPTURE"):  # kept for a look afterwards
        x.astype("<f4").tofile(os.environ["QVK_WEB_CAPTURE"])
        with open(os.environ["QVK_WEB_CAPTURE"] + ".changes", "w") as f:
            f.writelines("%d %d %d\n" % c for c in changes)
    failures = web_audio.check_capture(x, rate, changes, late, window_runs, WINDOW)
    check(not failures, "the worklet's samples")


def end_line(page):
    page.wait_for(lambda: page.b.evaluate("!document.getElementById('end').hidden"), "the end line")
    return page.b.evaluate("document.getElementById('end').textContent")


def case_run(browser, page):
    check_opening(page)
    check_idle_cpu(browser, "the opening screen", WAIT_SECONDS)
    page.enter()
    page.wait_for(lambda: browser.evaluate("QvkPage.rate > 0"), "the sound to start")
    wait_at_name_prompt(page, browser)
    type_name(page)  # its first key resumes the sound
    run_test(page)
    check_result(page)
    # Runs: [5000, 6000, 7000], [8000], [7125], [7250]; the window of 8000 Hz
    # separates the starts of runs 1 and 2.
    check_audio(page, (1, 2))


def check_scaling(page):
    """In a small window the screen shrinks to fit and stays 80 x 25."""
    page.b.send("Emulation.setDeviceMetricsOverride",
                {"width": 640, "height": 360, "deviceScaleFactor": 1, "mobile": False})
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
    page.wait_for_text(23, "To Run Program", "the opening screen")
    page.enter()
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    page.char("a")
    page.enter()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.5, page.ctrl_break)
    pressed = page.clock()
    wait_for_tone(page, 289)
    changes = page.timeline()
    frames = [c["frame"] for c in changes]
    check(frames == sorted(frames), "the changes' frames in order: %s" % frames)
    ended, fine = changes[1], next(c for c in changes if c["divisor"] == 289)
    check(ended["clock"] - pressed < 0.05,
          "the first tone ended at the break, %.3f s after the key" % (ended["clock"] - pressed))
    gap = (fine["frame"] - ended["frame"]) / page.b.evaluate("QvkPage.rate")
    check(fine["sounding"] and gap < 0.05, "the fine stage's first tone at once, %.3f s after" % gap)


def case_resume_for_tone(browser, page):
    """With a quiet period of 1 s, the sound is suspended in the window
    after an unanswered 5000 Hz tone, and the fine stage's first tone,
    4125 Hz, resumes it with no key before it: the tone sounds whole."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    page.enter()
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    page.char("a")
    page.enter()
    wait_for_tone(page, 238)
    suspends = page.b.evaluate("QvkPage.suspends")
    wait_for_tone(page, 289)
    count, state = page.b.evaluate("QvkPage.suspends"), page.sound_state()
    check(count == suspends + 1 and state == "running",
          "the 4125 Hz tone resumed the suspended sound (suspended %d times, then %d; %s)"
          % (suspends, count, state))
    page.wait_for(lambda: "hertz" in "".join(page.lines()), "the result", seconds=10.0)
    check_audio(page, None)  # the window between the two runs was partly suspended


def case_held_key(browser, page):
    """Enter held down through the first tone (one press, 29 repeats)
    acknowledges that tone alone: 6000 Hz follows and, unanswered, ends the
    coarse stage, so the fine stage's first tone, 5125 Hz, comes next and
    7000 Hz never sounds."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    page.enter()
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    page.char("a")
    page.enter()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.5, lambda: page.held("Enter", "\r", 13, 29))
    wait_for_tone(page, 198)
    wait_for_tone(page, 232, seconds=12.0)
    divisors = [c["divisor"] for c in page.timeline() if c["sounding"]]
    check(divisors == [238, 198, 232],
          "one held Enter acknowledged one tone: the divisors sounded %s" % divisors)


def notice_on(page, url, before_load=None):
    """The page's notice after loading `url`, with the script `before_load`
    run before the page's own."""
    added = None
    if before_load:
        added = page.b.send("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})
    page.b.send("Page.navigate", {"url": url})
    page.b.wait_event("Page.loadEventFired")
    if added:
        page.b.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})
    page.wait_for(lambda: page.b.evaluate("!document.getElementById('notice').hidden"), "the notice")
    loaded = page.b.evaluate("typeof QvkPage !== 'undefined'")
    return page.b.evaluate("document.getElementById('notice').textContent"), loaded


def case_never_silent(browser, page):
    """Where the browser lacks what the program needs, the page says so in
    one sentence and loads no program: opened as a file, without
    WebAssembly (as a browser with it turned off has none), without an
    audio worklet, and when the program's script is missing."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check(page.b.evaluate("document.getElementById('notice').hidden"), "no notice where all is there")
    icon = page.b.evaluate("fetch(document.querySelector('link[rel=icon]').href).then(r => r.status)",
                           await_promise=True)
    check(icon == 200, "the page's icon is served: %s" % icon)
    build = os.path.abspath(sys.argv[1])
    cases = (("file://" + build + "/index.html", None,
              "Open this page through a web server, for example make serve"),
             (page.url, "delete window.WebAssembly;", "This browser runs no WebAssembly"),
             (page.url, "delete window.AudioWorkletNode;", "it has no audio worklet"),
             (page.url.replace("index.html", "missing/index.html"), None, None))
    for url, before_load, words in cases:
        if words is None:  # a folder with the page alone
            os.makedirs(os.path.join(build, "missing"), exist_ok=True)
            shutil.copy(os.path.join(build, "index.html"), os.path.join(build, "missing"))
            words = "could not load its program"
        sentence, loaded = notice_on(page, url, before_load)
        check(words in sentence and sentence.count(". ") == 0 and not loaded,
              "%s: %r" % (url.split("/")[0] + (" " + before_load if before_load else ""), sentence))
    shutil.rmtree(os.path.join(build, "missing"))


def check_width_fit(page, what):
    """All 80 columns inside the viewport, filling it, nothing cut off."""
    box = layout(page)
    check(0 <= box["left"] and box["right"] <= box["width"] and box["boxWidth"] >= 0.95 * box["width"]
          and box["pageWidth"] <= box["width"],
          "%s: the screen %.0f wide in %.0f, from %.1f to %.1f, text %.1f px"
          % (what, box["boxWidth"], box["width"], box["left"], box["right"], box["font"]))
    return box


def case_touch(browser, page):
    """A phone (390 x 844, a touch screen): buttons under the screen, which
    fills the viewport's width; a whole run by taps, the name typed into
    the field: Enter for 5000 Hz, none for 6000 Hz, Y for 5125 Hz, none for
    5250 Hz: "Ann, ... 5125 hertz"; N ends it. Landscape, and 360 px."""
    emulate(page, 390, 844, 3, True)
    page.b.send("Page.reload")
    page.b.wait_event("Page.loadEventFired")
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check(page.b.evaluate("!document.getElementById('touch').hidden"), "touch controls shown")
    check_width_fit(page, "390 x 844")
    tap(page, "#touch [data-key=Enter]")
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    tap(page, "#name-field")
    page.b.send("Input.insertText", {"text": "Anx"})
    page.key("Backspace", vk=8)
    page.b.send("Input.insertText", {"text": "n"})
    page.wait_for(lambda: "What is your first name? Ann" in page.lines()[2], "the name typed")
    tap(page, "#touch [data-key=Enter]")
    start = wait_for_tone(page, 238)
    answer_at(page, start + EARLY, lambda: tap(page, "#touch [data-key=Enter]"))
    fine = wait_for_tone(page, 232, seconds=12.0)
    answer_at(page, fine + EARLY, lambda: tap(page, "#touch [data-key=y]"))
    wait_for_tone(page, 227)
    page.wait_for(lambda: "hertz" in page.lines()[11], "the result line", seconds=10.0)
    row = page.lines()[11]
    check(row.startswith(" " * 14 + "Ann, your upper hearing limit is  5125 hertz "),
          "result line by touch: %r" % row.rstrip())
    tap(page, "#touch [data-key=n]")
    check("run it again" in end_line(page), "N ended the program")
    check(page.b.evaluate("document.getElementById('touch').hidden"), "no touch controls after the end")
    emulate(page, 360, 740, 3, True)
    page.b.send("Page.reload")
    page.b.wait_event("Page.loadEventFired")
    page.wait_for_text(23, "To Run Program", "the opening screen")
    box = check_width_fit(page, "360 x 740")
    check(box["font"] * box["ratio"] >= 20, "legible at 360 px: text %.1f px, %.0f device pixels"
          % (box["font"], box["font"] * box["ratio"]))
    emulate(page, 740, 360, 3, True)
    page.wait_for(lambda: layout(page)["width"] == 740, "the landscape viewport")
    check_width_fit(page, "740 x 360")
    bottom = page.b.evaluate("document.getElementById('touch').getBoundingClientRect().bottom")
    check(bottom <= 360, "landscape: the buttons stay inside the viewport, to %.0f" % bottom)


def case_ime(browser, page):
    """Text composed by an input method in the name field reaches the name
    once the composition ends, not while it goes on; Enter in the field (the
    on-screen keyboard's own) ends the name."""
    emulate(page, 390, 844, 3, True)
    page.b.send("Page.reload")
    page.b.wait_event("Page.loadEventFired")
    page.wait_for_text(23, "To Run Program", "the opening screen")
    tap(page, "#touch [data-key=Enter]")
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    tap(page, "#name-field")
    page.b.send("Input.insertText", {"text": "Jo"})
    for partial in ("s", "se"):
        page.b.send("Input.imeSetComposition", {"text": partial, "selectionStart": len(partial),
                                                "selectionEnd": len(partial)})
    time.sleep(0.3)
    row = page.lines()[2].rstrip()
    check(row.endswith("name? Jo"), "while composing the name is %r" % row[-8:])
    page.b.send("Input.insertText", {"text": "s\u00e9"})
    page.wait_for(lambda: "name? Jos\u00e9" in page.lines()[2], "the composed text")
    check(page.lines()[2].rstrip().endswith("name? Jos\u00e9"), "composed: %r" % page.lines()[2].strip())
    page.key("Enter", text="\r", vk=13)
    wait_for_tone(page, 238)
    check(page.b.evaluate("document.getElementById('name-field').value") == "",
          "Enter in the field ended the name, and the first tone sounded")


def case_zoom(browser, page):
    """Browser zoom (the viewport's CSS size down, the pixel ratio up) keeps
    the screen's size in CSS pixels, so it grows; past the viewport the page
    scrolls, nothing cut off on the left."""
    emulate(page, 1000, 700)
    page.b.send("Page.reload")
    page.b.wait_event("Page.loadEventFired")
    page.wait_for_text(23, "To Run Program", "the opening screen")
    base = layout(page)
    check(base["right"] <= 1000 and base["bottom"] <= 700, "at 100 %%: text %.1f px, %.0f wide"
          % (base["font"], base["boxWidth"]))
    for zoom in (1.5, 2.0):
        emulate(page, round(1000 / zoom), round(700 / zoom), zoom)
        page.wait_for(lambda: layout(page)["ratio"] == zoom, "the zoomed viewport")
        box = layout(page)
        grown = box["boxWidth"] * zoom / base["boxWidth"]
        check(abs(grown / zoom - 1) < 0.01 and box["left"] >= 0 and box["pageWidth"] >= box["right"],
              "at %.0f %%: %.2f times as wide on the display, from %.1f, the page %.0f wide in %.0f"
              % (zoom * 100, grown, box["left"], box["pageWidth"], box["width"]))


def spoken(page):
    return page.b.evaluate("Array.from(document.querySelectorAll('#spoken p'), p => p.textContent)")


def media(page, **features):
    page.b.send("Emulation.setEmulatedMedia", {"features": [
        {"name": name.replace("_", "-"), "value": value} for name, value in features.items()]})


def contrast_of(page, selector):
    """The contrast ratio of the element's text against black."""
    rgb = page.b.evaluate("getComputedStyle(document.querySelector(%r)).color"
                          ".match(/\\d+/g).map(Number)" % selector)
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
              for c in (v / 255 for v in rgb)]
    luminance = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    return (luminance + 0.05) / 0.05


def check_contrast(page):
    """Under prefers-contrast: more every colour on the screen has 7:1; the
    switch turns it off, and the choice outlives a reload."""
    red = "#screen .f4"
    check(contrast_of(page, red) < 4.5, "the usual palette: red at %.2f:1" % contrast_of(page, red))
    media(page, prefers_contrast="more")
    page.wait_for(lambda: contrast_of(page, red) >= 7, "the high-contrast palette")
    ratios = [contrast_of(page, "#screen .f%d" % c) for c in (BROWN, RED, LIGHT_GREY, WHITE)]
    check(min(ratios) >= 7, "prefers-contrast: more: the screen's colours at %s:1"
          % ", ".join("%.1f" % r for r in ratios))
    page.b.evaluate("document.getElementById('contrast').click()")
    check(contrast_of(page, red) < 4.5 and page.b.evaluate(
        "document.getElementById('contrast').getAttribute('aria-pressed')") == "false",
          "the switch turns it off")
    page.b.send("Page.reload")
    page.b.wait_event("Page.loadEventFired")
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check(contrast_of(page, red) < 4.5, "the switch's choice kept over a reload")
    page.b.evaluate("document.getElementById('contrast').click()")
    check(contrast_of(page, red) >= 7, "and back on by the switch")
    media(page)


def check_focus_ring(page):
    """Tab reaches the switch, which then shows a ring; the key is the page's."""
    page.key("Tab", vk=9)
    ring = page.b.evaluate("(function () { const e = document.activeElement,"
                           " s = getComputedStyle(e); return [e.id, s.outlineStyle, s.outlineWidth]; })()")
    check(ring[0] == "contrast" and ring[1] == "solid" and ring[2] == "3px",
          "Tab focuses the switch, with a ring: %s" % ring)
    check("To Run Program" in page.lines()[22], "Tab is no key for the program")
    page.b.evaluate("document.activeElement.blur()")


def case_accessible(browser, page):
    """For screen readers, the grid hidden and a live region saying each
    prompt and result; the high-contrast palette and its switch; a focus
    ring; under reduced motion nothing blinks; at the end nothing blinks and
    the end line has the focus."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check(page.b.evaluate("document.getElementById('screen').getAttribute('aria-hidden')") == "true",
          "the grid is hidden from screen readers")
    check("Press the Enter key to run the program" in spoken(page), "said: %s" % spoken(page))
    check_contrast(page)
    check_focus_ring(page)
    media(page, prefers_reduced_motion="reduce")
    seen = page.watch_blink(BLINK_WATCH)
    check(all(text == 1 for _, text, _, _ in seen), "reduced motion: the blinking text shows steadily")
    page.enter()
    page.wait_for(lambda: "What is your first name?" in spoken(page), "the prompt said")
    check(spoken(page) == ["What is your first name?"], "said: %s" % spoken(page))
    seen = page.watch_blink(BLINK_WATCH)
    check(all(cursor for *_, cursor in seen), "reduced motion: the cursor shows steadily")
    media(page)
    for c in "Ann":
        page.char(c)
    page.enter()
    page.wait_for(lambda: len(spoken(page)) == 2, "the result said", seconds=20.0)
    check(spoken(page) == ["Ann, your upper hearing limit is 4000 hertz",
                           "Run this program again? Press Y for yes or N for no."],
          "said: %s" % spoken(page))
    page.char("n")
    end_line(page)
    check(page.b.evaluate("document.activeElement.id") == "end", "the end line has the focus")
    check(not page.cursor_shown(), "after the end no cursor shows")


CASES = {"run": case_run, "ctrl_break": case_ctrl_break, "break_mid_tone": case_break_mid_tone,
         "resume_for_tone": case_resume_for_tone, "held_key": case_held_key,
         "never_silent": case_never_silent, "touch": case_touch, "zoom": case_zoom,
         "accessible": case_accessible, "ime": case_ime}
# Page options of the cases: the quiet period before the sound is suspended.
OPTIONS = {"resume_for_tone": "&quiet=1"}


def main():
    build = os.path.abspath(sys.argv[1])
    case_name = sys.argv[2] if len(sys.argv) > 2 else "run"
    case = CASES[case_name]
    skip_unless_ready(build)
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "..", "..", "host", "web",
                                                                "serve.py"), build, "0"],
                              stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        url = server.stdout.readline().strip()
        browser = devtools.Browser(["--disable-audio-output"])
        page = Page(browser)
        page.url = url + "?tap" + OPTIONS.get(case_name, "")
        browser.open_page(page.url)
        case(browser, page)
    finally:
        if browser:
            browser.close()
        server.kill()
        server.wait()
    print("web page: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
