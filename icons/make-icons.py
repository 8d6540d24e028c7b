#!/usr/bin/env python3
"""Draws the Orvan Shell icon: a gold four-pointed star on a deep brown tile.

Writes 32x32.png, 128x128.png and icon.ico (16 to 256 pixels) beside this
script. Python's standard library only; the output is the same on every run.
"""
import os
import struct
import zlib

GOLD_TOP = (0xe9, 0xc3, 0x6c)
GOLD_BOTTOM = (0xc2, 0x92, 0x38)
TILE_TOP = (0x2e, 0x1b, 0x13)
TILE_BOTTOM = (0x14, 0x0c, 0x0a)
EDGE = (0x4a, 0x2a, 0x1c)
SAMPLES = 4  # per axis, for smooth edges
ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def in_rounded_square(x, y, inset, radius):
    """x, y in 0..1; a square inset from the edges with rounded corners."""
    lo, hi = inset + radius, 1 - inset - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= radius * radius and inset <= x <= 1 - inset and inset <= y <= 1 - inset


def in_star(x, y, reach, waist):
    """A star with four concave sides, centred: |x|^p + |y|^p <= reach^p."""
    cx, cy = abs(x - 0.5) / reach, abs(y - 0.5) / reach
    return cx ** waist + cy ** waist <= 1


def shade(x, y, size):
    """The colour (r, g, b, a) at one sample point."""
    edge = max(1.0 / size, 0.012)
    if not in_rounded_square(x, y, 0.02, 0.2):
        return (0, 0, 0, 0)
    # Small icons get a bigger star so it stays readable.
    reach = 0.40 if size <= 32 else 0.36
    if in_star(x, y, reach, 0.62):
        return mix(GOLD_TOP, GOLD_BOTTOM, y) + (255,)
    if not in_rounded_square(x, y, 0.02 + edge, 0.2 - edge):
        return EDGE + (255,)
    return mix(TILE_TOP, TILE_BOTTOM, y) + (255,)


def render(size):
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = shade((px * SAMPLES + sx + 0.5) * step,
                                       (py * SAMPLES + sy + 0.5) * step, size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (SAMPLES * SAMPLES)
            if total[3] == 0:
                row += bytes(4)
            else:
                row += bytes(round(c / total[3]) for c in total[:3]) + bytes([round(alpha)])
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico(images):
    """An icon file whose entries are PNG images, smallest first."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size  # 0 means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + directory + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = {size: png(render(size)) for size in ICO_SIZES}
    for size in (32, 128):
        with open(os.path.join(here, f"{size}x{size}.png"), "wb") as out:
            out.write(images[size])
    with open(os.path.join(here, "icon.ico"), "wb") as out:
        out.write(ico(sorted(images.items())))


if __name__ == "__main__":
    main()
