#!/usr/bin/python3
"""The program's command line from outside, without a terminal: --history on
a results file in a data home of the test's own, and a bad option.

    command_line.py PROGRAM FIXTURES"""

import os
import shutil
import subprocess
import sys
import tempfile

from endtoend import check

PROGRAM, FIXTURES = sys.argv[1], sys.argv[2]


def run(args, data_home):
    env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "NO_COLOR")}
    env.update(XDG_DATA_HOME=data_home, LC_ALL="C")
    return subprocess.run([PROGRAM] + args, env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=10)


def main():
    home = tempfile.mkdtemp(prefix="qvk-cli-")
    try:
        r = run(["--history"], home)
        check(r.returncode == 0 and r.stdout.startswith("No results are recorded yet"),
              "no file yet: %r" % (r.stdout,))
        os.makedirs(os.path.join(home, "quorvantelidaskope"))
        shutil.copy(os.path.join(FIXTURES, "history.csv"),
                    os.path.join(home, "quorvantelidaskope", "results.csv"))
        r = run(["--history"], home)
        with open(os.path.join(FIXTURES, "history.txt")) as f:
            check(r.returncode == 0 and r.stdout == f.read() and r.stderr == "",
                  "the table, the charts and the drop: %r %r" % (r.stdout, r.stderr))
        r = run(["--history", "Ann", "--level", "-50"], home)
        check(r.returncode == 2 and r.stdout == "" and r.stderr.splitlines() == [
            "quorvantelidaskope: option '--level' takes a level in dBFS from -40 to -6, "
            "not '-50'.", "Try 'quorvantelidaskope --help' for the options."],
            "a bad value: %r" % r.stderr)
    finally:
        shutil.rmtree(home)
    print("command line: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
