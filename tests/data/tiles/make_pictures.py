#!/usr/bin/env python3
"""Writes the tiles module's kept pictures as uncompressed Windows bitmaps (rows bottom-up, the
layout the module receives them in). Deterministic: the same bytes on every run.

Usage: python3 make_pictures.py [outdir]   (default: this folder).

Every colour is a multiple of 8 per channel, so no two entries of a palette show the same on the
machine; the files the module wrote for these pictures are kept beside them (golden/)."""
import os
import random
import struct
import sys


def bitmap(path, width, height, bits, rows, palette=None):
    """rows: top row first; each a list of indices (8 bits) or (r, g, b) tuples (24 bits)."""
    stride = (width * bits // 8 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for p in row:
            line += bytes([p]) if bits == 8 else bytes([p[2], p[1], p[0]])
        body += line + bytes(stride - len(line))
    # Readers take 2^bits entries whatever the header says: the table is padded with black.
    entries = list(palette or []) + [(0, 0, 0)] * ((1 << bits) - len(palette or []) if bits <= 8 else 0)
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in entries)
    offset = 14 + 40 + len(table)
    head = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(body), 2835, 2835,
                       len(entries), 0)
    with open(path, "wb") as f:
        f.write(head + info + table + body)


def mirrored(tile, flip):
    rows = tile[::-1] if flip & 2 else tile
    return [r[::-1] for r in rows] if flip & 1 else rows


def tiled(rng, wide, high, bases, flips=True):
    """A picture of wide x high tiles, each a random base tile, mirrored at random."""
    rows = [[None] * (8 * wide) for _ in range(8 * high)]
    for ty in range(high):
        for tx in range(wide):
            t = rng.randrange(len(bases))
            tile = mirrored(bases[t], rng.randrange(4) if flips else 0)
            for y in range(8):
                rows[8 * ty + y][8 * tx:8 * tx + 8] = tile[y]
    return rows


def themed24(rng):
    """160x96, 24 bits: 40 base tiles, each drawing on one of 5 themes of 12 colours, and the
    key colour magenta: several banks, every mirror."""
    themes = [[(8 * (4 * t + 1), 8 * ((3 * k + t) % 32), 8 * ((5 * k + 7 * t) % 32))
               for k in range(12)] for t in range(5)]
    bases = []
    for t in range(40):
        theme = themes[t % 5]
        bases.append([[(248, 0, 248) if rng.randrange(13) == 12 else theme[rng.randrange(12)]
                       for _ in range(8)] for _ in range(8)])
    return tiled(rng, 20, 12, bases)


def palette_of(n, rng):
    """n different colours, each channel a multiple of 8."""
    seen, out = set(), []
    while len(out) < n:
        c = tuple(8 * rng.randrange(32) for _ in range(3))
        if c not in seen:
            seen.add(c)
            out.append(c)
    return out


def indexed(rng, wide, high, used, bases_count):
    bases = [[[rng.randrange(used) for _ in range(8)] for _ in range(8)]
             for _ in range(bases_count)]
    return tiled(rng, wide, high, bases)


def strip24(rng):
    """64x16, 24 bits: four 16x16 frames on 12 colours and a black background (the key)."""
    colours = palette_of(12, rng)
    rows = []
    for y in range(16):
        row = []
        for x in range(64):
            f, fx = divmod(x, 16)
            inside = (fx - 8) ** 2 + (y - 8) ** 2 < 36 + 4 * f
            row.append(colours[(fx + y + 3 * f) % 12] if inside else (0, 0, 0))
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(19)
    bitmap(os.path.join(out, "themed24.bmp"), 160, 96, 24, themed24(rng))
    pal64 = palette_of(64, rng)
    bitmap(os.path.join(out, "indexed16.bmp"), 72, 40, 8, indexed(rng, 9, 5, 16, 12), pal64)
    pal200 = palette_of(200, rng)
    bitmap(os.path.join(out, "indexed200.bmp"), 64, 32, 8, indexed(rng, 8, 4, 200, 20), pal200)
    bitmap(os.path.join(out, "strip24.bmp"), 64, 16, 24, strip24(rng))


if __name__ == "__main__":
    main()
