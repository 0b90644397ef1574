#!/usr/bin/env python3
"""Writes the small PNG fixtures of the reader tests and, beside each, the pixels the reader must
deliver (NAME.expect), computed here from the samples with the reader's own rules: the depth and
packing per colour type, grey ramps, palettes stored blue-green-red, 16-bit samples reduced to
their most significant byte, alpha composited over bKGD (or black). Rows are filtered with every
filter type in turn. Run it from anywhere; it writes next to itself.

NAME.expect: "width height depth colours transparentIndex", the colour map as one hex line, one
hex line per pixel row (top first), then for pictures with transparency a line "alpha" and one
hex line of alpha bytes per row: the alpha channel (its high byte at 16 bits), or from the file's
first tRNS chunk (palette entries past its end opaque; a grey or truecolour key compared at full
depth, with the bits above the depth masked off)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind.encode() + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def pack_row(samples, depth):
    """Samples of one row (flat, channel-interleaved) in file layout."""
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for v in samples:
        acc, bits = (acc << depth) | v, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filter_row(kind, row, prev, bpp):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i] if prev else 0
        c = prev[i - bpp] if prev and i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - pred) & 0xFF)
    return bytes(out)


def encode_rows(rows, depth, channels, counter):
    """Filtered data of one image or pass; rows are lists of per-pixel sample tuples."""
    bpp = max(1, depth * channels // 8)
    data, prev = b"", None
    for row in rows:
        raw = pack_row([v for px in row for v in px], depth)
        data += filter_row(counter[0] % 5, raw, prev, bpp)
        counter[0] += 1
        prev = raw
    return data


def image_data(pixels, depth, channels, interlaced):
    counter = [0]
    if not interlaced:
        return encode_rows(pixels, depth, channels, counter)
    h, w, data = len(pixels), len(pixels[0]), b""
    for x0, y0, dx, dy in ADAM7:
        sub = [pixels[y][x0::dx] for y in range(y0, h, dy)]
        if sub and sub[0]:
            data += encode_rows(sub, depth, channels, counter)
    return data


def reduce(v, depth):
    return v >> 8 if depth == 16 else v


def composite(v, a, bg):
    return (v * a + bg * (255 - a)) // 255


def first_trns(png):
    """The data of the file's first tRNS chunk before its image data, or None."""
    at = 8
    while at + 8 <= len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind in (b"tRNS", b"IDAT"):
            return png[at + 8:at + 8 + n] if kind == b"tRNS" else None
        at += 12 + n
    return None


