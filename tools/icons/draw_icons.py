#!/usr/bin/env python3
"""Draws the suite's icons from simple shapes into .ico files (16 and 32 pixels, 32-bit with alpha).

usage: draw_icons.py DEFINITIONS.py OUTPUT_FOLDER

DEFINITIONS.py defines ICONS = {"name": [shape, ...]}; every shape is drawn in a 16 x 16 unit square, in order,
each covering what lies below it:
  ("rect", x0, y0, x1, y1, colour)        ("circle", cx, cy, r, colour)
  ("ring", cx, cy, r, width, colour)      ("poly", [(x, y), ...], colour)
  ("line", x0, y0, x1, y1, width, colour)
Colours are "#RRGGBB" or "#RRGGBBAA". Edges are smoothed by 4 x 4 samples per pixel. Run it again after
changing a definition and commit the .ico files it writes.
"""
import math
import os
import struct
import sys

SIZES = (16, 32)
SAMPLES = 4


def parse_colour(text):
    text = text.lstrip("#")
    r, g, b = int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16)
    a = int(text[6:8], 16) if len(text) == 8 else 255
    return r, g, b, a


def inside_poly(points, x, y):
    hit = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def distance_to_segment(x, y, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy))


def covers(shape, x, y):
    kind = shape[0]
    if kind == "rect":
        return shape[1] <= x < shape[3] and shape[2] <= y < shape[4]
    if kind == "circle":
        return math.hypot(x - shape[1], y - shape[2]) <= shape[3]
    if kind == "ring":
        return abs(math.hypot(x - shape[1], y - shape[2]) - shape[3]) <= shape[4] / 2
    if kind == "poly":
        return inside_poly(shape[1], x, y)
    if kind == "line":
        return distance_to_segment(x, y, *shape[1:5]) <= shape[5] / 2
    raise ValueError("unknown shape " + kind)


def render(shapes, size):
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    unit = 16.0 / size
    for shape in shapes:
        r, g, b, a = parse_colour(shape[-1])
        for py in range(size):
            for px in range(size):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) * unit
                        y = (py + (sy + 0.5) / SAMPLES) * unit
                        hits += covers(shape, x, y)
                if hits == 0:
                    continue
                cover = hits / (SAMPLES * SAMPLES) * a / 255.0
                br, bg, bb, ba = pixels[py][px]
                out_a = cover + ba * (1 - cover)
                if out_a == 0:
                    continue
                mix = lambda top, bottom: (top * cover + bottom * ba * (1 - cover)) / out_a
                pixels[py][px] = (mix(r, br), mix(g, bg), mix(b, bb), out_a)
    return pixels


def bitmap_entry(pixels, size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b""
    for row in reversed(pixels):
        for r, g, b, a in row:
            rows += bytes((round(b), round(g), round(r), round(a * 255)))
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(pixels):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    return header + rows + mask


def write_ico(path, shapes):
    images = [bitmap_entry(render(shapes, size), size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    definitions = {}
    with open(sys.argv[1]) as f:
        exec(f.read(), definitions)
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, shapes in definitions["ICONS"].items():
        write_ico(os.path.join(sys.argv[2], name + ".ico"), shapes)


if __name__ == "__main__":
    main()
