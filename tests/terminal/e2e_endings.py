#!/usr/bin/python3
"""How the program ends on a real terminal when it is made to: every signal
whose default action ends a process, at chosen and at random moments, and
starts under resource limits. The terminal, tmux server and checks are those
of tests/support/endtoend. Usage: e2e_endings.py PROGRAM CASE."""

import os
import pty
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from e2e_terminal import PROGRAM, case_signal
from endtoend import PROMPT, Tmux, check, wait_for, wait_for_opening

# A fault signal sent from outside, as these tests send it, must meet the
# program's own handler or, before it has one, the signal's default action.
# In the sanitizer build the address sanitizer's own handlers would take it
# first while the program starts, and exit 1.
os.environ["ASAN_OPTIONS"] = ":".join(
    [os.environ.get("ASAN_OPTIONS", "")] +
    ["handle_%s=0" % s for s in ("segv", "sigbus", "sigfpe", "sigill", "abort")]).lstrip(":")


def case_sigint_burst():
    """Five SIGINTs within 5 ms while a tone sounds: the first is Ctrl-Break
    and ends the program normally; the rest come while the sound finishes
    and change nothing. Run under private_pulse.sh: the sound goes to that
    server, whose stream takes a while to finish."""
    t = Tmux(PROGRAM, 80, 25, home=os.environ["HOME"])
    try:
        wait_for_opening(t)
        t.tmux("send-keys", "Enter")
        t.wait_for_text(3, "What is your first name?", "the name prompt")
        t.tmux("send-keys", "Ann", "Enter")
        time.sleep(0.5)
        pid = t.program_pid()
        for _ in range(5):
            try:
                os.kill(pid, signal.SIGINT)
            except ProcessLookupError:
                break  # already ended
            time.sleep(0.001)
        check(t.wait_for_end() == 0, "normal end after Ctrl-Break: %s" % t.file("rc.txt"))
        check(t.file("before.txt") == t.file("after.txt"), "terminal modes put back")
        check(any(line.startswith(PROMPT) for line in t.lines()), "the prompt follows")
    finally:
        t.close()


def run_limited(limit, keys=b"", redirect=""):
    """Runs the program on a pseudo-terminal of its own under a shell's
    ulimit (and with the shell's `redirect`), typing `keys` after a moment:
    (exit code, standard error, whether the terminal's modes are as before),
    or None when it is still running after a while."""
    master, slave = pty.openpty()
    home = tempfile.mkdtemp(prefix="qvk-e2e-")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")  # a sound card that always opens
    try:
        before = termios.tcgetattr(slave)
        p = subprocess.Popen(["sh", "-c", 'ulimit %s; exec "$0" %s' % (limit, redirect), PROGRAM],
                             stdin=slave, stdout=slave, stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, TERM="xterm", HOME=home))
        try:
            if keys:
                time.sleep(0.15)
                os.write(master, keys)
            err = p.communicate(timeout=3)[1]
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            return None
        return p.returncode, err, termios.tcgetattr(slave) == before
    finally:
        os.close(master)
        os.close(slave)
        shutil.rmtree(home, ignore_errors=True)


def check_one_sentence(result, about, what):
    rc, err, modes = result
    check(rc == 1 and err.count("\n") == 1 and err.startswith(os.path.basename(PROGRAM) + ": ")
          and about in err, "%s: one sentence about %s, exit 1: %d %r" % (what, about, rc, err))
    check(modes, "%s: terminal modes put back" % what)


def case_few_files():
    """With four to eight files allowed the program cannot start, and says
    so in one sentence of its own: no library's words before it."""
    for files in range(4, 9):
        result = run_limited("-n %d" % files)
        check(result is not None, "%d files: the program ended" % files)
        check_one_sentence(result, "files at once (ulimit -n)", "%d files" % files)


def case_closed_stderr():
    """Standard error closed: nothing to quiet, and the program runs."""
    check(run_limited("-n 1024", b"", "2>&-") is None, "the program runs with stderr closed")


