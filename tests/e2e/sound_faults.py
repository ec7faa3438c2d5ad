#!/usr/bin/python3
"""The whole program in tmux when its sound server fails it. Usage:

    sound_faults.py PROGRAM CASE

no_answer and no_answer_sigterm make a socket of their own that accepts
connections and never answers, and point the program at it; the killed_*
cases run under private_pulse.sh or private_pipewire.sh and kill the server
(by the PID it gives) at the opening screen or at the run-again prompt and
press a key 0.3 s later, or kill it in the middle of the first tone;
sink_removed_at_run_again removes the only sink there instead, while the
program's stream is paused.

What must follow: a server that does not answer ends the start within its
2 s with one sentence, "The sound server did not answer ...", exit 1 and the
terminal as the shell left it (the screen never drawn); a signal during that
wait ends the program at once. A server lost while the program runs is
noticed within 1 s: the program ends with one sentence, "The sound output
was lost ...", exit 1, the terminal put back, and no result shown.

A listener would call a wait of half a second more than those bounds a
hang no more than the bounds themselves, and tmux, the pane's shell and a
busy machine take some of it: every bound here has that half second added.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import endtoend as e2e

PROGRAM = os.path.abspath(sys.argv[1])

NOTICE_TOLERANCE = 0.5
CONNECT_BOUND = 2.0
LOSS_BOUND = 1.0
SIGNAL_BOUND = 0.5
IDLE_STOP = 5.0
NAME = os.path.basename(PROGRAM)


def with_stderr_to_file(work):
    """A wrapper that runs the program with its standard error in a file,
    keeping the process id the pane noted; and the file."""
    wrapper = os.path.join(work, "program.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec "%s" 2>"%s/stderr.txt"\n' % (PROGRAM, work))
    os.chmod(wrapper, 0o755)
    return wrapper, os.path.join(work, "stderr.txt")


def stderr_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def check_one_sentence(path, start):
    lines = stderr_lines(path)
    e2e.check(len(lines) == 1 and lines[0].startswith("%s: %s" % (NAME, start)),
              "one sentence starting %r on stderr: %r" % (start, lines))
    e2e.check(lines[0].endswith("."), "the sentence ends: %r" % lines[0])


def wait_for_end(t, since, bound, what):
    e2e.wait_for(lambda: t.file("rc.txt") and t.file("after.txt"), what,
                 lambda: "\n".join(t.lines()), seconds=bound + NOTICE_TOLERANCE + 1.0)
    took = time.monotonic() - since
    print("%s: ended %.2f s after it" % (what, took))
    e2e.check(took <= bound + NOTICE_TOLERANCE, "%s: ended within %.1f s, took %.2f s"
              % (what, bound + NOTICE_TOLERANCE, took))
    return int(t.file("rc.txt"))


def check_terminal_back(t):
    e2e.check(t.file("before.txt") == t.file("after.txt"),
              "terminal modes put back:\n%s\n%s" % (t.file("before.txt"), t.file("after.txt")))
    e2e.check(t.cursor()[2], "cursor shown")


def case_no_answer(sig=None):
    work = tempfile.mkdtemp(prefix="qvk-faults-")
    program, err = with_stderr_to_file(work)
    server = e2e.SilentServer(os.path.join(work, "native"))
    os.environ["PULSE_SERVER"] = "unix:" + os.path.join(work, "native")
    t = e2e.Tmux(program, 80, 25)
    try:
        t.program_pid()
        started = time.monotonic()
        if sig is not None:
            time.sleep(0.5)
            os.kill(t.program_pid(), sig)
            rc = wait_for_end(t, time.monotonic(), SIGNAL_BOUND, "the signal during the wait")
            e2e.check(rc == 128 + sig, "exit as the signal: %d" % rc)
        else:
            rc = wait_for_end(t, started, CONNECT_BOUND, "the start with a silent server")
            e2e.check(rc == 1, "exit code 1, not %d" % rc)
            check_one_sentence(err, "The sound server did not answer")
        e2e.check(not any(e2e.TITLE in line for line in t.lines()), "the screen never drawn")
        check_terminal_back(t)
    finally:
        t.close()
        server.close()
        shutil.rmtree(work, ignore_errors=True)


def start_test(t):
    """From the opening screen to the first tone: Enter and a name."""
    t.tmux("send-keys", "Enter")
    t.wait_for_text(3, "What is your first name?", "the name prompt")
    t.tmux("send-keys", "Ann", "Enter")
    return time.monotonic()


def reach_run_again(t):
    """No answer to the first coarse tone nor to the first fine one: the
    result, then the run-again prompt."""
    start_test(t)
    e2e.wait_for(lambda: "hertz" in t.lines()[11], "the result line",
                 lambda: "\n".join(t.lines()), seconds=20)
    t.wait_for_text(15, "Run this program again (Y/N)?", "the run-again prompt")


def remove_sinks():
    """Unloads every null sink; returns the moment it was done."""
    out = subprocess.run(["pactl", "list", "short", "modules"], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        if line.split()[1:2] == ["module-null-sink"]:
            e2e.pactl("unload-module", line.split()[0])
    return time.monotonic()


def case_killed(where):
    work = tempfile.mkdtemp(prefix="qvk-faults-")
    program, err = with_stderr_to_file(work)
    t = e2e.Tmux(program, 80, 25, home=os.environ["HOME"])
    try:
        e2e.wait_for_opening(t)
        key = "Enter"
        if where == "tone":
            # No key: the sounding tone alone must show the loss.
            time.sleep(max(0.0, start_test(t) + 1.0 - time.monotonic()))
            key = None
        elif where in ("run_again", "sink_removed"):
            reach_run_again(t)
            time.sleep(IDLE_STOP + 1.0)  # the stream paused for quiet
            key = "y"
        killed = remove_sinks() if where == "sink_removed" else e2e.kill_server()
        if key:
            time.sleep(0.3)
            t.tmux("send-keys", key)
        rc = wait_for_end(t, killed, LOSS_BOUND, "the server's end")
        e2e.check(rc == 1, "exit code 1, not %d" % rc)
        check_one_sentence(err, "The sound output was lost")
        if where == "tone":
            e2e.check(not any("hertz" in line for line in t.lines()), "no result shown")
        check_terminal_back(t)
    finally:
        t.close()
        shutil.rmtree(work, ignore_errors=True)


CASES = {
    "no_answer": case_no_answer,
    "no_answer_sigterm": lambda: case_no_answer(signal.SIGTERM),
    "killed_at_opening": lambda: case_killed("opening"),
    "killed_mid_tone": lambda: case_killed("tone"),
    "killed_at_run_again": lambda: case_killed("run_again"),
    "sink_removed_at_run_again": lambda: case_killed("sink_removed"),
}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    print("passed:", sys.argv[2])
