#!/usr/bin/env python3
"""Writes widget/StripGlyphs.h: the tool strip's four glyph outlines as SVG path data.

The refresh, settings and about glyphs are built here from lines and circular
arcs, then mapped onto their exact boxes (a translation and a per-axis scale, so
circular arcs stay axis-aligned elliptical arcs and the A command still holds).
The parts of one glyph never overlap, because the widget fills them even-odd.
This is a development tool: the build never runs it.
"""
import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def f(v):
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


class Path:
    """Closed contours of lines and circular arcs, with a rotation applied as they are added."""

    def __init__(self):
        self.contours = []  # each: list of ("M"|"L", p) or ("A", p, r, a0, a1)
        self.rot = 0.0

    def _xf(self, x, y):
        c, s = math.cos(self.rot), math.sin(self.rot)
        return (x * c - y * s, x * s + y * c)

    def move(self, x, y):
        self.contours.append([("M", self._xf(x, y))])

    def line(self, x, y):
        self.contours[-1].append(("L", self._xf(x, y)))

    def arc(self, cx, cy, r, a0, a1):
        """Arc from angle a0 to a1 (degrees, y down, so increasing turns clockwise on screen).

        Written as pieces of at most 90 degrees: the centre of an SVG arc is
        recovered from its endpoints, which is ill-conditioned near a half turn,
        and rounded endpoints would then bend the arc visibly."""
        n = max(1, math.ceil(abs(a1 - a0) / 90 - 1e-9))
        for i in range(n):
            self._arc(cx, cy, r, a0 + (a1 - a0) * i / n, a0 + (a1 - a0) * (i + 1) / n)

    def _arc(self, cx, cy, r, a0, a1):
        e = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
        self.contours[-1].append(("A", self._xf(*e), r, a0, a1, self._xf(cx, cy),
                                  math.degrees(self.rot)))

    def samples(self):
        for c in self.contours:
            for seg in c:
                if seg[0] == "A":
                    _, _, r, a0, a1, (cx, cy), rd = seg
                    for i in range(65):
                        a = math.radians(a0 + (a1 - a0) * i / 64 + rd)
                        yield (cx + r * math.cos(a), cy + r * math.sin(a))
                else:
                    yield seg[1]

    def fit(self, w, h):
        pts = list(self.samples())
        x0, y0 = min(p[0] for p in pts), min(p[1] for p in pts)
        x1, y1 = max(p[0] for p in pts), max(p[1] for p in pts)
        sx, sy = w / (x1 - x0), h / (y1 - y0)
        out = []
        for c in self.contours:
            for seg in c:
                x, y = seg[1]
                X, Y = (x - x0) * sx, (y - y0) * sy
                if seg[0] == "A":
                    r, a0, a1 = seg[2], seg[3], seg[4]
                    large = 1 if abs(a1 - a0) > 180 else 0
                    sweep = 1 if a1 > a0 else 0
                    out.append(f"A{f(r * sx)} {f(r * sy)} 0 {large} {sweep} {f(X)} {f(Y)}")
                else:
                    out.append(f"{seg[0]}{f(X)} {f(Y)}")
            out.append("Z")
        return "".join(out), sx, sy


def refresh():
    # Two arrows on one circle, point-symmetric: the left one climbs towards
    # the top, the right one falls towards the bottom.
    p = Path()
    rm, t, head, spread = 28.0, 10.0, 36.0, 8.0
    ro, ri = rm + t / 2, rm - t / 2
    for turn in (0, 180):
        s, e = 115 + turn, 238 + turn
        tip = e + head
        pt = lambda r, a: (r * math.cos(math.radians(a)), r * math.sin(math.radians(a)))
        p.move(*pt(ro, s))
        p.arc(0, 0, ro, s, e)
        p.line(*pt(ro + spread, e))
        p.line(*pt(rm, tip))
        p.line(*pt(ri - spread, e))
        p.line(*pt(ri, e))
        p.arc(0, 0, ri, e, s)
    return p


