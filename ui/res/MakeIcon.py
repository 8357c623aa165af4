#!/usr/bin/env python3
"""Draws the Velmora emblem (a shield with a tick) and writes Velmora.ico.

Standard library only. Every size is drawn from the same shapes with 4x4
supersampling; sizes below 256 are stored as 32-bit DIBs with an AND mask, the
256 size as PNG, as the icon format allows.

    python3 MakeIcon.py [output.ico]
"""
import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SAMPLES = 4

TOP = (28, 120, 135)      # shield colour at the top
BOTTOM = (2, 82, 135)     # and at the point
RIM = (1, 45, 80)         # outline
MARK = (255, 255, 255)    # the tick


def shield_half_width(y):
    """Half the shield's width at height y (0 top, 1 bottom), or None outside."""
    top, shoulder, point = 0.07, 0.50, 0.95
    if y < top or y > point:
        return None
    if y < shoulder:
        return 0.40  # straight sides down to the shoulder
    t = (y - shoulder) / (point - shoulder)
    return 0.40 * math.sqrt(max(0.0, 1.0 - t * t))


def inside_shield(x, y, inset=0.0):
    half = shield_half_width(y - inset * 0.2 if y > 0.5 else y + inset)
    if half is None:
        return False
    if y < 0.07 + inset:
        return False
    # A shallow notch in the top edge.
    if y < 0.07 + inset + 0.05 * (1.0 - abs(x - 0.5) / 0.40):
        return False
    return abs(x - 0.5) <= half - inset


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_tick(x, y, size):
    width = 0.085 if size >= 32 else 0.11  # bolder at small sizes
    return (segment_distance(x, y, 0.30, 0.50, 0.44, 0.66) <= width or
            segment_distance(x, y, 0.44, 0.66, 0.72, 0.32) <= width)


def pixel(x, y, size):
    """Colour and coverage of one sample point."""
    if not inside_shield(x, y):
        return None
    rim = 0.035 if size >= 32 else 0.06
    if not inside_shield(x, y, rim):
        return RIM
    if on_tick(x, y, size):
        return MARK
    t = min(1.0, max(0.0, (y - 0.07) / 0.88))
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def render(size):
    """Rows of (r, g, b, a), top row first, straight (not premultiplied) alpha."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = pixel((px * SAMPLES + sx + 0.5) * step, (py * SAMPLES + sy + 0.5) * step, size)
                    if c:
                        r, g, b, hits = r + c[0], g + c[1], b + c[2], hits + 1
            if hits:
                row.append((r // hits, g // hits, b // hits, 255 * hits // (SAMPLES * SAMPLES)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def png(size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'Velmora.ico'
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        data += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    data += b''.join(blob for _, blob in images)
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
