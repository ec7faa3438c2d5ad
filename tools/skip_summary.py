#!/usr/bin/python3
"""Says which tests were skipped and why, from the JUnit reports that ctest
writes (--output-junit): one line per reason, the reason being the line in
which the test said it skipped (or its last line), with the tests that gave
it. Tests declared disabled (a fault that stands open, said where they are
declared) are listed as such. Prints nothing when nothing was skipped.
  skip_summary.py REPORT..."""

import collections
import pathlib
import sys
import xml.etree.ElementTree as ET


DISABLED = "disabled where declared, for the open fault said there"


def reason(case):
    lines = [ln.strip() for ln in (case.findtext("system-out") or "").splitlines() if ln.strip()]
    said = [ln for ln in lines if "skip" in ln.lower()]
    return (said or lines or ["no reason given"])[-1]


def main():
    reasons = collections.defaultdict(list)
    for report in sys.argv[1:]:
        if pathlib.Path(report).is_file():
            for case in ET.parse(report).getroot().iter("testcase"):
                if case.get("status") == "disabled":
                    reasons[DISABLED].append(case.get("name"))
                elif case.find("skipped") is not None:
                    reasons[reason(case)].append(case.get("name"))
    if reasons:
        # A test skipped in more than one run (the build's and the
        # sanitizers') counts once.
        count = len({name for names in reasons.values() for name in names})
        print(f"Skipped, {count} test(s):")
        for why, names in sorted(reasons.items()):
            print(f"  {why}: {', '.join(sorted(set(names)))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
