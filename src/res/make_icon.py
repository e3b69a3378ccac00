#!/usr/bin/env python3
"""Draws the program's icon and writes halvint.ico.

Three images, 48x48, 32x32 and 16x16, each 24 bits per pixel with a 1-bit
transparency mask: a blue rounded square with a white arrow pointing down into
a yellow tray, the picture of "something is being put in place".

Run it from anywhere; it writes halvint.ico next to itself. The output is
deterministic, so the committed file can be regenerated and compared.
"""
import os
import struct

SIZES = (48, 32, 16)
SUPERSAMPLE = 4

TOP = (0x3A, 0x8E, 0xE6)
BOTTOM = (0x17, 0x4A, 0x9C)
EDGE = (0x0E, 0x2F, 0x66)
ARROW = (0xFF, 0xFF, 0xFF)
TRAY = (0xFF, 0xD5, 0x4A)


def inside_rounded_square(x, y, margin=0.03, radius=0.2):
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_arrow(x, y):
    if 0.42 <= x <= 0.58 and 0.14 <= y <= 0.46:
        return True
    # Head: apex at (0.5, 0.70), base from x 0.24 to 0.76 at y 0.44.
    if 0.44 <= y <= 0.70:
        half = 0.26 * (0.70 - y) / 0.26
        return abs(x - 0.5) <= half
    return False


def in_tray(x, y):
    if 0.76 <= y <= 0.86 and 0.18 <= x <= 0.82:
        return True
    return 0.60 <= y <= 0.86 and (0.18 <= x <= 0.27 or 0.73 <= x <= 0.82)


def colour_at(x, y):
    if not inside_rounded_square(x, y):
        return None
    if not inside_rounded_square(x, y, margin=0.07, radius=0.16):
        return EDGE
    if in_arrow(x, y):
        return ARROW
    if in_tray(x, y):
        return TRAY
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def image(size):
    """Rows top to bottom of (colour or None for transparent)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cx, cy = (px + 0.5) / size, (py + 0.5) / size
            if not inside_rounded_square(cx, cy):
                row.append(None)
                continue
            acc = [0, 0, 0]
            n = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLE) / size
                    c = colour_at(x, y) or EDGE
                    for i in range(3):
                        acc[i] += c[i]
                    n += 1
            row.append(tuple(round(v / n) for v in acc))
        rows.append(row)
    return rows


def dib(size):
    rows = image(size)
    xor_stride = (size * 3 + 3) & ~3
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        bits = bytearray(and_stride)
        for px, c in enumerate(row):
            if c is None:
                line += b"\0\0\0"
                bits[px // 8] |= 0x80 >> (px % 8)
            else:
                line += bytes((c[2], c[1], c[0]))  # BGR
        line += bytes(xor_stride - len(line))
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main():
    images = [dib(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "halvint.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
