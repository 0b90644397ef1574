#!/usr/bin/env python3
"""Checks a screenshot of velbrix.exe: the picture appears pixel for pixel at the strip's top-left
corner, the strip's pattern lies right of and below it, and the panel below the strip shows its
face colour. Usage: check_screenshot.py SCREENSHOT PICTURE (any format ImageMagick reads)."""
import subprocess
import sys

STRIP_HEIGHT = 128
PATTERN = {(0, 0, 0), (40, 40, 40)}
FACE = (245, 245, 245)  # the face colour of dialogs under Wine's default colours


def read_rgb(path):
    """(width, height, bytes) of the picture as 8-bit RGB, top row first."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         stdout=subprocess.PIPE).stdout
    fields, pos = [], 2
    while len(fields) < 3:  # width, height, maximum after the "P6" magic
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(int(ppm[pos:end]))
        pos = end
    return fields[0], fields[1], ppm[pos + 1:]


def find(shot, picture):
    """Top-left corner of the picture's visible rows in the screenshot, or None."""
    sw, sh, spx = shot
    pw, ph, ppx = picture
    rows = min(ph, STRIP_HEIGHT)
    first = ppx[:pw * 3]
    for y in range(sh - rows + 1):
        line = spx[y * sw * 3:(y + 1) * sw * 3]
        at = line.find(first)
        while at >= 0:
            if at % 3 == 0:
                x = at // 3
                if all(spx[((y + r) * sw + x) * 3:((y + r) * sw + x + pw) * 3] ==
                       ppx[r * pw * 3:(r + 1) * pw * 3] for r in range(rows)):
                    return x, y
            at = line.find(first, at + 1)
    return None


def pixel(shot, x, y):
    sw, _, spx = shot
    i = (y * sw + x) * 3
    return tuple(spx[i:i + 3])


def main():
    shot, picture = read_rgb(sys.argv[1]), read_rgb(sys.argv[2])
    at = find(shot, picture)
    if at is None:
        sys.exit("the picture does not appear in %s" % sys.argv[1])
    x0, y0 = at
    pw, ph = picture[0], min(picture[1], STRIP_HEIGHT)
    problems = []
    right = {pixel(shot, x, y) for x in range(x0 + pw, x0 + pw + 64) for y in range(y0, y0 + ph)}
    below = {pixel(shot, x, y) for x in range(x0, x0 + 64) for y in range(y0 + ph, y0 + STRIP_HEIGHT)}
    for name, seen in (("right of", right), ("below", below)):
        if seen != PATTERN:
            problems.append("the strip %s the picture holds %s" % (name, sorted(seen)[:6]))
    panel = [pixel(shot, x0 + dx, y0 + STRIP_HEIGHT + dy) for dx, dy in ((2, 2), (300, 2), (2, 120))]
    if any(p != FACE for p in panel):
        problems.append("the panel's pixels are %s, not its face colour %s" % (panel, FACE))
    if problems:
        sys.exit("; ".join(problems))
    print("picture at %d,%d with the strip's pattern and the panel below" % at)


if __name__ == "__main__":
    main()
