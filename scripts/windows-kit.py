#!/usr/bin/env python3
"""The tests of one Windows build as a kit for a real Windows machine.

    windows-kit.py BUILD-DIR KIT-DIR [--zip ZIP]

Reads ctest's list of the build's tests (ctest --show-only=json-v1) and
makes KIT-DIR anew: the test programs that need nothing of Linux, the
doubles, the programs under test and the package head, each at its place in
the build tree (the tests find them by paths relative to their own folder),
with run-tests.cmd, which runs those tests as ctest gives them (arguments,
environment, working folder), and README.txt, which names the tests left out
and why. Both are made from the list at kit time, so they follow the tests.
With --zip the kit is also packed into ZIP, under a folder of the kit's name.
"""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import zipfile

# The tests that run through a script on Linux, by the script's file name:
# why each stays out of the kit. A script not named here is named as it is.
SCRIPT_REASONS = {
    "command-line-test.py": "drives vrpack.exe on a Linux pseudo-terminal (Python) to see its progress line",
    "notes-corpus-test.py": "holds the notes corpus's table of verdicts (Python) and starts the reader through "
    "Wine's wine-run.sh once per document (the updater's reader through the loopback notes server)",
    "release-checks-test.py": "checks the build's images on Linux (Python), each copy broken in one rule's way; "
    "nothing of it runs on Windows",
    "host-side-tests.sh": "signs packages with osslsigncode and plants links from the Linux side",
    "fault-matrix.sh": "mounts a small tmpfs drive for one row",
    "notes-server.sh": "starts, checks or stops the loopback release-notes server (Python) and trusts its CA "
    "in the Wine prefix",
    "notes-proxy.sh": "starts or stops the loopback proxies (tinyproxy)",
    "nginx-notes.sh": "runs nginx beside the loopback notes server",
    "dpi-geometry-test.sh": "sets the Wine prefix's DPI (96, 120, 144) and restarts its wineserver for each; on "
    "Windows a DPI change needs the user to sign out",
    "language-test.sh": "runs the program once per UI language through LC_ALL, which only Wine reads; Windows "
    "takes the UI language from the user's settings",
    "desktop-picture-test.sh": "pictures the frames on Xvfb with and without the compositing manager xcompmgr",
    "settings-views-test.sh": "compares the settings that the 32- and 64-bit probes read, from a shell script",
    "windows-kit-test.sh": "makes this kit and runs it under Wine's cmd",
    "lane-check.py": "reads ctest's list of the build's tests and has each program that ctest runs in parts list "
    "its tests, to see that each runs in exactly one part",
    "lane-check-test.py": "runs the lane check against a made-up build",
}
NOTES_LANE = ("a whole-program run on a machine of its own (tests/lane.sh: a Wine prefix and an Xvfb display "
              "of its own, driven with the mouse) with the loopback release-notes server (Python)")
FIXTURE_REASONS = {
    "notes_server": "needs the loopback release-notes server (Python, testing/release_notes_server.py)",
    "notes_proxy": "needs the loopback proxies (tinyproxy) and a host name only they resolve",
}
# The one row that needs Linux in a test the kit runs otherwise.
KIT_ENVIRONMENT = {
    "fault-matrix.sh": {"VR_TEST_SMALL_DRIVE_SKIP": "the small drive is a tmpfs that only the Linux run mounts"},
}

# The tests that start the package head (tests/unpacker: CreateProcessW of a
# package or of VRUnPackFile.exe), which asks for administrator rights.
HEAD_STARTERS = ["unpacker_program_tests", "unpacker_fault_matrix"]

# What the kit always holds beside the test programs: the programs under test
# and the doubles (every program and library of testing/, in their folders).
PROGRAMS = ["updater/VRUpdate.exe", "unpacker/VRUnPackFile.exe", "tools/vrpack/vrpack.exe"]
DOUBLES_FOLDER = "testing"


