"""The page's cases for how people use it: a key held down, a browser that
lacks what the page needs, a touch screen, zoom, and accessibility. Run by
e2e_web.py."""

import os
import shutil
import sys
import tempfile
import time

from web_page import (BLINK_WATCH, BROWN, EARLY, LIGHT_GREY, RED, WHITE, answer_at, check,
                      check_width_fit, contrast_of, end_line, layout, spoken, tap,
                      wait_for_tone)


def case_held_key(browser, page):
    """Enter held down through the first tone (one press, 29 repeats)
    acknowledges that tone alone: 6000 Hz follows and, unanswered, ends the
    coarse stage, so the fine stage's first tone, 5125 Hz, comes next and
    7000 Hz never sounds."""
    page.start_test()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.5, lambda: page.key("Enter", text="\r", vk=13, repeats=29))
    wait_for_tone(page, 198)
    wait_for_tone(page, 232, seconds=12.0)
    divisors = [c["divisor"] for c in page.timeline() if c["sounding"]]
    check(divisors == [238, 198, 232],
          "one held Enter acknowledged one tone: the divisors sounded %s" % divisors)


def notice_on(page, url, before_load=None):
    """The page's notice after loading `url`, with the script `before_load`
    run before the page's own, and whether the program was loaded."""
    if before_load:
        page.b.preload(before_load)
    page.b.navigate(url)
    page.b.clear_preloads()
    page.wait_for(lambda: page.b.evaluate("!document.getElementById('notice').hidden"), "the notice")
    loaded = page.b.evaluate("typeof QvkPage !== 'undefined'")
    return page.b.evaluate("document.getElementById('notice').textContent"), loaded


def check_notice(page, url, words, before_load=None):
    sentence, loaded = notice_on(page, url, before_load)
    check(words in sentence and sentence.count(". ") == 0 and not loaded,
          "%s: one sentence, no program: %r" % (before_load or url.split(":")[0], sentence))


def case_never_silent(browser, page):
    """Where the browser lacks what the program needs, the page says so in
    one sentence and loads no program: opened as a file, without an audio
    worklet, and when the program's script is missing."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    check(page.b.evaluate("document.getElementById('notice').hidden"), "no notice where all is there")
    icon = page.b.evaluate("fetch(document.querySelector('link[rel=icon]').href).then(r => r.status)",
                           await_promise=True)
    check(icon == 200, "the page's icon is served: %s" % icon)
    build = os.path.abspath(sys.argv[1])
    check_notice(page, "file://" + build + "/index.html",
                 "Open this page through a web server, for example make serve")
    check_notice(page, page.url, "it has no audio worklet", "delete window.AudioWorkletNode;")
    check_insecure(page, build)
    alone = tempfile.mkdtemp(prefix="page-alone-", dir=build)  # the page without its program
    try:
        shutil.copy(os.path.join(build, "index.html"), alone)
        check_notice(page, page.url.replace("index.html", os.path.basename(alone) + "/index.html"),
                     "could not load its program")
    finally:
        shutil.rmtree(alone)


def outside_address():
    """An address of this machine other than loopback, or None."""
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("192.0.2.1", 9))  # no packet is sent: it only picks the route
            address = probe.getsockname()[0]
        except OSError:
            return None
    return None if address.startswith("127.") else address


def check_insecure(page, build):
    """Served on an address other machines reach, over plain http (a phone
    opening the computer's page): the browser gives the page no sound."""
    import subprocess
    address = outside_address()
    if address is None:
        print("this machine has no address but loopback: the plain-http case is not tried")
        return
    serve = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "web",
                         "serve.py")
    server = subprocess.Popen(["/usr/bin/python3", serve, build, "0", address],
                              stdout=subprocess.PIPE, text=True)
    try:
        check_notice(page, server.stdout.readline().strip(), "sound only for a secure page")
    finally:
        server.kill()
        server.wait()


def case_no_wasm(browser, page):
    """In a browser with WebAssembly turned off: the sentence."""
    check_notice(page, page.url, "This browser runs no WebAssembly")


