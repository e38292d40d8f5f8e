#!/usr/bin/env python3
"""The JUnit reports of scripts/test.sh: every result of a run is read from
them, ctest's (ctest --output-junit) and the run's own for the steps that
are not ctest (builds, prefix templates, release checks, demos).

  junit-summary.py report FILE
      "PASSED FAILED [NAME...]" from one report, the names being those of
      the tests that failed (or did not run), on one line.
  junit-summary.py step FILE NAME pass|fail [OUTPUT-FILE]
      writes a report of one test case NAME (a step of the run), with the
      step's output when there is one.
  junit-summary.py run FOLDER
      the run's summary from all the reports in FOLDER: ctest-R.xml (ctest's
      report of a run R), ctest-R-again.xml (the run again, alone, of the
      tests that failed in R) and step-*.xml; prints "N passed, N failed"
      (and the names of those failed), the processes the tests started again
      (the lines "started again |" in the tests' output) and the second
      chances, in that order; exits with 1 when anything failed.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ElementTree

STARTED_AGAIN = "started again |"


def cases(path):
    """[(name, passed, output)] of a report; raises on an unreadable one."""
    result = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status", "")
        if status == "disabled":
            continue
        # ctest marks a passed test "run"; a failed one carries <failure>,
        # and one that could not start is "notrun".
        passed = status == "run" and case.find("failure") is None and case.find("error") is None
        out = case.find("system-out")
        result.append((case.get("name", "?"), passed, (out.text or "") if out is not None else ""))
    return result


def report(path):
    try:
        found = cases(path)
    except (OSError, ElementTree.ParseError) as error:
        print(f"junit-summary: {path}: {error}", file=sys.stderr)
        return 1
    failed = [name for name, passed, _ in found if not passed]
    print(len(found) - len(failed), len(failed), *failed)
    return 0


def step(path, name, outcome, output=None):
    if outcome not in ("pass", "fail"):
        print(f"junit-summary: step: {outcome}: neither pass nor fail", file=sys.stderr)
        return 2
    failed = outcome == "fail"
    suite = ElementTree.Element("testsuite", name="scripts/test.sh", tests="1", failures=str(int(failed)),
                                disabled="0", skipped="0")
    case = ElementTree.SubElement(suite, "testcase", name=name, classname="scripts/test.sh", status="run")
    if failed:
        ElementTree.SubElement(case, "failure", message=f"{name} failed")
    if output:
        try:
            with open(output, encoding="utf-8", errors="replace") as source:
                ElementTree.SubElement(case, "system-out").text = source.read()
        except OSError as error:
            ElementTree.SubElement(case, "system-out").text = f"(no output: {error})"
    ElementTree.ElementTree(suite).write(path + ".partial", encoding="UTF-8", xml_declaration=True)
    os.replace(path + ".partial", path)
    return 0


def run(folder):
    passed = failed_count = started_again = 0
    failed, again = [], []

    def read(path):
        try:
            return cases(path)
        except (OSError, ElementTree.ParseError) as error:
            print(f"junit-summary: {path}: {error}", file=sys.stderr)
            return [(f"(unreadable report {os.path.basename(path)})", False, "")]

    reports = sorted(glob.glob(os.path.join(folder, "*.xml")))
    for path in reports:
        base = os.path.basename(path)[:-4]
        if base.startswith("step-"):
            for name, ok, _ in read(path):
                passed += ok
                if not ok:
                    failed.append(name)
            continue
        if not base.startswith("ctest-") or base.endswith("-again"):
            continue
        where = base[len("ctest-"):]
        first = read(path)
        second_path = os.path.join(folder, base + "-again.xml")
        second = read(second_path) if os.path.exists(second_path) else []
        for _, _, output in first + second:
            started_again += sum(1 for line in output.splitlines() if line.startswith(STARTED_AGAIN))
        passed += sum(1 for _, ok, _ in first + second if ok)
        passed_again = {name for name, ok, _ in second if ok}
        # A test that failed is run again, alone: if it passes then, the run
        # still passes, but it is counted; if not (or if it was not run
        # again), it fails the run.
        for name, ok, _ in first:
            if ok:
                continue
            (again if name in passed_again else failed).append(f"{name} ({where})")
    if not reports:
        failed.append(f"(no report in {folder})")
    failed_count = len(failed)

    print(f"{passed} passed, {failed_count} failed")
    if failed:
        print("failed:", " ".join(failed))
    print(f'processes started again: {started_again} (Wine ended them before they started; above, "started again |")')
    # The last line: how many tests needed their second chance (the aim: none).
    print(f"second chances: {len(again)} test(s) failed, then passed when run again alone"
          + (": " + " ".join(again) if again else ""))
    return 1 if failed else 0


def main(argv):
    if len(argv) == 2 and argv[0] == "report":
        return report(argv[1])
    if len(argv) in (4, 5) and argv[0] == "step":
        return step(*argv[1:])
    if len(argv) == 2 and argv[0] == "run":
        return run(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
