#!/usr/bin/env python3
"""vrpack as a person meets it at its command line: help and version, bad
command lines, the words of its reports and errors, and its progress, shown
on a terminal (a pseudo-terminal here) and never in a pipe or a file.

    command-line-test.py VRPACK WORKDIR VERSION [WINE-RUN]

With WINE-RUN, VRPACK is the Windows build and runs under Wine; paths are
then handed to it as Windows paths (Z:...).
"""
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import threading

VRPACK, WORK, VERSION = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
WINE_RUN = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
failed = passed = 0


def check(name, condition, detail=""):
    global failed, passed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {name}\n{detail}")


def arg(path):
    return "Z:" + path.replace("/", "\\") if WINE_RUN else path


def command(args):
    return ([WINE_RUN] if WINE_RUN else []) + [VRPACK] + args


def text(raw):
    # The Windows build writes its streams in text mode.
    return raw.decode("utf-8", "replace").replace("\r\n", "\n")


def run(*args):
    p = subprocess.run(command(list(args)), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return p.returncode, text(p.stdout), text(p.stderr)


def run_on_terminal(*args):
    """Standard error on a pseudo-terminal, standard output in a pipe."""
    master, slave = pty.openpty()
    p = subprocess.Popen(command(list(args)), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = []

    def drain():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other end is gone
                break
            if not chunk:
                break
            seen.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    out = p.stdout.read()
    p.wait(timeout=120)
    reader.join(timeout=30)
    os.close(master)
    screen = b"".join(seen).decode("utf-8", "replace")
    # Wine draws its console on the terminal: the cursor hidden and shown around
    # every character, a blank as "erase, one step right".
    screen = re.sub(r"\x1b\[\?25[lh]", "", screen).replace("\x1b[K\x1b[1C", " ")
    return p.returncode, text(out), screen


def fake_head(path):
    """A head just real enough for vrpack: DOS and PE headers, unsigned."""
    head = bytearray(1024)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 60, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HxxxxxxxxxxxxxxxxHH", head, 0x84, 0x14C, 224, 0x0102)
    struct.pack_into("<H", head, 0x98, 0x10B)
    struct.pack_into("<I", head, 0x98 + 92, 16)
    with open(path, "wb") as f:
        f.write(head)


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(f"{WORK}/in")
os.chdir(WORK)
fake_head(f"{WORK}/VRUnPackFile.exe")
with open(f"{WORK}/in/run.bat", "wb") as f:
    f.write(b"@echo off\r\n")
with open(f"{WORK}/in/big.bin", "wb") as f:
    f.write(os.urandom(1 << 20) * 24)
HEAD, RUN_BAT, BIG = (arg(f"{WORK}/{p}") for p in ("VRUnPackFile.exe", "in/run.bat", "in/big.bin"))
PACKAGE = arg(f"{WORK}/package.exe")

# --- help and version: standard output, exit code 0 ---------------------
for args in (["--help"], ["-h"], ["help"], ["build", "--help"]):
    rc, out, err = run(*args)
    check(f"{args}: usage on standard output, exit 0",
          rc == 0 and out.startswith("usage: vrpack build --head") and "  verify   checks" in out and err == "",
          f"rc={rc}\nout={out}\nerr={err}")
rc, out, err = run("--version")
check("--version", rc == 0 and out == f"vrpack {VERSION}\n" and err == "", f"rc={rc} out={out!r} err={err!r}")

# --- bad command lines: what is wrong, the usage, exit code 2 -----------
for args, complaint in (
    ([], "no command given"),
    (["frob"], "unknown command frob"),
    (["--frob"], "unknown option --frob"),
    (["list"], "list needs one PACKAGE"),
    (["list", "a.exe", "b.exe"], "list needs one PACKAGE"),
    (["extract", "a.exe"], "extract needs PACKAGE and FOLDER"),
    (["build", "-o", "p.exe", "x"], "build needs --head VRUnPackFile.exe"),
    (["build", "--head"], "--head needs a value"),
    (["list", "--signed", "p.exe"], "list takes no --signed"),
    (["verify", "--codepage", "x", "p.exe"], "bad code page x"),
):
    rc, out, err = run(*args)
    check(f"{args}: {complaint}", rc == 2 and out == "" and err.startswith(f"vrpack: {complaint}\nusage: vrpack "),
          f"rc={rc}\nout={out}\nerr={err}")

# --- errors name the file and the system's reason -----------------------
missing = arg(f"{WORK}/missing.exe")
rc, out, err = run("list", missing)
reason = re.fullmatch(re.escape(f"vrpack: cannot read {missing}: ") + r"(.+)\n", err)
check("list of a missing package names it and the system's reason",
      rc == 1 and reason is not None and (WINE_RUN or reason.group(1) == "No such file or directory"),
      f"rc={rc}\nerr={err!r}")
if reason:
    print(f"the system's reason for a missing file: {reason.group(1)}")

# --- build, verify and extract as the reports word them -----------------
rc, out, err = run("build", "--head", HEAD, "-o", PACKAGE, RUN_BAT)
check("build of one file", rc == 0 and out == f"wrote {PACKAGE} with 1 file\n" and err == "", f"{rc} {out!r} {err!r}")
rc, out, err = run("verify", PACKAGE)
check("verify of a sound package", rc == 0 and out.startswith(f"verified {PACKAGE}: ") and err == "",
      f"{rc} {out!r} {err!r}")
rc, out, err = run("verify", "--signed", PACKAGE)
check("verify --signed of an unsigned package", rc == 1 and "not signed" in err and out == "", f"{rc} {err!r}")

# --- progress: on a terminal only ---------------------------------------
rc, out, err = run("build", "--head", HEAD, "-o", PACKAGE, RUN_BAT, BIG)
check("build into a pipe: no progress", rc == 0 and err == "", f"{rc} {err!r}")
rc, out, err = run("extract", PACKAGE, arg(f"{WORK}/out-pipe"))
check("extract into a pipe: no progress", rc == 0 and err == "", f"{rc} {err!r}")
with open(f"{WORK}/errors.txt", "wb") as errors:
    rc = subprocess.run(command(["build", "--head", HEAD, "-o", PACKAGE, RUN_BAT, BIG]), stdout=subprocess.DEVNULL,
                        stderr=errors, stdin=subprocess.DEVNULL, timeout=120).returncode
check("build with errors into a file: no progress", rc == 0 and os.path.getsize(f"{WORK}/errors.txt") == 0)

frame = r"(\d+\.\d|\d+) of 24\.0 MiB, [0-2] of 2 files"
rc, out, terminal = run_on_terminal("build", "--head", HEAD, "-o", PACKAGE, RUN_BAT, BIG)
check("build on a terminal: progress in bytes and files", rc == 0 and re.search("building package.exe: " + frame,
      terminal), repr(terminal[:2000]))
check("build on a terminal: the report stays on standard output", out == f"wrote {PACKAGE} with 2 files\n", out)
rc, out, terminal = run_on_terminal("extract", PACKAGE, arg(f"{WORK}/out-terminal"))
check("extract on a terminal: progress in bytes and files",
      rc == 0 and re.search("extracting package.exe: " + frame, terminal), repr(terminal[:2000]))
check("extract on a terminal: the report stays on standard output", out.endswith("\n2 files extracted\n"), out)

# --- notes: the updater's reading of a release-notes document -----------
NOTES = f"{WORK}/notes.xml"
with open(NOTES, "w", encoding="utf-8", newline="\n") as f:
    f.write("""<?xml version="1.0" encoding="UTF-8"?>
<project code="Win-Orvane">
 <platform name="windows">
  <version from="2.0.0.0" to="2.0.9.9"><content><info>&amp;lt;p&amp;gt;Fixes a crash when the session ends and the
   window   closes at once.&amp;lt;/p&amp;gt;</info></content></version>
  <version from="2.1" to="2.1.0.9"><content><info>two parts</info></content></version>
  <version from="2.1.0.0"><content><info>no to</info></content></version>
  <version from="2.1.0.0" to="2.1.0.9"><content><info> </info></content></version>
  <version from="2.1.0.0" to="2.1.0.9"/>
  <version from="2.0.0.0" to="2.0.5.0"><content><info>hidden</info></content></version>
  <version from="2.0.0.0" to="2.0.12.0"><content><info>longer</info></content></version>
  <version from="2.0.5.0" to="2.2.0.0"><content><info>Gr\u00f6\u00dfe &lt;b&gt;</info></content></version>
  <version from="3.0.0.0" to="2.9.0.0"><content><info>upside down</info></content></version>
  <version from="2.3.0.0" to="2.3.0.9"><content><info>later</info></content></version>
 </platform>
</project>
""")
NOTES_ARG = arg(NOTES)
report = """NOTES: project "Win-Orvane", platform "windows": 10 version entries
  #1 (line 4)  2.0.0.0 - 2.0.9.9  Fixes a crash when the session ends and ...
  #7 (line 11)  2.0.0.0 - 2.0.12.0  longer
      same from as an earlier entry: shown only for 2.0.9.10 - 2.0.12.0
  #8 (line 12)  2.0.5.0 - 2.2.0.0  Gr\u00f6\u00dfe
  #10 (line 14)  2.3.0.0 - 2.3.0.9  later
dropped by the updater:
  #2 (line 6): from "2.1" is not four dotted numbers
  #3 (line 7): no to
  #4 (line 8): the note is empty
  #5 (line 9): no content/info
  #6 (line 10): same from 2.0.0.0 as #1 (line 4), which comes first and is shown wherever this one applies
  #9 (line 13): from 3.0.0.0 is above to 2.9.0.0: it never applies
""".replace("NOTES", NOTES_ARG)
if WINE_RUN:  # MSXML gives no line numbers
    report = re.sub(r" \(line \d+\)", "", report)
rc, out, err = run("notes", NOTES_ARG, "--platform", "Win-Orvane")
check("notes: the entries, what is dropped and why, gaps and overlaps", rc == 0 and err == "" and out == report + (
    "no note covers 2.2.0.1 - 2.2.65535.65535\n"
    "ranges overlap: #1 (line 4) and #8 (line 12): 2.0.5.0 - 2.0.9.9\n"
    "ranges overlap: #7 (line 11) and #8 (line 12): 2.0.5.0 - 2.0.12.0\n").replace(
        *((" (line 4)", "") if WINE_RUN else ("", ""))).replace(*((" (line 11)", "") if WINE_RUN else ("", ""))).replace(
        *((" (line 12)", "") if WINE_RUN else ("", ""))), f"rc={rc}\nout={out}\nerr={err}")

page = f"{WORK}/page.htm"
with open(page, "wb") as f:
    f.write(b"an older and longer page" * 10)
rc, out, err = run("notes", NOTES_ARG, "--platform", "Win-Orvane", "--version", "2.0.10.0", "--page", arg(page))
fragment = "<p>Fixes a crash when the session ends and the\n   window   closes at once.</p>"
check("notes --version: what applies, in the page's order, and the fragment",
      rc == 0 and err == "" and out.endswith(
          "for 2.0.10.0: #7 (line 11) #8 (line 12)\nfragment:\nlonger<BR />Gr\u00f6\u00dfe <b>\n".replace(
              *((" (line 11)", "") if WINE_RUN else ("", ""))).replace(*((" (line 12)", "") if WINE_RUN else ("", "")))),
      f"rc={rc}\nout={out}\nerr={err}")
with open(page, "rb") as f:
    check("notes --page: the updater's page, byte for byte", f.read() ==
          b'<meta http-equiv="Content-Type" content="text/html; charset=utf-8">\n'
          b"longer<BR />Gr\xc3\xb6\xc3\x9fe <b>")
rc, out, err = run("notes", NOTES_ARG, "--platform", "Win-Orvane", "--version", "2.0.5.0", "--page", arg(page))
with open(page, "rb") as f:
    check("notes --page: two notes joined as the updater joins them", rc == 0 and f.read() ==
          b'<meta http-equiv="Content-Type" content="text/html; charset=utf-8">\n' + fragment.encode() +
          b"<BR />Gr\xc3\xb6\xc3\x9fe <b>", f"rc={rc}\nerr={err}")
rc, out, err = run("notes", NOTES_ARG, "--platform", "Win-Orvane", "--version", "2.2.0.1", "--page", arg(page))
with open(page, "rb") as f:
    check("notes: no note for the version, an empty page, exit 1", rc == 1 and f.read() == b"" and
          err == f"vrpack: {NOTES_ARG}: no note applies to 2.2.0.1: the updater shows an empty page\n",
          f"rc={rc}\nerr={err!r}")
rc, out, err = run("notes", NOTES_ARG, "--platform", "Mac-Orvane")
check("notes: another platform's code", rc == 1 and out == "" and
      err == f'vrpack: {NOTES_ARG}: no project with code "Mac-Orvane": the root is <project code="Win-Orvane">\n',
      f"rc={rc}\nerr={err!r}")
rc, out, err = run("notes", arg(f"{WORK}/no-notes.xml"), "--platform", "Win-Orvane")
check("notes of a missing file: the system's reason, exit 1",
      rc == 1 and err.startswith(f"vrpack: cannot read {arg(f'{WORK}/no-notes.xml')}: "), f"rc={rc}\nerr={err!r}")
rc, out, err = run("notes", NOTES_ARG, "--platform", "Win-Orvane", "--version", "2.0.5.0", "--page",
                   arg(f"{WORK}/no-folder/page.htm"))
check("notes: a page that cannot be written, exit 1",
      rc == 1 and f"vrpack: cannot write {arg(f'{WORK}/no-folder/page.htm')}: " in err, f"rc={rc}\nerr={err!r}")

for args, complaint in (
    (["notes"], "notes needs one NOTES.xml"),
    (["notes", "a.xml", "b.xml", "--platform", "P"], "notes needs one NOTES.xml"),
    (["notes", "a.xml"], "notes needs --platform NAME"),
    (["notes", "a.xml", "--platform"], "--platform needs a value"),
    (["notes", "a.xml", "--platform", ""], "--platform needs a name"),
    (["notes", "a.xml", "--platform", "P", "--platform", "Q"], "--platform given twice"),
    (["notes", "a.xml", "--platform", "P", "--version", "2.1"],
     "bad version 2.1: four numbers joined by dots, as 2.1.0.0"),
    (["notes", "a.xml", "--platform", "P", "--version", "2.1.0.x"],
     "bad version 2.1.0.x: four numbers joined by dots, as 2.1.0.0"),
    (["notes", "a.xml", "--platform", "P", "--version"], "--version needs a value"),
    (["notes", "a.xml", "--platform", "P", "--page", "o.htm"],
     "--page needs --version: the page holds the notes of one version"),
    (["notes", "a.xml", "--platform", "P", "--version", "2.1.0.0", "--page="], "--page needs a file name"),
    (["notes", "a.xml", "--platform", "P", "--codepage", "1252"], "notes takes no --codepage"),
    (["notes", "a.xml", "--platform", "P", "--signed"], "notes takes no --signed"),
    (["notes", "--frob"], "unknown option --frob"),
    (["list", "--platform", "P", "p.exe"], "list takes no --platform"),
    (["list", "--version", "p.exe"], "list takes no --version"),
    (["--version", "notes"], "--version takes nothing after it"),
):
    rc, out, err = run(*args)
    check(f"{args}: {complaint}", rc == 2 and out == "" and err.startswith(f"vrpack: {complaint}\nusage: vrpack "),
          f"rc={rc}\nout={out}\nerr={err}")

print(f"vrpack command line: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
