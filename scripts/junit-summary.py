#!/usr/bin/env python3
"""Reads ctest's JUnit report: prints "PASSED FAILED [NAME...]", the names
being those of the tests that failed (or did not run), on one line."""
import sys
import xml.etree.ElementTree as ElementTree


def main(path):
    try:
        cases = ElementTree.parse(path).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"junit-summary: {path}: {error}", file=sys.stderr)
        return 1
    passed, failed = 0, []
    for case in cases:
        status = case.get("status", "")
        if status == "disabled":
            continue
        # ctest marks a passed test "run"; a failed one carries <failure>,
        # and one that could not start is "notrun".
        if status == "run" and case.find("failure") is None and case.find("error") is None:
            passed += 1
        else:
            failed.append(case.get("name", "?"))
    print(passed, len(failed), *failed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else 2)
