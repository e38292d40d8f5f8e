#!/usr/bin/env python3
"""scripts/release-checks.py against copies of the built programs, each copy
broken in one way: the script must fail, naming the program, the width and
the rule that broke, where the intact programs pass that rule.

    release-checks-test.py SCRIPT WORKDIR WIDTH VRUpdate.exe VRUnPackFile.exe vrpack.exe
"""
import os
import shutil
import struct
import subprocess
import sys

SCRIPT, WORK, WIDTH = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
BUILT = dict(zip(["VRUpdate.exe", "VRUnPackFile.exe", "vrpack.exe"], sys.argv[4:7]))
PLACES = {"VRUpdate.exe": "updater", "VRUnPackFile.exe": "unpacker", "vrpack.exe": "tools/vrpack"}

WIN10 = b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
VISTA = b"{e2011457-1546-43c5-a5fe-008deee3d3f0}"


def optional_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24


def clear_flag(bit):
    def mutate(data):
        at = optional_header(data) + 70
        struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] & ~bit)
    return mutate


def no_relocations(data):
    opt = optional_header(data)
    directories = opt + (112 if struct.unpack_from("<H", data, opt)[0] == 0x20B else 96)
    struct.pack_into("<II", data, directories + 5 * 8, 0, 0)


def low_image_base(data):
    struct.pack_into("<Q", data, optional_header(data) + 24, 0x400000)


def writable_first_section(data):
    opt = optional_header(data)
    flags = opt + struct.unpack_from("<H", data, opt - 4)[0] + 36
    struct.pack_into("<I", data, flags, struct.unpack_from("<I", data, flags)[0] | 0x80000000)


def replace(old, new):
    assert len(old) == len(new)

    def mutate(data):
        at = data.find(old)
        assert at >= 0, f"{old!r} not in the program"
        while at >= 0:
            data[at:at + len(old)] = new
            at = data.find(old, at + len(new))
    return mutate


def newer_fixed_file_version(data):
    at = data.find(b"\xbd\x04\xef\xfe") + 8  # VS_FIXEDFILEINFO: signature, struct version, FileVersionMS
    struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] + 1)


def other_version_string(name):
    def mutate(data):
        # The value's first digit, after the name, its end and any padding.
        at = data.find(name.encode("utf-16-le") + b"\0\0") + 2 * len(name) + 2
        while data[at] == 0:
            at += 1
        data[at] = ord("9") if data[at] != ord("9") else ord("8")
    return mutate


# program, rule that breaks, widths it applies to, how the copy is broken
CASES = [
    ("VRUpdate.exe", "TERMINAL_SERVER_AWARE", "x64 x86", clear_flag(0x8000)),
    ("VRUnPackFile.exe", "NX_COMPAT", "x64 x86", clear_flag(0x100)),
    ("vrpack.exe", "DYNAMIC_BASE", "x64 x86", clear_flag(0x40)),
    ("VRUnPackFile.exe", "DYNAMIC_BASE", "x64 x86", no_relocations),
    ("VRUpdate.exe", "HIGH_ENTROPY_VA", "x64", clear_flag(0x20)),
    ("vrpack.exe", "IMAGE_BASE_ABOVE_4GB", "x64", low_image_base),
    ("VRUnPackFile.exe", "SAFE_SEH", "x86", clear_flag(0x400)),
    ("vrpack.exe", "NO_WRITABLE_CODE", "x64 x86", writable_first_section),
    ("VRUnPackFile.exe", "SYSTEM_LIBRARIES_ONLY", "x64 x86", replace(b"USER32.dll", b"libgcc.dll")),
    ("VRUnPackFile.exe", "EXECUTION_LEVEL", "x64 x86", replace(b'"requireAdministrator"', b'"highestAvailable    "')),
    ("vrpack.exe", "EXECUTION_LEVEL", "x64 x86", replace(b'uiAccess="false"', b'uiAccess="true "')),
    ("VRUpdate.exe", "SUPPORTED_OS", "x64 x86", replace(WIN10, VISTA)),
    ("VRUpdate.exe", "COMMON_CONTROLS_6", "x64 x86", replace(b'version="6.0.0.0"', b'version="5.8.0.0"')),
    ("VRUpdate.exe", "DPI_AWARENESS", "x64 x86", replace(b">false</dpiAware>", b">true </dpiAware>")),
    ("vrpack.exe", "ACTIVE_CODE_PAGE", "x64 x86", replace(b">UTF-8</", b">UTF-7</")),
    ("VRUnPackFile.exe", "VERSION", "x64 x86", newer_fixed_file_version),
    ("vrpack.exe", "VERSION", "x64 x86", other_version_string("ProductVersion")),
    ("VRUpdate.exe", "READABLE", "x64 x86", None),  # the program is missing
]


def copy_of_build(name):
    """A build tree with the three programs, named as the width's build is."""
    root = os.path.join(WORK, name, f"windows-{WIDTH}")
    shutil.rmtree(os.path.dirname(root), ignore_errors=True)
    for program, place in PLACES.items():
        os.makedirs(os.path.join(root, place))
        shutil.copyfile(BUILT[program], os.path.join(root, place, program))
    return root


def run(root):
    p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout.splitlines()


def verdict(lines, program, rule):
    prefix = f" {program} {WIDTH} {rule}"
    found = [line.split(" ", 1)[0] for line in lines if line[4:].startswith(prefix + ":") or line[4:] == prefix]
    return found[0] if len(found) == 1 else f"{len(found)} lines"


failed = 0
_, intact = run(copy_of_build("intact"))
for program, rule, widths, mutate in CASES:
    if WIDTH not in widths.split():
        continue
    case = f"{program} {WIDTH} {rule}"
    root = copy_of_build(f"{program}-{rule}")
    path = os.path.join(root, PLACES[program], program)
    if mutate:
        data = bytearray(open(path, "rb").read())
        mutate(data)
        open(path, "wb").write(data)
    else:
        os.remove(path)
    status, lines = run(root)
    before = verdict(intact, program, rule) if mutate else "pass"
    after = verdict(lines, program, rule)
    if status == 1 and before == "pass" and after == "FAIL":
        print(f"ok: {case}: " + next(line for line in lines if line.startswith(f"FAIL {case}")))
    else:
        failed += 1
        print(f"FAILED: {case}: intact {before}, broken {after}, exit status {status}\n" + "\n".join(lines))
print(f"{failed} case(s) failed")
sys.exit(1 if failed else 0)
