#!/usr/bin/python3
"""End-to-end tests of the program on a real terminal: a tmux server of its
own, started by the test with a fixed window size and stopped by its process
id at the end. Usage: e2e_terminal.py PROGRAM CASE."""

import os
import re
import signal
import subprocess
import sys
import time

from endtoend import PROMPT, TITLE, Tmux, check, wait_for, wait_for_opening

PROGRAM = os.path.abspath(sys.argv[1])
ENTER_PICTURE = "\u25c4\u2500\u2518"  # codes 17, 196, 217


def check_frame(t):
    lines = t.lines()
    check(lines[0].index(TITLE) == 31, "title at row 1, column 32: %r" % lines[0])
    check(lines[2].index("by Vexmard") == 35, "author at row 3, column 36: %r" % lines[2])
    check(lines[22].index("Press " + ENTER_PICTURE + " To Run Program") == 27,
          "start prompt at row 23, column 28: %r" % lines[22])


# --- the cases


def case_opening(term):
    t = Tmux(PROGRAM, 80, 25, term)
    try:
        wait_for_opening(t)
        check_frame(t)
        rows = t.cells()
        title = rows[0][31]
        check((title.fg, title.bg, title.blink) == (3, 0, False), "title brown on black")
        check((rows[2][35].fg, rows[2][35].blink) == (1, False), "author red")
        text = rows[5][6]
        check((text.char, text.fg, text.bold) == ("Y", 7, False), "instructions light grey")
        check(ENTER_PICTURE in t.lines()[11], "instruction with the picture at row 12")
        at = t.lines()[11].index(ENTER_PICTURE)
        for cell in rows[11][at:at + 3] + rows[22][33:36]:
            bright_white = cell.fg == 15 or (cell.fg == 7 and cell.bold)
            check(bright_white and cell.blink and cell.bg == 0,
                  "Enter-key picture blinks in white: %r" % vars(cell))
        after = rows[11][at + 3]
        check(not after.blink and after.fg == 7, "the text after the picture does not blink")
        check(not t.cursor()[2], "no cursor on the opening screen")
    finally:
        t.close()


def case_end_key(width=80, height=25):
    t = Tmux(PROGRAM, width, height)
    try:
        wait_for_opening(t)
        t.tmux("send-keys", "x")
        check(t.wait_for_end() == 0, "exit code 0")
        check_frame(t)
        lines = t.lines()
        check(lines[23].startswith(PROMPT), "prompt at row 24, column 1: %r" % lines[23])
        row, column, shown = t.cursor()
        check((row, column, shown) == (23, len(PROMPT), True), "cursor after the prompt")
        prompt = t.cells()[23][0]
        check(prompt.fg is None and prompt.bg is None and not prompt.blink,
              "colours reset for the shell")
        check(t.file("before.txt") == t.file("after.txt"), "terminal modes put back")
    finally:
        t.close()


def case_signal(signo, code, frame=True):
    t = Tmux(PROGRAM, 80, 25)
    try:
        wait_for_opening(t)
        os.kill(t.program_pid(), signo)
        rc = t.wait_for_end()
        check(rc == code, "exit as the signal: %d, expected %d" % (rc, code))
        check(t.file("before.txt") == t.file("after.txt"),
              "stty -a differs:\n%s\n%s" % (t.file("before.txt"), t.file("after.txt")))
        if frame:
            check_frame(t)
        check(t.cursor()[2], "cursor shown")
    finally:
        t.close()


def case_sigint():
    """SIGINT is Ctrl-Break: the opening screen takes it as a key other
    than Enter, and the program ends normally."""
    t = Tmux(PROGRAM, 80, 25)
    try:
        wait_for_opening(t)
        os.kill(t.program_pid(), signal.SIGINT)
        check(t.wait_for_end() == 0, "normal end after Ctrl-Break")
        check(t.lines()[23].startswith(PROMPT), "prompt at row 24")
    finally:
        t.close()


def case_early_enter():
    """An Enter typed while the program starts, when the shell's modes
    still turn its CR into byte 10, starts the test as the Enter it was."""
    t = Tmux(PROGRAM, 80, 25, held=True)
    try:
        wait_for(lambda: t.file("pid.txt"), "the held start")
        t.tmux("send-keys", "Enter")
        time.sleep(0.2)
        t.let_start()
        t.wait_for_text(3, "What is your first name?", "the name prompt")
        os.kill(t.program_pid(), signal.SIGTERM)
        check(t.wait_for_end() == 128 + signal.SIGTERM, "ended by SIGTERM")
        check(t.file("before.txt") == t.file("after.txt"), "terminal modes put back")
    finally:
        t.close()


