#!/usr/bin/env python3
"""Draws the icons of the language libraries and writes them as .ico files.

Usage: make_icons.py <output folder>

Every icon is drawn from simple shapes on a 32 x 32 design grid and rendered with 4 x 4 supersampling
at 16, 32 and 48 pixels (32-bit colour with alpha, plus the 1-bit mask older systems use). Standard
library only; the output is byte-identical from run to run.
"""

import math
import os
import struct
import sys

GRID = 32.0
SIZES = (48, 32, 16)
SAMPLES = 4

# Palette (r, g, b, a).
INK = (38, 50, 56, 255)          # outlines
PAPER = (255, 255, 255, 255)
PAPER_SHADE = (207, 216, 220, 255)
TEXT_LINE = (120, 144, 156, 255)
ACCENT = (30, 136, 229, 255)     # arrows, glass
ACCENT_DARK = (13, 71, 161, 255)
BODY = (96, 125, 139, 255)       # scanner housing
BODY_LIGHT = (176, 190, 197, 255)
SKY = (129, 212, 250, 255)
SUN = (255, 193, 7, 255)
HILL = (67, 160, 71, 255)
HILL_FAR = (129, 199, 132, 255)
BADGE = (245, 124, 0, 255)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)


GRAY_TONES = {SKY: 200, SUN: 252, HILL_FAR: 150, HILL: 96}


def gray(c):
    """The grey that stands for a colour of the landscape (stretched so the parts stay apart)."""
    y = GRAY_TONES.get(c)
    if y is None:
        y = int(round(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]))
    return (y, y, y, c[3])


# ---- Shapes: functions of design coordinates (x, y) that say whether the point lies inside. ----

class Shape:
    def __init__(self, inside, box):
        self.inside = inside
        self.box = box  # x0, y0, x1, y1 in design units

    def __sub__(self, other):
        return Shape(lambda x, y: self.inside(x, y) and not other.inside(x, y), self.box)

    def __or__(self, other):
        b = (min(self.box[0], other.box[0]), min(self.box[1], other.box[1]),
             max(self.box[2], other.box[2]), max(self.box[3], other.box[3]))
        return Shape(lambda x, y: self.inside(x, y) or other.inside(x, y), b)

    def __and__(self, other):
        return Shape(lambda x, y: self.inside(x, y) and other.inside(x, y), self.box)


def rect(x0, y0, x1, y1):
    return Shape(lambda x, y: x0 <= x < x1 and y0 <= y < y1, (x0, y0, x1, y1))


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return Shape(inside, (x0, y0, x1, y1))


def circle(cx, cy, r):
    return Shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r))


def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return Shape(inside, (min(xs), min(ys), max(xs), max(ys)))


def segment(x0, y0, x1, y1, width):
    """A line with round ends."""
    h = width / 2.0
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= h * h
    return Shape(inside, (min(x0, x1) - h, min(y0, y1) - h, max(x0, x1) + h, max(y0, y1) + h))


def arc(cx, cy, r, width, start, end):
    """A ring sector from angle start to end (degrees, counter-clockwise on screen, 0 = east)."""
    h = width / 2.0
    span = (end - start) % 360.0

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > h:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        return (a - start) % 360.0 <= span
    return Shape(inside, (cx - r - h, cy - r - h, cx + r + h, cy + r + h))


def point_on(cx, cy, r, angle):
    a = math.radians(angle)
    return cx + r * math.cos(a), cy - r * math.sin(a)


def arrow_head(tip, direction, size):
    """A filled triangle whose tip points in direction (degrees, counter-clockwise, 0 = east)."""
    a = math.radians(direction)
    ux, uy = math.cos(a), -math.sin(a)
    bx, by = tip[0] - ux * size, tip[1] - uy * size
    px, py = -uy * size * 0.6, ux * size * 0.6
    return polygon([tip, (bx + px, by + py), (bx - px, by - py)])


# ---- Canvas ------------------------------------------------------------------------------------