def case_touch(browser, page):
    """A phone (390 x 844, a touch screen): buttons under the screen, which
    fills the viewport's width; a whole run by taps, the name typed into
    the field: Enter for 5000 Hz, none for 6000 Hz, Y for 5125 Hz, none for
    5250 Hz: "Ann, ... 5125 hertz"; N ends it. Landscape, and 360 px."""
    page.b.viewport(390, 844, 3, True)
    page.reload()
    check(page.b.evaluate("!document.getElementById('touch').hidden"), "touch controls shown")
    check_width_fit(page, "390 x 844")
    tap(page, "#touch [data-key=Enter]")
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    tap(page, "#name-field")
    page.b.insert_text("Anx")
    page.key("Backspace", vk=8)
    page.b.insert_text("n")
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
    page.b.viewport(360, 740, 3, True)
    page.reload()
    box = check_width_fit(page, "360 x 740")
    check(box["font"] * box["ratio"] >= 20, "legible at 360 px: text %.1f px, %.0f device pixels"
          % (box["font"], box["font"] * box["ratio"]))
    page.b.viewport(740, 360, 3, True)
    # The viewport takes its new width before the page's resize handler has
    # fitted the screen to it: the fit is waited for, then checked whole.
    page.wait_for(lambda: layout(page)["width"] == 740 and layout(page)["boxWidth"] >= 0.95 * 740,
                  "the screen fitted to the landscape viewport")
    check_width_fit(page, "740 x 360")
    bottom = page.b.evaluate("document.getElementById('touch').getBoundingClientRect().bottom")
    check(bottom <= 360, "landscape: the buttons stay inside the viewport, to %.0f" % bottom)


def case_zoom(browser, page):
    """Browser zoom (the viewport's CSS size down, the pixel ratio up) keeps
    the screen's size in CSS pixels, so it grows; past the viewport the page
    scrolls, nothing cut off on the left."""
    page.b.viewport(1000, 700)
    page.reload()
    base = layout(page)
    check(base["right"] <= 1000 and base["bottom"] <= 700, "at 100 %%: text %.1f px, %.0f wide"
          % (base["font"], base["boxWidth"]))
    for zoom in (1.5, 2.0):
        page.b.viewport(round(1000 / zoom), round(700 / zoom), zoom)
        page.wait_for(lambda: layout(page)["ratio"] == zoom, "the zoomed viewport")
        box = layout(page)
        grown = box["boxWidth"] * zoom / base["boxWidth"]
        check(abs(grown / zoom - 1) < 0.01 and box["left"] >= 0 and box["pageWidth"] >= box["right"] - 1,
              "at %.0f %%: %.2f times as wide on the display, from %.1f, the page %.0f wide in %.0f"
              % (zoom * 100, grown, box["left"], box["pageWidth"], box["width"]))


def check_contrast(page):
    """Where the system asks for more contrast every colour on the screen
    has 7:1; the switch turns it off, and the choice outlives a reload.
    (Firefox is started asking for it, Chromium is told so here.)"""
    red = "#screen .f4"
    if not page.firefox:
        check(contrast_of(page, red) < 4.5, "the usual palette: red at %.2f:1" % contrast_of(page, red))
        page.b.media(prefers_contrast="more")
    page.wait_for(lambda: contrast_of(page, red) >= 7, "the high-contrast palette")
    ratios = [contrast_of(page, "#screen .f%d" % c) for c in (BROWN, RED, LIGHT_GREY, WHITE)]
    check(min(ratios) >= 7, "more contrast asked for: the screen's colours at %s:1"
          % ", ".join("%.1f" % r for r in ratios))
    page.b.evaluate("document.getElementById('contrast').click()")
    check(contrast_of(page, red) < 4.5 and page.b.evaluate(
        "document.getElementById('contrast').getAttribute('aria-pressed')") == "false",
          "the switch turns it off")
    page.reload()
    check(contrast_of(page, red) < 4.5, "the switch's choice kept over a reload")
    page.b.evaluate("document.getElementById('contrast').click()")
    check(contrast_of(page, red) >= 7, "and back on by the switch")


