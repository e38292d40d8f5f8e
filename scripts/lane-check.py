#!/usr/bin/env python3
"""Checks that ctest runs every test of a test program that it splits into
lanes: each program that some ctest test runs with a GoogleTest filter has
each of its tests in exactly one lane. A test in no lane would never run, and
nothing else would say so; a test in two lanes runs twice.

  lane-check.py BUILD-DIR [--runner WINE-RUN] [--ctest-json FILE]
                [--listing PROGRAM=FILE]...

The lanes are the build's ctest tests (ctest --show-only=json-v1, or FILE)
that run the program: directly or through a runner (wine-run.sh, lane.sh),
with the filter of --gtest_filter=... (or GTEST_FILTER in the test's
environment, or none: every test), or through a script that takes the filter
after the program and a work folder (WRAPPERS below). A lane labelled
runs_again runs again, in other conditions (a UI language, fonts, DPIs, other
doubles), tests that another lane runs: it counts in no lane, but must run
at least one test. A lane that runs no test is a mistake as well.

The lanes are those the build defines, whatever a run leaves out: the 32-bit
run of scripts/test.sh leaves out the lanes labelled long_under_qemu by
design, and the check counts them as lanes all the same (it says how many
tests only they run). The tests of a program are its --gtest_list_tests,
run through WINE-RUN (or read from FILE); tests named DISABLED_ run nowhere
by GoogleTest's own rule and are not counted. Exits with 1 naming each test
in no lane or in two, 0 when every test is in exactly one.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Scripts that run a test program with a filter: script name -> where the
# filter lies, counted from the program's argument.
WRAPPERS = {"language-test.sh": 2, "dpi-geometry-test.sh": 2}
AGAIN = "runs_again"
LEFT_OUT_X86 = "long_under_qemu"


# GoogleTest's filter (gtest.cc, 1.12): "POSITIVE[-NEGATIVE]", split at the
# first '-' (any later '-' is part of the negative patterns); each side a list
# of patterns separated by ':'; an empty positive side before a '-' means
# '*', an empty filter without one matches nothing; '*' is any run of
# characters, '?' any one, and a pattern matches the whole "Suite.Name".
def pattern_matches(name, pattern):
    """A port of GoogleTest's PatternMatchesString."""
    n = p = 0
    p_next, n_next = 0, 0
    while p < len(pattern) or n < len(name):
        if p < len(pattern):
            c = pattern[p]
            if c == "*":
                p_next, n_next = p, n + 1
                p += 1
                continue
            if n < len(name) and (c == "?" or name[n] == c):
                p += 1
                n += 1
                continue
        if 0 < n_next <= len(name):
            p, n = p_next, n_next
            continue
        return False
    return True


def patterns_match(name, patterns):
    return any(pattern_matches(name, pattern) for pattern in patterns.split(":"))


def filter_matches(name, gtest_filter):
    if gtest_filter is None:
        gtest_filter = "*"  # GoogleTest's default
    positive, dash, negative = gtest_filter.partition("-")
    if dash and not positive:
        positive = "*"
    return patterns_match(name, positive) and not (dash and patterns_match(name, negative))


def parse_listing(text):
    """Suite.Name of each test in --gtest_list_tests output."""
    tests, suite = [], None
    for line in text.replace("\r", "").split("\n"):
        if not line.strip():
            continue
        if line.startswith("  "):
            if suite is None:
                raise ValueError(f"a test before any suite: {line!r}")
            tests.append(suite + "." + line.split()[0])
        else:
            # "Suite." or "Suite.  # TypeParam = ..."; other lines (gtest_main's
            # "Running main() from ...") are no suite.
            first = line.split()[0]
            suite = first[:-1] if first.endswith(".") and len(first) > 1 else None
    return tests


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def wrapper_default(script, lane):
    """The filter a wrapper script takes when given none: its line
    FILTER=${3:-DEFAULT}."""
    try:
        with open(script, encoding="utf-8") as source:
            found = re.search(r"\bFILTER=\$\{\d+:-([^}]*)\}", source.read())
    except OSError as error:
        raise ValueError(f"{lane}: {script}: {error}") from error
    if not found:
        raise ValueError(f"{lane}: {os.path.basename(script)} is given no filter, and has no default of its own")
    return found.group(1)


