"""What the page's tests share: the page seen through a browser's remote
protocol (devtools.py for Chromium, bidi.py for Firefox), its screen's
cells, keys, taps, the timeline of its sound, and the checks."""

import base64
import os
import time

import numpy as np

import devtools
from endtoend import captures
from endtoend import check_and_say as check
from endtoend import wait_for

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
# Headless Firefox's own processes cost 6-9 % with a blank page, 13 % on a
# busy machine: the same margin above that.
IDLE_CPU_PERCENT_FIREFOX = 20.0
# The quiet period after which the page suspends its sound.
QUIET_SECONDS = 5.0
# Blinking text and the cursor are shown and hidden for 16 frames of 60 a
# second each, so nothing flashes 3 times a second; timers in a busy browser
# come late by a few milliseconds.
BLINK_HALF = CURSOR_HALF = 16 / 60
BLINK_WATCH = 1.7
# A fifth of the flip, 53 ms, leaves the rate under 3 flashes a second
# and is not seen as a change of rhythm.
BLINK_TOLERANCE = 0.2
# Answers, in seconds after each tone's start (see run_test): each half a
# second and more from a tone's end or a window's, where a busy browser's
# delay of a key could move it into another.
EARLY, MIDDLE, LATE = 1.0, 2.0, 3.2
# A response window ends at the 82nd clock tick after the clock was set, so
# it lasts 81 ticks and part of one: 4.449 to 4.504 s from the tone's start
# as heard to the moment its end is heard. The next tone then starts where
# the program woke for that tick, which a busy browser's timer may make
# late, and the moment heard is known from the output's timestamps (in
# Firefox 10 ms later than measured: 4.512 to 4.533 s at a load of 40 to 60
# on 15 cores; on a busy two-core machine 4.511 s). A listener cannot aim a
# key within a few hundredths of a second of an end they do not see: 35 ms
# more is nothing to them, as the terminal program's answers count up to
# 32 ms late.
WINDOW = (4.445, 4.54)


def window_to(timeline, run, window=WINDOW):
    """The range of the time from a run's start to the start of run `run`,
    as heard, when a response window separates them: the window, then the
    sound's latency from the window's end (where the clock stood) until the
    next tone is heard."""
    starts = [c for i, c in enumerate(timeline)
              if c["sounding"] and (i == 0 or not timeline[i - 1]["sounding"])]
    lead = starts[run]["heardAfter"]
    return (window[0] + lead, window[1] + lead)



class Cell:
    def __init__(self, char, classes):
        names = classes.split()
        self.char = char
        self.fg = int(next(n[1:] for n in names if n.startswith("f")))
        self.bg = int(next(n[1:] for n in names if n.startswith("g")))
        self.blink = "blink" in names


class Page:
    def __init__(self, browser, url):
        self.b = browser
        self.url = url
        self.firefox = not isinstance(browser, devtools.Browser)

    def start_test(self):
        """From the opening screen to the first tone: Enter, the name "a", Enter."""
        self.wait_for_text(23, "To Run Program", "the opening screen")
        self.enter()
        self.wait_for_text(3, "What is your first name?", "the name prompt")
        self.char("a")
        self.enter()

    def reload(self):
        """Loads the page again, and waits for its opening screen."""
        self.b.reload()
        self.wait_for_text(23, "To Run Program", "the opening screen")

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
        return self.b.evaluate("QvkSound.soundState()")

    def cursor_shown(self):
        return self.b.evaluate("!document.getElementById('cursor').hidden")

    def clock(self):
        return self.b.evaluate("QvkSound.clock()")

    def timeline(self):
        return self.b.evaluate("QvkSound.timeline")

    def wait_for(self, condition, what, seconds=10.0):
        wait_for(condition, what, lambda: "\n".join(self.lines()), seconds)

    def wait_for_text(self, row, text, what, seconds=10.0):
        self.wait_for(lambda: text in self.lines()[row - 1], what, seconds)

    # The modifier bit of Ctrl, and the keypad's location.
    CTRL = 2
    KEYPAD = 3

    def key(self, key, text=None, code=None, vk=0, modifiers=0, location=0, repeats=0):
        if self.firefox:
            self.b.key(key, text=text, modifiers=modifiers, location=location, repeats=repeats)
        else:
            self.b.key(key, text=text, code=code, vk=vk, modifiers=modifiers, location=location,
                       repeats=repeats)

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
    page.b.tap(box[0], box[1])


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
    bound = IDLE_CPU_PERCENT if isinstance(browser, devtools.Browser) else IDLE_CPU_PERCENT_FIREFOX
    time.sleep(SETTLE_SECONDS)
    pids = browser.processes()
    before, at = devtools.cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    share = (devtools.cpu_seconds(pids) - before) / (time.monotonic() - at) * 100
    check(share < bound, "CPU share of the browser's processes waiting at %s for %.0f s: %.2f %% of a"
          " core (below %.1f %%)" % (where, seconds, share, bound))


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


def fetch_capture(page):
    """The tapped samples from the first tapped frame, that frame, the rate,
    the changes that came late and the frames the output skipped."""
    js = """(function () {
      const chunks = QvkSound.tap, first = chunks[0].frame;
      const last = chunks[chunks.length - 1];
      const all = new Float32Array(last.frame + last.samples.length - first);
      for (const c of chunks) all.set(c.samples, c.frame - first);
      const bytes = new Uint8Array(all.buffer);
      let text = "";
      for (let i = 0; i < bytes.length; i += 32768)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      return {first: first, rate: QvkSound.rate, late: QvkSound.late, lost: QvkSound.lost,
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
    window = window_to(page.timeline(), window_runs[1]) if window_runs else None
    failures = web_audio.check_capture(x, rate, changes, late, window_runs, window)
    check(not failures, "the worklet's samples")


def end_line(page):
    page.wait_for(lambda: page.b.evaluate("!document.getElementById('end').hidden"), "the end line")
    return page.b.evaluate("document.getElementById('end').textContent")


def spoken(page):
    return page.b.evaluate("Array.from(document.querySelectorAll('#spoken p'), p => p.textContent)")


def contrast_of(page, selector):
    """The contrast ratio of the element's text against black."""
    rgb = page.b.evaluate("getComputedStyle(document.querySelector(%r)).color"
                          ".match(/\\d+/g).map(Number)" % selector)
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
              for c in (v / 255 for v in rgb)]
    luminance = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    return (luminance + 0.05) / 0.05


def check_width_fit(page, what):
    """All 80 columns inside the viewport, filling it, nothing cut off."""
    box = layout(page)
    check(0 <= box["left"] and box["right"] <= box["width"] and box["boxWidth"] >= 0.95 * box["width"]
          and box["pageWidth"] <= box["width"],
          "%s: the screen %.0f wide in %.0f, from %.1f to %.1f, text %.1f px"
          % (what, box["boxWidth"], box["width"], box["left"], box["right"], box["font"]))
    return box


def capture_monitor(path):
    """The private server's null sink captured from its monitor into
    `path`, as the sink has it."""
    rate, channels = int(os.environ["QVK_SINK_RATE"]), int(os.environ["QVK_SINK_CHANNELS"])
    return captures.Capture(os.environ["QVK_PULSE_MONITOR"], rate, channels, path)