class Canvas:
    def __init__(self, size):
        self.size = size
        self.scale = size / GRID
        # Premultiplied RGBA as floats, row 0 at the top.
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, shape, colour):
        s = self.scale
        x0 = max(0, int(math.floor(shape.box[0] * s)))
        y0 = max(0, int(math.floor(shape.box[1] * s)))
        x1 = min(self.size, int(math.ceil(shape.box[2] * s)) + 1)
        y1 = min(self.size, int(math.ceil(shape.box[3] * s)) + 1)
        step = 1.0 / SAMPLES
        offsets = [(i + 0.5) * step for i in range(SAMPLES)]
        total = SAMPLES * SAMPLES
        r, g, b, a = (c / 255.0 for c in colour)
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for oy in offsets:
                    y = (py + oy) / s
                    for ox in offsets:
                        if shape.inside((px + ox) / s, y):
                            hits += 1
                if hits:
                    cover = a * hits / total
                    p = self.px[py * self.size + px]
                    keep = 1.0 - cover
                    p[0] = r * cover + p[0] * keep
                    p[1] = g * cover + p[1] * keep
                    p[2] = b * cover + p[2] * keep
                    p[3] = cover + p[3] * keep

    def bgra_rows(self):
        """Straight-alpha BGRA rows, bottom row first, and the matching 1-bit mask rows."""
        rows, masks = [], []
        mask_stride = ((self.size + 31) // 32) * 4
        for y in range(self.size - 1, -1, -1):
            row = bytearray()
            mask = bytearray(mask_stride)
            for x in range(self.size):
                r, g, b, a = self.px[y * self.size + x]
                if a > 0.0:
                    r, g, b = r / a, g / a, b / a
                alpha = int(round(a * 255))
                row += bytes((clamp(b), clamp(g), clamp(r), alpha))
                if alpha == 0:
                    mask[x // 8] |= 0x80 >> (x % 8)
            rows.append(bytes(row))
            masks.append(bytes(mask))
        return rows, masks


def clamp(v):
    return max(0, min(255, int(round(v * 255))))


def write_ico(path, drawing):
    images = []
    for size in SIZES:
        canvas = Canvas(size)
        drawing(canvas)
        rows, masks = canvas.bgra_rows()
        pixels = b"".join(rows) + b"".join(masks)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
        images.append((size, header + pixels))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


# ---- Pictogram parts ---------------------------------------------------------------------------

def page(c, x0, y0, x1, y1, fold=5.0, fill=PAPER):
    """A sheet with a folded top-right corner and a 2-unit outline."""
    outer = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    inner = polygon([(x0 + 2, y0 + 2), (x1 - fold - 0.8, y0 + 2), (x1 - 2, y0 + fold + 0.8),
                     (x1 - 2, y1 - 2), (x0 + 2, y1 - 2)])
    c.fill(outer, INK)
    c.fill(inner, fill)
    c.fill(polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)]), INK)


def text_lines(c, x0, x1, ys, colour=TEXT_LINE):
    for i, y in enumerate(ys):
        end = x1 if i % 3 != 2 else x0 + (x1 - x0) * 0.6
        c.fill(rect(x0, y, end, y + 2), colour)


def scene(c, x0, y0, x1, y1, tone=None):
    """A landscape picture (sky, sun, hills) inside the given box; tone maps every colour."""
    t = tone or (lambda col: col)
    w, h = x1 - x0, y1 - y0
    frame = rect(x0, y0, x1, y1)
    c.fill(frame, t(SKY))
    c.fill(circle(x0 + w * 0.72, y0 + h * 0.30, min(w, h) * 0.17) & frame, t(SUN))
    c.fill(polygon([(x0, y1), (x0, y0 + h * 0.62), (x0 + w * 0.30, y0 + h * 0.38),
                    (x0 + w * 0.62, y0 + h * 0.72), (x0 + w * 0.62, y1)]) & frame, t(HILL_FAR))
    c.fill(polygon([(x0 + w * 0.22, y1), (x0 + w * 0.60, y0 + h * 0.48), (x1, y0 + h * 0.80),
                    (x1, y1)]) & frame, t(HILL))


def scene_bw(c, x0, y0, x1, y1):
    """The landscape in pure black and white."""
    w, h = x1 - x0, y1 - y0
    frame = rect(x0, y0, x1, y1)
    c.fill(frame, WHITE)
    c.fill(circle(x0 + w * 0.72, y0 + h * 0.30, min(w, h) * 0.17) & frame, BLACK)
    c.fill(polygon([(x0, y1), (x0, y0 + h * 0.62), (x0 + w * 0.30, y0 + h * 0.38),
                    (x0 + w * 0.62, y0 + h * 0.72), (x0 + w * 0.62, y1)]) & frame, BLACK)
    c.fill(polygon([(x0 + w * 0.22, y1), (x0 + w * 0.60, y0 + h * 0.48), (x1, y0 + h * 0.80),
                    (x1, y1)]) & frame, BLACK)


