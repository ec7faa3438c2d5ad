#!/usr/bin/python3
"""The sound options through the real sound path, against a private
PulseAudio server (private_pulse.sh, default sink "capture", stereo at
48000 Hz) with more null sinks of the test's own.

    sound_options.py PROGRAM

--list-outputs and an unknown --output; one ear refused on a mono sink;
--check-sound on sinks at 48000, 44100 and 96000 Hz, each recorded from
outside at the same time: --ear left and right leave the other channel
silent, --level -30 plays 18 dB below the default; a resampling sink in
front of a 44100 Hz sink changes the verdicts; with no sound server there
is no monitor to record. Then a whole test run on a terminal with a
scripted listener, for one ear at -30 dBFS on a chosen output: the tones
on that ear alone, and the record of the result."""

import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import endtoend as e2e
from endtoend import captures as capture
from endtoend import check, null_sink, pactl

PROGRAM = os.path.abspath(sys.argv[1])
TIMER_HZ = capture.TIMER_HZ
SILENT_DBFS = -120


def run(args):
    return subprocess.run([PROGRAM] + args, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=30)


def check_list():
    r = run(["--list-outputs"])
    check(r.returncode == 0, "--list-outputs: %r" % r.stderr)
    rows = {}
    for line in r.stdout.splitlines():
        m = re.fullmatch(r"([* ]) (\S+) +(\d+) Hz  (\d) channels? +(.*)", line)
        if m:
            rows[m.group(2)] = (m.group(1) == "*", int(m.group(3)), int(m.group(4)))
    check(rows.get("capture") == (True, 48000, 2) and rows.get("mono48") == (False, 48000, 1)
          and rows.get("s96") == (False, 96000, 2), "the outputs listed: %r" % r.stdout)
    check(r.stdout.endswith("(* the default output)\n"), "the mark explained")
    r = run(["--output", "nosuch"])
    lines = r.stderr.splitlines()
    check(r.returncode == 2 and lines[0] == "quorvantelidaskope: there is no sound output named "
          "'nosuch'; these are the outputs:" and any("mono48" in l for l in lines),
          "an unknown output: %r" % r.stderr)


def check_mono_refused():
    """One ear on a mono sink, for the check and for a test on a terminal."""
    want = ("quorvantelidaskope: the output 'mono48' has 1 channel and no left and right, "
            "so '--ear %s' cannot be played on it.\n")
    r = run(["--check-sound", "--ear", "left", "--output", "mono48"])
    check(r.returncode == 2 and r.stdout == "" and r.stderr == want % "left",
          "the check, one ear on mono: %r" % r.stderr)
    controller, terminal = pty.openpty()
    # The pseudo-terminal is the test's own, so it names its type: the run
    # that started the test may have no terminal and no TERM.
    p = subprocess.Popen([PROGRAM, "--ear", "right", "--output", "mono48"], stdin=terminal,
                         stdout=terminal, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, TERM="xterm-256color"))
    os.close(terminal)
    _, err = p.communicate(timeout=10)
    os.close(controller)
    check(p.returncode == 2 and err == want % "right", "the test, one ear on mono: %r" % err)


def table(stdout):
    """The check's rows: requested Hz -> (sounded, verdict), without the
    mark of a row near the sound card's filters."""
    rows = {}
    for line in stdout.splitlines():
        m = re.fullmatch(r" *(\d+) +(\S+) +\S+ +\S+  (.*?)(?: \*)?", line)
        if m:
            rows[int(m.group(1))] = (m.group(2), m.group(3))
    return rows