def alpha_rows(pixels, ctype, depth, trns):
    """Alpha rows (top first) and the transparent index; no rows for an opaque picture."""
    if ctype in (4, 6):
        return [bytes(reduce(px[-1], depth) for px in row) for row in pixels], -1
    if trns is None or (ctype == 3 and not trns):
        return None, -1
    if ctype == 3:
        table = list(trns) + [255] * (256 - len(trns))
        zeros = [i for i, a in enumerate(trns) if a == 0]
        return ([bytes(table[px[0]] for px in row) for row in pixels],
                zeros[0] if len(zeros) == 1 else -1)
    mask = 0xFFFF if depth == 16 else (1 << depth) - 1
    key = tuple(v & mask for v in struct.unpack(">%dH" % (len(trns) // 2), trns))
    return [bytes(0 if tuple(px) == key else 255 for px in row) for row in pixels], -1


def expected(pixels, ctype, depth, interlaced, palette, bkgd):
    """Depth, colour map and rows (top first) the reader must deliver."""
    w = len(pixels[0])
    if ctype in (0, 3):
        packed = not interlaced and depth in (1, 4, 8) if ctype == 3 else \
            not interlaced and depth in (1, 4)
        bpp = depth if packed else 8
        if ctype == 0:
            n = 1 << min(depth, 8)
            cmap = [(i * 255 // (n - 1),) * 3 for i in range(n)]
        else:
            cmap = [(b, g, r) for (r, g, b) in palette]
            cmap += [(0, 0, 0)] * ((1 << depth) - len(palette))
        rows = [pack_row([reduce(px[0], depth) for px in row], bpp) for row in pixels]
    elif ctype == 2:
        bpp, cmap = 24, []
        rows = [bytes(reduce(v, depth) for px in row for v in px[::-1]) for row in pixels]
    elif ctype == 4:
        bpp, cmap = 8, [(i, i, i) for i in range(256)]
        bg = reduce(bkgd[0], depth) if bkgd else 0
        rows = [bytes(composite(reduce(g, depth), reduce(a, depth), bg) for g, a in row)
                for row in pixels]
    else:
        bpp, cmap = 24, []
        bg = [reduce(v, depth) for v in bkgd] if bkgd else [0, 0, 0]
        rows = [bytes(composite(reduce(px[c], depth), reduce(px[3], depth), bg[c])
                      for px in row for c in (2, 1, 0)) for row in pixels]
    return w, len(pixels), bpp, cmap, rows


def trns_chunk(ctype, trns):
    if trns is None:
        return b""
    return chunk("tRNS", bytes(trns) if ctype == 3 else struct.pack(">%dH" % len(trns), *trns))


def make(name, ctype, depth, pixels, interlaced=False, palette=None, bkgd=None, wbits=15,
         extra_before=b"", extra_after=b"", extra_end=b"", iend=True, split=None, trns=None):
    ihdr = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), depth, ctype, 0, 0,
                       1 if interlaced else 0)
    raw = image_data(pixels, depth, CHANNELS[ctype], interlaced)
    comp = zlib.compressobj(9, zlib.DEFLATED, wbits)
    stream = comp.compress(raw) + comp.flush()
    png = b"\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + extra_before
    if palette:
        png += chunk("PLTE", b"".join(bytes(c) for c in palette))
    if bkgd is not None:
        png += chunk("bKGD", b"".join(struct.pack(">H", v) for v in bkgd) if ctype != 3
                     else bytes(bkgd))
    png += trns_chunk(ctype, trns) + extra_after
    parts = [stream] if not split else [stream[i:i + split] for i in range(0, len(stream), split)]
    png += b"".join(chunk("IDAT", p) for p in parts) + extra_end
    if iend:
        png += chunk("IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(png)
    w, h, bpp, cmap, rows = expected(pixels, ctype, depth, interlaced, palette, bkgd)
    alpha, transparent = alpha_rows(pixels, ctype, depth, first_trns(png))
    with open(os.path.join(HERE, name + ".expect"), "w") as f:
        f.write("%d %d %d %d %d\n" % (w, h, bpp, len(cmap), transparent))
        f.write("".join("%02x%02x%02x" % e for e in cmap) + "\n")
        for r in rows:
            f.write(r.hex() + "\n")
        if alpha is not None:
            f.write("alpha\n" + "".join(r.hex() + "\n" for r in alpha))


def grid(w, h, fn):
    return [[fn(x, y) for x in range(w)] for y in range(h)]


def main():
    make("grey1", 0, 1, grid(10, 3, lambda x, y: ((x + y) % 3 == 0,)))
    make("grey2", 0, 2, grid(5, 3, lambda x, y: ((x * 3 + y) % 4,)))
    make("grey4", 0, 4, grid(7, 2, lambda x, y: ((x * 5 + y * 3) % 16,)))
    make("grey4_adam7", 0, 4, grid(9, 9, lambda x, y: ((x * 5 + y * 3) % 16,)), interlaced=True)
    make("grey16", 0, 16, grid(4, 2, lambda x, y: (x * 0x4321 + y * 0x0F0F & 0xFFFF,)))
    pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30), (200, 100, 50)]
    make("pal4", 3, 4, grid(7, 3, lambda x, y: ((x + y) % 5,)), palette=pal)
    make("pal2", 3, 2, grid(6, 2, lambda x, y: ((x + y) % 4,)), palette=pal[:4])
    make("pal8_adam7", 3, 8, grid(11, 6, lambda x, y: ((x * y) % 5,)), palette=pal,
         interlaced=True, split=7)
    make("rgb8", 2, 8, grid(5, 4, lambda x, y: (x * 50, y * 60, (x * y * 13) % 256)),
         wbits=9)
    make("rgb16_adam7", 2, 16, grid(3, 5, lambda x, y: (x * 20000 + y, y * 9000 + 255,
                                                       (x * y * 4099) % 65536)), interlaced=True)
    ga = lambda x, y: ((x * 40 + y * 7) % 256, [0, 255, 128, 1][x % 4])
    make("ga8_bkgd", 4, 8, grid(4, 3, ga), bkgd=[200])
    make("ga16", 4, 16, grid(4, 2, lambda x, y: (x * 16000 + y, [0, 65535, 0x80FF, 0x7F00][x])))
    rgba = lambda x, y: (x * 60, y * 70, 255 - x * 30, [0, 255, 100, 0][x % 4])
    make("rgba8_no_bkgd", 6, 8, grid(5, 2, rgba))
    make("rgba16_bkgd", 6, 16,
         grid(3, 3, lambda x, y: (x * 30000, y * 20000, 65535 - x * 1000, [0, 65535, 0x9999][y])),
         bkgd=[0x1234, 0xABCD, 0xFFFF])
    make("pal1_ancillary", 3, 1, grid(13, 4, lambda x, y: ((x ^ y) & 1,)), palette=pal[:2],
         extra_before=chunk("gAMA", struct.pack(">I", 45455)) + chunk("cHRM", bytes(range(32))) +
         chunk("sBIT", b"\x05\x06\x05") + chunk("prVt", b"private"),
         extra_after=chunk("pHYs", bytes(9)) + chunk("hIST", bytes(4)) + chunk("tRNS", b"\x80") +
         chunk("bKGD", b"\x01") + chunk("tIME", bytes([7, 208, 1, 1, 0, 0, 0])) +
         chunk("tEXt", b"Title\0ancillary") + chunk("zTXt", b"Comment\0\0" + zlib.compress(b"x")))
    make("rgb8_no_iend", 2, 8, grid(3, 2, lambda x, y: (x, y, x + y)), iend=False,
         extra_before=chunk("tEXt", b"Title\0no end chunk"))
    # Chunks out of their usual places that change no pixel: a truecolour PLTE after the image
    # data, a background after the image data (the pixels stay composited over black), and a
    # palette image's background index before its palette.
    make("rgb8_late_plte", 2, 8, grid(4, 3, lambda x, y: (x * 70, 255 - y * 90, x ^ y)),
         extra_end=chunk("PLTE", bytes([9, 8, 7, 6, 5, 4])))
    make("rgba8_late_bkgd", 6, 8, grid(5, 2, rgba),
         extra_end=chunk("bKGD", struct.pack(">HHH", 250, 240, 230)))
    make("pal4_bkgd_first", 3, 4, grid(6, 3, lambda x, y: ((x * 2 + y) % 5,)), palette=pal,
         extra_before=chunk("bKGD", bytes([4])))
    # Transparency: alpha channels interlaced, palette tRNS with one fully transparent entry (the
    # transparent index) and with two, grey and truecolour keys that only a full-depth comparison
    # tells from their neighbours, and a grey key with bits set above the depth.
    make("rgba8_adam7", 6, 8, grid(9, 9, lambda x, y: (x * 28, y * 28, x ^ y, (x * 9 + y * 40) % 256)),
         interlaced=True)
    make("pal4_trns", 3, 4, grid(7, 3, lambda x, y: ((x + 2 * y) % 5,)), palette=pal,
         trns=[255, 0, 128])
    make("pal2_trns_adam7", 3, 2, grid(6, 5, lambda x, y: ((x + y) % 4,)), palette=pal[:4],
         interlaced=True, trns=[0, 40, 0])
    make("grey4_trns", 0, 4, grid(7, 2, lambda x, y: ((x * 5 + y * 3) % 16,)), trns=[5])
    make("grey2_trns_high_bits", 0, 2, grid(5, 3, lambda x, y: ((x * 3 + y) % 4,)),
         trns=[0x0102])
    make("grey16_trns", 0, 16, grid(4, 2, lambda x, y: ([0x1234, 0x1235, 0x3412, 0x1234][x] + y,)),
         trns=[0x1234])
    make("rgb8_trns", 2, 8, grid(5, 3, lambda x, y: (x * 50, y * 60, (x + y) % 2 * 9)),
         trns=[100, 60, 9])
    make("rgb16_trns", 2, 16, grid(3, 3, lambda x, y: (0x8000 + x, 0x4000, 0x2000 + y * 256)),
         trns=[0x8001, 0x4000, 0x2100])


if __name__ == "__main__":
    main()