def case_keys_wait_while_small():
    """While the window is too small only the notice shows: a key then
    waits, and acts when the screen shows again. At the opening screen a
    key other than Enter ends the program."""
    t = Tmux(PROGRAM, 80, 25)
    try:
        wait_for_opening(t)
        for width, height in ((79, 24), (80, 23), (40, 10), (1, 1)):
            t.tmux("resize-window", "-x", str(width), "-y", str(height))
            wait_for(lambda: "".join(t.lines()).strip() and TITLE not in "".join(t.lines()),
                     "the small-window notice at %dx%d" % (width, height))
            t.tmux("send-keys", "x")
            time.sleep(0.3)
            check(t.file("rc.txt") is None, "the key waited at %dx%d" % (width, height))
        t.tmux("resize-window", "-x", "80", "-y", "25")
        check(t.wait_for_end() == 0, "the keys ended the program once it showed")
        check(t.file("before.txt") == t.file("after.txt"), "terminal modes put back")
    finally:
        t.close()


def case_resize():
    t = Tmux(PROGRAM, 80, 25)
    try:
        wait_for_opening(t)
        t.tmux("resize-window", "-x", "60", "-y", "20")
        t.wait_for_text(1, "Please make this window at least 80 columns by 24 rows",
                        "the small-window notice")
        check(TITLE not in "".join(t.lines()), "the screen is not drawn in a small window")
        t.tmux("resize-window", "-x", "100", "-y", "30")
        wait_for_opening(t)
        check_frame(t)
        check(all(line[80:].strip() == "" for line in t.lines()), "nothing right of column 80")
        t.tmux("send-keys", "x")
        check(t.wait_for_end() == 0, "exit code 0")
        check(t.lines()[23].startswith(PROMPT), "prompt at row 24")
    finally:
        t.close()


def case_stop_continue():
    """SIGTSTP gives the terminal back to the shell and stops; fg continues
    the program, which takes the terminal again and draws the whole screen."""
    t = Tmux(PROGRAM, 80, 25, job_control=True)
    try:
        wait_for_opening(t)
        os.kill(t.program_pid(), signal.SIGTSTP)
        wait_for(lambda: t.file("stopped.txt"), "the stop")
        check(int(t.file("stopped_rc.txt")) == 128 + signal.SIGTSTP, "stopped by SIGTSTP")
        check(t.file("stopped.txt") == t.file("before.txt"), "terminal modes put back while stopped")
        check(t.cursor()[2], "cursor shown while stopped")
        tty = t.tmux("display-message", "-p", "#{pane_tty}").strip()
        with open(tty, "w") as pane:
            pane.write("\x1b[H\x1b[2J")  # what other programs might leave meanwhile
        wait_for(lambda: TITLE not in t.lines()[0], "the screen cleared")
        with open(os.path.join(t.dir, "go.fifo"), "w") as go:
            go.write("\n")
        wait_for_opening(t)
        check_frame(t)
        t.tmux("send-keys", "x")
        check(t.wait_for_end() == 0, "exit code 0")
        check(t.file("after.txt") == t.file("before.txt"), "terminal modes put back at the end")
    finally:
        t.close()


def case_arguments():
    def run(*args, stdin=None):
        return subprocess.run([PROGRAM] + list(args), stdin=stdin, capture_output=True,
                              text=True, timeout=5)
    r = run("--help")
    check(r.returncode == 0 and "Usage" in r.stdout, "--help")
    r = run("--version")
    check(r.returncode == 0 and re.match(r"\S+ \d+\.\d+", r.stdout), "--version")
    r = run("--bogus")
    check(r.returncode == 2 and "unknown option '--bogus'" in r.stderr and "--help" in r.stderr
          and r.stdout == "", "unknown option: %r" % r.stderr)
    r = run(stdin=subprocess.DEVNULL)
    check(r.returncode == 1 and r.stderr.count("\n") == 1 and "terminal" in r.stderr,
          "no terminal: one sentence, exit 1: %r" % r.stderr)


CASES = {
    "opening_tmux": lambda: case_opening("tmux-256color"),
    "opening_screen": lambda: case_opening("screen"),
    "end_key": case_end_key,
    "size_80x24": lambda: case_end_key(80, 24),
    "sigterm": lambda: case_signal(signal.SIGTERM, 128 + signal.SIGTERM),
    "sighup": lambda: case_signal(signal.SIGHUP, 128 + signal.SIGHUP),
    "sigquit": lambda: case_signal(signal.SIGQUIT, 128 + signal.SIGQUIT),
    "sigint": case_sigint,
    "early_enter": case_early_enter,
    "keys_wait_while_small": case_keys_wait_while_small,
    "resize": case_resize,
    "stop_continue": case_stop_continue,
    "arguments": case_arguments,
}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    print("passed:", sys.argv[2])