def check_focus_ring(page):
    """Tab reaches the switch, which then shows a ring; the key is the page's.
    (A headless Firefox's window never has the focus, so no element there
    matches :focus, and its ring is not looked at.)"""
    page.key("Tab", vk=9)
    ring = page.b.evaluate("(function () { const e = document.activeElement,"
                           " s = getComputedStyle(e); return [e.id, s.outlineStyle, s.outlineWidth]; })()")
    check(ring[0] == "contrast" and (page.firefox or ring[1:] == ["solid", "3px"]),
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
    if not page.firefox:
        page.b.media(prefers_reduced_motion="reduce")
    # The page hears of the change at its next rendering: it is waited for,
    # then nothing may blink while it is watched.
    page.wait_for(lambda: page.b.evaluate(
        "matchMedia('(prefers-reduced-motion: reduce)').matches"
        " && !document.getElementById('screen').classList.contains('text-off')"),
        "the page taking reduced motion")
    seen = page.watch_blink(BLINK_WATCH)
    check(all(text == 1 for _, text, _, _ in seen), "reduced motion: the blinking text shows steadily")
    page.enter()
    page.wait_for(lambda: "What is your first name?" in spoken(page), "the prompt said")
    check(spoken(page) == ["What is your first name?"], "said: %s" % spoken(page))
    seen = page.watch_blink(BLINK_WATCH)
    check(all(cursor for *_, cursor in seen), "reduced motion: the cursor shows steadily")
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




CASES = {"held_key": case_held_key, "never_silent": case_never_silent, "no_wasm": case_no_wasm,
         "touch": case_touch, "zoom": case_zoom, "accessible": case_accessible}
# How each browser is started for a case: Chromium's flags, Firefox's
# preferences (Firefox has no way to change these once started).
SETUP = {
    "no_wasm": {"chromium": ["--js-flags=--jitless"],  # V8 without its compilers has none
                "firefox": {"javascript.options.wasm": False}},
    "accessible": {"firefox": {"ui.useAccessibilityTheme": 1, "ui.prefersReducedMotion": 1}},
    "touch": {"firefox": {"ui.primaryPointerCapabilities": 1, "dom.w3c_touch_events.enabled": 1}},
}
# The environment of Firefox for a case: no sound server and no ALSA device.
NO_OUTPUT_ENV = {"PULSE_SERVER": "unix:/nonexistent/qvk-no-server",
                 "ALSA_CONFIG_PATH": "/dev/null"}


def case_no_output(browser, page):
    """A browser with no sound output to play on (Firefox without a sound
    server): the program stops at its first key with a sentence, rather
    than run the test in silence."""
    page.wait_for_text(23, "To Run Program", "the opening screen")
    page.enter()
    end = end_line(page)
    check("stopped" in end and "no sound output" in end, "the line below the screen: %r" % end)


CASES["no_output"] = case_no_output


def freeze_first_tone(page):
    """The page frozen for 3 s, 0.7 s into the first tone; returns once the
    fine stage's 4125 Hz has ended."""
    page.start_test()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.7, lambda: page.b.send("Page.setWebLifecycleState", {"state": "frozen"}))
    time.sleep(3)
    page.b.send("Page.setWebLifecycleState", {"state": "active"})
    wait_for_tone(page, 289)
    time.sleep(3.3)  # it ends, and its samples reach the tap and the server


def check_cut_tone(x, rate, where):
    """Two sounds: the first tone cut short and ramped out, then 4125 Hz."""
    import numpy as np
    import web_audio
    regions = web_audio.capture.active_regions(x, rate)
    cut = regions[0]
    length = (cut[1] - cut[0]) / rate
    envelope = np.abs(web_audio.capture.analytic_band(x, rate, 3500, 6500))
    level = envelope[cut[0]:cut[1]].max()
    end = web_audio.capture.crossing(envelope[cut[0] + int(0.1 * rate):], level / 2, False)
    fall = web_audio.rise_time(envelope, level, cut[0] + int(0.1 * rate) + end, False) / rate
    check(len(regions) == 2 and length < 1.5,
          "two sounds in %s (%d), the first cut to %.2f s" % (where, len(regions), length))
    check(abs(fall - web_audio.END_FALL_SECONDS) <= web_audio.RISE_TOLERANCE,
          "the cut tone ramps out: 10-90 %% in %.2f ms (%.2f)"
          % (fall * 1e3, web_audio.END_FALL_SECONDS * 1e3))


def check_interrupted(page, what):
    """The first tone ended by the interruption, taken as a Ctrl-Break, and
    ramped out in the worklet's samples; then 4125 Hz."""
    from web_page import fetch_capture
    sounded = [c["divisor"] for c in page.timeline() if c["sounding"]]
    interruptions = page.b.evaluate("QvkSound.interruptions")
    check(sounded == [238, 289] and interruptions == 1,
          "the %s ended the first tone as a Ctrl-Break: %s sounded, %d interruptions"
          % (what, sounded, interruptions))
    x, _, rate, _, _ = fetch_capture(page)
    check_cut_tone(x, rate, "the worklet's samples")


def case_freeze(browser, page):
    """The page frozen for 3 s, 0.7 s into the first tone (as a browser
    freezes a page in the background): the worklet's samples show the tone
    ending with its ramp, its rest never sounds, and the program takes the
    freeze as a Ctrl-Break, so the fine stage's 4125 Hz follows."""
    freeze_first_tone(page)
    check_interrupted(page, "freeze")


def case_freeze_sound(browser, page):
    """The same freeze, the sound recorded from the private server's monitor."""
    from web_page import capture_monitor
    monitor = capture_monitor(os.path.join(os.environ["QVK_PULSE_DIR"], "freeze.raw"))
    try:
        freeze_first_tone(page)
    finally:
        x = monitor.stop(channel=0)
    check_cut_tone(x, int(os.environ["QVK_SINK_RATE"]), "the recording")