def ctest_list(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return json.loads(out)["tests"]


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


class Plan:
    """One test of the kit: its program, arguments, environment and folder."""

    def __init__(self, name, program, arguments, environment, folder, expect_failure):
        self.name, self.program, self.arguments = name, program, arguments
        self.environment, self.folder, self.expect_failure = environment, folder, expect_failure


def linux_tool_reason(command):
    """Why a test run by a Linux program (sh or python3 with a script) stays out."""
    script = command[1] if len(command) > 1 and os.path.basename(command[0]) in ("sh", "python3") else command[0]
    name = os.path.basename(script)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    shown = os.path.relpath(script, source) if inside(script, source) else name
    return "runs through {} on Linux: {}".format(shown, SCRIPT_REASONS.get(name, "a program of the Linux run"))


def inside(path, build):
    return os.path.isabs(path) and os.path.commonpath([path, build]) == build


def plan_test(test, build):
    """A Plan, or the reason the test stays out (a string)."""
    name = test["name"]
    command = test.get("command") or []
    props = properties(test)
    if props.get("DISABLED"):
        return "disabled in ctest"
    wine_run = os.path.join(build, "wine-run.sh")
    environment = {}
    if command[:1] == [wine_run]:
        program = command[1:]
    elif len(command) >= 2 and os.path.basename(command[0]) == "sh":
        script = os.path.basename(command[1])
        rest = command[2:]
        if script == "lane.sh":
            options = rest[:rest.index("--")] if "--" in rest else rest
            if "--notes" in options or "--" not in rest:
                return NOTES_LANE
            # Without the notes server, a machine of its own only lets it
            # run beside the other tests; on Windows it runs as any other.
            program = rest[rest.index("--") + 1:]
            if program[:1] != [wine_run]:
                return linux_tool_reason(program)
            program = program[1:]
        elif script == "fault-matrix.sh":
            program = [rest[1]] + rest[3:]
            environment.update(KIT_ENVIRONMENT[script])
        else:
            return linux_tool_reason(command)
    else:
        return linux_tool_reason(command)
    if not program or not program[0].lower().endswith(".exe") or not inside(program[0], build):
        return "not a Windows program of this build: " + " ".join(command)
    for fixture in (props.get("FIXTURES_REQUIRED") or []):
        if fixture in FIXTURE_REASONS:
            return FIXTURE_REASONS[fixture]
    for entry in props.get("ENVIRONMENT") or []:
        key, _, value = entry.partition("=")
        if value.startswith("/") and not inside(value, build):
            return "its environment names a path outside the build: " + entry
        environment.setdefault(key, value)
    expect_failure = bool(props.get("WILL_FAIL"))
    if props.get("PASS_REGULAR_EXPRESSION"):
        # ctest judges it by its output; it passes on a crash or a failed
        # check, which a batch file sees as an exit code other than 0.
        if "FAILED" not in " ".join(props["PASS_REGULAR_EXPRESSION"]):
            return "judged by its output (a pattern), which the batch file does not read"
        expect_failure = True
    folder = props.get("WORKING_DIRECTORY") or os.path.dirname(program[0])
    return Plan(name, program[0], program[1:], environment, folder, expect_failure)


def kit_relative(path, build):
    return os.path.relpath(path, build).replace("/", "\\")


def batch_word(text):
    """One word of a command line in a batch file, as written."""
    text = text.replace("%", "%%")
    if text == "" or any(c in text for c in ' \t&|<>^(),;="'):
        return '"' + text.replace('"', '\\"') + '"'
    return text


def batch_value(value, build):
    if value.startswith("/") and inside(value, build):
        return "%KIT%\\" + kit_relative(value, build)
    return value.replace("%", "%%")


HEAD = r"""@echo off
rem The tests of the {width} build of the Veltrana Orvane update tooling, on
rem Windows. Made from ctest's list by scripts/windows-kit.py: edit that, not this.
rem   run-tests.cmd [TEST...]   every test below, or only those named (names
rem                             may also come in VR_KIT_TESTS, split by spaces)
rem Each test's output goes to results\TEST.txt; a failed test's is shown.
rem The last line: "N passed, N failed". The exit code: the number failed.
setlocal
set "KIT=%~dp0"
set "KIT=%KIT:~0,-1%"
set PASSED=0
set FAILED=0
set "FAILED_NAMES="
set "SELECTED=%*"
if "%SELECTED%"=="" set "SELECTED=%VR_KIT_TESTS%"
set "KNOWN={known}"
if not exist "%KIT%\results" mkdir "%KIT%\results"
if not "%SELECTED%"=="" for %%n in (%SELECTED%) do call :known %%n
"""

TAIL = r"""
if not "%FAILED_NAMES%"=="" echo failed:%FAILED_NAMES%
echo %PASSED% passed, %FAILED% failed
exit /b %FAILED%

rem selected NAME: RUN=1 when NAME is to run
:selected
set RUN=0
if "%SELECTED%"=="" set RUN=1
for %%n in (%SELECTED%) do if /i "%%n"=="%1" set RUN=1
goto :eof

rem known NAME: a name given that is no test here counts as a failed test
:known
set HIT=0
for %%k in (%KNOWN%) do if /i "%%k"=="%1" set HIT=1
if "%HIT%"=="1" goto :eof
echo [ FAIL ] %1: no test of that name in this kit
set /a FAILED+=1
set "FAILED_NAMES=%FAILED_NAMES% %1"
goto :eof

rem judge NAME CODE EXPECT: EXPECT 0, the test passes with exit code 0; 1,
rem it passes with any other (a run that must fail)
:judge
set OK=0
if "%3"=="0" if "%2"=="0" set OK=1
if "%3"=="1" if not "%2"=="0" set OK=1
if "%OK%"=="1" goto :judge_passed
set /a FAILED+=1
set "FAILED_NAMES=%FAILED_NAMES% %1"
echo [ FAIL ] %1 (exit code %2); its output (results\%1.txt):
type "%KIT%\results\%1.txt"
echo [ FAIL ] %1 (exit code %2)
goto :eof
:judge_passed
set /a PASSED+=1
echo [ PASS ] %1
goto :eof
"""


def run_tests_cmd(plans, build, width):
    lines = [HEAD.format(width=width, known=" ".join(p.name for p in plans))]
    for i, plan in enumerate(plans, 1):
        lines.append("")
        lines.append("call :selected {}".format(plan.name))
        lines.append("if not \"%RUN%\"==\"1\" goto :after_{}".format(i))
        lines.append("echo [ RUN  ] {}".format(plan.name))
        for key, value in plan.environment.items():
            lines.append('set "{}={}"'.format(key, batch_value(value, build)))
        lines.append('pushd "%KIT%\\{}"'.format(kit_relative(plan.folder, build)))
        command = ['"%KIT%\\{}"'.format(kit_relative(plan.program, build))]
        command += [batch_word(a) for a in plan.arguments]
        lines.append('{} > "%KIT%\\results\\{}.txt" 2>&1'.format(" ".join(command), plan.name))
        lines.append("set RC=%ERRORLEVEL%")
        lines.append("popd")
        for key in plan.environment:
            lines.append('set "{}="'.format(key))
        lines.append("call :judge {} %RC% {}".format(plan.name, 1 if plan.expect_failure else 0))
        lines.append(":after_{}".format(i))
    lines.append(TAIL)
    return "\r\n".join("\n".join(lines).split("\n"))


README = """The tests of the Veltrana Orvane update tooling on Windows ({width} build)
========================================================================

FOR A DISPOSABLE VIRTUAL MACHINE ONLY. The tests write the machine's
registry (the updater's settings under HKLM\\Software\\Veltrana Inc., in the
32-bit view, and Uninstall entries), C:\\Windows\\Temp\\unpack.log, folders
such as C:\\vrtest, C:\\vrtest-doubles and C:\\ProgramData\\..., and the temporary
folder; they start and end programs and show windows. Use a machine you
can throw away or reset to a snapshot afterwards.

What it needs
-------------
- Windows 7 or later ({arch}).
- An administrator console: right-click "Command Prompt", "Run as
  administrator". The package head, VRUnPackFile.exe, and every package
  made from it require administrator rights in their manifest; started
  from a console that is not elevated, Windows refuses them with error 740,
  and the tests that start them say "this test starts the package head,
  which requires administrator rights: run it from an administrator
  console". They are: {head_tests}.
- A desktop that is not locked and that nobody uses during the run: some
  tests move the mouse and click windows, and read the screen. The Linux
  run's display is 1280 x 1024 at 100 % (96 DPI); use at least that.
- The programs are not signed: a zip that came over the network carries
  the mark of the web, so unblock it (its Properties, "Unblock") before
  unpacking, or SmartScreen stops each program.

How to run
----------
    cd /d THIS-FOLDER
    run-tests.cmd                  every test below
    run-tests.cmd framework_tests  only the tests named (or set VR_KIT_TESTS)

Each test's output goes to results\\TEST.txt; a failed test's output is
shown. The last line says "N passed, N failed"; the exit code is the number
that failed. There is no time limit: a test that hangs is ended by closing
its window or with Task Manager.

The folders keep the build tree's layout (tests\\..., testing\\..., updater\\,
unpacker\\, tools\\vrpack\\): the tests find the programs under test and the
doubles by paths relative to their own folder. Keep it so.

The tests in the kit ({count})
-----------------------
{included}

The tests left out ({excluded_count}), and why
--------------------------------
They need something of Linux or of Wine's own that a Windows machine does
not have; scripts/test.sh runs them under Wine.
{excluded}
"""


def readme(plans, excluded, width):
    included = []
    for p in plans:
        line = "- " + p.name
        extra = [" ".join(p.arguments)] if p.arguments else []
        extra += ["{}={}".format(k, v if not v.startswith("/") else "...") for k, v in p.environment.items()
                  if k.startswith("VR_TEST_SMALL")]
        if p.expect_failure:
            extra.append("passes when the program fails")
        included.append(line + (" (" + "; ".join(extra) + ")" if extra else ""))
    heads = [p.name for p in plans if p.name in HEAD_STARTERS]
    return README.format(
        width=width, arch="64-bit" if width == "x64" else "32- or 64-bit",
        head_tests=", ".join(heads) or "none in this kit", count=len(plans), included="\n".join(included),
        excluded_count=len(excluded),
        excluded="\n".join(textwrap.fill("- {}: {}".format(name, why), 78, subsequent_indent="  ", break_on_hyphens=False)
                           for name, why in excluded))


def copy(build, kit, relative):
    source = os.path.join(build, relative)
    target = os.path.join(kit, relative)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(source, target)


def main(argv):
    args = argv[1:]
    zip_path = None
    if "--zip" in args:
        at = args.index("--zip")
        zip_path = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build, kit = (os.path.abspath(a) for a in args)
    cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace").read()
    width = "x86" if "i686" in cache else "x64"

    plans, excluded = [], []
    for test in ctest_list(build):
        result = plan_test(test, build)
        if isinstance(result, Plan):
            plans.append(result)
        else:
            excluded.append((test["name"], result))
    if not plans:
        print("windows-kit: no test of {} can run on Windows".format(build), file=sys.stderr)
        return 1

    if os.path.exists(kit):
        shutil.rmtree(kit)
    os.makedirs(kit)
    files = set(PROGRAMS)
    for folder, _, names in os.walk(os.path.join(build, DOUBLES_FOLDER)):
        if os.path.basename(folder) in ("CMakeFiles", "implib") or "/CMakeFiles/" in folder + "/":
            continue
        files.update(os.path.relpath(os.path.join(folder, n), build) for n in names
                     if n.lower().endswith((".exe", ".dll")))
    for plan in plans:
        files.add(os.path.relpath(plan.program, build))
        for value in plan.environment.values():
            if value.startswith("/") and os.path.isfile(value):
                files.add(os.path.relpath(value, build))
        os.makedirs(os.path.join(kit, os.path.relpath(plan.folder, build)), exist_ok=True)
    missing = [f for f in sorted(files) if not os.path.isfile(os.path.join(build, f))]
    if missing:
        print("windows-kit: not built: " + ", ".join(missing), file=sys.stderr)
        return 1
    for relative in sorted(files):
        copy(build, kit, relative)
    with open(os.path.join(kit, "run-tests.cmd"), "w", newline="") as out:
        out.write(run_tests_cmd(plans, build, width))
    with open(os.path.join(kit, "README.txt"), "w", newline="") as out:
        out.write(readme(plans, excluded, width).replace("\n", "\r\n"))

    if zip_path:
        if os.path.exists(zip_path):
            os.remove(zip_path)
        top = os.path.splitext(os.path.basename(zip_path))[0]
        with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as archive:
            for folder, _, names in sorted(os.walk(kit)):
                relative = os.path.relpath(folder, kit)
                if not names:
                    archive.write(folder, os.path.normpath(os.path.join(top, relative)) + "/")
                for n in sorted(names):
                    archive.write(os.path.join(folder, n), os.path.normpath(os.path.join(top, relative, n)))
    print("windows-kit: {} ({} tests in, {} left out){}".format(
        kit, len(plans), len(excluded), ", " + zip_path if zip_path else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