def picture(c, painter):
    """A framed landscape picture filling most of the icon."""
    c.fill(rrect(2, 5, 30, 27, 2), INK)
    painter(c, 4, 7, 28, 25)


def letter_a(cx, cy, h):
    """A bold capital A as one shape."""
    w = h * 0.85
    outer = polygon([(cx - w / 2, cy + h / 2), (cx - w * 0.12, cy - h / 2), (cx + w * 0.12, cy - h / 2),
                     (cx + w / 2, cy + h / 2), (cx + w * 0.22, cy + h / 2), (cx + w * 0.13, cy + h * 0.22),
                     (cx - w * 0.13, cy + h * 0.22), (cx - w * 0.22, cy + h / 2)])
    hole = polygon([(cx - w * 0.07, cy + h * 0.02), (cx, cy - h * 0.22), (cx + w * 0.07, cy + h * 0.02)])
    return outer - hole


def curved_arrow(c, cx, cy, r, start, end, clockwise=False, width=2.5, head=5.0, colour=ACCENT):
    """An arc from angle start to angle end with a head at end."""
    if clockwise:
        c.fill(arc(cx, cy, r, width, end + 8, start), colour)
        c.fill(arrow_head(point_on(cx, cy, r, end), end - 90, head), colour)
    else:
        c.fill(arc(cx, cy, r, width, start, end - 8), colour)
        c.fill(arrow_head(point_on(cx, cy, r, end), end + 90, head), colour)


def straight_arrow(c, x0, y0, x1, y1, width=3.0, head=6.0, colour=ACCENT):
    ang = math.degrees(math.atan2(y0 - y1, x1 - x0))
    a = math.radians(ang)
    c.fill(segment(x0, y0, x1 - math.cos(a) * head * 0.7, y1 + math.sin(a) * head * 0.7, width), colour)
    c.fill(arrow_head((x1, y1), ang, head), colour)


def scanner(c, lid=None):
    """A scanner housing seen from the front; lid: 'open' raises it."""
    c.fill(rrect(2, 16, 30, 28, 2.5), INK)
    c.fill(rrect(4, 18, 28, 26, 1.2), BODY)
    c.fill(rect(6, 21, 18, 23), BODY_LIGHT)
    c.fill(circle(24, 22, 1.6), (102, 187, 106, 255))
    if lid == "open":
        c.fill(polygon([(3, 16), (5, 5), (8, 5), (6.5, 16)]), INK)
        c.fill(rect(6, 13, 28, 16), ACCENT)
    else:
        c.fill(rect(2, 13, 30, 16), INK)


# ---- Icons -------------------------------------------------------------------------------------

def icon_pixel_color(c):
    picture(c, scene)


def icon_pixel_gray(c):
    picture(c, lambda c_, *box: scene(c_, *box, tone=gray))


def icon_pixel_bw(c):
    picture(c, scene_bw)


def icon_pixel_auto(c):
    picture(c, scene)
    c.fill(circle(24, 23, 8), WHITE)
    c.fill(circle(24, 23, 7), BADGE)
    c.fill(letter_a(24, 23.5, 9), WHITE)


def icon_doctype_text(c):
    page(c, 6, 2, 26, 30)
    text_lines(c, 10, 22, [9, 13, 17, 21, 25])


def icon_doctype_mixed(c):
    page(c, 6, 2, 26, 30)
    text_lines(c, 10, 19, [8])
    scene(c, 10, 12, 18, 20)
    text_lines(c, 20, 22, [13, 17])
    text_lines(c, 10, 22, [23, 26])


def icon_doctype_photo(c):
    page(c, 6, 2, 26, 30)
    scene(c, 8, 8, 24, 28)


def icon_simplex(c):
    page(c, 8, 2, 24, 30)
    text_lines(c, 12, 20, [9, 13, 17, 21, 25])


def icon_duplex(c):
    # Two sides bound along the long edge, like a book: turn around the vertical axis.
    page(c, 1, 11, 15, 31, fold=4)
    text_lines(c, 5, 11, [17, 21, 25])
    page(c, 17, 11, 31, 31, fold=4)
    text_lines(c, 21, 27, [17, 21, 25])
    curved_arrow(c, 16, 11, 8, 20, 160)


