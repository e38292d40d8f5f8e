#!/usr/bin/env python3
"""The lane check (scripts/lane-check.py) against made-up builds: ctest's
list of tests and the programs' test listings written here. A build whose
lanes hold each test once passes; a test that no lane runs, a test in two
lanes and a lane that runs nothing each fail it, named. Then GoogleTest's
filter rules, one row per case, as gtest 1.12 applies them.
  lane-check-test.py LANE-CHECK.PY WORK"""
import importlib.machinery
import json
import os
import shutil
import subprocess
import sys
import types

CHECK, WORK = sys.argv[1], sys.argv[2]
failures = []

LISTING = """Running main() from gtest_main.cc
CheckDialogTest.
  NoNewerVersion
  Cancel
FaultMatrixTest.
  notes_never_answers
  notes_500
Rows/UpdateFaultTest.  # TypeParam = int
  folder_missing/0  # GetParam() = 4-byte object <01-00 00-00>
  DISABLED_slow
"""
APP = "/build/tests/app/updater_app_tests.exe"
RUNNER = "/build/wine-run.sh"


def lane(name, gtest_filter, labels=()):
    command = ["/usr/bin/sh", "/src/tests/lane.sh", "/build/lanes/" + name, "--notes", "/build/RootStore.exe", "--",
               RUNNER, APP]
    if gtest_filter is not None:
        command.append("--gtest_filter=" + gtest_filter)
    properties = [{"name": "LABELS", "value": list(labels)}] if labels else []
    return {"name": name, "command": command, "properties": properties}


GOOD = [
    lane("app", "-*FaultMatrixTest.*:*FaultTest.*"),
    lane("faults_waits", "*FaultMatrixTest.*never_answers", ["long_under_qemu", "waits"]),
    lane("faults", "*FaultMatrixTest.*:*UpdateFaultTest.*-*never_answers", ["long_under_qemu"]),
    lane("app_japanese", "CheckDialogTest.NoNewer*", ["runs_again"]),
    # Programs that no ctest test runs with a filter are not checked.
    {"name": "plain", "command": [RUNNER, "/build/tests/plain_tests.exe"]},
]


def run(name, tests, listing=LISTING):
    folder = os.path.join(WORK, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "ctest.json"), "w", encoding="utf-8") as out:
        json.dump({"kind": "ctestInfo", "tests": tests}, out)
    with open(os.path.join(folder, "listing.txt"), "w", encoding="utf-8", newline="\r\n") as out:
        out.write(listing)
    done = subprocess.run([sys.executable, CHECK, "/build", "--runner", RUNNER,
                           "--ctest-json", os.path.join(folder, "ctest.json"),
                           "--listing", "updater_app_tests=" + os.path.join(folder, "listing.txt")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def expect(name, tests, code, words, listing=LISTING):
    got, out = run(name, tests, listing)
    missing = [w for w in words if w not in out]
    if got != code or missing:
        failures.append(f"{name}: expected exit {code} naming {words}, got {got}:\n{out}")
    else:
        said = [line for line in out.splitlines() if words[0] in line]
        print(f"ok: {name}: exit {got}: {said[0]}")


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
expect("every test in one lane", GOOD, 0, ["5 tests, each in exactly one of 3 lane(s)", "1 disabled"])
# A new suite that no lane names, the case the check is for: a new fault
# suite, which the first lane leaves out and no fault lane names. (Any other
# new suite lands in the first lane.)
expect("a suite in no lane", GOOD, 1, ["updater_app_tests: StartFaultTest.service_missing is in no lane"],
       LISTING + "StartFaultTest.\n  service_missing\n")
expect("a test in two lanes", GOOD + [lane("notes", "*FaultMatrixTest.notes_5??")], 1,
       ["FaultMatrixTest.notes_500 is in 2 lanes: faults, notes"])
expect("a lane that runs nothing", GOOD + [lane("typo", "*FaultMatixTest.*", ["runs_again"])], 1,
       ["the lane typo runs no test"])
expect("a test left out of the only lane", [lane("app", "-*never_answers"), lane("again", "*", ["runs_again"])], 1,
       ["FaultMatrixTest.notes_never_answers is in no lane"])
expect("a listing that fails", GOOD, 1, ["named no test"], "Running main() from gtest_main.cc\n")

# GoogleTest's filter rules (gtest.cc: PositiveAndNegativeUnitTestFilter,
# PatternMatchesString), each case worked out from them by hand.
lane_check = types.ModuleType("lane_check")
importlib.machinery.SourceFileLoader("lane_check", CHECK).exec_module(lane_check)
CASES = [
    # filter, test, runs it
    (None, "A.b", True),                     # no filter: every test
    ("*", "A.b", True),
    ("", "A.b", False),                      # an empty filter runs nothing
    ("A.b", "A.b", True),                    # a name without wildcards: that test only
    ("A.b", "A.bc", False),
    ("A.b", "xA.b", False),
    ("A.*", "A.b", True),
    ("A.*", "AB.b", False),
    ("*A.*", "XA.b", True),                  # '*' takes any run, also an empty one
    ("*A.*", "A.b", True),
    ("A.?", "A.b", True),                    # '?' takes exactly one character
    ("A.?", "A.bc", False),
    ("A.?", "A.", False),
    ("A.b*c", "A.bxcxc", True),              # backtracking to the last '*'
    ("A.b*c", "A.bxcx", False),
    ("*a*b*", "xaybz", True),
    ("X.*:A.*", "A.b", True),                # ':' separates patterns: any of them
    ("X.*:A.c", "A.b", False),
    ("-A.b", "A.b", False),                  # '-' first: all but these
    ("-A.b", "A.c", True),
    ("-A.b:A.c", "A.c", False),              # ':' after '-' separates negative patterns
    ("A.*-A.b", "A.c", True),
    ("A.*-A.b", "A.b", False),
    ("A.*-", "A.b", True),                   # an empty negative side takes nothing away
    ("-", "A.b", True),
    ("A.*-*x-y*", "A.x-y", False),           # only the first '-' splits
    ("A.*-*x-y*", "A.x", True),
    ("*Fault*.*200_MiB*", "Rows/NotesFaultMatrixTest.notes_200_MiB/1", True),
    ("A.b:", "A.b", True),                   # an empty pattern matches only an empty name
    ("A.c:", "A.b", False),
]
for gtest_filter, name, runs in CASES:
    if lane_check.filter_matches(name, gtest_filter) != runs:
        failures.append(f"filter {gtest_filter!r} on {name}: expected {'runs' if runs else 'skips'}")
print(f"{len(CASES)} filter cases checked")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
