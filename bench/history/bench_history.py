#!/usr/bin/python3
"""--history on a results file of a million lines, set against sort(1) on
the same file in the same run (target: at most 5 times its time), with the
peak memory of each beside the size of what --history prints. Each figure
is the best of three interleaved runs.

    bench_history.py PROGRAM"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))

import history_scale  # noqa: E402

ROWS = 1000000


def timed(command, env):
    """(seconds, peak KiB, bytes written) of one run."""
    with tempfile.TemporaryFile() as out:
        seconds, kib, _, _ = history_scale.measured(command, env, out)
        return seconds, kib, out.tell()


def main():
    home = history_scale.data_home(ROWS)
    path = os.path.join(home, "quorvantelidaskope", "results.csv")
    env = dict(os.environ, XDG_DATA_HOME=home, COLUMNS="80")
    try:
        runs = {"history": [], "sort": []}
        for _ in range(3):
            runs["history"].append(timed([sys.argv[1], "--history"], env))
            runs["sort"].append(timed(["sort", path], env))
        size = os.path.getsize(path)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    best = {k: (min(r[0] for r in v), min(r[1] for r in v), v[0][2]) for k, v in runs.items()}
    print("results file: %d lines, %.1f MB" % (ROWS, size / 1e6))
    for name, (seconds, kib, written) in best.items():
        print("%-8s %.2f s, %.1f MB at most, %.1f MB written" % (name, seconds, kib / 1024,
                                                                  written / 1e6))
    print("--history / sort, time: %.2f (target <= 5)" % (best["history"][0] / best["sort"][0]))
    print("--history peak memory / its output: %.2f" % (best["history"][1] * 1024 /
                                                        best["history"][2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
