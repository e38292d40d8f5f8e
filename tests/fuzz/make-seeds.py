"""Writes small well-formed packages (PE32 and PE32+ heads, one signed) as fuzzing seeds."""
import struct
import sys
from pathlib import Path


def head(magic, sign_size):
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<i", dos, 60, 64)
    optional = bytearray(240 if magic == 0x20B else 224)
    struct.pack_into("<H", optional, 0, magic)
    size_at = (112 if magic == 0x20B else 96) + 4 * 8 + 4
    struct.pack_into("<I", optional, size_at, sign_size)
    return bytes(dos) + b"PE\0\0" + bytes(20) + bytes(optional)


def record(count, ordinal, data, total, name):
    return struct.pack("<iIQQ", count, ordinal, len(data), total) + name.ljust(260, b"\0") + data


def package(magic, signed):
    table = struct.pack("<IHH", 16, 0x200, 2) + bytes(8) if signed else b""
    out = bytearray(head(magic, len(table)))
    length = len(out)
    files = [(b"run.bat", b"@echo off\r\n"), (b"a.txt", b""), (b"b.bin", bytes(range(40)))]
    total = 0
    for k, (name, data) in enumerate(files):
        total += len(data)
        out += record(len(files), k + 2, data, total, name)
    filler = (8 - (len(out) + 284) % 8) % 8
    filler = filler + 8 if 0 < filler < 4 else filler
    out += b"\xff" * filler + record(0, 1, b"", length, b"VRUnPackFile.exe")[:284]
    struct.pack_into("<QQ", out, len(out) - 284 + 8, length, length)
    return bytes(out) + table


folder = Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
for name, magic, signed in (("pe32", 0x10B, False), ("pe32plus", 0x20B, False), ("pe32plus-signed", 0x20B, True)):
    (folder / f"{name}.pkg").write_bytes(package(magic, signed))
