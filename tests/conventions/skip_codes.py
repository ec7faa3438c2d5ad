#!/usr/bin/python3
"""Every test that can skip declares its skip code: a test whose command
runs one of the project's scripts that exits 77 where its tools are missing
(directly, or through a test module of tests/support that it imports) must
set SKIP_RETURN_CODE 77, or ctest counts the skip as a failure. Reads the
tests from `ctest --show-only=json-v1` in the build; prints each test that
lacks the code and exits 1 when there is one.
  skip_codes.py BUILD"""

import json
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SKIPS = re.compile(r"\bexit\(?\s*77\b")
IMPORT = re.compile(r"^\s*(?:from|import)\s+(\w+)", re.MULTILINE)


def can_skip(path, seen):
    if path in seen or path.suffix not in (".sh", ".py") or not path.is_file():
        return False
    seen.add(path)
    text = path.read_text(errors="replace")
    if SKIPS.search(text):
        return True
    modules = [ROOT / "tests" / "support" / f"{m}.py" for m in IMPORT.findall(text)]
    return path.suffix == ".py" and any(can_skip(m, seen) for m in modules)


def skip_code(test):
    return next((p["value"] for p in test.get("properties", [])
                 if p["name"] == "SKIP_RETURN_CODE"), None)


def main():
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=sys.argv[1], check=True,
                           capture_output=True, text=True).stdout
    tests = json.loads(shown)["tests"]
    missing = [t["name"] for t in tests
               if any(can_skip(pathlib.Path(a).resolve(), set()) for a in t.get("command", []))
               and skip_code(t) != 77]
    for name in missing:
        print(f"{name}: can skip (status 77) but declares no SKIP_RETURN_CODE 77")
    if not tests:
        print("ctest lists no tests")
        return 1
    print(f"skip codes: {len(tests)} tests read, {len(missing)} without their skip code")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
