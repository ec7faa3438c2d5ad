#!/usr/bin/python3
"""Runs clang-tidy, with the checks in .clang-tidy, on the project's own
source files that a build compiles, each with that build's compile command
from its compile_commands.json (the fuzz targets and the files of another
build are not among them). Everything clang-tidy says is shown but its
count of the warnings it filtered out ("N warnings generated."). Exits 1
when a file has a finding or could not be checked, and when the build
compiles none of the project's files. With --besides OTHER, only the files
that OTHER's build does not compile are checked (the web page's own files,
against its target, once the native build's are checked).
  tidy.py [--besides OTHER] BUILD JOBS [CLANG-TIDY ARGUMENT...]"""

import concurrent.futures
import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
NOISE = re.compile(r"^\d+ warnings? (and \d+ errors? )?generated\.$")


def compiled_files(build):
    files = set()
    for entry in json.loads((build / "compile_commands.json").read_text()):
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        if ROOT in path.parents and not path.is_relative_to(build.resolve()):
            files.add(str(path.relative_to(ROOT)))
    return sorted(files)


def tidy(build, path, extra):
    run = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", *extra, path], cwd=ROOT,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    said = [line for line in (run.stdout + run.stderr).splitlines() if not NOISE.match(line)]
    return run.returncode, said


def main():
    args = sys.argv[1:]
    besides = []
    if args[:1] == ["--besides"] and len(args) > 1:
        besides, args = compiled_files(pathlib.Path(args[1])), args[2:]
    if len(args) < 2:
        print("usage: tidy.py [--besides OTHER] BUILD JOBS [CLANG-TIDY ARGUMENT...]",
              file=sys.stderr)
        return 2
    build, jobs, extra = pathlib.Path(args[0]), int(args[1]), args[2:]
    files = [f for f in compiled_files(build) if f not in besides]
    if not files:
        print(f"The build in {build} compiles none of the project's files to check.",
              file=sys.stderr)
        return 1
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        for path, (status, said) in zip(files, pool.map(lambda f: tidy(build, f, extra), files)):
            if said:
                print("\n".join(said), flush=True)
            if status != 0:
                failed += 1
                print(f"tidy: {path} fails the checks", file=sys.stderr)
    print(f"tidy: {len(files)} files checked, {failed} with findings", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
