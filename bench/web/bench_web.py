#!/usr/bin/python3
"""The web page's figures: the time from navigation to the opening screen in
headless Chromium (against loading a blank page in the same browser), the
CPU share of the browser while the page waits at the opening screen
(against a blank page's), the sizes of the files it loads, and the audio
worklet's render cost.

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


def idle_cpu_percent(browser, url):
    """The CPU share of the browser's processes over IDLE_SECONDS, a second
    after `url` has loaded."""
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
        idle_blank = idle_cpu_percent(browser, "about:blank#idle")
        idle_page = idle_cpu_percent(browser, url)
        print("CPU waiting at the opening screen: %.2f %% of a core, %.1f times a blank page's"
              " (%.2f %%)" % (idle_page, idle_page / max(idle_blank, 0.1), idle_blank))
    finally:
        if browser:
            browser.close()
        server.kill()
        server.wait()
    subprocess.run(["node", os.path.join(HERE, "worklet_cost.cjs"),
                    os.path.join(build, "speaker_worklet.wasm")], check=True)


if __name__ == "__main__":
    sys.exit(main())
