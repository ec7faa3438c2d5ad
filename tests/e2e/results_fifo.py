#!/usr/bin/python3
"""A FIFO planted where the results file goes, with nobody reading it: the
program in tmux (ALSA's null device as its sound card) shows the result,
takes the answer to the run-again prompt, ends normally with the terminal's
modes put back, and says in one sentence that the result was not recorded.
Nothing may wait on the FIFO: with `sigterm`, SIGTERM at the run-again
prompt ends the program at once, by that signal.

    results_fifo.py PROGRAM [sigterm]"""

import os
import signal
import sys
import time

import endtoend as e2e

PROGRAM = os.path.abspath(sys.argv[1])

SENTENCE = "the result was not recorded: %s is not a regular file."


def main():
    t = e2e.Tmux(PROGRAM, 80, 25)
    try:
        results = os.path.join(t.env["XDG_DATA_HOME"], "quorvantelidaskope")
        os.makedirs(results, mode=0o700)
        fifo = os.path.join(results, "results.csv")
        os.mkfifo(fifo, 0o600)
        e2e.to_name_prompt(t)
        t.tmux("send-keys", "Ann", "Enter")
        # No tone is answered: the coarse and the fine window close unanswered.
        e2e.wait_for(lambda: "hertz" in t.lines()[11], "the result line",
                     lambda: "\n".join(t.lines()), seconds=20)
        t.wait_for_text(15, "Run this program again (Y/N)?", "the run-again prompt")
        time.sleep(0.3)
        if sys.argv[2:] == ["sigterm"]:
            sent = time.monotonic()
            os.kill(t.program_pid(), signal.SIGTERM)
            e2e.check(t.wait_for_end() == 128 + signal.SIGTERM, "ended by SIGTERM: %s"
                      % t.file("rc.txt"))
            print("ended %.2f s after SIGTERM" % (time.monotonic() - sent))
            e2e.check(time.monotonic() - sent < 1.0, "ended at once")
        else:
            t.tmux("send-keys", "n")
            e2e.check(t.wait_for_end() == 0, "exit code 0: %s" % t.file("rc.txt"))
        e2e.check(t.file("before.txt") == t.file("after.txt"), "terminal modes put back")
        shown = "".join(line.ljust(80) for line in t.lines())
        e2e.check(" ".join(shown.split()).find(SENTENCE % fifo) >= 0,
                  "the sentence about the FIFO:\n%s" % "\n".join(t.lines()))
        e2e.check(os.path.exists(fifo) and not os.path.isfile(fifo), "the FIFO left alone")
    finally:
        t.close()
    print("results FIFO: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
