#!/usr/bin/python3
"""--history on results files of 10,000 and 100,000 lines, in one run: ten
times the lines may take at most 15 times as long (a history that compares
each result with a sort of all earlier ones takes about a hundred times),
and its memory may grow by at most three times the growth of the file.
Times are the best of five runs, so that load from elsewhere counts
little. With --time-only, under the sanitizers, whose every run takes ten
times as long, each file is read once: what they add is the program's
memory checked on the large file, and the build's own run judges the
ratio from its best of five.
bench/history/bench_history.py times a million lines made the same way.

    history_scale.py PROGRAM [--time-only]"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

NAMES = ["Ann", "Bo", "Cy", "=1+1", "Zo\u00eb"]
HEADER = "time,name,ear,limit_hz,output,rate_hz,level_dbfs\n"


def write_results(path, rows, seed=7):
    """`rows` results of five names, both ears and one each, random limits."""
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for i in range(rows):
            name = NAMES[i % len(NAMES)]
            field = "\"'%s\"" % name if name[0] == "=" else name
            f.write("2026-%02d-%02dT10:%02d:00+01:00,%s,%s,%d,default,48000,-12\n" % (
                1 + i % 12, 1 + i % 28, i % 60, field, rng.choice(["both", "left", "right"]),
                rng.randrange(40, 200) * 125))


def data_home(rows):
    home = tempfile.mkdtemp(prefix="qvk-history-")
    os.mkdir(os.path.join(home, "quorvantelidaskope"), 0o700)
    write_results(os.path.join(home, "quorvantelidaskope", "results.csv"), rows)
    return home


# A child's peak memory as wait4 reports it counts the pages of this
# interpreter, which it had before it became the program; GNU time reports
# the program's own, and is used where it is installed.
GNU_TIME = "/usr/bin/time"


def measured(command, env, out):
    """Runs `command` with its output into the file `out`: (seconds of CPU,
    peak memory in KiB, exit status, standard error). CPU time, not the
    time on the clock: a machine busy with other work slows the one but
    not the other, and the ratio of two runs is what counts."""
    timed = os.path.exists(GNU_TIME)
    with tempfile.NamedTemporaryFile("r") as peak:
        if timed:
            command = [GNU_TIME, "-f", "%M", "-o", peak.name] + command
        p = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        seconds = usage.ru_utime + usage.ru_stime
        err = p.stderr.read().decode()
        p.stderr.close()
        kib = int(peak.read().split()[-1]) if timed else usage.ru_maxrss
    return seconds, kib, os.waitstatus_to_exitcode(status), err


def run_once(program, home):
    """(seconds, peak memory in KiB, lines written) of one --history."""
    with tempfile.TemporaryFile() as out:
        seconds, kib, code, err = measured(
            [program, "--history"], dict(os.environ, XDG_DATA_HOME=home, COLUMNS="80"), out)
        if code != 0 or err:
            raise AssertionError("--history failed: %d %r" % (code, err))
        out.seek(0)
        return seconds, kib, sum(1 for _ in out)


def best_of(program, home, runs):
    results = [run_once(program, home) for _ in range(runs)]
    return min(r[0] for r in results), min(r[1] for r in results), results[0][2]


def main():
    program = sys.argv[1]
    runs = 1 if sys.argv[2:] == ["--time-only"] else 5
    homes = {rows: data_home(rows) for rows in (10000, 100000)}
    try:
        figures = {rows: best_of(program, home, runs) for rows, home in homes.items()}
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
    for rows, (seconds, kib, lines) in figures.items():
        print("%6d rows: %.3f s, %d KiB at most, %d lines" % (rows, seconds, kib, lines))
        if lines < rows + 1:
            raise AssertionError("%d rows gave only %d lines" % (rows, lines))
    ratio = figures[100000][0] / figures[10000][0]
    print("time ratio: %.1f (at most 15)" % ratio)
    if ratio > 15:
        raise AssertionError("ten times the rows took %.1f times as long" % ratio)
    if sys.argv[2:] == ["--time-only"]:
        print("history scale: all checks passed (time only)")
        return 0
    grown_kib = figures[100000][1] - figures[10000][1]
    file_grown_kib = 90000 * 59 / 1024  # about 59 bytes a line
    print("memory grown: %d KiB for %d KiB more file (at most 3 times)" % (grown_kib, file_grown_kib))
    if grown_kib > 3 * file_grown_kib:
        raise AssertionError("the memory grew by %d KiB" % grown_kib)
    print("history scale: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
