#!/usr/bin/env python3
"""Checks the updater's skin pictures: sizes, 8-bit RGBA, the opaque panel areas that the frames
lay their inner dialogs over, the shadow fading out, and distinct close-button states.

Usage: check-art.py RESOURCES_DIR [MAKE_ART_SH WORK_DIR]
With the second form it also runs make-art.sh into WORK_DIR and compares the bytes (skipped, with a
message, when ImageMagick is not installed)."""

import os
import shutil
import struct
import subprocess
import sys
import zlib

# Picture id: (width, height, opaque area as x0, y0 inclusive, x1, y1 exclusive, or None).
PICTURES = {
    129: (420, 242, (31, 20, 390, 201)),
    130: (524, 342, (37, 23, 486, 307)),
    131: (420, 207, (31, 20, 390, 166)),
    132: (60, 60, None),
    133: (28, 22, None),
    134: (28, 22, None),
    135: (28, 22, None),
}
ICON_SIZES = {16, 32, 48}
GENERATED = [f"art/{n}.png" for n in PICTURES] + ["VRUpdate.ico"]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Returns (width, height, bit depth, colour type, rows of raw bytes) of a non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, [], None
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + size:at + 12 + size])[0]:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        at += size + 12
    if header is None:
        raise ValueError("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if interlace:
        raise ValueError("interlaced")
    if depth != 8 or colour != 6:
        return width, height, depth, colour, None
    stride, bpp = width * 4, 4
    raw = zlib.decompress(b"".join(idat))
    if len(raw) != height * (stride + 1):
        raise ValueError("image data has the wrong length")
    rows, prior = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            c = prior[i - bpp] if i >= bpp else 0
            b = prior[i]
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                row[i] = (row[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                raise ValueError(f"unknown filter {kind} in row {y}")
        rows.append(bytes(row))
        prior = row
    return width, height, depth, colour, rows


def check_picture(resources, number, width, height, opaque):
    name = f"{number}.png"
    try:
        w, h, depth, colour, rows = read_png(os.path.join(resources, "art", name))
    except (OSError, ValueError, zlib.error) as e:
        fail(f"{name}: {e}")
        return None
    if (w, h) != (width, height):
        fail(f"{name}: {w} x {h}, expected {width} x {height}")
        return None
    if rows is None:
        fail(f"{name}: bit depth {depth}, colour type {colour}; expected 8-bit RGBA (6)")
        return None

    def alpha(x, y):
        return rows[y][4 * x + 3]

    # Every picture is rounded or shadowed, so its corners show the desktop.
    for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        if alpha(x, y) != 0:
            fail(f"{name}: corner {x},{y} has alpha {alpha(x, y)}, expected 0")
    if opaque:
        x0, y0, x1, y1 = opaque
        # The inner dialog is an opaque window laid over this area; a see-through pixel would show
        # the desktop through a gap.
        holes = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if alpha(x, y) != 255]
        if holes:
            fail(f"{name}: {len(holes)} pixels inside the opaque area are not opaque, first {holes[0]}")
        # One pixel beyond it the shadow ramp must begin, or the panel is larger than drawn for.
        ring = [(x, y0 - 1) for x in range(x0 - 1, x1 + 1)] + [(x, y1) for x in range(x0 - 1, x1 + 1)]
        ring += [(x0 - 1, y) for y in range(y0, y1)] + [(x1, y) for y in range(y0, y1)]
        solid = [p for p in ring if alpha(*p) == 255]
        if solid:
            fail(f"{name}: {len(solid)} pixels just outside the opaque area are opaque, first {solid[0]}")
        # The shadow fades out inside the picture instead of being cut at its edge.
        edge = [(x, 0) for x in range(w)] + [(x, h - 1) for x in range(w)]
        edge += [(0, y) for y in range(h)] + [(w - 1, y) for y in range(h)]
        cut = [p for p in edge if alpha(*p) != 0]
        if cut:
            fail(f"{name}: {len(cut)} edge pixels are not transparent, first {cut[0]}")
        # and the shadow is really there, darkening towards the panel.
        mid = (y0 + y1) // 2
        if not 0 < alpha(x0 - 3, mid) < 255 or alpha(x0 - 3, mid) <= alpha(x0 - 12, mid):
            fail(f"{name}: no shadow ramp left of the panel")
    return rows


def check_icon(resources):
    path = os.path.join(resources, "VRUpdate.ico")
    try:
        with open(path, "rb") as f:
            data = f.read()
        reserved, kind, count = struct.unpack("<HHH", data[:6])
    except (OSError, struct.error) as e:
        fail(f"VRUpdate.ico: {e}")
        return
    if reserved != 0 or kind != 1:
        fail("VRUpdate.ico: not an icon file")
        return
    sizes = set()
    for i in range(count):
        w, h, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        if offset + length > len(data):
            fail(f"VRUpdate.ico: image {i} runs past the end of the file")
        sizes.add(w or 256)
    if sizes != ICON_SIZES:
        fail(f"VRUpdate.ico: sizes {sorted(sizes)}, expected {sorted(ICON_SIZES)}")


def have_imagemagick():
    # Asks for the version, as a command named convert is not always ImageMagick's.
    for command in ("magick", "convert"):
        if shutil.which(command):
            try:
                result = subprocess.run([command, "-version"], capture_output=True, text=True)
            except OSError:
                continue
            if result.returncode == 0 and "ImageMagick" in result.stdout:
                return True
    return False


def check_reproducible(resources, script, work):
    if not have_imagemagick():
        print("SKIP: ImageMagick is not installed; not regenerating the art to compare")
        return
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    result = subprocess.run(["sh", script, work], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"make-art.sh failed: {result.stderr.strip()}")
        return
    for name in GENERATED:
        try:
            with open(os.path.join(resources, name), "rb") as a, open(os.path.join(work, name), "rb") as b:
                same = a.read() == b.read()
        except OSError as e:
            fail(f"{name}: {e}")
            continue
        if not same:
            fail(f"{name}: make-art.sh writes different bytes than the committed file")
    shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) not in (2, 4):
        print(__doc__)
        return 2
    resources = argv[1]
    close_states = []
    for number, (width, height, opaque) in PICTURES.items():
        rows = check_picture(resources, number, width, height, opaque)
        if number in (133, 134, 135):
            close_states.append(rows)
    if all(close_states) and len({b"".join(r) for r in close_states}) != 3:
        fail("the close button's normal, hover and pressed pictures are not all different")
    check_icon(resources)
    if len(argv) == 4:
        check_reproducible(resources, argv[2], argv[3])
    if failures:
        print(f"{len(failures)} problem(s)")
        return 1
    print("art OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