def icon_duplex_head_to_toe(c):
    # Two sides bound along the top edge, like a calendar: the back is upside down.
    page(c, 12, 1, 31, 15, fold=4)
    text_lines(c, 16, 27, [6, 10])
    page(c, 12, 17, 31, 31, fold=4)
    c.fill(rect(18, 21, 27, 23), TEXT_LINE)
    c.fill(rect(16, 25, 27, 27), TEXT_LINE)
    curved_arrow(c, 8, 16, 6, 70, 290, head=4.5)


def icon_rotate_270(c):
    # A three-quarter turn clockwise.
    page(c, 14, 14, 31, 30, fold=4)
    text_lines(c, 18, 27, [20, 24])
    curved_arrow(c, 10, 10, 6.5, 90, 180, clockwise=True)


def icon_rotate_none(c):
    page(c, 7, 2, 25, 30)
    straight_arrow(c, 16, 25, 16, 8, width=3, head=7)


def icon_feed_short_edge(c):
    page(c, 8, 8, 24, 30, fold=4)
    text_lines(c, 12, 20, [16, 20, 24])
    straight_arrow(c, 16, 9, 16, 0.5, width=3, head=6)


def icon_feed_long_edge(c):
    page(c, 2, 12, 30, 30, fold=4)
    text_lines(c, 6, 26, [18, 22])
    straight_arrow(c, 16, 13, 16, 2, width=3, head=6)


def icon_source_feeder(c):
    # Originals lying in the feeder tray on top of the scanner.
    c.fill(polygon([(6, 14), (12, 2), (28, 2), (22, 14)]), INK)
    c.fill(polygon([(9.2, 12.5), (13.3, 4), (25, 4), (20.8, 12.5)]), PAPER)
    c.fill(segment(14, 7, 22, 7, 1.5), TEXT_LINE)
    c.fill(segment(13, 9.5, 20, 9.5, 1.5), TEXT_LINE)
    scanner(c)


def icon_source_platen(c):
    scanner(c, lid="open")
    c.fill(polygon([(9, 14.8), (13.5, 8), (27.5, 8), (23, 14.8)]), INK)
    c.fill(polygon([(11.6, 13.6), (14.4, 9.4), (25, 9.4), (22.2, 13.6)]), PAPER)


def icon_application(c):
    scanner(c)
    c.fill(polygon([(8, 13), (10, 1), (26, 1), (24, 13)]), INK)
    c.fill(polygon([(10.3, 13), (11.8, 3), (24.2, 3), (22.6, 13)]), PAPER)
    scene(c, 13, 5, 22, 11)
    c.fill(rect(4, 19.5, 28, 20.5), ACCENT)


def gear(cx, cy, r_outer, r_inner, teeth, hole):
    points = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = r_outer if (i % 4) in (1, 2) else r_inner
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(points) - circle(cx, cy, hole)


def icon_configuration(c):
    scanner(c)
    c.fill(polygon([(8, 13), (10, 3), (24, 3), (22, 13)]), INK)
    c.fill(polygon([(10.3, 13), (11.8, 5), (22.2, 5), (20.6, 13)]), PAPER)
    c.fill(circle(23, 22, 9), WHITE)
    c.fill(gear(23, 22, 8.5, 6.3, 8, 2.6), BADGE)


ICONS = {
    "pixel_gray.ico": icon_pixel_gray,
    "pixel_bw.ico": icon_pixel_bw,
    "pixel_color.ico": icon_pixel_color,
    "pixel_auto.ico": icon_pixel_auto,
    "rotate_270.ico": icon_rotate_270,
    "rotate_none.ico": icon_rotate_none,
    "feed_short_edge.ico": icon_feed_short_edge,
    "feed_long_edge.ico": icon_feed_long_edge,
    "simplex.ico": icon_simplex,
    "duplex.ico": icon_duplex,
    "duplex_head_to_toe.ico": icon_duplex_head_to_toe,
    "configuration.ico": icon_configuration,
    "doctype_text.ico": icon_doctype_text,
    "doctype_mixed.ico": icon_doctype_mixed,
    "doctype_photo.ico": icon_doctype_photo,
    "application.ico": icon_application,
    "source_feeder.ico": icon_source_feeder,
    "source_platen.ico": icon_source_platen,
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_icons.py <output folder>\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, drawing in ICONS.items():
        write_ico(os.path.join(out, name), drawing)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
