#!/usr/bin/python3
"""Prints the project's own source files that a build compiles, relative to
the project, one per line, from the build's compile_commands.json: the
files clang-tidy can check with that build's flags (the fuzz targets and
the web page's Emscripten-only files are not among them)."""

import json
import pathlib
import sys

build = pathlib.Path(sys.argv[1])
root = pathlib.Path(__file__).resolve().parents[2]
files = set()
for entry in json.loads((build / "compile_commands.json").read_text()):
    path = pathlib.Path(entry["directory"], entry["file"]).resolve()
    if root in path.parents and not path.is_relative_to(build.resolve()):
        files.add(str(path.relative_to(root)))
print("\n".join(sorted(files)))
