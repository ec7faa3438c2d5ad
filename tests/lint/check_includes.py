#!/usr/bin/python3
"""Checks that includes point down the layers: a file of a folder includes
only its own folder and the folders below it (machine/ and core/ nothing
above them, only app/ and the tests reach host/). Within host/, each host's
folder includes only itself and the rooms every host shares, which include
only one another. Prints each wrong include and exits 1 when there is one."""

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
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]*)"', re.MULTILINE)

# The rooms of host/ that every host shares; every other folder of host/ is
# one host's own.
SHARED_ROOMS = {"code_page", "keys", "pacing", "speaker", "tone"}


def wrong_includes(root):
    found = []
    for folder, below in ALLOWED.items():
        for path in sorted((root / folder).rglob("*.[ch]*")):
            if path.suffix in (".h", ".cpp"):
                relative = path.relative_to(root)
                includes = INCLUDE.findall(path.read_text(errors="replace"))
                found += wrong_layer(relative, includes, below | {folder})
                found += wrong_host(relative, includes)
    return found


def wrong_layer(relative, includes, allowed):
    found = []
    for included in includes:
        top = included.split("/")[0]
        if "/" in included and top in ALLOWED.keys() | TOP and top not in allowed:
            found.append(f"{relative}: includes {top}/, above {relative.parts[0]}/")
    return found


# A host's file may include its own host's folder and the shared rooms; a
# shared room's file only the shared rooms.
def wrong_host(relative, includes):
    if relative.parts[0] != "host" or len(relative.parts) < 3:
        return []
    own = relative.parts[1]
    allowed = SHARED_ROOMS if own in SHARED_ROOMS else SHARED_ROOMS | {own}
    found = []
    for included in includes:
        parts = included.split("/")
        if parts[0] != "host" or len(parts) < 3 or parts[1] in allowed:
            continue
        found.append(f"{relative}: includes host/{parts[1]}/, another host's files")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = wrong_includes(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up the layers or into another host",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
