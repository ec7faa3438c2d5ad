#!/usr/bin/python3
"""The web page's figures: the time from navigation to the opening screen in
headless Chromium (against loading a blank page in the same browser), the
CPU share of the browser while the page waits at the opening screen and at
the name prompt (against a blank page's and a page's that blinks one span
by a CSS animation at the same rate, measured in the same run), the sizes
of the files it loads, and the audio worklet's render cost.

    bench_web.py WEB_BUILD_DIRECTORY"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

import devtools  # noqa: E402

LOADS = 5
IDLE_SECONDS = 10.0
# The references: nothing, and one span blinking as the page's text blinks
# (shown and hidden for 16 frames of 60 a second each), by the browser's
# own animation.
BLANK = "data:text/html,<!doctype html><title>blank</title>"
CSS_BLINK = ("data:text/html,<!doctype html><style>@keyframes b{50%{opacity:0}}"
             "span{animation:b 0.5333s steps(1) infinite}</style><p>Press <span>blink</span></p>")
# The page's sound is suspended after this many seconds without sound or a key.
QUIET = 1


def idle_cpu_percent(browser, url=None):
    """The CPU share of the browser's processes over IDLE_SECONDS, a second
    after `url` has loaded (or from now, on the page already shown)."""
    if url:
        browser.send("Page.navigate", {"url": url})
    time.sleep(1.0)
    pids = browser.processes()
    before, at = devtools.cpu_seconds(pids), time.monotonic()
    time.sleep(IDLE_SECONDS)
    return (devtools.cpu_seconds(pids) - before) / (time.monotonic() - at) * 100


def load_seconds(browser, url, ready):
    """Median seconds from navigation until `ready` (a script) is true."""
    times = []
    for _ in range(LOADS):
        started = time.monotonic()
        browser.send("Page.navigate", {"url": url})
        while not browser.evaluate(ready):
            time.sleep(0.002)
        times.append(time.monotonic() - started)
    return sorted(times)[LOADS // 2]


def at_name_prompt(browser, url):
    """The page at its name prompt, its sound suspended after the quiet period."""
    browser.navigate(url + "?quiet=%d" % QUIET)
    row = "(document.querySelectorAll('#screen .row')[%d] || {textContent: ''}).textContent"
    while "To Run Program" not in browser.evaluate(row % 22):
        time.sleep(0.01)
    browser.key("Enter", text="\r", vk=13)
    while "first name" not in browser.evaluate(row % 2) or \
            browser.evaluate("QvkSound.soundState()") != "suspended":
        time.sleep(0.05)


def show_idle_cpu(browser, url):
    blank = idle_cpu_percent(browser, BLANK)
    css = idle_cpu_percent(browser, CSS_BLINK)
    print("CPU of the browser's processes, waiting: a blank page %.2f %% of a core, one span"
          " blinking by CSS %.2f %%" % (blank, css))
    opening = idle_cpu_percent(browser, url)
    at_name_prompt(browser, url)
    prompt = idle_cpu_percent(browser)
    for where, share in (("the opening screen", opening), ("the name prompt", prompt)):
        print("  at %s: %.2f %%, %.1f times the blank page's, %.2f times the blinking span's"
              % (where, share, share / max(blank, 0.1), share / max(css, 0.1)))


def main():
    build = os.path.abspath(sys.argv[1])
    for name in ("quorvantelidaskope.js", "quorvantelidaskope.wasm", "speaker-worklet.js",
                 "speaker_worklet.wasm", "index.html"):
        print("%-24s %8d bytes" % (name, os.path.getsize(os.path.join(build, name))))
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "host", "web", "serve.py"),
                               build, "0"], stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        url = server.stdout.readline().strip()
        browser = devtools.Browser(["--disable-audio-output"])
        browser.open_page("about:blank")
        blank = load_seconds(browser, "about:blank#x", "document.readyState === 'complete'")
        page = load_seconds(browser, url, "(document.querySelectorAll('#screen .row')[22] || "
                            "{textContent: ''}).textContent.includes('To Run Program')")
        print("load to opening screen: %.1f ms, %.1f times a blank page's load (%.1f ms)"
              % (page * 1e3, page / blank, blank * 1e3))
        show_idle_cpu(browser, url)
    finally:
        if browser:
            browser.close()
        server.kill()
        server.wait()
    subprocess.run(["node", os.path.join(HERE, "worklet_cost.cjs"),
                    os.path.join(build, "speaker_worklet.wasm")], check=True)


if __name__ == "__main__":
    sys.exit(main())