def pitch(requested):
    return TIMER_HZ / (1193180 // requested)


def check_limits(rows, stdout, rate, last_ok, sounded, first_silent):
    """Every pitch below half the rate ok, every one above silent: the
    request `last_ok` sounds the top pitch, the next pitch up is silent."""
    silent = "silent: above this output's limit of %d Hz" % (rate // 2)
    wrong = {hz: v for hz, (_, v) in rows.items()
             if v != ("ok" if pitch(hz) < rate / 2 else silent)}
    check(len(rows) == 131 and not wrong, "%d Hz: verdicts %r" % (rate, wrong))
    check(rows[last_ok] == (str(sounded), "ok"), "%d Hz: the top pitch" % rate)
    above = min(hz for hz in rows if pitch(hz) > rate / 2)
    check(round(pitch(above)) == first_silent and rows[above][0] == "-",
          "%d Hz: the first silent pitch %r" % (rate, rows[above]))
    check("This output can sound tones up to %d Hz.\n" % sounded in stdout
          and "It does not measure what" in stdout, "%d Hz: the summary" % rate)


def dbfs(x):
    return 20 * np.log10(max(float(np.max(np.abs(x))), 1e-30))


def fundamental(x, rate):
    """The amplitude of the first tone's fundamental (5000 Hz requested),
    from 0.2 s taken 50 ms after its start, under a Hann window."""
    start = int(np.argmax(np.abs(x) > 0.01)) + int(0.05 * rate)
    seg = x[start:start + int(0.2 * rate)].astype(np.float64)
    w = np.hanning(len(seg))
    spectrum = np.abs(np.fft.rfft(seg * w)) * 2 / np.sum(w)
    f0 = TIMER_HZ / (int(TIMER_HZ) // 5000)
    k = int(round(f0 * len(seg) / rate))
    # The peak bin of a Hann window: the true amplitude once the bins beside
    # it are taken in (the scalloping of an off-bin tone).
    a, b, c = spectrum[k - 1:k + 2]
    delta = (c - a) / (a + b + c)
    return b / np.sinc(delta) * (1 - delta ** 2)


def check_ear(samples, rate, ear, level):
    on, off = (0, 1) if ear == "left" else (1, 0)
    peak = dbfs(samples[:, on])
    check(level - 1.5 < peak <= level + 1e-4,
          "--ear %s: the tones on the %s channel, no sample above the level: %.4f dBFS"
          % (ear, ear, peak))
    check(dbfs(samples[:, off]) <= SILENT_DBFS,
          "--ear %s: the other channel %.1f dBFS" % (ear, dbfs(samples[:, off])))
    return fundamental(samples[:, on], rate)


def check_sound_runs():
    """Four checks at once, each on its own sink."""
    held = subprocess.Popen(["pacat", "-p", "--device=m44", "--rate=44100", "--channels=2",
                             "--format=float32le", "--raw", "/dev/zero"])
    time.sleep(0.3)  # the master keeps 44100 Hz: the remapping sink resamples to it
    pactl("load-module", "module-remap-sink", "sink_name=remap96", "master=m44", "rate=96000",
          "channels=2")
    runs = {"capture": (48000, ["--ear", "left"]), "s44": (44100, ["--ear", "right", "--level",
                                                                   "-30"]),
            "s96": (96000, []), "remap96": (44100, [])}
    monitors = {sink: capture.monitor(sink, rate) for sink, (rate, _) in runs.items()
                  if sink in ("capture", "s44")}
    procs = {sink: subprocess.Popen([PROGRAM, "--check-sound", "--output", sink] + args,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for sink, (_, args) in runs.items()}
    out = {}
    for sink, p in procs.items():
        stdout, stderr = p.communicate(timeout=120)
        check(p.returncode == 0 and stderr == "", "--check-sound on %s: %r" % (sink, stderr))
        out[sink] = stdout
    samples = {sink: r.stop() for sink, r in monitors.items()}
    held.terminate()
    held.wait()

    rows = {sink: table(text) for sink, text in out.items()}
    check_limits(rows["capture"], out["capture"], 48000, 23500, 23864, 24351)
    check_limits(rows["s44"], out["s44"], 44100, 21375, 21694, 22096)
    check(all(v == "ok" for _, v in rows["s96"].values()) and len(rows["s96"]) == 131,
          "96000 Hz: every pitch ok %r" % out["s96"])
    check("This output can sound tones up to 30594 Hz." in out["s96"], "96000 Hz: the summary")
    # Behind the resampler the tones a listener hears clearly arrive clean:
    # what the resampler adds lies far more than 50 dB under them.
    audible = [hz for hz in rows["remap96"] if 5000 <= hz <= 15000]
    check("played at 44100 Hz" in out["remap96"] and len(audible) == 11
          and all(rows["remap96"][hz][1] == "ok" for hz in audible),
          "the resampling sink: ok from 5 to 15 kHz: %r" % out["remap96"])
    changed = [hz for hz in rows["s44"] if rows["s44"][hz][1] != rows["remap96"][hz][1]]
    print("resampling sink: %d of %d verdicts differ from the 44.1 kHz sink's"
          % (len(changed), len(rows["s44"])), flush=True)
    check_last_lines(out)

    loud = check_ear(samples["capture"], 48000, "left", -12)
    quiet = check_ear(samples["s44"], 44100, "right", -30)
    drop = 20 * np.log10(quiet / loud)
    print("--level -30 against the default: %.3f dB" % drop, flush=True)
    check(abs(drop + 18) <= 0.1, "--level -30 plays 18 dB below the default: %.3f dB" % drop)


def volume_said(text):
    found = re.search(r"^The output's volume, with this program's stream, is (\S+) dB\.$", text,
                      re.M)
    return float(found.group(1)) if found else None


def check_last_lines(out):
    """The volume as the server reports it (s96 is at 50 %, -18.06 dB in
    the server's cubic scale), and the 96 kHz output suggested where the
    output is slower; the resampling sink at 96000 Hz is never suggested."""
    for sink, want in (("capture", 0.0), ("s44", 0.0), ("s96", -18.06), ("remap96", 0.0)):
        said = volume_said(out[sink])
        check(said is not None and abs(said - want) <= 0.1,
              "%s: the volume %r, about %.2f dB" % (sink, said, want))
    for sink in ("capture", "s44"):
        check("For higher tones, choose an output at 96000 Hz: --output s96\n" in out[sink],
              "%s: the faster output suggested" % sink)
    check("choose an output" not in out["s96"], "s96 is fast enough")
    check("* Above 21600 Hz, 0.45 times the rate" in out["capture"]
          and rows_noted(out["capture"]) == [hz for hz in table(out["capture"])
                                             if 21600 < pitch(hz) < 24000]
          and rows_noted(out["capture"])[0] == 21375,
          "48000 Hz: the rows above 0.45 of the rate noted: %r" % rows_noted(out["capture"]))
    check("Bluetooth" not in out["capture"], "a null sink is no Bluetooth device")


def rows_noted(text):
    return [int(line.split()[0]) for line in text.splitlines()
            if line.endswith(" *") and line.split()[0].isdigit()]


def check_no_monitor():
    """ALSA's device, where no server runs, has no monitor to record."""
    home = tempfile.mkdtemp(prefix="qvk-alsa-")
    try:
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        env = dict(os.environ, HOME=home, PULSE_SERVER="unix:" + os.path.join(home, "none"))
        r = subprocess.run([PROGRAM, "--check-sound"], env=env, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        check(r.returncode == 1 and r.stdout == "" and len(r.stderr.splitlines()) == 1
              and "no monitor to record" in r.stderr, "no monitor: %r" % r.stderr)
    finally:
        shutil.rmtree(home)


def check_test_run():
    """Lee, Jr (typed in double quotes, for the comma) answers the first tone and then nothing: the result is 5000
    hertz, played on the left of s44 only, at -30 dBFS, and recorded."""
    wrapper = os.path.join(os.environ["QVK_PULSE_DIR"], "with_options.sh")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec "%s" --ear left --level -30 --output s44\n' % PROGRAM)
    os.chmod(wrapper, 0o755)
    monitor = capture.monitor("s44", 44100)
    t = e2e.Tmux(wrapper, 80, 25, home=os.environ["HOME"])
    try:
        e2e.wait_for_opening(t)
        t.tmux("send-keys", "Enter")
        t.wait_for_text(3, "What is your first name?", "the name prompt")
        t.tmux("send-keys", "-l", '"Lee, Jr"')
        e2e.wait_for(lambda: 'What is your first name? "Lee, Jr"' in t.lines()[2], "the name",
                     lambda: "\n".join(t.lines()))
        t.tmux("send-keys", "Enter")
        time.sleep(1.5)
        t.tmux("send-keys", "Enter")
        e2e.wait_for(lambda: "hertz" in t.lines()[11], "the result line",
                     lambda: "\n".join(t.lines()), seconds=20)
        check("Lee, Jr, your upper hearing limit is  5000 hertz" in t.lines()[11],
              "the result: %r" % t.lines()[11])
        t.wait_for_text(15, "Run this program again (Y/N)?", "the run-again prompt")
        t.tmux("send-keys", "n")
        check(t.wait_for_end() == 0, "exit code 0")
        path = os.path.join(t.env["XDG_DATA_HOME"], "quorvantelidaskope", "results.csv")
        with open(path) as f:
            lines = f.read().splitlines()
    finally:
        t.close()
        samples = monitor.stop()
    check(len(lines) == 2 and re.fullmatch(
        r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d,"Lee, Jr",left,5000,s44,44100,-30,'
        r'0\.00,21694,0,described,,0', lines[1]), "the record: %r" % lines)
    check_ear(samples, 44100, "left", -30)


def main():
    null_sink("mono48", 48000, 1, "Mono")
    null_sink("s44", 44100, 2, "Stereo_44.1")
    null_sink("s96", 96000, 2, "Stereo_96")
    null_sink("m44", 44100, 2, "Behind_the_resampler")
    pactl("set-sink-volume", "s96", "50%")
    check_list()
    check_mono_refused()
    check_no_monitor()
    check_sound_runs()
    check_test_run()
    print("sound options: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