CASES["freeze_sound"] = case_freeze_sound


def case_clock_stall(browser, page):
    """The audio clock stopped 0.7 s into the first tone (the browser
    suspending the page's sound): the page takes it as a Ctrl-Break, runs
    the sound again, and in the worklet's samples the tone ends with its
    ramp; the fine stage's 4125 Hz follows."""
    page.start_test()
    start = wait_for_tone(page, 238)
    answer_at(page, start + 0.7, lambda: page.b.evaluate("QvkSound.context().suspend().then(() => 0)",
                                                         await_promise=True))
    wait_for_tone(page, 289)
    time.sleep(3.3)
    check_interrupted(page, "stall")


CASES["clock_stall"] = case_clock_stall
CASES["freeze"] = case_freeze


def case_history(browser, page):
    """Two rounds (no answers: 4000 hertz each) kept in the page's storage
    as lines of the results file; the history shown as --history shows the
    same lines; the CSV downloaded is what is stored; and every request the
    page made went to the server it came from."""
    import re
    import subprocess
    page.b.watch_requests()
    page.reload()  # its every request seen
    check(page.b.evaluate("document.getElementById('show-history').hidden"), "no history yet")
    page.enter()
    page.wait_for_text(3, "What is your first name?", "the name prompt")
    for c in "Ann":
        page.char(c)
    page.enter()
    for round_ in (1, 2):
        page.wait_for_text(15, "Run this program again (Y/N)?", "the result", seconds=20.0)
        page.char("y" if round_ == 1 else "n")
    end_line(page)
    stored = page.b.evaluate("localStorage.getItem('quorvantelidaskope.results')")
    lines = stored.splitlines()
    header = lines[0].split(",")
    rows = [dict(zip(header, line.split(","))) for line in lines[1:]]
    check(header[:7] == ["time", "name", "ear", "limit_hz", "output", "rate_hz", "level_dbfs"]
          and len(rows) == 2 and all(r["name"] == "Ann" and r["limit_hz"] == "4000" and
                                     r["rate_hz"] == str(page.b.evaluate("QvkSound.rate")) for r in rows)
          and all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", r["time"]) for r in rows),
          "stored: %s" % lines)
    page.b.evaluate("document.getElementById('show-history').click()")
    shown = page.b.evaluate("document.getElementById('history-text').textContent")
    program = os.environ.get("QVK_PROGRAM")
    if program:
        home = tempfile.mkdtemp(prefix="qvk-history-")
        try:
            os.makedirs(os.path.join(home, "quorvantelidaskope"))
            with open(os.path.join(home, "quorvantelidaskope", "results.csv"), "w") as f:
                f.write(stored)
            env = dict(os.environ, XDG_DATA_HOME=home, LC_ALL="C.UTF-8", COLUMNS="80")
            printed = subprocess.run([program, "--history"], env=env, capture_output=True,
                                     text=True).stdout
        finally:
            shutil.rmtree(home)
        check(shown == printed and "Ann" in shown, "the history is --history's:\n" + shown)
    else:
        print("QVK_PROGRAM is not set: the history is not compared with --history")
    check_download(page, stored)
    origin = page.url.split("/index.html")[0]
    urls = page.b.requests()
    away = [u for u in urls if not u.startswith((origin + "/", "blob:", "data:"))]
    check(urls and not away, "all %d requests went to %s: %s" % (len(urls), origin, away))


def check_download(page, stored):
    path = os.path.join(page.b.download_folder(), "quorvantelidaskope-results.csv")
    page.b.evaluate("document.getElementById('download').click()")

    size = len(stored.encode())
    page.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) >= size, "the download")
    with open(path) as f:
        check(f.read() == stored, "the CSV downloaded is what the page stores")


CASES["history"] = case_history


def case_type_ahead(browser, page):
    """Enter, a name and Enter typed at once, before the sound has started:
    the first tone waits for the sound, and its response window, unanswered,
    still lasts its whole length from the tone's start as heard in the
    worklet's samples to the next tone's (the fine stage's 4125 Hz)."""
    from web_page import check_audio
    page.wait_for_text(23, "To Run Program", "the opening screen")
    page.enter()
    page.char("a")
    page.enter()
    wait_for_tone(page, 289)
    page.wait_for(lambda: "hertz" in "".join(page.lines()), "the result", seconds=12.0)
    check_audio(page, (0, 1))


CASES["type_ahead"] = case_type_ahead
