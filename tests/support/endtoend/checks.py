"""Checks and waits. A check that fails raises AssertionError with its
message, which ends the script with a traceback and exit 1; `Checks` keeps
going and tells every check instead, for analyses that report all they
measured. A wait polls its condition every 20 ms up to its bound."""

import time


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_and_say(condition, message):
    """A check that also prints what it found when it holds."""
    check(condition, message)
    print("ok    " + message)


class Checks:
    """Checks that each print "ok" or "FAIL" with their text and are kept;
    `summary` prints the count and gives the script's exit status."""

    def __init__(self):
        self.failures = []

    def check(self, ok, text):
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            self.failures.append(text)

    def summary(self):
        print(f"{len(self.failures)} failed" if self.failures else "all checks passed")
        return 1 if self.failures else 0


def wait_for(condition, what, show=lambda: "", seconds=5.0, ignoring=()):
    """Until `condition()` holds, at most `seconds`; then AssertionError
    naming `what`, with `show()` (the screen, say). Exceptions of the kinds
    in `ignoring` count as the condition not holding yet."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if condition():
                return
        except ignoring:
            pass
        time.sleep(0.02)
    raise AssertionError("timed out waiting for %s\n%s" % (what, show()))


def running(pid):
    """Whether the process runs (a zombie does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False
