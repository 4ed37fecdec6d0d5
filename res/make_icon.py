#!/usr/bin/env python3
"""Writes res/wendrake.ico: a 32x32 and a 16x16 image, 16 colours each.

The picture: a green arrow coming down into a tray, on a blue tile with
rounded corners (transparent through the AND mask).

usage: make_icon.py [OUTPUT]   (default: wendrake.ico beside this script)
"""
import os
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, LIME, BLUE, WHITE = 0, 4, 8, 10, 12, 15


def picture(size):
    """Rows top to bottom of palette indexes, None where transparent."""
    s = size / 32.0
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # work in the 32x32 design's coordinates, at pixel centres
            u, v = (x + 0.5) / s, (y + 0.5) / s
            row.append(pixel(u, v))
        rows.append(row)
    return rows


def pixel(u, v):
    if not inside_tile(u, v):
        return None
    if on_edge(u, v):
        return NAVY
    if in_arrow(u, v):
        return LIME
    if in_tray(u, v):
        return WHITE
    return BLUE


def inside_tile(u, v, margin=0.0, radius=5.0):
    """Inside the square from margin to 32 - margin with rounded corners."""
    low, high = margin + radius, 32 - margin - radius
    cx = min(max(u, low), high)
    cy = min(max(v, low), high)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius ** 2


def on_edge(u, v):
    return not inside_tile(u, v, margin=2.0, radius=3.0)


def in_arrow(u, v):
    shaft = 13 <= u <= 19 and 5 <= v <= 15
    head = 15 <= v <= 22 and abs(u - 16) <= (22 - v)
    return shaft or head


def in_tray(u, v):
    bottom = 23 <= v <= 26 and 7 <= u <= 25
    sides = 18 <= v <= 26 and (7 <= u <= 10 or 22 <= u <= 25)
    return bottom or sides


def image(size):
    rows = picture(size)
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor, mask = bytearray(), bytearray()
    for row in reversed(rows):  # bitmaps are stored bottom-up
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, index in enumerate(row):
            colour = BLACK if index is None else index
            line[x // 2] |= colour << (4 if x % 2 == 0 else 0)
            if index is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def icon_file(sizes):
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "wendrake.ico")
    with open(target, "wb") as f:
        f.write(icon_file([32, 16]))


if __name__ == "__main__":
    main()
