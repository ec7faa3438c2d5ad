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

A file that passed is not checked again while everything clang-tidy would
read is the same: its cache key holds the bytes of the file and of every
header it includes (as its compile command finds them, comments and all),
that command, the arguments, .clang-tidy and clang-tidy's version, with the
tree's and the build's folders written as names, so that a copy of the tree
finds the same keys. The cache is BUILD/tidy-cache, or the folder QVK_TIDY_CACHE
names. Findings are never kept: a file with one is checked every time.
  tidy.py [--besides OTHER] BUILD JOBS [CLANG-TIDY ARGUMENT...]"""

import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
NOISE = re.compile(r"^\d+ warnings? (and \d+ errors? )?generated\.$")


def compile_commands(build):
    """The project's own files that the build compiles, each with its entry."""
    files = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        if ROOT in path.parents and not path.is_relative_to(build.resolve()):
            files[str(path.relative_to(ROOT))] = entry
    return files


def compiled_files(build):
    return sorted(compile_commands(build))


class Cache:
    """Passes remembered by what clang-tidy reads (see the module's text)."""

    def __init__(self, build, extra):
        self.build = build.resolve()
        self.folder = pathlib.Path(os.environ.get("QVK_TIDY_CACHE") or self.build / "tidy-cache")
        version = subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout
        self.digests = {}
        self.common = version + (ROOT / ".clang-tidy").read_bytes() + "\0".join(extra).encode()

    def named(self, data):
        # The build folder may lie inside the tree, so it is named first.
        return data.replace(str(self.build).encode(), b"<build>").replace(str(ROOT).encode(), b"<root>")

    def key(self, path, entry):
        """None where the file's headers cannot be listed: it is then checked."""
        command = entry.get("arguments") or shlex.split(entry["command"])
        if "-o" in command:
            at = command.index("-o")
            command = command[:at] + command[at + 2:]
        run = subprocess.run(command + ["-M"], cwd=entry["directory"],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != 0:
            return None
        read = run.stdout.replace("\\\n", " ").split(":", 1)[1].split()
        digest = hashlib.sha256(self.common + b"\0" + path.encode())
        digest.update(self.named(" ".join(command).encode()))
        for name in read:
            file = pathlib.Path(entry["directory"], name).resolve()
            digest.update(b"\0" + self.named(str(file).encode()) + b"\0" + self.content(file))
        return digest.hexdigest()

    def content(self, file):
        if file not in self.digests:
            self.digests[file] = hashlib.sha256(file.read_bytes()).digest()
        return self.digests[file]

    def passed(self, key):
        return key is not None and (self.folder / key).exists()

    def keep(self, key):
        if key is None:
            return
        self.folder.mkdir(parents=True, exist_ok=True)
        part = self.folder / (key + ".%d" % os.getpid())
        part.write_text("passed\n")
        os.replace(part, self.folder / key)


def tidy(build, path, extra, entry, cache):
    key = cache.key(path, entry)
    if cache.passed(key):
        return 0, []
    run = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", *extra, path], cwd=ROOT,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    said = [line for line in (run.stdout + run.stderr).splitlines() if not NOISE.match(line)]
    if run.returncode == 0 and not said:
        cache.keep(key)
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
    entries = compile_commands(build)
    files = [f for f in sorted(entries) if f not in besides]
    if not files:
        print(f"The build in {build} compiles none of the project's files to check.",
              file=sys.stderr)
        return 1
    failed, cache = 0, Cache(build, extra)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        checked = pool.map(lambda f: tidy(build, f, extra, entries[f], cache), files)
        for path, (status, said) in zip(files, checked):
            if said:
                print("\n".join(said), flush=True)
            if status != 0:
                failed += 1
                print(f"tidy: {path} fails the checks", file=sys.stderr)
    print(f"tidy: {len(files)} files checked, {failed} with findings", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
