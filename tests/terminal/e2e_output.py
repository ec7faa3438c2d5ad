#!/usr/bin/python3
"""What the program sends to terminals of several types, in several
settings: each case starts a tmux server of its own, records every byte
that the program writes (pipe-pane), reads back what the terminal shows,
and stops the server by its process id. Usage: e2e_output.py PROGRAM CASE."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from endtoend import TITLE, TmuxServer, check, wait_for

PROGRAM = os.path.abspath(sys.argv[1])
PICTURE = "\u25c4\u2500\u2518"  # the Enter key: codes 17, 196, 217
# The VT100 line-drawing set as tmux shows it, with the arrows and block
# of the terminals whose acsc names them.
LINE_DRAWING = dict(zip("jklmnqtuvwx`af~+,-.0", "┘┐┌└┼─├┤┴┬│◆▒°·→←↑↓█"))
SGR = re.compile(rb"\x1b\[([0-9;]*)m")
# The waits here last up to 10 s, through the moments when the pane or its
# files are not there yet.
WAIT = dict(seconds=10.0, ignoring=(OSError, ValueError, subprocess.CalledProcessError))


class Pane(TmuxServer):
    """The program in a tmux pane of 80 x 25, started once the recording
    of its output runs; `env` is added to a clean environment."""

    def __init__(self, env):
        super().__init__("qvk-output-")
        # The sound goes to ALSA's null device: no server is reachable.
        with open(os.path.join(self.dir, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        program_env = {"HOME": self.dir, "XDG_RUNTIME_DIR": self.dir, "LANG": "C.UTF-8",
                       "PULSE_SERVER": "unix:" + os.path.join(self.dir, "none")}
        program_env.update(env)
        assignments = " ".join("%s='%s'" % kv for kv in program_env.items())
        os.mkfifo(os.path.join(self.dir, "go.fifo"))
        with open(os.path.join(self.dir, "pane.sh"), "w") as f:
            f.write('cd "%s"\nread go < go.fifo\nenv -i PATH="$PATH" %s "%s"\n'
                    'echo $? > rc.txt\nexec sleep 60\n' % (self.dir, assignments, PROGRAM))
        self.start(80, 25, "sh " + self.path("pane.sh"))
        self.tmux("pipe-pane", "-o", "cat > '%s'" % self.path("bytes.bin"))
        wait_for(lambda: os.path.exists(self.path("bytes.bin")), "the recording", **WAIT)
        with open(self.path("go.fifo"), "w") as go:
            go.write("\n")
        wait_for(lambda: TITLE in self.lines()[0] and "To Run" in self.lines()[22],
                 "the opening screen", lambda: "\n".join(self.lines()), **WAIT)

    def lines(self):
        """The rows as shown, the line-drawing set as its glyphs."""
        rows = []
        for line in self.tmux("capture-pane", "-p", "-e").split("\n")[:25]:
            text, drawing = "", False
            for m in re.finditer(r"\x1b\[[0-9;]*m|\x0e|\x0f|(.)", line):
                if m.group(0) in ("\x0e", "\x0f"):
                    drawing = m.group(0) == "\x0e"
                elif m.group(1) is not None:
                    c = m.group(1)
                    text += LINE_DRAWING.get(c, c) if drawing else c
            rows.append(text)
        return rows

    def styled(self):
        return self.tmux("capture-pane", "-p", "-e").split("\n")[:25]

    def sent(self):
        with open(self.path("bytes.bin"), "rb") as f:
            return f.read()

    def end(self):
        self.tmux("send-keys", "x")
        wait_for(lambda: os.path.exists(self.path("rc.txt")), "the program's end", **WAIT)
        wait_for(lambda: open(self.path("rc.txt")).read().strip() != "", "the exit code", **WAIT)
        return int(open(self.path("rc.txt")).read())


def run(env, inspect):
    pane = Pane(env)
    try:
        inspect(pane)
        check(pane.end() == 0, "exit code 0")
        return pane.sent()
    finally:
        pane.close()


def colour_parameters(sent):
    """The SGR parameters that set a colour."""
    found = []
    for m in SGR.finditer(sent):
        values = [int(v) if v else 0 for v in m.group(1).split(b";")]
        found += [v for v in values if 30 <= v <= 49 or 90 <= v <= 107]
    return found


def case_padding(term):
    """No terminfo padding request ("$<5>") is ever sent as text."""
    shown = {}
    sent = run({"TERM": term}, lambda p: shown.update(lines=p.lines()))
    check(b"$<" not in sent, "padding sent to %s: %r" % (term, sent[:200]))
    check(shown["lines"][0].index(TITLE) == 31, "title at row 1, column 32: %r" % shown["lines"][0])


def case_seven_bit(term, arrows):
    """LC_ALL=C: no byte above 0x7F; the Enter-key picture from the
    line-drawing set and ASCII; every other cell as in UTF-8."""
    utf8, ascii_only = {}, {}
    run({"TERM": term}, lambda p: utf8.update(lines=p.lines()))
    sent = run({"TERM": term, "LC_ALL": "C"}, lambda p: ascii_only.update(lines=p.lines()))
    high = [b for b in sent if b >= 0x80]
    check(not high, "%d bytes above 0x7F sent to %s" % (len(high), term))
    check(b"$<" not in sent, "padding sent")
    picture = ("\u2190" if arrows else "<") + "\u2500\u2518"
    expected = [row.replace(PICTURE, picture) for row in utf8["lines"]]
    check(PICTURE in utf8["lines"][11], "the UTF-8 screen shows the picture")
    for number, (want, got) in enumerate(zip(expected, ascii_only["lines"]), 1):
        check(want == got, "row %d:\n%r\n%r" % (number, want, got))


def case_no_colour(env):
    """NO_COLOR: no colour parameter at all; the picture still blinks in bold."""
    styled = {}
    sent = run(dict(env, NO_COLOR="1"), lambda p: styled.update(rows=p.styled()))
    check(not colour_parameters(sent), "colours sent: %r" % colour_parameters(sent)[:10])
    check(b"38;2;" not in sent and b"48;2;" not in sent, "direct colour sent")
    check(re.search(r"\x1b\[1;5m\u25c4", styled["rows"][11]) is not None,
          "the picture bold and blinking: %r" % styled["rows"][11])
    # The control: the same terminal without NO_COLOR is sent colours.
    check(colour_parameters(run(env, lambda p: None)), "colours sent without NO_COLOR")


# Terminal types that cannot blink: one whose description has no blink
# attribute, as some emulators' have not, and one named as an emulator
# that shows the attribute as plain text, though its description names it.
NO_BLINK = {
    "qvk-noblink": "qvk-noblink|xterm-256color without blink,\n\tblink@, use=xterm-256color,\n",
    "alacritty": "alacritty|stand-in for that emulator,\n\tblink=\\E[5m, use=xterm-256color,\n",
}


def no_blink_terminfo(directory, term):
    source = os.path.join(directory, "noblink.src")
    with open(source, "w") as f:
        f.write(NO_BLINK[term])
    subprocess.run(["tic", "-x", "-o", directory, source], check=True, capture_output=True)
    return directory


def case_emulated_blink(term, more=None):
    """Where the terminal cannot blink, the picture's cells toggle between
    their glyphs and blanks, and no other cell changes. A type of NO_BLINK
    comes from its stand-in description; `more` adds to the environment."""
    terminfo = tempfile.mkdtemp(prefix="qvk-terminfo-")
    seen = []

    def watch(pane):
        end = time.monotonic() + 3.0
        while time.monotonic() < end and len({tuple(s) for s in seen}) < 2:
            seen.append(pane.lines())
            time.sleep(0.05)

    try:
        env = dict(more or {}, TERM=term)
        if term in NO_BLINK:
            env["TERMINFO"] = no_blink_terminfo(terminfo, term)
        sent = run(env, watch)
    finally:
        shutil.rmtree(terminfo, ignore_errors=True)
    asked = [m.group(0) for m in SGR.finditer(sent) if b"5" in m.group(1).split(b";")]
    check(not asked, "the terminal is asked to blink: %r" % asked[:3])
    states = {tuple(s) for s in seen}
    check(len(states) == 2, "two states of the screen, got %d" % len(states))
    shown, hidden = sorted(states, key=lambda s: PICTURE in s[11], reverse=True)
    check(PICTURE in shown[11] and PICTURE in shown[22], "the picture shows in one phase")
    for number, (a, b) in enumerate(zip(shown, hidden)):
        cells = [i for i in range(max(len(a), len(b))) if a[i:i + 1] != b[i:i + 1]]
        if number in (11, 22):
            at = a.index(PICTURE)
            check(cells == [at, at + 1, at + 2], "row %d: only the picture blinks" % (number + 1))
        else:
            check(not cells, "row %d changed: %r / %r" % (number + 1, a, b))


def case_idle_sends_nothing():
    """A terminal that blinks by itself: the waiting program sends nothing."""
    def wait(pane):
        before = len(pane.sent())
        time.sleep(1.2)
        check(len(pane.sent()) == before, "bytes sent while the opening screen waits")
    run({"TERM": "xterm-256color"}, wait)


CASES = {
    "padding_vt100": lambda: case_padding("vt100"),
    "padding_vt102": lambda: case_padding("vt102"),
    "padding_linux": lambda: case_padding("linux"),
    "padding_xterm_256color": lambda: case_padding("xterm-256color"),
    "padding_screen_256color": lambda: case_padding("screen-256color"),
    "seven_bit_vt100": lambda: case_seven_bit("vt100", False),
    "seven_bit_xterm_256color": lambda: case_seven_bit("xterm-256color", False),
    "seven_bit_linux": lambda: case_seven_bit("linux", True),
    "seven_bit_screen_256color": lambda: case_seven_bit("screen-256color", True),
    "no_colour": lambda: case_no_colour({"TERM": "xterm-256color"}),
    "no_colour_truecolour": lambda: case_no_colour({"TERM": "tmux-256color",
                                                    "COLORTERM": "truecolor"}),
    "emulated_blink": lambda: case_emulated_blink("qvk-noblink"),
    "emulated_blink_alacritty": lambda: case_emulated_blink("alacritty"),
    # alacritty where its own description is not installed: TERM is
    # xterm-256color, and only its variables tell.
    "emulated_blink_alacritty_environment": lambda: case_emulated_blink(
        "xterm-256color", {"ALACRITTY_WINDOW_ID": "94489280513"}),
    "idle_sends_nothing": case_idle_sends_nothing,
}

if __name__ == "__main__":
    CASES[sys.argv[2]]()
    print("passed:", sys.argv[2])
