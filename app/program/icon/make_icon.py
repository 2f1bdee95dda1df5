#!/usr/bin/env python3
"""Draws the program's 256 x 256 RGBA window icon and writes it as a PNG.

A rounded square with a dark indigo gradient, one period of a bright sine
wave across it and a small accent dot: drawn from distances, so the edges
are smooth without supersampling. Same bytes on every run.
    make_icon.py OUTPUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 256
RADIUS = 56.0
MARGIN = 8.0


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def rounded_rect_distance(x, y):
    # Signed distance to the rounded square (negative inside).
    half = SIZE / 2.0 - MARGIN
    qx = abs(x - SIZE / 2.0) - (half - RADIUS)
    qy = abs(y - SIZE / 2.0) - (half - RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - RADIUS


def wave(x):
    t = (x - 40.0) / (SIZE - 80.0)
    return SIZE / 2.0 - 46.0 * math.sin(2.0 * math.pi * t), -46.0 * 2.0 * math.pi / (
        SIZE - 80.0) * math.cos(2.0 * math.pi * t)


def over(dst, src, alpha):
    return tuple(d * (1.0 - alpha) + s * alpha for d, s in zip(dst, src))


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    coverage = clamp(0.5 - rounded_rect_distance(x, y))
    if coverage <= 0.0:
        return (0, 0, 0, 0)
    g = y / SIZE
    colour = (0x2B * (1 - g) + 0x12 * g, 0x2E * (1 - g) + 0x13 * g, 0x7A * (1 - g) + 0x1E * g)
    # The wave, 12 points wide between x = 40 and 216, with round ends.
    if 28.0 <= x <= 228.0:
        cx = clamp(x, 40.0, SIZE - 40.0)
        wy, slope = wave(cx)
        if cx == x:
            distance = abs(y - wy) / math.sqrt(1.0 + slope * slope)
        else:
            distance = math.hypot(x - cx, y - wy)
        glow = clamp(1.0 - distance / 22.0) ** 2 * 0.35
        colour = over(colour, (0x7C, 0x8C, 0xFF), glow)
        colour = over(colour, (0xF2, 0xF4, 0xFF), clamp(6.5 - distance))
    # The accent dot at the wave's end.
    dot = math.hypot(x - (SIZE - 40.0), y - SIZE / 2.0)
    colour = over(colour, (0x3D, 0xD6, 0xC6), clamp(11.0 - dot))
    return tuple(int(round(c)) for c in colour) + (int(round(255 * coverage)),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for py in range(SIZE):
        rows.append(0)
        for px in range(SIZE):
            rows.extend(pixel(px, py))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1] + ".tmp", "wb") as out:
        out.write(png)
    import os
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


if __name__ == "__main__":
    main()