def config():
    p = Path()
    gap = 3.2
    hw_h = 6.0  # hammer handle half-width
    # Hammer, along its own x axis: head at -x, handle end at +x; turned so the
    # head sits top left and the handle runs to the bottom right.
    p.rot = math.radians(38)
    p.move(-27, -hw_h)
    p.line(38, -hw_h)
    p.arc(38, 0, hw_h, -90, 90)
    p.line(-27, hw_h)
    p.line(-30, 17)
    p.line(-42, 17)
    p.line(-45, hw_h)
    p.line(-47, -20)
    p.arc(-42, -20, 5, 180, 270)
    p.line(-32, -25)
    p.arc(-32, -20, 5, 270, 360)
    p.line(-27, -hw_h)
    # Open-ended wrench, along its own x axis from the handle end (bottom left)
    # to the jaw (top right). It passes under the hammer: its handle is cut a
    # little wider than the hammer's handle, so no two parts overlap.
    p.rot = math.radians(-38)
    hw, c = 5.5, hw_h + gap
    p.move(-c, -hw)
    p.line(-40, -hw)
    p.arc(-40, 0, hw, 270, 90)
    p.line(-c, hw)
    R, cx = 15.0, 33.0
    j = 5.2  # half the jaw's opening
    a_in = math.degrees(math.asin(hw / R))
    a_jaw = math.degrees(math.asin(j / R))
    p.move(c, -hw)
    p.line(cx - R * math.cos(math.radians(a_in)), -hw)
    p.arc(cx, 0, R, 180 + a_in, 360 - a_jaw)
    p.line(cx + 1, -j)
    p.arc(cx + 1, 0, j, 270, 90)
    p.line(cx + R * math.cos(math.radians(a_jaw)), j)
    p.arc(cx, 0, R, a_jaw, 180 - a_in)
    p.line(c, hw)
    return p


def about():
    p = Path()
    ro, t = 44.0, 7.4
    ri = ro - t
    p.move(ro, 0)
    p.arc(0, 0, ro, 0, 180)
    p.arc(0, 0, ro, 180, 360)
    p.move(ri, 0)
    p.arc(0, 0, ri, 0, -180)
    p.arc(0, 0, ri, -180, -360)
    r = 5.6
    p.move(r, -20)
    p.arc(0, -20, r, 0, 180)
    p.arc(0, -20, r, 180, 360)
    b = 5.2
    p.move(-b, -8)
    p.line(b, -8)
    p.line(b, 22)
    p.arc(0, 22, b, 0, 180)
    p.line(-b, -8)
    return p


CLOSE = ("M74.36 72.19L63.73 72.19L37.18 46.73L10.95 72.19L0 72.19L0 61.88L26.23 36.09L0 10.64L0 0"
         "L10.95 0L37.18 25.46L63.73 0L74.36 0L74.36 10.64L48.13 36.09L74.36 61.55Z")


def chunks(s, n=96):
    parts, cur = [], ""
    for tok in s.replace("Z", "Z\n").split("\n"):
        if len(cur) + len(tok) > n and cur:
            parts.append(cur)
            cur = ""
        cur += tok
    if cur:
        parts.append(cur)
    out = []
    for part in parts:
        while len(part) > n:
            k = part.rfind("L", 0, n)
            k = max(k, part.rfind("A", 0, n))
            if k <= 0:
                break
            out.append(part[:k])
            part = part[k:]
        out.append(part)
    return out


def block(name, what, w, h, d):
    lines = "\n".join(f'    "{c}"' for c in chunks(d))
    return (f"// {what}\n"
            f"namespace {name}_glyph {{\n"
            f"inline constexpr double kWidth = {w};\n"
            f"inline constexpr double kHeight = {h};\n"
            f"inline constexpr std::string_view kPath =\n{lines};\n"
            f"}} // namespace {name}_glyph\n")


def main():
    glyphs = [
        ("close", "A bold diagonal cross with square-cut arm ends.", "74.36", "72.19", CLOSE),
        ("refresh", "Two thick curved arrows forming a circle: the left one points up, the right one down.",
         "70.92", "74.71", refresh().fit(70.92, 74.71)[0]),
        ("config", "A hammer (head at the top left) crossed with an open-ended wrench; the wrench\n"
                   "// is cut where it passes under the hammer, so the parts never overlap.",
         "95.87", "86.26", config().fit(95.87, 86.26)[0]),
        ("about", "An information sign: a ring about 7.4 units thick, a dot near the top and a\n"
                  "// rounded bar below it; the dot and bar lie in the ring's hole.",
         "90.62", "87.93", about().fit(90.62, 87.93)[0]),
    ]
    body = "\n".join(block(*g) for g in glyphs)
    text = f"""#pragma once
// The tool strip's four glyphs, as SVG path data in glyph units measured from
// the top-left corner of each glyph's own box. Every glyph is one filled
// outline; outlines of several closed parts are filled with the even-odd rule.
// The widget scales each uniformly into its button's glyph column.
// Generated by tools/make-glyphs.py; edit that script, not this file.

#include <string_view>

namespace tw::widget {{

{body}
}} // namespace tw::widget
"""
    with open(os.path.join(ROOT, "widget", "StripGlyphs.h"), "w", encoding="ascii") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
