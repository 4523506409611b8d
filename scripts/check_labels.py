#!/usr/bin/python3
"""Every test of the build carries exactly one of the labels that say what it needs, and a unit
test exactly one area label (tests/CMakeLists.txt lists them): a test without them would be left
out of every selection by label, scripts/test.sh --quick among them.
Usage: check_labels.py CTEST BUILD_DIR"""

import json
import subprocess
import sys

KINDS = {"unit", "gtk", "e2e", "memory", "package"}
AREAS = {"core", "files", "cli", "guard", "layers", "screens"}
OTHERS = {"slow", "sanitizer"}


def main():
    ctest, build = sys.argv[1:3]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True,
                             check=True, text=True).stdout
    problems = []
    tests = json.loads(listing)["tests"]
    for test in tests:
        labels = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels.update(prop["value"])
        kinds, areas = labels & KINDS, labels & AREAS
        unknown = labels - KINDS - AREAS - OTHERS
        if len(kinds) != 1:
            problems.append("%s: %d of the labels %s" % (test["name"], len(kinds), sorted(KINDS)))
        if kinds == {"unit"} and len(areas) != 1:
            problems.append("%s: a unit test with %d of the areas %s" % (
                test["name"], len(areas), sorted(AREAS)))
        if kinds - {"unit"} and areas:
            problems.append("%s: an area label on a test that is not a unit test" % test["name"])
        if unknown:
            problems.append("%s: labels unknown here: %s" % (test["name"], sorted(unknown)))
    for problem in problems:
        print(problem)
    print("%d tests, %d problems with their labels" % (len(tests), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