def gtest_runs(test, runner_name):
    """(program, filter) for each program the ctest test runs as a test
    program; filter None means all of its tests."""
    command = test.get("command") or []
    env_filter = None
    for setting in properties(test).get("ENVIRONMENT", []):
        if setting.startswith("GTEST_FILTER="):
            env_filter = setting.split("=", 1)[1]
    programs = [i for i, a in enumerate(command) if a.lower().endswith(".exe")]
    runs = []
    for i in programs:
        exe = command[i]
        nearest_after = [j for j, a in enumerate(command) if j > i and a.startswith("--gtest_filter=")
                         and not any(i < k < j for k in programs)]
        before = os.path.basename(command[i - 1]) if i > 0 else ""
        if nearest_after:
            runs.append((exe, command[nearest_after[0]].split("=", 1)[1]))
        elif before in WRAPPERS:
            at = i + WRAPPERS[before]
            if at < len(command):
                runs.append((exe, command[at]))
            else:
                runs.append((exe, wrapper_default(command[i - 1], test["name"])))
        elif i == 0 or (runner_name and before == runner_name):
            runs.append((exe, env_filter))
        # Otherwise the program is an argument of some other command (the
        # notes server's RootStore.exe, a program a script runs its own way).
    return runs


def list_tests(program, runner, listings):
    name = os.path.basename(program)[:-4]
    if name in listings:
        with open(listings[name], encoding="utf-8", errors="replace") as listing:
            return parse_listing(listing.read())
    if not runner:
        raise ValueError(f"no runner to list {program} with, and no --listing {name}=FILE")
    env = dict(os.environ)
    env.pop("GTEST_FILTER", None)
    done = subprocess.run([runner, program, "--gtest_list_tests"], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    out = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        raise ValueError(f"{program} --gtest_list_tests ended with {done.returncode}:\n{out}"
                         f"{done.stderr.decode('utf-8', 'replace')}")
    return parse_listing(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--runner", default="")
    parser.add_argument("--ctest-json")
    parser.add_argument("--listing", action="append", default=[])
    args = parser.parse_args(argv)
    listings = dict(item.split("=", 1) for item in args.listing)

    if args.ctest_json:
        with open(args.ctest_json, encoding="utf-8") as source:
            ctest = json.load(source)
    else:
        shown = subprocess.run(["ctest", "--show-only=json-v1", "--test-dir", args.build],
                               stdout=subprocess.PIPE, check=True)
        ctest = json.loads(shown.stdout)
    runner_name = os.path.basename(args.runner) if args.runner else "wine-run.sh"

    # program -> [(ctest name, filter, labels)]
    lanes, failures = {}, []
    for test in ctest.get("tests", []):
        labels = properties(test).get("LABELS", [])
        try:
            runs = gtest_runs(test, runner_name)
        except ValueError as error:
            failures.append(str(error))
            continue
        for program, gtest_filter in runs:
            lanes.setdefault(program, []).append((test["name"], gtest_filter, labels))
    # The programs ctest runs with a filter somewhere: split into lanes.
    checked = sorted(p for p, runs in lanes.items() if any(f is not None for _, f, _ in runs))
    if not checked and not failures:
        print("lane check: no test program is run with a filter")
        return 0

    with ThreadPoolExecutor(max_workers=max(1, os.cpu_count() or 1)) as pool:
        futures = {p: pool.submit(list_tests, p, args.runner, listings) for p in checked}
    for program in checked:
        name = os.path.basename(program)[:-4]
        try:
            every = futures[program].result()
        except (ValueError, OSError, subprocess.SubprocessError) as error:
            failures.append(f"{name}: its tests could not be listed: {error}")
            continue
        if not every:
            failures.append(f"{name}: --gtest_list_tests named no test")
            continue
        tests = [t for t in every if "DISABLED_" not in t]
        runs = lanes[program]
        own = [(lane, f, labels) for lane, f, labels in runs if AGAIN not in labels]
        again = [(lane, f, labels) for lane, f, labels in runs if AGAIN in labels]
        problems = []
        for lane, gtest_filter, _ in runs:
            if not any(filter_matches(t, gtest_filter) for t in tests):
                problems.append(f"{name}: the lane {lane} runs no test (--gtest_filter={gtest_filter})")
        only_left_out = 0
        for test in tests:
            where = [(lane, labels) for lane, f, labels in own if filter_matches(test, f)]
            if not where:
                problems.append(f"{name}: {test} is in no lane")
            elif len(where) > 1:
                problems.append(f"{name}: {test} is in {len(where)} lanes: {', '.join(l for l, _ in where)}")
            elif LEFT_OUT_X86 in where[0][1]:
                only_left_out += 1
        failures += problems
        if not problems:
            print(f"lane check: {name}: {len(tests)} tests, each in exactly one of {len(own)} lane(s)"
                  + (f" (and {len(again)} that run some again: {', '.join(l for l, _, _ in again)})" if again else "")
                  + (f"; {only_left_out} of them in lanes labelled {LEFT_OUT_X86}" if only_left_out else "")
                  + (f"; {len(every) - len(tests)} disabled" if len(every) > len(tests) else ""))
    for failure in failures:
        print(f"lane check: {failure}")
    if failures:
        print(f"lane check: FAILED ({len(failures)} problem(s)); the lanes are the ctest tests that run "
              "each program with --gtest_filter (tests/*/CMakeLists.txt)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
