"""Compares two pictures of one frame, taken as the driver takes them: PLAIN
on a display without a compositing manager, COMPOSITED with one over the
plain desktop. SKIN is the frame's skin picture, whose alpha the frame shows.

- Where the skin is opaque (the frame and its inner dialog) both pictures
  have the same pixels.
- Where it is transparent, COMPOSITED shows the desktop.
- Where it is translucent (rounded corners, rim, shadow), COMPOSITED is the
  skin blended over the desktop: PLAIN shows the premultiplied colour alone
  (over black), so COMPOSITED = PLAIN + (1 - alpha) * desktop.
Prints the counts and ends with 1 on the first rule broken.
  desktop_picture_check.py PLAIN COMPOSITED SKIN DESKTOP-GREY
"""
import subprocess
import sys

TOLERANCE = 2  # rounding of the premultiplied colour and of the blend


def pixels(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    width, height = (int(v) for v in size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    assert len(raw) == width * height * 4, path
    return width, height, raw


def main():
    plain_path, composited_path, skin_path, grey = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    plain, composited, skin = pixels(plain_path), pixels(composited_path), pixels(skin_path)
    if plain[:2] != skin[:2] or composited[:2] != skin[:2]:
        print(f"sizes differ: plain {plain[:2]}, composited {composited[:2]}, skin {skin[:2]}")
        return 1
    width, height = skin[:2]
    counts = {"opaque": 0, "transparent": 0, "translucent": 0}
    broken = {"opaque": [], "transparent": [], "translucent": []}
    surroundings_changed = 0
    for i in range(width * height):
        p, c, alpha = plain[2][4 * i:4 * i + 3], composited[2][4 * i:4 * i + 3], skin[2][4 * i + 3]
        if alpha == 255:
            kind, expected = "opaque", p
        elif alpha == 0:
            kind, expected = "transparent", bytes([grey] * 3)
        else:
            kind = "translucent"
            expected = bytes(min(255, v + round((255 - alpha) * grey / 255)) for v in p)
        counts[kind] += 1
        if alpha < 255 and p != c:
            surroundings_changed += 1
        if max(abs(a - b) for a, b in zip(c, expected)) > (0 if kind == "opaque" else TOLERANCE):
            broken[kind].append((i % width, i // width, tuple(p), tuple(c), alpha))
    print(f"{width} x {height} px: {counts['opaque']} opaque (same in both: "
          f"{counts['opaque'] - len(broken['opaque'])}), {counts['transparent']} transparent (desktop grey {grey}: "
          f"{counts['transparent'] - len(broken['transparent'])}), {counts['translucent']} translucent (blended: "
          f"{counts['translucent'] - len(broken['translucent'])}); {surroundings_changed} pixels around the frame "
          "differ between the pictures")
    failed = False
    for kind, rows in broken.items():
        for x, y, p, c, alpha in rows[:5]:
            print(f"  {kind} pixel {x},{y} (skin alpha {alpha}): plain {p}, composited {c}")
        failed |= bool(rows)
    if surroundings_changed == 0:
        print("  the pictures are the same around the frame: nothing was blended")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
