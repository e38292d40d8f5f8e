#!/usr/bin/env python3
"""The checks a Windows release of the programs must pass, read from the built
files themselves: how each is linked, what it imports, its manifest and its
version block.

    release-checks.py [--version X.Y.Z.W] BUILD-DIR...

BUILD-DIR is a Windows build tree (build/windows-x64, build/windows-x86). The
release version is the project's VERSION in the top CMakeLists.txt unless
--version names it. One line per program, width and rule, "pass" or "FAIL";
the exit status is 1 when any rule failed, 2 on a bad command line.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

WIN7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
WIN8 = "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"
WIN81 = "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"
WIN10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
SUPPORTED_OS = {"Windows 7": WIN7, "Windows 8": WIN8, "Windows 8.1": WIN81, "Windows 10/11": WIN10}


class Program:
    def __init__(self, name, path, level, common_controls=False, dpi_aware=None, code_page=None, needs=()):
        self.name, self.path, self.level = name, path, level
        self.common_controls = common_controls  # asks for common controls 6
        self.dpi_aware = dpi_aware  # the <dpiAware> it must state, if any
        self.code_page = code_page  # the <activeCodePage> it must state, if any
        self.needs = needs  # (library, function) it must import


PROGRAMS = [
    # Laid out at 96 DPI in pixels: Windows is to stretch it, not hand it the real DPI.
    Program("VRUpdate.exe", "updater/VRUpdate.exe", "asInvoker", common_controls=True, dpi_aware="false"),
    # Elevated, so it keeps the folder it was started from (a download folder)
    # out of the library search before anything loads.
    Program("VRUnPackFile.exe", "unpacker/VRUnPackFile.exe", "requireAdministrator",
            needs=[("kernel32.dll", "SetDefaultDllDirectories")]),
    # Its narrow strings and output are UTF-8.
    Program("vrpack.exe", "tools/vrpack/vrpack.exe", "asInvoker", code_page="UTF-8"),
]

# What Windows itself has: a program that needs anything else does not run
# alone (the compiler's runtime is linked in statically).
SYSTEM_LIBRARIES = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "gdi32.dll", "gdiplus.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "winhttp.dll", "wtsapi32.dll", "ws2_32.dll", "bcrypt.dll", "userenv.dll",
}

MACHINES = {0x8664: "x64", 0x14C: "x86"}
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT, NO_SEH, TERMINAL_SERVER_AWARE = 0x20, 0x40, 0x100, 0x400, 0x8000
SCN_EXECUTE, SCN_WRITE = 0x20000000, 0x80000000
RT_VERSION, RT_MANIFEST = 16, 24
# libssp's failure routine, linked in only when protected code calls it.
STACK_PROTECTOR_MESSAGE = b"*** stack smashing detected ***"


class BadImage(Exception):
    pass


class PeImage:
    """The parts of a PE file the rules read."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        self.machine = machine
        opt = pe + 24
        magic = self.u16(opt)
        if magic not in (0x10B, 0x20B):
            raise BadImage(f"unknown optional header magic 0x{magic:x}")
        self.pe32plus = magic == 0x20B
        self.image_base = struct.unpack_from("<Q", data, opt + 24)[0] if self.pe32plus else self.u32(opt + 28)
        self.dll_characteristics = self.u16(opt + 70)
        directories = opt + (112 if self.pe32plus else 96)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(min(count, 16))]
        self.directories += [(0, 0)] * (16 - len(self.directories))
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            flags = self.u32(table + 40 * i + 36)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva, max(vsize, raw_size), raw_offset,
                                  raw_size, flags))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for _, start, size, raw_offset, raw_size, _ in self.sections:
            if start <= rva < start + size and rva - start < raw_size:
                return raw_offset + rva - start
        raise BadImage(f"RVA 0x{rva:x} lies in no section's file data")

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def imports(self):
        """{library in lower case: [function names]}"""
        rva, _ = self.directories[1]
        result = {}
        if not rva:
            return result
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not name:
                return result
            functions = result.setdefault(self.c_string(name).lower(), [])
            entry = self.offset(lookup or thunks)
            width, ordinal = (8, 1 << 63) if self.pe32plus else (4, 1 << 31)
            while True:
                value = struct.unpack_from("<Q" if self.pe32plus else "<I", self.data, entry)[0]
                if not value:
                    break
                functions.append(f"#{value & 0xFFFF}" if value & ordinal else self.c_string((value & 0x7FFFFFFF) + 2))
                entry += width
            at += 20

    def relocation_entries(self):
        rva, size = self.directories[5]
        if not rva or not size:
            return 0
        at, end, entries = self.offset(rva), self.offset(rva) + size, 0
        while at + 8 <= end:
            block = self.u32(at + 4)
            if block < 8:
                break
            # Type 0 entries only pad a block to 4 bytes.
            entries += sum(1 for k in range(at + 8, at + block, 2) if self.u16(k) >> 12)
            at += block
        return entries

    def resource(self, type_id, name_id):
        """The data of the resource TYPE/NAME (first language), or None."""
        rva, _ = self.directories[2]
        if not rva:
            return None
        base = self.offset(rva)

        def child(directory, wanted):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if wanted is None or (not key & 0x80000000 and key == wanted):
                    return target
            return None

        at = base
        for wanted in (type_id, name_id, None):
            target = child(at, wanted)
            if target is None:
                return None
            at = base + (target & 0x7FFFFFFF)
            if not target & 0x80000000:
                break
        data_rva, size = struct.unpack_from("<II", self.data, at)
        start = self.offset(data_rva)
        return self.data[start:start + size]


