#!/usr/bin/env python3
"""Draws the artwork of Quellwind.exe at build time, with the standard library only.

  make_art.py OUTPUT_FOLDER

writes into OUTPUT_FOLDER:
  quellwind.ico   the program icon: 16, 24, 32, 48 (BMP entries) and 256 (PNG entry)
  banner.bmp      the dialog banner, 373 x 50, 24-bit
  busy.avi        the busy animation: 31 frames of 272 x 60, 8-bit RLE, no sound

Everything is drawn from anti-aliased vector shapes (distance to line segments), so
each size is rendered sharp rather than scaled from another.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Canvas: float RGB pixels plus coverage-based drawing of strokes and discs.


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


class Canvas:
    def __init__(self, width, height, color=(0, 0, 0), alpha=1.0):
        self.w, self.h = width, height
        self.rgb = [[list(color) for _ in range(width)] for _ in range(height)]
        self.a = [[alpha] * width for _ in range(height)]

    def blend(self, x, y, color, cover):
        if cover <= 0.0:
            return
        px = self.rgb[y][x]
        for i in range(3):
            px[i] += (color[i] - px[i]) * cover
        self.a[y][x] += (1.0 - self.a[y][x]) * cover

    def fill(self, shader):
        """shader(x, y) -> (color, coverage), evaluated at pixel centres."""
        for y in range(self.h):
            for x in range(self.w):
                color, cover = shader(x + 0.5, y + 0.5)
                self.blend(x, y, color, cover)

    def field(self, segments, pad):
        """Distance from each pixel centre to the nearest segment, within the bounding
        box of the segments grown by `pad`: yields (x, y, distance)."""
        if not segments:
            return
        x0 = max(0, int(min(min(s[0], s[2]) for s in segments) - pad))
        x1 = min(self.w, int(max(max(s[0], s[2]) for s in segments) + pad) + 1)
        y0 = max(0, int(min(min(s[1], s[3]) for s in segments) - pad))
        y1 = min(self.h, int(max(max(s[1], s[3]) for s in segments) + pad) + 1)
        for y in range(y0, y1):
            py = y + 0.5
            for x in range(x0, x1):
                px = x + 0.5
                best = 1e9
                for ax, ay, bx, by in segments:
                    dx, dy = bx - ax, by - ay
                    ll = dx * dx + dy * dy
                    t = 0.0 if ll == 0 else clamp01(((px - ax) * dx + (py - ay) * dy) / ll)
                    ex, ey = px - ax - t * dx, py - ay - t * dy
                    d = ex * ex + ey * ey
                    if d < best:
                        best = d
                yield x, y, math.sqrt(best)

    def stroke(self, segments, width, color, opacity=1.0):
        half = width / 2.0
        for x, y, d in self.field(segments, half + 1.5):
            self.blend(x, y, color, opacity * clamp01(half - d + 0.5))

    def glow(self, segments, radius, color, opacity):
        for x, y, d in self.field(segments, radius * 2.5):
            self.blend(x, y, color, opacity * math.exp(-(d / radius) ** 2))


# ---------------------------------------------------------------------------
# Shapes as segment lists.


def arc(cx, cy, rx, ry, a0, a1, steps=14):
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return polyline(pts)


def polyline(points):
    return [(points[i][0], points[i][1], points[i + 1][0], points[i + 1][1])
            for i in range(len(points) - 1)]


# A geometric stroke font: each glyph in a box of width w (returned) and height 1,
# y growing downwards, in units of the cap height.
def glyph(ch):
    r = 0.5
    if ch == "Q":
        w = 0.95
        return w, arc(w / 2, 0.5, w / 2, 0.5, 0, 360, 28) + [(0.55, 0.7, 0.98, 1.05)]
    if ch == "O":
        w = 0.95
        return w, arc(w / 2, 0.5, w / 2, 0.5, 0, 360, 28)
    if ch == "U":
        w = 0.78
        return w, (polyline([(0, 0), (0, 1 - r * 0.8)]) + arc(w / 2, 1 - r * 0.8, w / 2, r * 0.8, 180, 0)
                   + polyline([(w, 1 - r * 0.8), (w, 0)]))
    if ch == "E":
        return 0.62, polyline([(0.62, 0), (0, 0), (0, 1), (0.62, 1)]) + [(0, 0.5, 0.52, 0.5)]
    if ch == "L":
        return 0.58, polyline([(0, 0), (0, 1), (0.58, 1)])
    if ch == "W":
        return 1.2, polyline([(0, 0), (0.3, 1), (0.6, 0.25), (0.9, 1), (1.2, 0)])
    if ch == "M":
        return 0.95, polyline([(0, 1), (0, 0), (0.475, 0.62), (0.95, 0), (0.95, 1)])
    if ch == "I":
        return 0.0, [(0, 0, 0, 1)]
    if ch == "N":
        return 0.8, polyline([(0, 1), (0, 0), (0.8, 1), (0.8, 0)])
    if ch == "D":
        w = 0.82
        return w, (polyline([(0.3, 0), (0, 0), (0, 1), (0.3, 1)])
                   + arc(0.3, 0.5, w - 0.3, 0.5, 90, -90))
    if ch == "P":
        return 0.7, (polyline([(0, 1), (0, 0), (0.42, 0)]) + arc(0.42, 0.27, 0.28, 0.27, -90, 90)
                     + [(0.42, 0.54, 0, 0.54)])
    if ch == "A":
        return 0.9, polyline([(0, 1), (0.45, 0), (0.9, 1)]) + [(0.18, 0.62, 0.72, 0.62)]
    if ch == "T":
        return 0.7, [(0, 0, 0.7, 0), (0.35, 0, 0.35, 1)]
    if ch == "S":
        return 0.7, (arc(0.36, 0.26, 0.34, 0.26, -20, -270, 16)
                     + arc(0.34, 0.74, 0.36, 0.26, -90, 160, 16))
    return 0.5, []


def text_segments(text, x, y, height, spacing):
    segs = []
    for ch in text:
        if ch == " ":
            x += height * 0.45
            continue
        w, g = glyph(ch)
        segs += [(x + a * height, y + b * height, x + c * height, y + d * height)
                 for a, b, c, d in g]
        x += (w + spacing) * height
    return segs, x


def text_width(text, height, spacing):
    return text_segments(text, 0, 0, height, spacing)[1] - spacing * height


def emblem(cx, cy, r):
    """Three wind streaks leaving a spring: the Quellwind mark, centred in a circle
    of radius r. Returns (streaks, spring) as segment lists."""
    streaks = []
    for k, (dy, length) in enumerate(((-0.42, 1.25), (0.0, 1.55), (0.42, 1.05))):
        y = cy + dy * r
        x0 = cx - 0.78 * r
        x1 = x0 + length * r
        # A streak that curls up at its end, like a gust.
        curl = 0.22 * r
        streaks += polyline([(x0, y), (x1 - curl, y)])
        if k < 2:
            streaks += arc(x1 - curl, y - curl, curl, curl, 90, -150, 10)
    spring = arc(cx - 0.78 * r, cy, 0.16 * r, 0.16 * r, 0, 360, 12)
    return streaks, spring


# Colours of the house.
NIGHT = (14, 20, 34)
DEEP = (22, 40, 66)
TEAL = (42, 196, 182)
AMBER = (255, 186, 73)
SNOW = (240, 246, 252)
MIST = (150, 176, 204)


# ---------------------------------------------------------------------------
# Banner: a dark gradient with a soft light sweep, the mark, the title and a subtitle.


def draw_banner():
    w, h = 373, 50
    c = Canvas(w, h)

    def sky(x, y):
        t = clamp01(x / w * 0.8 + y / h * 0.2)
        base = mix(DEEP, NIGHT, t)
        # A faint diagonal band of light behind the title.
        band = math.exp(-((x - 0.55 * y - 150) / 90.0) ** 2) * 0.10
        return mix(base, TEAL, band), 1.0

    c.fill(sky)
    streaks, spring = emblem(28, 25, 16)
    c.glow(streaks + spring, 5.0, TEAL, 0.35)
    c.stroke(streaks, 2.6, SNOW)
    c.stroke(spring, 2.2, AMBER)

    title, _ = text_segments("QUELLWIND", 58, 9, 20, 0.28)
    c.glow(title, 4.0, TEAL, 0.28)
    c.stroke(title, 2.7, SNOW)
    sub, _ = text_segments("MOD UPDATES", 59, 36, 7, 0.42)
    c.stroke(sub, 1.15, MIST)

    # Accent line along the bottom edge, fading out to the right.
    for x in range(w):
        fade = clamp01(1.2 - x / w)
        c.blend(x, h - 2, TEAL, 0.85 * fade)
        c.blend(x, h - 1, mix(TEAL, NIGHT, 0.5), 0.6 * fade)
    return c


# ---------------------------------------------------------------------------
# Icon: the mark on a rounded dark tile.


def draw_icon(size):
    c = Canvas(size, size, NIGHT, 0.0)
    s = float(size)
    radius = s * 0.2
    inset = s * 0.04

    def tile(x, y):
        # Rounded square by distance to its inner rectangle.
        lo, hi = inset + radius, s - inset - radius
        dx = max(lo - x, 0.0, x - hi)
        dy = max(lo - y, 0.0, y - hi)
        d = math.hypot(dx, dy) - radius
        cover = clamp01(0.5 - d)
        return mix(DEEP, NIGHT, clamp01((x + y) / (2 * s))), cover

    c.fill(tile)
    streaks, spring = emblem(s * 0.52, s * 0.5, s * 0.36)
    if size >= 32:
        c.glow(streaks + spring, s * 0.06, TEAL, 0.35)
    c.stroke(streaks, max(1.3, s * 0.085), SNOW)
    c.stroke(spring, max(1.2, s * 0.07), AMBER)
    return c


# ---------------------------------------------------------------------------
# Busy animation: a groove with a glowing pulse travelling along it. The top-left
# pixel is the background, which the transparent animation control replaces by the
# dialog's own colour.

FACE = (240, 240, 240)
FRAMES, CLIP_W, CLIP_H = 31, 272, 60


def draw_busy_frame(index):
    c = Canvas(CLIP_W, CLIP_H, FACE)
    cy = CLIP_H / 2.0
    x0, x1 = 10.0, CLIP_W - 10.0
    groove = [(x0, cy, x1, cy)]
    c.stroke(groove, 12.0, (196, 204, 214))      # rim
    c.stroke(groove, 10.0, (38, 50, 70))         # groove
    # The pulse: travels the groove once per loop, entering and leaving off its ends
    # so that the loop has no jump.
    span = (x1 - x0) + 120.0
    head = x0 - 60.0 + span * index / FRAMES
    for y in range(CLIP_H):
        for x in range(CLIP_W):
            px, py = x + 0.5, y + 0.5
            if abs(py - cy) > 4.6 or px < x0 or px > x1:
                continue
            d = px - head
            # Bright head with a longer tail behind it.
            g = math.exp(-(d / 9.0) ** 2) if d > 0 else math.exp(-(d / 34.0) ** 2)
            v = 1.0 - (abs(py - cy) / 4.6) ** 2
            c.blend(x, y, mix(TEAL, SNOW, 0.5 * g * g), g * (0.35 + 0.65 * v))
    return c


# ---------------------------------------------------------------------------
# File writers.


def to_bytes(v):
    return max(0, min(255, int(round(v))))


def write_bmp24(canvas, path):
    w, h = canvas.w, canvas.h
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = canvas.rgb[y][x]
            row += bytes((to_bytes(b), to_bytes(g), to_bytes(r)))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def rgba(canvas, x, y):
    r, g, b = canvas.rgb[y][x]
    return to_bytes(r), to_bytes(g), to_bytes(b), to_bytes(canvas.a[y][x] * 255)


def icon_bmp_entry(canvas):
    w, h = canvas.w, canvas.h
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = rgba(canvas, x, y)
            xor += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mask_stride)
        for x in range(w):
            if rgba(canvas, x, y)[3] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + bytes(mask)


def png(canvas):
    raw = bytearray()
    for y in range(canvas.h):
        raw.append(0)
        for x in range(canvas.w):
            raw += bytes(rgba(canvas, x, y))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_ico(path):
    entries = []
    for size in (16, 24, 32, 48, 256):
        canvas = draw_icon(size)
        data = png(canvas) if size == 256 else icon_bmp_entry(canvas)
        entries.append((size, data))
    offset = 6 + 16 * len(entries)
    head = struct.pack("<HHH", 0, 1, len(entries))
    dirs, blobs = b"", b""
    for size, data in entries:
        dim = 0 if size >= 256 else size
        dirs += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    with open(path, "wb") as f:
        f.write(head + dirs + blobs)


def build_palette(frames):
    """One palette for all frames: index 0 is the background (the top-left pixel);
    the rest are the frames' colours, quantised just enough to fit 256 entries."""
    for step in (1, 2, 3, 4, 6, 8, 12, 16):
        def q(c):
            return tuple(min(255, (to_bytes(v) // step) * step + step // 2) for v in c)
        colours = {}
        background = tuple(to_bytes(v) for v in frames[0].rgb[0][0])
        colours[background] = 0
        for f in frames:
            for row in f.rgb:
                for px in row:
                    key = tuple(to_bytes(v) for v in px)
                    if key == background:
                        continue
                    qk = q(px)
                    if qk not in colours:
                        colours[qk] = len(colours)
        if len(colours) <= 256:
            palette = sorted(colours, key=colours.get)

            def index_of(px, q=q, colours=colours, background=background):
                key = tuple(to_bytes(v) for v in px)
                return 0 if key == background else colours[q(px)]
            return palette, index_of
    raise SystemExit("too many colours for an 8-bit clip")


def rle8_row(row):
    """Encodes one row in BI_RLE8: runs of equal pixels as (count, index) pairs,
    stretches of differing pixels in absolute mode (0, n, bytes, pad to a word)."""
    out = bytearray()
    i, n = 0, len(row)
    literal = []

    def flush():
        j = 0
        while j < len(literal):
            part = literal[j:j + 255]
            if len(part) < 3:
                for v in part:
                    out.extend((1, v))
            else:
                out.extend((0, len(part)))
                out.extend(part)
                if len(part) % 2:
                    out.append(0)
            j += 255
        literal.clear()

    while i < n:
        run = 1
        while i + run < n and run < 255 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            flush()
            out.extend((run, row[i]))
        else:
            literal.extend(row[i:i + run])
        i += run
    flush()
    out.extend((0, 0))
    return bytes(out)


def write_avi(frames, path):
    palette, index_of = build_palette(frames)
    encoded = []
    for f in frames:
        data = bytearray()
        for y in range(f.h - 1, -1, -1):  # bottom-up
            data += rle8_row([index_of(px) for px in f.rgb[y]])
        data[-2:] = b"\x00\x01"  # the last end-of-line becomes end-of-bitmap
        encoded.append(bytes(data))

    def chunk(fourcc, data):
        pad = b"\0" if len(data) % 2 else b""
        return fourcc + struct.pack("<I", len(data)) + data + pad

    def lst(kind, data):
        return chunk(b"LIST", kind + data)

    usec = 66667
    largest = max(len(e) for e in encoded)
    avih = struct.pack("<IIIIIIIIII4I", usec, largest * 15, 0, 0x10, len(frames), 0, 1,
                       largest, CLIP_W, CLIP_H, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"RLE ", 0, 0, 0, 0, usec, 1000000,
                       0, len(frames), largest, 0xFFFFFFFF, 0, 0, 0, CLIP_W, CLIP_H)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    pal += b"\0" * (4 * (256 - len(palette)))
    strf = struct.pack("<IiiHHIIiiII", 40, CLIP_W, CLIP_H, 1, 8, 1, largest, 0, 0, 256, 0) + pal
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh)
                                                    + chunk(b"strf", strf)))
    movi_body, index, offset = b"", b"", 4
    for e in encoded:
        c = chunk(b"00dc", e)
        index += struct.pack("<4sIII", b"00dc", 0x10, offset, len(e))
        offset += len(c)
        movi_body += c
    body = b"AVI " + hdrl + lst(b"movi", movi_body) + chunk(b"idx1", index)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_bmp24(draw_banner(), os.path.join(out, "banner.bmp"))
    write_ico(os.path.join(out, "quellwind.ico"))
    write_avi([draw_busy_frame(i) for i in range(FRAMES)], os.path.join(out, "busy.avi"))


if __name__ == "__main__":
    main()
