#!/usr/bin/env python3
"""Writes the sample pictures: a 64x48 dusk landscape as a 24-bit and as an 8-bit Windows bitmap.

Usage: python3 make_samples.py [outdir]   (default: this folder). Output is deterministic.
"""
import math
import os
import struct
import sys

W, H = 64, 48


def scene(x, y):
    """Colour (r, g, b) of the pixel at column x, row y counted from the top."""
    t = y / (H - 1)
    # Sky: deep blue at the top fading to orange at the horizon.
    r, g, b = 20 + 230 * t, 30 + 120 * t, 90 + 40 * (1 - t)
    # Sun: a pale disc with a soft glow.
    d = math.hypot(x - 44, y - 20)
    if d < 7:
        r, g, b = 255, 236, 150
    elif d < 12:
        k = (12 - d) / 5
        r, g, b = r + (255 - r) * k * 0.6, g + (200 - g) * k * 0.6, b * (1 - k * 0.5)
    # Two rows of hills, the nearer one darker.
    far = 31 + 4 * math.sin(x / 7.0)
    near = 38 + 3 * math.sin(x / 5.0 + 1.3)
    if y >= near:
        r, g, b = 24 + (y - near) * 1.5, 70 + (y - near) * 2, 40
    elif y >= far:
        r, g, b = 60, 110, 70
    return tuple(max(0, min(255, int(round(c)))) for c in (r, g, b))


def palette():
    """256 colours: a 6x7x6 colour cube (252 entries) and four greys."""
    pal = []
    for r in range(6):
        for g in range(7):
            for b in range(6):
                pal.append((r * 51, g * 255 // 6, b * 51))
    pal += [(64, 64, 64), (128, 128, 128), (192, 192, 192), (255, 255, 255)]
    return pal


def nearest(pal, rgb):
    return min(range(len(pal)), key=lambda i: sum((a - c) ** 2 for a, c in zip(pal[i], rgb)))


def bmp(depth, rows, pal):
    """A Windows bitmap (40-byte header); rows are byte strings from the top, unpadded."""
    stride = (len(rows[0]) + 3) & ~3
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in pal)
    offset = 14 + 40 + len(table)
    data = b"".join(row.ljust(stride, b"\0") for row in reversed(rows))  # bottom row first
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, depth, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + table + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    pixels = [[scene(x, y) for x in range(W)] for y in range(H)]
    rows24 = [b"".join(struct.pack("BBB", b, g, r) for r, g, b in row) for row in pixels]
    pal = palette()
    rows8 = [bytes(nearest(pal, rgb) for rgb in row) for row in pixels]
    with open(os.path.join(out, "sample24.bmp"), "wb") as f:
        f.write(bmp(24, rows24, []))
    with open(os.path.join(out, "sample8.bmp"), "wb") as f:
        f.write(bmp(8, rows8, pal))


if __name__ == "__main__":
    main()
