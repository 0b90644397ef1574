#!/usr/bin/env python3
"""Draws the pictures of velbrix.exe and writes them as resource files in this folder:
velbrix.ico (101), open.ico (106), cancel.ico (109), ok.ico (110): single 32x32 16-colour icons;
badge.bmp (108): a 32x13 two-colour bitmap. Run it after changing a drawing; commit its outputs."""
import os
import struct

# The 16-colour palette of the icons: (red, green, blue), index = position.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DRED, DGREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)
CLEAR = None  # transparent pixel (set in the AND mask)

SIZE = 32


def canvas():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, colour):
    """Fills the rectangle with corners (x0, y0) and (x1, y1), both included."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def thick_line(img, x0, y0, x1, y1, radius, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0)) * 4
    for i in range(steps + 1):
        cx = x0 + (x1 - x0) * i / steps
        cy = y0 + (y1 - y0) * i / steps
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    img[y][x] = colour


def draw_program():
    """A picture turning into data: a frame of pixel squares over a bold V."""
    img = canvas()
    rect(img, 1, 1, 30, 30, BLACK)
    rect(img, 2, 2, 29, 29, NAVY)
    cells = [RED, YELLOW, GREEN, CYAN, BLUE, MAGENTA, WHITE]
    for i, colour in enumerate(cells):
        rect(img, 3 + i * 4, 3, 5 + i * 4, 5, colour)
    thick_line(img, 8, 10, 15.5, 26, 2.2, WHITE)
    thick_line(img, 23, 10, 15.5, 26, 2.2, WHITE)
    thick_line(img, 8, 10, 15.5, 26, 1.0, SILVER)
    thick_line(img, 23, 10, 15.5, 26, 1.0, SILVER)
    return img


def draw_open():
    """A folder."""
    img = canvas()
    rect(img, 3, 7, 13, 10, BLACK)
    rect(img, 4, 8, 12, 10, OLIVE)
    rect(img, 2, 10, 29, 26, BLACK)
    rect(img, 3, 11, 28, 25, YELLOW)
    rect(img, 3, 11, 28, 12, WHITE)
    rect(img, 3, 24, 28, 25, OLIVE)
    return img


def outlined_strokes(strokes, dark, light):
    """Thick strokes in a light colour with a dark outline."""
    img = canvas()
    for colour, radius in ((dark, 3.2), (light, 2.0)):
        for x0, y0, x1, y1 in strokes:
            thick_line(img, x0, y0, x1, y1, radius, colour)
    return img


def draw_cancel():
    """A red cross."""
    return outlined_strokes([(7, 7, 24, 24), (24, 7, 7, 24)], DRED, RED)


def draw_ok():
    """A green tick."""
    return outlined_strokes([(6, 17, 13, 24), (13, 24, 26, 7)], DGREEN, GREEN)


def icon_bytes(img):
    """One 32x32 4-bit image in an icon file: directory, entry, header, palette, XOR and AND."""
    xor = bytearray()
    mask = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        row = img[y]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


# 3x5 letters for the badge.
FONT = {
    "v": ["x.x", "x.x", "x.x", "x.x", ".x."],
    "e": ["xxx", "x..", "xx.", "x..", "xxx"],
    "l": ["x..", "x..", "x..", "x..", "xxx"],
    "b": ["xx.", "x.x", "xx.", "x.x", "xx."],
    "r": ["xx.", "x.x", "xx.", "x.x", "x.x"],
    "i": ["xxx", ".x.", ".x.", ".x.", "xxx"],
    "x": ["x.x", "x.x", ".x.", "x.x", "x.x"],
}


def badge_bytes():
    """32x13, 1 bit per pixel: the program's name in a frame, white on dark blue."""
    width, height = 32, 13
    pixels = [[0] * width for _ in range(height)]
    for x in range(width):
        pixels[0][x] = pixels[height - 1][x] = 1
    for y in range(height):
        pixels[y][0] = pixels[y][width - 1] = 1
    x0 = 3
    for letter in "velbrix":
        for dy, line in enumerate(FONT[letter]):
            for dx, c in enumerate(line):
                if c == "x":
                    pixels[4 + dy][x0 + dx] = 1
        x0 += 4
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        bits = 0
        for x in range(width):
            bits = bits << 1 | pixels[y][x]
        rows += struct.pack(">I", bits)  # 32 pixels = 4 bytes, already a multiple of 4
    palette = struct.pack("<BBBB", 96, 32, 0, 0) + struct.pack("<BBBB", 255, 255, 255, 0)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(rows), 0, 0, 2, 0)
    offset = 14 + len(info) + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return file_header + info + palette + bytes(rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outputs = {
        "velbrix.ico": icon_bytes(draw_program()),
        "open.ico": icon_bytes(draw_open()),
        "cancel.ico": icon_bytes(draw_cancel()),
        "ok.ico": icon_bytes(draw_ok()),
        "badge.bmp": badge_bytes(),
    }
    for name, data in outputs.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