def version_block(data):
    """(file version, product version, {string name: value}) of a VS_VERSIONINFO."""

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        children = (value + value_size + 3) & ~3
        return key, length, value, value_size, children

    def walk(at, end):
        while at + 6 <= end:
            key, length, value, value_size, children = node(at)
            if length == 0:
                return
            yield key, value, value_size, children, at + length
            at = (at + length + 3) & ~3

    key, length, value, _, children = node(0)
    if key != "VS_VERSION_INFO":
        raise BadImage(f"the version block is named {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", data, value)
    if signature != 0xFEEF04BD:
        raise BadImage("the version block has no fixed part")

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}
    for key, _, _, first, end in walk(children, length):
        if key != "StringFileInfo":
            continue
        for _, _, _, table_first, table_end in walk(first, end):
            for name, text, text_size, _, _ in walk(table_first, table_end):
                strings[name] = data[text:text + text_size].decode("utf-16-le").split("\0")[0]
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


NS = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
    "ws2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
}


def manifest_rules(program, image):
    """(rule, failure or None) for each rule of the manifest."""
    text = image.resource(RT_MANIFEST, 1)
    if text is None:
        return [("MANIFEST", "no manifest resource (RT_MANIFEST, id 1)")]
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return [("MANIFEST", f"the manifest is not well-formed XML: {e}")]
    results = [("MANIFEST", None)]

    levels = [(e.get("level"), e.get("uiAccess")) for e in root.iter(f"{{{NS['v3']}}}requestedExecutionLevel")]
    wanted = (program.level, "false")
    results.append(("EXECUTION_LEVEL", None if levels == [wanted] else
                    f"level and uiAccess {levels or 'not stated'}, expected {wanted}"))

    ids = {e.get("Id", "").lower() for e in root.iter(f"{{{NS['compat']}}}supportedOS")}
    missing = [name for name, guid in SUPPORTED_OS.items() if guid not in ids]
    results.append(("SUPPORTED_OS", "not declared for " + ", ".join(missing) if missing else None))

    if program.common_controls:
        found = any(e.get("name") == "Microsoft.Windows.Common-Controls" and e.get("version") == "6.0.0.0"
                    for e in root.iterfind("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", NS))
        results.append(("COMMON_CONTROLS_6", None if found else "no dependency on common controls 6.0.0.0"))
    if program.dpi_aware is not None:
        stated = [(e.text or "").strip().lower() for e in root.iter(f"{{{NS['ws2005']}}}dpiAware")]
        results.append(("DPI_AWARENESS", None if stated == [program.dpi_aware] else
                        f"dpiAware {stated or 'not stated'}, expected {program.dpi_aware}"))
    if program.code_page is not None:
        stated = [(e.text or "").strip() for e in root.iter(f"{{{NS['ws2019']}}}activeCodePage")]
        results.append(("ACTIVE_CODE_PAGE", None if stated == [program.code_page] else
                        f"activeCodePage {stated or 'not stated'}, expected {program.code_page}"))
    return results


