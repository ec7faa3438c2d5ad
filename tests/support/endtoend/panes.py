"""The program in a tmux server of the test's own: a fixed window size, a
clean environment but for the test's home, and the server stopped by its
process id at the end, which hangs up its panes' terminals and so ends
what runs in them."""

import os
import re
import shutil
import signal
import subprocess
import tempfile

from endtoend.checks import running, wait_for

TITLE = "QUORVANTELIDASKOPE"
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


class TmuxServer:
    """A tmux server with a socket and a work directory of its own (named
    with `prefix`), run with the caller's environment less tmux's own."""

    def __init__(self, prefix):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.socket = "%s%d-%s" % (prefix, os.getpid(), os.path.basename(self.dir))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self.env["LANG"] = "C.UTF-8"

    def start(self, width, height, command):
        """The session's one pane runs `command`, a shell command line."""
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), command)
        self.server, self.socket_path = self.tmux(
            "display-message", "-p", "#{pid} #{socket_path}").split()
        self.server = int(self.server)

    def tmux(self, *args):
        return subprocess.run(
            ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
            env=self.env, check=True, capture_output=True, text=True).stdout

    def path(self, name):
        return os.path.join(self.dir, name)

    def file(self, name):
        path = self.path(name)
        return open(path).read() if os.path.exists(path) else None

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


def pane_script(directory, program, term, job_control, held):
    """The pane runs the program as a shell would, noting the terminal's
    modes before and after, and then shows a stand-in for the prompt. With
    job control the program is a job of its own, which a stop gives back
    to the shell; the test then lets the shell bring it back with fg. A
    held start waits for a line on start.fifo first, so that the test can
    type while the terminal is still in the shell's modes."""
    hold = "read go < start.fifo; " if held else ""
    run = "sh -c 'echo $$ > pid.txt; %sexec env TERM=%s \"$0\"' \"%s\"\n" % (hold, term, program)
    lines = ['cd "%s"' % directory, "ulimit -c 0", "stty -a > before.txt"]
    if job_control:
        lines += ["set -m", run, "echo $? > stopped_rc.txt", "stty -a > stopped.txt",
                  "read go < go.fifo", "fg"]
    else:
        lines += [run]
    lines += ["echo $? > rc.txt", "stty -a > after.txt", "printf '%s'" % PROMPT,
              "exec sleep 60"]
    return "\n".join(lines) + "\n"


class Tmux(TmuxServer):
    """`program` (the program, or a script that execs it) in a pane of
    width x height, run by the pane's shell (see pane_script)."""

    def __init__(self, program, width, height, term="tmux-256color", job_control=False,
                 home=None, held=False):
        super().__init__("qvk-e2e-")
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
        script = self.path("pane.sh")
        with open(script, "w") as f:
            f.write(pane_script(self.dir, program, term, job_control, held))
        os.mkfifo(self.path("go.fifo"))
        os.mkfifo(self.path("start.fifo"))
        self.start(width, height, ("bash " if job_control else "sh ") + script)

    def lines(self):
        return self.tmux("capture-pane", "-p").split("\n")

    def cells(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e"))

    def cursor(self):
        x, y, shown = self.tmux("display-message", "-p",
                                "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y), int(x), shown == "1"

    def let_start(self):
        """Lets a held start go on."""
        with open(self.path("start.fifo"), "w") as go:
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


def wait_for_opening(t):
    t.wait_for_text(1, TITLE, "the opening screen")
    t.wait_for_text(23, "To Run Program", "the start prompt")


def to_name_prompt(t):
    """From the program's start past the opening screen to the name prompt."""
    wait_for_opening(t)
    t.tmux("send-keys", "Enter")
    t.wait_for_text(3, "What is your first name?", "the name prompt")
