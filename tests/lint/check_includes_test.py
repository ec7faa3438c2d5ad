#!/usr/bin/python3
"""The include check on small trees: it passes includes that point down and
fails each kind of include that points up or into another host, naming the
file."""

import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_includes.py")

# (file, its include, whether the check must refuse it)
CASES = [
    ("machine/video.h", "machine/cycles.h", False),
    ("console/screen.cpp", "sound/tone_generator.h", False),
    ("session/search.cpp", "lifecycle/services.h", False),
    ("app/program.cpp", "host/sim/simulated_host.h", False),
    ("host/sim/simulated_host.h", "machine/host.h", False),
    ("machine/machine.cpp", "host/terminal/output/renderer.h", True),
    ("machine/machine.cpp", "console/console.h", True),
    ("core/text.cpp", "machine/cycles.h", True),
    ("sound/tone_generator.cpp", "console/console.h", True),
    ("session/opening.cpp", "host/audio/backend.h", True),
    ("host/terminal/output/renderer.cpp", "session/test_session.h", True),
    # Hosts include their own folder and the shared rooms, never another
    # host's files; the shared rooms include no host.
    ("host/terminal/input/key_decoder.cpp", "host/terminal/input/sequence_keys.h", False),
    ("host/web/browser_keys.cpp", "host/keys/key_words.h", False),
    ("host/web/screen_runs.cpp", "host/code_page/cp437.h", False),
    ("host/web/web_host.h", "host/pacing/pacer.h", False),
    ("host/web/web_host.h", "host/speaker/speaker_follower.h", False),
    ("host/keys/key_words.cpp", "host/code_page/cp437.h", False),
    ("host/web/browser_keys.cpp", "host/terminal/input/key_decoder.h", True),
    ("host/web/web_host.cpp", "host/audio/pulse_backend.h", True),
    ("host/audio/feeder.cpp", "host/terminal/output/renderer.h", True),
    ("host/sim/simulated_host.cpp", "host/results/csv.h", True),
    ("host/keys/key_words.cpp", "host/terminal/terminfo.h", True),
    ("host/web/speaker_worklet.cpp", "host/tone/tone_renderer.h", False),
    ("host/audio/feeder.h", "host/tone/tone_renderer.h", False),
    ("host/tone/tone_renderer.h", "host/speaker/quiet.h", False),
    # The renderer and the follower left host/audio: no file of it is the
    # web host's to include, and a shared room includes no host.
    ("host/web/web_host.h", "host/audio/speaker_follower.h", True),
    ("host/web/web_host.cpp", "host/audio/tone_renderer.h", True),
    ("host/tone/tone_renderer.cpp", "host/audio/backend.h", True),
    ("host/speaker/speaker_follower.h", "host/web/web_host.h", True),
    ("host/code_page/cp437.cpp", "host/terminal/terminfo.h", True),
]


def run_check(file, include):
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root, file)
        path.parent.mkdir(parents=True)
        path.write_text(f'#include "{include}"\n')
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = []
    for file, include, refused in CASES:
        result = run_check(file, include)
        if (result.returncode != 0) != refused:
            failures.append(f"{file} including {include}: exit {result.returncode}")
        elif refused and file not in result.stdout:
            failures.append(f"{file} including {include}: the report does not name the file")
    whole_tree = subprocess.run([sys.executable, CHECK, CHECK.parents[2]], capture_output=True)
    if whole_tree.returncode != 0:
        failures.append("the project's own tree: " + whole_tree.stdout.decode())
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