def check(program, image, width, version):
    """(rule, failure or None) for every rule of the program."""
    flags = image.dll_characteristics
    results = []

    def rule(name, failure):
        results.append((name, failure))

    relocations = image.relocation_entries()
    rule("DYNAMIC_BASE", "DYNAMIC_BASE not set" if not flags & DYNAMIC_BASE else
         "no base relocations (the loader cannot move the image)" if not relocations else None)
    if width == "x64":
        rule("HIGH_ENTROPY_VA", None if flags & HIGH_ENTROPY_VA else "HIGH_ENTROPY_VA not set")
        rule("IMAGE_BASE_ABOVE_4GB", None if image.image_base > 0xFFFFFFFF else
             f"image base 0x{image.image_base:x} lies below 4 GB")
    else:
        # No SEH handler table can be linked here; an image that registers
        # no handler says so, and the system then accepts none in it.
        rule("SAFE_SEH", None if flags & NO_SEH else "neither NO_SEH nor a handler table")
    rule("NX_COMPAT", None if flags & NX_COMPAT else "NX_COMPAT not set")
    rule("TERMINAL_SERVER_AWARE", None if flags & TERMINAL_SERVER_AWARE else "TERMINAL_SERVER_AWARE not set")
    writable_code = [s[0] for s in image.sections if s[5] & SCN_EXECUTE and s[5] & SCN_WRITE]
    rule("NO_WRITABLE_CODE", "writable and executable: " + ", ".join(writable_code) if writable_code else None)
    rule("STACK_PROTECTOR", None if STACK_PROTECTOR_MESSAGE in image.data else
         "no stack protector linked in (-fstack-protector-strong)")

    imports = image.imports()
    foreign = sorted(set(imports) - SYSTEM_LIBRARIES)
    rule("SYSTEM_LIBRARIES_ONLY", "imports " + ", ".join(foreign) if foreign else None)
    for library, function in program.needs:
        rule(f"IMPORTS_{function}", None if function in imports.get(library, []) else
             f"does not import {function} from {library}")

    results += manifest_rules(program, image)

    block = image.resource(RT_VERSION, 1)
    if block is None:
        rule("VERSION", "no version block (RT_VERSION, id 1)")
    else:
        file_version, product_version, strings = version_block(block)
        found = {"fixed FileVersion": file_version, "fixed ProductVersion": product_version,
                 "FileVersion": strings.get("FileVersion"), "ProductVersion": strings.get("ProductVersion")}
        wrong = [f"{name} {value!r}" for name, value in found.items() if value != version]
        rule("VERSION", f"{', '.join(wrong)}, expected {version}" if wrong else None)
    return results


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"^project\([^)]*\bVERSION\s+([0-9.]+)", f.read(), re.M)
    if not match:
        raise SystemExit("release-checks: no VERSION in the project() of CMakeLists.txt")
    parts = (match.group(1).split(".") + ["0"] * 4)[:4]
    return ".".join(str(int(p)) for p in parts)


def main(args):
    version = None
    if args[:1] == ["--version"] and len(args) > 1:
        version, args = args[1], args[2:]
    if not args or any(a.startswith("-") for a in args):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    version = version or project_version()
    failed = 0
    for build in args:
        for program in PROGRAMS:
            path = os.path.join(build, program.path)
            width = {"windows-x64": "x64", "windows-x86": "x86"}.get(os.path.basename(os.path.normpath(build)), build)
            try:
                with open(path, "rb") as f:
                    image = PeImage(f.read())
                width = MACHINES.get(image.machine, f"machine 0x{image.machine:x}")
                results = check(program, image, width, version)
            except (OSError, BadImage, struct.error, ValueError, UnicodeDecodeError) as e:
                results = [("READABLE", f"{path}: {e}")]
            for rule, failure in results:
                if failure:
                    failed += 1
                    print(f"FAIL {program.name} {width} {rule}: {failure}")
                else:
                    print(f"pass {program.name} {width} {rule}")
    print(f"release checks (version {version}): {'all passed' if not failed else f'{failed} failed'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
