#!/usr/bin/env python3
"""Renders the launcher's drawing into an icon file of 27 images: the sizes
below, each at 4, 8 and 32 bits per pixel (BMP images with an AND mask).

    make_icon.py DRAWING.mvg OUT.ico [CONVERT]

CONVERT is ImageMagick's convert program (default: convert on the PATH).
"""
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 72, 96, 128, 256)
DEPTHS = (4, 8, 32)


def render(convert, drawing, size):
    """RGBA bytes of the drawing scaled to size x size, top row first."""
    return subprocess.run(
        [convert, "-background", "none", "mvg:" + drawing, "-resize", f"{size}x{size}!",
         "-depth", "8", "rgba:-"], check=True, stdout=subprocess.PIPE).stdout


def palette(depth):
    if depth == 4:  # the 16 standard colours
        base = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
                (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
                (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
        return base
    cube = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    grays = [(v, v, v) for v in range(8, 248, 6)][:40]
    return cube + grays


def nearest(pal, cache, rgb):
    index = cache.get(rgb)
    if index is None:
        index = min(range(len(pal)), key=lambda i: sum((a - b) ** 2 for a, b in zip(pal[i], rgb)))
        cache[rgb] = index
    return index


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def bmp_image(rgba, size, depth):
    """One icon image: header, palette, colour rows and AND mask, bottom row first."""
    pixels = [rgba[i:i + 4] for i in range(0, len(rgba), 4)]
    rows = [pixels[y * size:(y + 1) * size] for y in range(size)][::-1]
    pal = palette(depth) if depth < 32 else []
    cache = {}
    colour = bytearray()
    mask = bytearray()
    for row in rows:
        line = bytearray()
        if depth == 32:
            for r, g, b, a in row:
                line += bytes((b, g, r, a))
        else:
            indices = [nearest(pal, cache, (r, g, b)) if a >= 128 else 0 for r, g, b, a in row]
            if depth == 8:
                line += bytes(indices)
            else:
                for x in range(0, size, 2):
                    hi = indices[x]
                    lo = indices[x + 1] if x + 1 < size else 0
                    line.append(hi << 4 | lo)
        line += b"\0" * (row_bytes(size * depth) - len(line))
        colour += line
        bits = bytearray(row_bytes(size))
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0, len(colour) + len(mask), 0, 0,
                         len(pal), 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in pal)
    return header + table + bytes(colour) + bytes(mask)


def main():
    drawing, out = sys.argv[1:3]
    convert = sys.argv[3] if len(sys.argv) > 3 else "convert"
    images = []
    for size in SIZES:
        rgba = render(convert, drawing, size)
        for depth in DEPTHS:
            images.append((size, depth, bmp_image(rgba, size, depth)))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, depth, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if depth == 4 else 0, 0, 1, depth,
                                 len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + b"".join(data for _, _, data in images))


if __name__ == "__main__":
    main()