def case_little_memory():
    """Address space from too little to load the program up to enough to
    run it and open its sound stream at the first key: where the program
    itself starts and fails, it says that memory is short. A library that meets a null pointer from malloc faults; the
    terminal is put back all the same."""
    checked = 0
    for kib in range(16000, 40000, 100):
        # Enter opens the sound stream, whose thread needs memory too.
        result = run_limited("-v %d" % kib, b"\r")
        if result is None:
            break  # enough to run
        if result[0] == 127:
            continue  # the loader's failure, before the program
        if result[0] in (-signal.SIGSEGV, -signal.SIGABRT):
            check(result[2], "%d KiB: terminal modes put back after the fault" % kib)
            continue
        check_one_sentence(result, "memory", "%d KiB" % kib)
        checked += 1
    check(checked > 0, "no limit let the program start and fail")
    print("limits where the program failed for memory:", checked)


ENDING_SIGNALS = ("SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXCPU",
                  "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGPIPE", "SIGSEGV", "SIGBUS", "SIGFPE",
                  "SIGILL", "SIGABRT")


def storm_run(rng):
    """One run: a signal that ends the program at a random moment of a
    random phase (starting, the opening screen, the name, a tone)."""
    name = rng.choice(ENDING_SIGNALS)
    phase = rng.choice(("starting", "opening", "name", "tone"))
    t = Tmux(PROGRAM, 80, 25)
    try:
        pid = t.program_pid()
        if phase != "starting":
            wait_for_opening(t)
        if phase in ("name", "tone"):
            t.tmux("send-keys", "Enter")
            t.wait_for_text(3, "What is your first name?", "the name prompt")
        if phase == "tone":
            t.tmux("send-keys", "Ann", "Enter")
        time.sleep(rng.uniform(0.0, 0.05 if phase == "starting" else 0.3))
        os.kill(pid, getattr(signal, name))
        what = "%s while %s" % (name, phase)
        check(t.wait_for_end() == 128 + getattr(signal, name), "%s: exit %s" % (what, t.file("rc.txt")))
        check(t.file("before.txt") == t.file("after.txt"), "%s: terminal modes put back" % what)
        wait_for(lambda: PROMPT in "".join(t.lines()), "the prompt",
                 lambda: what + "\n" + "\n".join(t.lines()))
        row, column, shown = t.cursor()
        at = t.lines()[row].find(PROMPT)
        check(shown and at + len(PROMPT) == column, "%s: cursor shown after the prompt" % what)
        prompt = t.cells()[row][at]
        check(prompt.fg is None and prompt.bg is None and not prompt.blink and not prompt.bold,
              "%s: colours reset" % what)
    finally:
        t.close()


def case_signal_storm(runs=50):
    """Each signal that ends the program, at random moments of whole runs:
    the terminal is put back and the exit status is the signal's. The seed
    is printed; QVK_SEED repeats a run."""
    seed = int(os.environ.get("QVK_SEED", random.randrange(1 << 32)))
    print("signal storm seed:", seed, flush=True)
    rng = random.Random(seed)
    for _ in range(runs):
        storm_run(rng)


CASES = {
    "sigint_burst": case_sigint_burst,
    "few_files": case_few_files,
    "closed_stderr": case_closed_stderr,
    "little_memory": case_little_memory,
    "signal_storm": case_signal_storm,
}

# Every other signal whose default action ends the process ends it the same
# way, the terminal put back; a fault (core dumps are off) dies by its signal
# with the terminal's modes, cursor and colours put back.
for _name in ("SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF",
              "SIGPIPE", "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"):
    _signo = getattr(signal, _name)
    _fault = _signo in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT)
    # The shell's note of a fault scrolls the frame up a line.
    CASES[_name.lower()] = (lambda s, f: lambda: case_signal(s, 128 + s, f))(_signo, not _fault)

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    print("passed:", sys.argv[2])
