#!/usr/bin/env python3
"""Draws zelk's application icon (standard library only) and writes every size the bundle
lists: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns and icon.ico.

    python3 make_icons.py    # in this folder; the outputs are checked in
"""

import math
import struct
import zlib


def render(size):
    """RGBA rows: a rounded indigo tile with a white Z, 4x4 supersampled."""
    ss = 4
    n = size * ss
    radius = 0.22 * n
    stroke = 0.13 * n
    pad = 0.27 * n
    top, bottom, left, right = pad, n - pad, pad, n - pad

    def in_tile(x, y):
        cx = min(max(x, radius), n - radius)
        cy = min(max(y, radius), n - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2

    def seg_dist(px, py, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

    half = stroke / 2
    segments = [
        (left, top + half, right, top + half),
        (right, top + half, left, bottom - half),
        (left, bottom - half, right, bottom - half),
    ]

    def sample(x, y):
        if not in_tile(x, y):
            return (0, 0, 0, 0)
        if any(seg_dist(x, y, *s) <= half for s in segments):
            return (255, 255, 255, 255)
        t = (x + y) / (2 * n)  # diagonal gradient
        return (int(79 + (124 - 79) * t), int(70 + (58 - 70) * t), int(229 + (237 - 229) * t), 255)

    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = sample(px * ss + sx + 0.5, py * ss + sy + 0.5)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (ss * ss)
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icns(pngs):
    # PNG-carrying entries: ic07 128, ic08 256, ic09 512, icp5 32 (16@2x), ic11 32.
    entries = b""
    for kind, data in pngs:
        entries += kind + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(entries) + 8) + entries


def ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    directory, body = b"", b""
    for size, data in pngs:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return header + directory + body


def main():
    sizes = {s: png(s) for s in (16, 32, 48, 64, 128, 256, 512)}
    with open("32x32.png", "wb") as f:
        f.write(sizes[32])
    with open("128x128.png", "wb") as f:
        f.write(sizes[128])
    with open("128x128@2x.png", "wb") as f:
        f.write(sizes[256])
    with open("icon.icns", "wb") as f:
        f.write(icns([(b"ic11", sizes[32]), (b"ic07", sizes[128]), (b"ic08", sizes[256]), (b"ic09", sizes[512])]))
    with open("icon.ico", "wb") as f:
        f.write(ico([(16, sizes[16]), (32, sizes[32]), (48, sizes[48]), (64, sizes[64]), (256, sizes[256])]))


if __name__ == "__main__":
    main()
