"""Writes the test program's PNG resources (RGBA, 8 bits) into the folder given.

pattern.png   3x2: the pixels of kPattern in PngResourceTest.cpp
quadrants.png 4x4: four opaque 2x2 blocks (red, green / blue, white)
not-a-png.png text, for the resource of type PNG that is no picture
"""
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(c for rgba in row for c in rgba) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
pattern = [
    [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 128)],
    [(255, 255, 255, 255), (0, 0, 0, 255), (16, 32, 48, 0)],
]
red, green, blue, white = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)
quadrants = [[red, red, green, green]] * 2 + [[blue, blue, white, white]] * 2
(out / "pattern.png").write_bytes(png(3, 2, pattern))
(out / "quadrants.png").write_bytes(png(4, 4, quadrants))
(out / "not-a-png.png").write_bytes(b"This is text, not a picture.\n")
