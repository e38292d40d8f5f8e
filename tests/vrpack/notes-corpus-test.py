#!/usr/bin/env python3
"""One truth for the release notes: every document of the corpus (notes/, and
documents generated here: at the size limit and past it, and nested
100,000 elements deep) read for one or more
versions, against the verdict and the fragment this table states.

    notes-corpus-test.py WORK --vrpack VRPACK [WINE-RUN]
    notes-corpus-test.py WORK --updater PROBE WINE-RUN

--vrpack runs `vrpack notes` (natively, or the Windows build under Wine) and
checks its exit status, its reason on standard error and the page it writes.
--updater runs the updater's own reader under Wine (notes_corpus_probe:
PrepareReleaseNotePage, the document served by the loopback notes server)
and checks the page it writes and the log line that names a refusal. Both
runs meet the same table, so they give the same verdict and fragment.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "notes")
WORK = os.path.abspath(sys.argv[1])
MODE = sys.argv[2]
PROGRAM = os.path.abspath(sys.argv[3])
WINE_RUN = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
PLATFORM = "Win-Orvane"
HEADER = b'<meta http-equiv="Content-Type" content="text/html; charset=utf-8">\n'
LIMIT = 16 << 20
DEPTH = 128

# Verdicts: ("notes", FRAGMENT); ("none",) no note applies to the version;
# ("not-utf8", BYTE); ("doctype",); ("not-well-formed", "LINE:COLUMN" as
# libxml2 places it); ("too-large",); ("no-project",); ("no-platform",);
# ("empty",) an empty document; ("too-deep", LINE) elements nested deeper
# than DEPTH, the first of them on that line. Each but "notes" leaves an empty page. The
# positions are libxml2's (None: not checked).
N, NONE = "notes", ("none",)
CASES = [
    # document, version, verdict[, platform]
    ("ordinary.xml", "2.0.5.0", (N, "<p>Fixes a crash when the session ends.</p>")),
    ("ordinary.xml", "2.0.9.9", (N, "<p>Fixes a crash when the session ends.</p>")),
    ("ordinary.xml", "2.1.0.9", (N, "<p>Faster screen updates.</p>")),
    ("ordinary.xml", "3.0.0.0", NONE),
    ("ordinary.xml", "1.9.9.9", NONE),
    ("ordinary.xml", "2.0.5.0", ("no-project",), "Mac-Orvane"),
    ("newest-first.xml", "2.0.5.0", (N, "oldest<BR />older<BR />newer")),
    ("newest-first.xml", "2.0.4.0", (N, "oldest<BR />older")),
    ("newest-first.xml", "9.0.0.0", (N, "oldest")),
    ("same-from.xml", "2.0.5.0", (N, "first")),
    ("same-from.xml", "2.1.0.0", (N, "second")),
    ("malformed-ranges.xml", "2.1.0.5", (N, "control")),
    ("version-whitespace.xml", "2.1.0.5", (N, "spread attributes")),
    ("version-whitespace.xml", "2.1.0.0", NONE),
    ("version-numbers.xml", "2.1.0.0", (N, "leading zeros")),
    ("version-numbers.xml", "1.1.0.3", (N, "wraps to 1.1.0.0")),
    ("version-numbers.xml", "65535.65535.65535.65535", (N, "highest")),
    ("version-numbers.xml", "2.1.0.5", (N, "leading zeros")),
    ("escaped-twice.xml", "2.0.5.0", (N, "<b>bold</b> \"q\" 'a' &amp; <br />")),
    ("escaped-once.xml", "2.0.5.0", (N, "<ul><li>one & two</li></ul>")),
    ("char-references.xml", "2.0.5.0", (N, "<i>italic</i> \U0001F600 \u00e9t\u00e9")),
    ("cdata.xml", "2.0.5.0", (N, '<p class="n">y & z</p><BR />  spaced  <BR />before <b>in</b> after')),
    ("comments.xml", "2.0.5.0", (N, "onetwo  three")),
    ("nested-markup.xml", "2.0.5.0", (N, "Fixed a crash.<BR />x y<BR />one two")),
    ("empty-notes.xml", "2.0.5.0", (N, "&<BR />kept")),
    ("empty-notes.xml", "2.0.0.4", (N, "&")),
    ("xml-space.xml", "2.0.5.0", (N, "  kept as written  ")),
    ("bom.xml", "2.0.5.0", (N, "with a byte order mark")),
    ("encoding-latin1-lie.xml", "2.0.5.0", (N, "Gr\u00f6\u00dfe \u65e5\u672c")),
    ("encoding-utf16-lie.xml", "2.0.5.0", (N, "caf\u00e9")),
    ("no-declaration.xml", "2.0.5.0", (N, "no XML declaration")),
    ("crlf.xml", "2.0.5.0", (N, "first line\nsecond line")),
    ("unicode.xml", "2.0.5.0", (N, "Gr\u00f6\u00dfe \u65e5\u672c\u8a9e \U0001F600")),
    ("dtd-internal.xml", "2.0.5.0", ("doctype",)),
    ("dtd-external-entity.xml", "2.0.5.0", ("doctype",)),
    ("dtd-after-comment.xml", "2.0.5.0", ("doctype",)),
    ("undefined-entity.xml", "2.0.5.0", ("not-well-formed", "13:20")),
    ("not-utf8-latin1.xml", "2.0.5.0", ("not-utf8", 324)),
    ("not-utf8-surrogate.xml", "2.0.5.0", ("not-utf8", 322)),
    ("not-utf8-overlong.xml", "2.0.5.0", ("not-utf8", 322)),
    ("not-utf8-cut-character.xml", "2.0.5.0", ("not-utf8", 382)),
    # Twelve CR LF pairs before it: byte 340 of the file, 328 of the text the updater decodes.
    ("not-utf8-after-crlf.xml", "2.0.5.0", ("not-utf8", 340)),
    ("cut-short.xml", "2.0.5.0", ("not-well-formed", "17:3")),
    ("mismatched-tag.xml", "2.0.5.0", ("not-well-formed", "14:16")),
    ("not-xml.xml", "2.0.5.0", ("not-well-formed", "1:1")),
    ("html-error-page.xml", "2.0.5.0", ("no-project",)),
    ("empty.xml", "2.0.5.0", ("empty",)),
    ("zero-byte.xml", "2.0.5.0", (N, "A")),
    ("zero-byte.xml", "2.1.0.0", (N, "B")),
    ("zero-byte-next-piece.xml", "2.0.5.0", ("not-well-formed", "23:1")),
    ("ctrl-z.xml", "2.1.0.0", (N, "B")),
    ("other-code.xml", "2.0.5.0", ("no-project",)),
    ("other-code.xml", "2.0.5.0", (N, "A"), "Mac-Orvane"),
    ("code-in-other-case.xml", "2.0.5.0", ("no-project",)),
    ("no-windows-platform.xml", "2.0.5.0", ("no-platform",)),
    ("two-windows-platforms.xml", "2.0.5.0", (N, "first")),
    ("two-windows-platforms.xml", "1.5.0.0", NONE),
    ("namespace-default.xml", "2.0.5.0", (N, "in a namespace")),
    ("namespace-prefixed.xml", "2.0.5.0", ("no-project",)),
    ("namespace-unused.xml", "2.0.5.0", (N, "plain names kept")),
    ("namespace-undeclared-prefix.xml", "2.0.5.0", (N, "a b")),
    ("elsewhere-ignored.xml", "2.0.5.0", (N, "one")),
    ("at-limit.xml", "2.0.5.0", (N, "A")),
    ("over-limit.xml", "2.0.5.0", ("too-large",)),
    ("comment-over-10-mb.xml", "2.0.5.0", ("not-well-formed", None)),
    ("text-over-10-mb.xml", "2.0.5.0", ("not-well-formed", None)),
    # Five levels to the note, then 123 of its own markup: 128. One more is too many.
    ("nested-at-limit.xml", "2.0.5.0", (N, "deep")),
    ("nested-over-limit.xml", "2.0.5.0", ("too-deep", 6)),
    ("nested-look-alikes.xml", "2.0.5.0", (N, "<a>" * 200 + "flat")),
    # A usable note, then 100,000 nested elements after its platform.
    ("nested-100000-deep.xml", "2.0.5.0", ("too-deep", 6)),
]

# Where a reader cannot be made to agree with the table, by reader and
# document, with what it gives instead.
DIFFERENCES = {}


GENERATED = ("at-limit.xml", "over-limit.xml", "comment-over-10-mb.xml", "text-over-10-mb.xml", "nested-100000-deep.xml")


def generated(name):
    """Documents made here rather than kept: one at the size limit and one a byte
    past it, their padding in comments of 1 MiB; two under the limit whose
    single comment or note is larger than a parser's 10 MB for one text; one
    with a usable note and then 100,000 elements nested in one another."""
    path = os.path.join(WORK, name)
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<project code="Win-Orvane">\n <platform name="windows">\n'
            '  <version from="2.0.0.0" to="2.0.9.9"><content><info>A</info></content></version>\n'
            ' </platform>\n</project>\n').encode()
    if name == "comment-over-10-mb.xml":
        body = b"<!-- " + b"." * 11_000_000 + b" -->\n"
    elif name == "text-over-10-mb.xml":
        head = head.replace(b"<info>A</info>", b"<info>" + b"A" * 11_000_000 + b"</info>")
        body = b""
    elif name == "nested-100000-deep.xml":
        head, tail = head.split(b"</project>")
        head += b"<a>" * 100_000 + b"</a>" * 100_000 + b"\n</project>" + tail
        body = b""
    else:
        size = LIMIT if name == "at-limit.xml" else LIMIT + 1
        piece = b"<!-- " + b"." * ((1 << 20) - 10) + b" -->\n"
        body = piece * ((size - len(head)) // len(piece))
        rest = size - len(head) - len(body)
        body += b"<!--" + b"." * (rest - 8) + b"-->\n"
    with open(path, "wb") as f:
        f.write(head + body)
    if name in ("at-limit.xml", "over-limit.xml"):
        assert os.path.getsize(path) == (LIMIT if name == "at-limit.xml" else LIMIT + 1)
    return path


def document(name):
    return generated(name) if name in GENERATED else os.path.join(CORPUS, name)


def arg(path):
    return "Z:" + path.replace("/", "\\") if WINE_RUN else path


def expected_page(verdict):
    return HEADER + verdict[1].encode() if verdict[0] == N else b""


def vrpack_reason(verdict, version, platform):
    kind = verdict[0]
    if kind == "none":
        return f"no note applies to {version}"
    if kind == "not-utf8":
        return f"not UTF-8 at byte {verdict[1]}"
    if kind == "doctype":
        return "a document type declaration"
    if kind == "not-well-formed":
        # MSXML (the Windows build) places its errors its own way.
        return "not well-formed at " + ("" if WINE_RUN or not verdict[1] else verdict[1] + " ")
    if kind == "too-large":
        return f"over the size limit: {LIMIT + 1} bytes, the updater takes at most {LIMIT}"
    if kind == "no-project":
        return f'no project with code "{platform}"'
    if kind == "no-platform":
        return 'no platform named "windows"'
    if kind == "empty":
        return "the document is empty"
    if kind == "too-deep":
        return f"elements nested deeper than {DEPTH} at line {verdict[1]}"
    return None


# The updater's log names only these refusals.
UPDATER_REASON = {"not-utf8": "utf8", "doctype": "doctype", "not-well-formed": "parse", "too-large": "size",
                  "too-deep": "depth"}


def show(data):
    return data.decode("utf-8", "replace")[:200]


def run_vrpack():
    reader = "vrpack-msxml" if WINE_RUN else "vrpack"
    failures = []
    cases = CASES
    if WINE_RUN:
        # Each run starts Wine and COM: the first case of each document is
        # MSXML's reading of it; the versions are the shared selection's work,
        # which the host run and the updater's run go through.
        seen = set()
        cases = [c for c in CASES if not (c[0] in seen or seen.add(c[0]))]
    for i, case in enumerate(cases):
        name, version, verdict = case[:3]
        platform = case[3] if len(case) > 3 else PLATFORM
        verdict = DIFFERENCES.get((reader, name), verdict)
        page = os.path.join(WORK, f"page-{i}.htm")
        with open(page, "wb") as f:
            f.write(b"left from before")
        command = ([WINE_RUN] if WINE_RUN else []) + [PROGRAM, "notes", arg(document(name)), "--platform", platform,
                                                       "--version", version, "--page", arg(page)]
        p = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        with open(page, "rb") as f:
            written = f.read()
        problems = []
        if p.returncode != (0 if verdict[0] == N else 1):
            problems.append(f"exit status {p.returncode}")
        reason = vrpack_reason(verdict, version, platform)
        if reason and reason not in err:
            problems.append(f"no '{reason}' on standard error")
        if verdict[0] == N and err:
            problems.append("standard error not empty")
        if written != expected_page(verdict):
            problems.append(f"page {show(written)!r}, expected {show(expected_page(verdict))!r}")
        report(name, version, verdict, problems, err.strip(), failures)
    return failures, len(cases)


def run_updater():
    cases = os.path.join(WORK, "cases.txt")
    results = os.path.join(WORK, "results.txt")
    with open(cases, "w", encoding="utf-8", newline="\n") as f:
        for case in CASES:
            platform = case[3] if len(case) > 3 else PLATFORM
            f.write(f"{document(case[0])}\t{platform}\t{case[1]}\n")
    p = subprocess.run([WINE_RUN, PROGRAM, arg(cases), arg(results)], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=280)
    if p.returncode != 0:
        print(f"the probe failed: {p.returncode}\n{p.stdout.decode(errors='replace')}{p.stderr.decode(errors='replace')}")
        return ["probe"], len(CASES)
    with open(results, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if len(lines) != len(CASES):
        print(f"the probe gave {len(lines)} results for {len(CASES)} cases")
        return ["probe"], len(CASES)
    failures = []
    for case, line in zip(CASES, lines):
        name, version, verdict = case[:3]
        verdict = DIFFERENCES.get(("updater", name), verdict)
        reason, page = line.split("\t")
        written = bytes.fromhex(page)
        problems = []
        want = UPDATER_REASON.get(verdict[0], "-")
        if reason != want:
            problems.append(f"log names {reason}, expected {want}")
        if written != expected_page(verdict):
            problems.append(f"page {show(written)!r}, expected {show(expected_page(verdict))!r}")
        report(name, version, verdict, problems, reason, failures)
    return failures, len(CASES)


def report(name, version, verdict, problems, said, failures):
    what = verdict[0] + (f" {verdict[1]!r}" if len(verdict) > 1 else "")
    if len(what) > 100:
        what = what[:100] + "..."
    if problems:
        failures.append(name)
        print(f"FAILED {name} {version}: {what}: {'; '.join(problems)}\n    said: {said}")
    else:
        print(f"ok     {name} {version}: {what}", flush=True)


os.makedirs(WORK, exist_ok=True)
listed = {case[0] for case in CASES}
unlisted = sorted(set(os.listdir(CORPUS)) - listed)
if unlisted:
    print(f"documents without a case: {unlisted}")
failures, count = run_vrpack() if MODE == "--vrpack" else run_updater()
for name in GENERATED:
    if os.path.exists(os.path.join(WORK, name)):
        os.remove(os.path.join(WORK, name))
print(f"notes corpus ({MODE[2:]}): {count - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures or unlisted else 0)
