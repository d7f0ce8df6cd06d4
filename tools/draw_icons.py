#!/usr/bin/env python3
"""Draws Orvandel's emblem and writes every icon file the program and its packaging use.

The emblem: a ring squeezed by four inward arrows (files made smaller) on a diagonal
indigo-to-teal square. Each size is drawn from the shapes themselves, with coverage taken
from signed distances, so small sizes stay crisp and every edge is anti-aliased. The square
fills the whole canvas: the window icon must be fully opaque.

Standard library only (zlib, struct). Run from anywhere: python3 tools/draw_icons.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TOP_LEFT = (67, 56, 202)  # indigo
BOTTOM_RIGHT = (13, 148, 136)  # teal
MARK = (255, 255, 255)
CORE = (251, 191, 36)  # amber

RING_RADIUS = 0.215
RING_WIDTH = 0.085
CORE_RADIUS = 0.075


def ring_distance(x, y):
    return abs(math.hypot(x - 0.5, y - 0.5) - RING_RADIUS) - RING_WIDTH / 2


def core_distance(x, y):
    return math.hypot(x - 0.5, y - 0.5) - CORE_RADIUS


def convex_polygon_distance(x, y, points):
    """Signed distance to a convex polygon (negative inside) whose edge normals point outwards;
    exact enough near the edges, which is all the coverage needs."""
    best = -1e9
    for i, (ax, ay) in enumerate(points):
        bx, by = points[(i + 1) % len(points)]
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        nx, ny = ey / length, -ex / length
        best = max(best, (x - ax) * nx + (y - ay) * ny)
    return best


def arrow_triangles():
    """Four arrow heads pointing at the centre, one on each side of the ring."""
    tip, base, half = 0.235, 0.095, 0.115
    shapes = []
    for angle in (0.0, 0.5 * math.pi, math.pi, 1.5 * math.pi):
        c, s = math.cos(angle), math.sin(angle)

        def at(along, across):
            # 'along' runs from the centre outwards, 'across' sideways
            return (0.5 + along * c - across * s, 0.5 + along * s + across * c)

        apex = at(tip + 0.035, 0.0)
        left = at(tip + 0.035 + base, -half)
        right = at(tip + 0.035 + base, half)
        pts = [apex, left, right]
        # the edge normals must point outwards: flip the winding when the centroid is outside
        cx = sum(p[0] for p in pts) / 3
        cy = sum(p[1] for p in pts) / 3
        if convex_polygon_distance(cx, cy, pts) > 0:
            pts = [pts[0], pts[2], pts[1]]
        shapes.append(pts)
    return shapes


ARROWS = arrow_triangles()


def coverage(distance, size):
    return min(1.0, max(0.0, 0.5 - distance * size))


def blend(under, over, alpha):
    return tuple(u + (o - u) * alpha for u, o in zip(under, over))


def draw(size):
    """Returns the emblem as rows of RGBA bytes, top row first."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            x = (px + 0.5) / size
            y = (py + 0.5) / size
            t = (x + y) / 2
            colour = blend(TOP_LEFT, BOTTOM_RIGHT, t)
            mark = coverage(ring_distance(x, y), size)
            for tri in ARROWS:
                mark = max(mark, coverage(convex_polygon_distance(x, y, tri), size))
            colour = blend(colour, MARK, mark)
            colour = blend(colour, CORE, coverage(core_distance(x, y), size))
            row += bytes(int(round(c)) for c in colour) + b"\xff"
        rows.append(bytes(row))
    return rows


def png(size):
    rows = draw(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """ICO container whose images are PNG-coded, 32 bits per pixel."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def write(relative, data):
    path = os.path.join(ROOT, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{relative}: {len(data)} bytes")


def main():
    sizes = (16, 24, 32, 48, 64, 128, 256, 512)
    images = {s: png(s) for s in sizes}
    write("icons/32x32.png", images[32])
    write("icons/128x128.png", images[128])
    write("icons/128x128@2x.png", images[256])
    write(
        "icons/icon.icns",
        icns(
            [
                (b"icp4", images[16]),
                (b"icp5", images[32]),
                (b"icp6", images[64]),
                (b"ic07", images[128]),
                (b"ic08", images[256]),
                (b"ic09", images[512]),
                (b"ic11", images[32]),
                (b"ic12", images[64]),
                (b"ic13", images[256]),
                (b"ic14", images[512]),
            ]
        ),
    )
    write("icons/icon.ico", ico([(s, images[s]) for s in (16, 24, 32, 48, 64, 256)]))
    write("ui/public/favicon.ico", ico([(s, images[s]) for s in (16, 32, 48)]))
    write("ui/public/icons/icon-16.png", images[16])
    write("ui/public/icons/icon-32.png", images[32])


if __name__ == "__main__":
    main()
