#!/usr/bin/python3
"""Checks that includes point down the layers: a file of a folder includes
only its own folder and the folders below it (machine/ and core/ nothing
above them, only app/ and the tests reach host/). Prints each wrong include
and exits 1 when there is one."""

import pathlib
import re
import sys

# Each folder and the project folders its files may include besides its own.
ALLOWED = {
    "core": set(),
    "machine": set(),
    "sound": {"core", "machine"},
    "response_clock": {"core", "machine"},
    "console": {"core", "machine", "sound"},
    "lifecycle": {"core", "machine", "sound", "response_clock", "console"},
    "session": {"core", "machine", "sound", "response_clock", "console", "lifecycle"},
    "host": {"core", "machine"},
}
TOP = {"app", "tests", "bench", "fuzz"}  # may include every folder
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.MULTILINE)


def wrong_includes(root):
    found = []
    for folder, below in ALLOWED.items():
        for path in sorted((root / folder).rglob("*.[ch]*")):
            found += wrong_in(path, path.relative_to(root), below | {folder})
    return found


def wrong_in(path, relative, allowed):
    found = []
    if path.suffix in (".h", ".cpp"):
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            if included in ALLOWED.keys() | TOP and included not in allowed:
                found.append(f"{relative}: includes {included}/, above {relative.parts[0]}/")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = wrong_includes(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
