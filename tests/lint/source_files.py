#!/usr/bin/python3
"""Prints the project's own files whose names match the given patterns,
relative to the project, one per line: found by walking the tree, so that
lint needs no version control. Build folders (any with a CMakeCache.txt, or
named build*, obj-*), version control and installed JavaScript tools are
left out. An empty list is a fault (a check over no files passes while
checking nothing): it is said on stderr with exit status 1.
  source_files.py ROOT PATTERN..."""

import fnmatch
import os
import sys

SKIPPED = ("build*", "obj-*", ".git", "node_modules", "__pycache__")


def left_out(folder, names):
    return any(fnmatch.fnmatch(folder, p) for p in SKIPPED) or "CMakeCache.txt" in names


def source_files(root, patterns):
    found = []
    for top, folders, names in os.walk(root):
        folders[:] = sorted(f for f in folders
                            if not left_out(f, os.listdir(os.path.join(top, f))))
        for name in sorted(names):
            if any(fnmatch.fnmatch(name, p) for p in patterns):
                found.append(os.path.relpath(os.path.join(top, name), root))
    return sorted(found)


def main():
    if len(sys.argv) < 3:
        print("usage: source_files.py ROOT PATTERN...", file=sys.stderr)
        return 2
    found = source_files(sys.argv[1], sys.argv[2:])
    if not found:
        print(f"No file matching {' '.join(sys.argv[2:])} was found under {sys.argv[1]}.",
              file=sys.stderr)
        return 1
    print("\n".join(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
