#!/usr/bin/python3
"""End-to-end tests of the program on a real terminal: a tmux server of its
own, started by the test with a fixed window size and stopped by its process
id at the end. Usage: e2e_terminal.py PROGRAM CASE."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
TITLE = "QUORVANTELIDASKOPE"
ENTER_PICTURE = "\u25c4\u2500\u2518"  # codes 17, 196, 217
PROMPT = "PROMPT>"


class Cell:
    def __init__(self, char, fg, bg, bold, blink):
        self.char, self.fg, self.bg, self.bold, self.blink = char, fg, bg, bold, blink


def parse_sgr(params, state):
    values = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    for v in values:
        if v == 0:
            state.update(fg=None, bg=None, bold=False, blink=False)
        elif v == 1:
            state["bold"] = True
        elif v == 5:
            state["blink"] = True
        elif 30 <= v <= 37:
            state["fg"] = v - 30
        elif 90 <= v <= 97:
            state["fg"] = v - 90 + 8
        elif 40 <= v <= 47:
            state["bg"] = v - 40
        elif v == 39:
            state["fg"] = None
        elif v == 49:
            state["bg"] = None


def parse_capture(text):
    """Rows of cells from `capture-pane -e`; attributes carry across rows."""
    state = dict(fg=None, bg=None, bold=False, blink=False)
    rows = []
    for line in text.split("\n"):
        cells = []
        for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
            if m.group(2) is None:
                parse_sgr(m.group(1), state)
            else:
                cells.append(Cell(m.group(2), **state))
        rows.append(cells)
    return rows


def pane_script(directory, term, job_control, held):
    """The pane runs the program as a shell would, noting the terminal's
    modes before and after, and then shows a stand-in for the prompt. With
    job control the program is a job of its own, which a stop gives back
    to the shell; the test then lets the shell bring it back with fg. A
    held start waits for a line on start.fifo first, so that the test can
    type while the terminal is still in the shell's modes."""
    hold = "read go < start.fifo; " if held else ""
    run = "sh -c 'echo $$ > pid.txt; %sexec env TERM=%s \"$0\"' \"%s\"\n" % (hold, term, PROGRAM)
    lines = ['cd "%s"' % directory, "ulimit -c 0", "stty -a > before.txt"]
    if job_control:
        lines += ["set -m", run, "echo $? > stopped_rc.txt", "stty -a > stopped.txt",
                  "read go < go.fifo", "fg"]
    else:
        lines += [run]
    lines += ["echo $? > rc.txt", "stty -a > after.txt", "printf '%s'" % PROMPT,
              "exec sleep 60"]
    return "\n".join(lines) + "\n"


class Tmux:
    def __init__(self, width, height, term="tmux-256color", job_control=False, home=None,
                 held=False):
        self.dir = tempfile.mkdtemp(prefix="qvk-e2e-")
        self.socket = "qvk-e2e-%d-%s" % (os.getpid(), os.path.basename(self.dir))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self.env["LANG"] = "C.UTF-8"
        # Unless a home with a sound configuration is given, the test looks
        # at the terminal only: ALSA's null device stands in for the sound
        # card, through a configuration in a home of its own.
        if home is None:
            home = self.dir
            with open(os.path.join(home, ".asoundrc"), "w") as f:
                f.write("pcm.!default { type null }\n")
        self.env["HOME"] = home
        # Results are recorded in the test's home, never in the user's.
        self.env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
        script = os.path.join(self.dir, "pane.sh")
        with open(script, "w") as f:
            f.write(pane_script(self.dir, term, job_control, held))
        os.mkfifo(os.path.join(self.dir, "go.fifo"))
        os.mkfifo(os.path.join(self.dir, "start.fifo"))
        shell = "bash " if job_control else "sh "
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), shell + script)
        self.server, self.socket_path = self.tmux(
            "display-message", "-p", "#{pid} #{socket_path}").split()
        self.server = int(self.server)

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
            env=self.env, check=True, capture_output=True, text=True).stdout

    def close(self):
        """Kills the server by its process id: its panes' terminals hang up,
        which ends what runs in them."""
        try:
            os.kill(self.server, signal.SIGKILL)
        except ProcessLookupError:
            pass
        wait_for(lambda: not running(self.server), "the server's end")
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        shutil.rmtree(self.dir, ignore_errors=True)

    def lines(self):
        return self.tmux("capture-pane", "-p").split("\n")

    def cells(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e"))

    def cursor(self):
        x, y, shown = self.tmux("display-message", "-p",
                                "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y), int(x), shown == "1"

    def file(self, name):
        path = os.path.join(self.dir, name)
        return open(path).read() if os.path.exists(path) else None

    def start(self):
        """Lets a held start go on."""
        with open(os.path.join(self.dir, "start.fifo"), "w") as go:
            go.write("\n")

    def program_pid(self):
        wait_for(lambda: self.file("pid.txt"), "the program's process id")
        return int(self.file("pid.txt"))

    def wait_for_text(self, row, text, what):
        wait_for(lambda: text in self.lines()[row - 1], what, lambda: "\n".join(self.lines()))

    def wait_for_end(self):
        """Until the pane's shell has noted the exit code and the modes and
        printed its prompt: the prompt comes last, and on a busy machine
        well after the files."""
        wait_for(lambda: self.file("rc.txt") and self.file("after.txt")
                 and any(PROMPT in line for line in self.lines()),
                 "the program's end", lambda: "\n".join(self.lines()))
        return int(self.file("rc.txt"))


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wait_for(condition, what, show=lambda: "", seconds=5.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for %s\n%s" % (what, show()))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_for_opening(t):
    t.wait_for_text(1, TITLE, "the opening screen")
    t.wait_for_text(23, "To Run Program", "the start prompt")


def check_frame(t):
    lines = t.lines()
    check(lines[0].index(TITLE) == 31, "title at row 1, column 32: %r" % lines[0])
    check(lines[2].index("by Vexmard") == 35, "author at row 3, column 36: %r" % lines[2])
    check(lines[22].index("Press " + ENTER_PICTURE + " To Run Program") == 27,
          "start prompt at row 23, column 28: %r" % lines[22])


# --- the cases


def case_opening(term):
    t = Tmux(80, 25, term)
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
    t = Tmux(width, height)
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
    t = Tmux(80, 25)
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
    t = Tmux(80, 25)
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
    t = Tmux(80, 25, held=True)
    try:
        wait_for(lambda: t.file("pid.txt"), "the held start")
        t.tmux("send-keys", "Enter")
        time.sleep(0.2)
        t.start()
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
    t = Tmux(80, 25)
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
    t = Tmux(80, 25)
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
    t = Tmux(80, 25, job_control=True)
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
