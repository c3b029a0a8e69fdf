#!/usr/bin/env python3
"""Writes the vector sources of the 31 weather pictures and the logo.

Every picture is composed from the same few parts (sun, cloud, drops, streaks,
snowflakes, bolts, banner), so the set keeps one look. The output is plain SVG
in a 128 x 128 view box; tools/make-pictures.sh turns it into the PNGs that the
program carries. This is a development tool: the build never runs it.
"""
import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "resources", "icons", "src")


def f(v):
    """Short decimal text: enough precision for a 128 px picture."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


class Defs:
    """Collects gradient and filter definitions so each is written once per file."""

    def __init__(self):
        self.items = {}

    def add(self, key, text):
        self.items.setdefault(key, text)
        return f"url(#{key})"

    def text(self):
        return "<defs>" + "".join(self.items.values()) + "</defs>"


def lin(d, key, x1, y1, x2, y2, stops):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a != 1 else "") + "/>"
                for o, c, a in stops)
    return d.add(key, f'<linearGradient id="{key}" gradientUnits="userSpaceOnUse" '
                      f'x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}">{s}</linearGradient>')


def rad(d, key, cx, cy, r, stops, fx=None, fy=None):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a != 1 else "") + "/>"
                for o, c, a in stops)
    fxy = f' fx="{f(fx)}" fy="{f(fy)}"' if fx is not None else ""
    return d.add(key, f'<radialGradient id="{key}" gradientUnits="userSpaceOnUse" '
                      f'cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}"{fxy}>{s}</radialGradient>')


def shadow(d):
    # A soft dark halo lifts light shapes off the grey outlook band and keeps
    # their edges crisp on the dark panel.
    return d.add("shadow", '<filter id="shadow" x="-20%" y="-20%" width="140%" height="140%">'
                           '<feGaussianBlur in="SourceAlpha" stdDeviation="1.6"/>'
                           '<feOffset dx="0" dy="1.5" result="b"/>'
                           '<feComponentTransfer><feFuncA type="linear" slope="0.55"/></feComponentTransfer>'
                           '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')


def blur(d, key, sd):
    return d.add(key, f'<filter id="{key}" x="-30%" y="-60%" width="160%" height="220%">'
                      f'<feGaussianBlur stdDeviation="{sd}"/></filter>')


# ---------------------------------------------------------------- parts

def sun(d, cx, cy, r, rays=True):
    out = []
    if rays:
        ray = lin(d, "ray", cx, cy - r * 1.9, cx, cy + r * 1.9,
                  [(0, "#FFD54A", 1), (1, "#FF9F1C", 1)])
        pts = []
        n = 12
        for i in range(n):
            a = math.radians(i * 360 / n - 90)
            w = math.radians(11)
            r0, r1 = r * 1.08, r * (1.62 if i % 2 == 0 else 1.45)
            pts.append(f"M{f(cx + r0 * math.cos(a - w))},{f(cy + r0 * math.sin(a - w))}"
                       f"L{f(cx + r1 * math.cos(a))},{f(cy + r1 * math.sin(a))}"
                       f"L{f(cx + r0 * math.cos(a + w))},{f(cy + r0 * math.sin(a + w))}Z")
        out.append(f'<path d="{"".join(pts)}" fill="{ray}" stroke="#D9770B" stroke-width="1" '
                   f'stroke-linejoin="round"/>')
    disc = rad(d, f"sun{f(cx)}_{f(cy)}", cx - r * 0.3, cy - r * 0.35, r * 1.45,
               [(0, "#FFFBD0", 1), (0.35, "#FFE14D", 1), (0.8, "#FFB81F", 1), (1, "#F7951A", 1)])
    out.append(f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fill="{disc}" stroke="#D9770B" stroke-width="1.2"/>')
    gloss = lin(d, f"sungloss{f(cx)}_{f(cy)}", 0, cy - r, 0, cy,
                [(0, "#FFFFFF", 0.75), (1, "#FFFFFF", 0)])
    out.append(f'<ellipse cx="{f(cx - r * 0.12)}" cy="{f(cy - r * 0.48)}" rx="{f(r * 0.62)}" '
               f'ry="{f(r * 0.38)}" fill="{gloss}"/>')
    return f'<g filter="{shadow(d)}">' + "".join(out) + "</g>"


CLOUD_TONES = {
    # top colour, bottom colour, outline, highlight opacity
    "white": ("#FFFFFF", "#C9D5E3", "#7F93AB", 0.9),
    "back": ("#F1F4F8", "#AEBBCB", "#6F8198", 0.6),
    "grey": ("#D3D8DE", "#8A939E", "#5A636E", 0.5),
    "dark": ("#8C939C", "#434A54", "#C4CAD2", 0.35),
    "dust": ("#EDE3D0", "#BCA987", "#8A7556", 0.5),
    "smoke": ("#A99C8E", "#5E554B", "#3A332C", 0.3),
}

# The cloud silhouette in a 100 x 60 frame: three bumps over a rounded base.
CLOUD_BUMPS = [(27, 37, 17), (52, 27, 23), (75, 37, 16)]
CLOUD_BASE = (8, 34, 84, 26, 13)  # x, y, w, h, corner


def cloud(d, x, y, s, tone="white", key=None):
    """A cloud whose 100 x 60 frame is placed at (x, y) and scaled by s.

    The outline is drawn as a wider stroke under the fill of the same shapes,
    so the overlapping bumps read as one clean silhouette."""
    top, bottom, edge, hi = CLOUD_TONES[tone]
    key = key or f"cl{tone}{f(x)}_{f(y)}"
    g = lin(d, key, 0, 12, 0, 60, [(0, top, 1), (1, bottom, 1)])
    bx, by, bw, bh, br = CLOUD_BASE
    shapes = [f'<rect x="{bx}" y="{by}" width="{bw}" height="{bh}" rx="{br}"/>']
    shapes += [f'<circle cx="{cx}" cy="{cy}" r="{r}"/>' for cx, cy, r in CLOUD_BUMPS]
    body = "".join(shapes)
    gloss = lin(d, key + "h", 0, 4, 0, 34, [(0, "#FFFFFF", hi), (1, "#FFFFFF", 0)])
    return (f'<g transform="translate({f(x)},{f(y)}) scale({f(s)})" filter="{shadow(d)}">'
            f'<g fill="{edge}" stroke="{edge}" stroke-width="{f(3.2 / s)}" stroke-linejoin="round">{body}</g>'
            f'<g fill="{g}">{body}</g>'
            f'<ellipse cx="50" cy="20" rx="15" ry="8" fill="{gloss}"/>'
            f'<ellipse cx="27" cy="31" rx="9" ry="5" fill="{gloss}"/>'
            f"</g>")


def drop(d, x, y, s=1.0, pale=False):
    """A rain drop with its tip at the top; (x, y) is the centre of its round end."""
    key = "droppale" if pale else "drop"
    top, bottom = ("#E9F8FF", "#9CCBE8") if pale else ("#8FD3FF", "#1F78D1")
    g = d.add(key, f'<linearGradient id="{key}" x1="0" y1="0" x2="0" y2="1">'
                   f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')
    edge = "#4F89B5" if pale else "#0E4E8E"
    path = (f"M0,-11 C1.5,-6.5 5,-3 5,1 A5,5 0 0 1 -5,1 C-5,-3 -1.5,-6.5 0,-11Z")
    return (f'<g transform="translate({f(x)},{f(y)}) scale({f(s)})">'
            f'<path d="{path}" fill="{g}" stroke="{edge}" stroke-width="1"/>'
            f'<ellipse cx="-1.8" cy="0" rx="1.3" ry="2.4" fill="#FFFFFF" fill-opacity="0.7"/></g>')


def streaks(d, lines, pale=False, width=3.2):
    """Slanted rain streaks: each item is (x, y, length), falling down-left."""
    col = "#DDF4FF" if pale else "#5DB4F5"
    edge = "#6F9CBF" if pale else "#10528F"
    out = []
    for x, y, n in lines:
        dx, dy = -n * 0.3, n
        seg = f"M{f(x)},{f(y)} l{f(dx)},{f(dy)}"
        out.append(f'<path d="{seg}" stroke="{edge}" stroke-width="{f(width + 1.8)}" stroke-linecap="round"/>')
        out.append(f'<path d="{seg}" stroke="{col}" stroke-width="{f(width)}" stroke-linecap="round"/>')
    return "<g>" + "".join(out) + "</g>"


def snowflake(d, x, y, r):
    arms = []
    for i in range(6):
        a = math.radians(i * 60 - 90)
        ex, ey = x + r * math.cos(a), y + r * math.sin(a)
        arms.append(f"M{f(x)},{f(y)}L{f(ex)},{f(ey)}")
        bx, by = x + r * 0.55 * math.cos(a), y + r * 0.55 * math.sin(a)
        for side in (-1, 1):
            b = a + side * math.radians(45)
            arms.append(f"M{f(bx)},{f(by)}l{f(r * 0.36 * math.cos(b))},{f(r * 0.36 * math.sin(b))}")
    p = "".join(arms)
    w = max(1.6, r * 0.2)
    return (f'<path d="{p}" stroke="#2F6A9E" stroke-width="{f(w + 2)}" stroke-linecap="round" fill="none"/>'
            f'<path d="{p}" stroke="#FFFFFF" stroke-width="{f(w)}" stroke-linecap="round" fill="none"/>'
            f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(w * 0.9)}" fill="#FFFFFF"/>')


def bolt(d, x, y, s=1.0, rot=0):
    g = lin(d, "bolt", 0, -16, 0, 16, [(0, "#FFF6A8", 1), (0.5, "#FFD21F", 1), (1, "#FF9800", 1)])
    pts = "M-1,-16 L9,-16 L3,-3 L10,-3 L-5,17 L-1,2 L-8,2Z"
    return (f'<path transform="translate({f(x)},{f(y)}) rotate({rot}) scale({f(s)})" d="{pts}" fill="{g}" '
            f'stroke="#8A4B00" stroke-width="{f(1.2 / s)}" stroke-linejoin="round"/>')


def hail(d, x, y, r):
    g = d.add("hail", '<radialGradient id="hail" cx="0.5" cy="0.5" r="0.6" fx="0.35" fy="0.3">'
                      '<stop offset="0" stop-color="#FFFFFF"/><stop offset="0.6" stop-color="#D8EEFA"/>'
                      '<stop offset="1" stop-color="#8FBCD8"/></radialGradient>')
    return f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="{g}" stroke="#3F7AA6" stroke-width="1"/>'


BANNERS = {
    # top, bottom, edge, text colour
    "red": ("#F0504A", "#B3130F", "#6E0705", "#FFFFFF"),
    "blue": ("#4FA8F0", "#1560B8", "#0A356B", "#FFFFFF"),
    "orange": ("#FFB04A", "#E0700F", "#8A3F00", "#FFFFFF"),
    "grey": ("#B5B9BF", "#73787F", "#3B3F44", "#FFFFFF"),
    "dark": ("#5A5550", "#26231F", "#0C0B0A", "#F3EDE4"),
}


def banner(d, word, colour, y=88):
    """A ribbon across the lower part of the picture with the word in bold capitals."""
    top, bottom, edge, ink = BANNERS[colour]
    g = lin(d, "ban" + colour, 0, y, 0, y + 28, [(0, top, 1), (1, bottom, 1)])
    tail = lin(d, "tail" + colour, 0, y, 0, y + 28, [(0, bottom, 1), (1, edge, 1)])
    size = 21 if len(word) <= 5 else 19
    return (f'<g filter="{shadow(d)}">'
            # Folded ribbon ends behind the main band.
            f'<path d="M12,{y + 6} L2,{y + 6} L7,{y + 16} L2,{y + 26} L16,{y + 26}Z" fill="{tail}" stroke="{edge}" stroke-width="1"/>'
            f'<path d="M116,{y + 6} L126,{y + 6} L121,{y + 16} L126,{y + 26} L112,{y + 26}Z" fill="{tail}" stroke="{edge}" stroke-width="1"/>'
            f'<rect x="9" y="{y}" width="110" height="26" rx="4" fill="{g}" stroke="{edge}" stroke-width="1.2"/>'
            f'<rect x="11" y="{y + 1.5}" width="106" height="9" rx="3" fill="#FFFFFF" fill-opacity="0.22"/>'
            f'<text x="64" y="{y + 20.5}" text-anchor="middle" font-family="DejaVu Sans" font-weight="bold" '
            f'font-size="{size}" letter-spacing="1" fill="#000000" fill-opacity="0.45" dx="0.8" dy="1">{word}</text>'
            f'<text x="64" y="{y + 20.5}" text-anchor="middle" font-family="DejaVu Sans" font-weight="bold" '
            f'font-size="{size}" letter-spacing="1" fill="{ink}">{word}</text>'
            "</g>")


def shrink(content):
    """Makes room for a banner: the picture moves up and shrinks a little."""
    return f'<g transform="translate(13.4,-4) scale(0.79)">{content}</g>'


def wisps(d, rows, colour="#F4F6F8", op=0.85, width=7, key="wisp"):
    """Soft horizontal bands with faded ends: haze, fog and mist."""
    out = []
    for i, (x1, x2, y) in enumerate(rows):
        g = lin(d, f"{key}{i}", x1, 0, x2, 0,
                [(0, colour, 0), (0.2, colour, op), (0.8, colour, op), (1, colour, 0)])
        out.append(f'<path d="M{f(x1)},{f(y)} H{f(x2)}" stroke="{g}" stroke-width="{width}" stroke-linecap="round"/>')
    return "".join(out)


def leaf(d, x, y, s, rot, colour):
    dark = {"#E8772E": "#8E3A0C", "#C8412B": "#6E180C", "#E0A936": "#7D5608"}[colour]
    return (f'<g transform="translate({f(x)},{f(y)}) rotate({rot}) scale({f(s)})">'
            f'<path d="M-10,0 C-6,-7 5,-8 11,0 C5,8 -6,7 -10,0Z" fill="{colour}" stroke="{dark}" stroke-width="1"/>'
            f'<path d="M-12,0 L8,0 M-3,0 l4,-3.5 M2,0 l3,-3 M-3,0 l4,3.5 M2,0 l3,3" stroke="{dark}" '
            f'stroke-width="0.9" stroke-linecap="round" fill="none"/></g>')


# ---------------------------------------------------------------- pictures

def light_rain(d):
    return streaks(d, [(40, 78, 14), (60, 82, 14), (80, 78, 14), (50, 98, 12), (70, 100, 12)])


def heavy_rain(d, pale=False):
    lines = [(30, 76, 26), (44, 80, 32), (58, 76, 26), (72, 80, 32), (86, 76, 26), (100, 80, 28)]
    return streaks(d, lines, pale=pale, width=3.6)


def p9(d):
    # A grey cloud softened by mist, with a few small drops.
    behind = wisps(d, [(10, 100, 24), (28, 120, 34)], "#E4E8EC", 0.6, 6, "mist")
    front = wisps(d, [(4, 96, 60), (24, 124, 70), (10, 84, 80)], "#F2F5F8", 0.8, 6, "mist2")
    return (behind + cloud(d, 14, 16, 1.0, "grey")
            + f'<g filter="{blur(d, "soft", 0.8)}">{front}</g>'
            + drop(d, 38, 100, 0.7) + drop(d, 66, 110, 0.7) + drop(d, 92, 98, 0.7))


def p19(d):
    return (cloud(d, 12, 12, 1.04, "white")
            + drop(d, 34, 90, 0.95) + snowflake(d, 58, 96, 9) + drop(d, 82, 92, 0.95) + snowflake(d, 100, 102, 7))


def p25(d):
    return (cloud(d, 12, 6, 1.04, "white")
            + snowflake(d, 26, 80, 7) + snowflake(d, 48, 86, 7.5) + snowflake(d, 70, 80, 7)
            + snowflake(d, 92, 86, 7.5) + snowflake(d, 36, 106, 7) + snowflake(d, 60, 110, 7.5)
            + snowflake(d, 82, 106, 7) + snowflake(d, 106, 108, 6))


def p12(d):
    return cloud(d, 12, 10, 1.04, "white") + heavy_rain(d)


def picture(n, d):
    if n == 1:
        return sun(d, 64, 64, 30)
    if n == 2:
        return sun(d, 64, 50, 26) + banner(d, "HOT!", "red")
    if n == 3:
        return (sun(d, 64, 60, 28)
                + wisps(d, [(6, 92, 48), (30, 122, 66), (10, 100, 84)], "#EEF1F5", 0.82, 8))
    if n == 4:
        return sun(d, 50, 46, 24) + cloud(d, 30, 46, 0.95, "white")
    if n == 5:
        return (sun(d, 72, 36, 22) + cloud(d, 44, 26, 0.78, "back")
                + cloud(d, 6, 44, 0.98, "white"))
    if n == 6:
        return (sun(d, 80, 38, 22) + cloud(d, 8, 24, 0.96, "white")
                + drop(d, 34, 96) + drop(d, 58, 104) + drop(d, 82, 96))
    if n == 7:
        return (sun(d, 82, 36, 22) + cloud(d, 6, 22, 0.98, "dark")
                + bolt(d, 32, 96, 0.9) + bolt(d, 60, 104, 1.05) + bolt(d, 88, 96, 0.9))
    if n == 8:
        return cloud(d, 38, 14, 0.82, "back") + cloud(d, 6, 40, 1.02, "white")
    if n == 9:
        return p9(d)
    if n == 10:
        return shrink(p9(d)) + banner(d, "ICY", "blue")
    if n == 11:
        return cloud(d, 12, 14, 1.04, "white") + light_rain(d)
    if n == 12:
        return p12(d)
    if n == 13:
        return shrink(p12(d)) + banner(d, "WINDY", "blue")
    if n == 14:
        return (shrink(cloud(d, 12, 10, 1.04, "white") + heavy_rain(d, pale=True))
                + banner(d, "ICY", "blue"))
    if n == 15:
        return cloud(d, 12, 10, 1.04, "grey") + heavy_rain(d)
    if n == 16:
        return (cloud(d, 12, 10, 1.04, "dark")
                + streaks(d, [(30, 78, 20), (50, 82, 24), (96, 78, 20), (106, 92, 16)])
                + bolt(d, 72, 96, 1.15) + bolt(d, 40, 104, 0.8))
    if n == 17:
        return (cloud(d, 12, 10, 1.04, "dark")
                + bolt(d, 38, 92, 0.95) + bolt(d, 66, 100, 1.2) + bolt(d, 94, 92, 0.95))
    if n == 18:
        ice = lin(d, "ice", 0, 38, 0, 122, [(0, "#FFFFFF", 1), (0.45, "#CFEFFF", 1), (1, "#7FC3EE", 1)])
        icicles = ("M14,44 H114 L110,54 L104,98 L98,54 L92,70 L86,54 L80,118 L72,54 L66,80 "
                   "L60,54 L54,106 L46,54 L40,74 L34,54 L27,96 L20,54 Z")
        return (f'<g filter="{shadow(d)}"><path d="{icicles}" fill="{ice}" stroke="#2F78B0" '
                f'stroke-width="1.3" stroke-linejoin="round"/>'
                f'<path d="M30,58 L28,86 M55,58 L54,96 M81,58 L80,104" stroke="#FFFFFF" stroke-opacity="0.8" '
                f'stroke-width="1.6" stroke-linecap="round"/></g>'
                + banner(d, "FRIGID", "blue", y=20))
    if n == 19:
        return p19(d)
    if n == 20:
        return shrink(p19(d)) + banner(d, "ICY", "blue")
    if n == 21:
        pellets = [(32, 84), (52, 90), (72, 84), (92, 90), (42, 106), (62, 112), (84, 108)]
        return cloud(d, 12, 10, 1.04, "white") + "".join(hail(d, x, y, 4.6) for x, y in pellets)
    if n == 22:
        return (snowflake(d, 34, 32, 15) + snowflake(d, 88, 44, 12) + snowflake(d, 56, 76, 17)
                + snowflake(d, 100, 96, 10) + snowflake(d, 22, 98, 10) + snowflake(d, 72, 114, 7))
    if n == 23:
        return cloud(d, 12, 12, 1.04, "white") + snowflake(d, 46, 96, 8) + snowflake(d, 80, 100, 8)
    if n == 24:
        return (cloud(d, 12, 6, 1.04, "white")
                + snowflake(d, 32, 96, 13) + snowflake(d, 64, 104, 14) + snowflake(d, 96, 96, 13))
    if n == 25:
        return p25(d)
    if n == 26:
        return shrink(p25(d)) + banner(d, "WINDY", "blue")
    if n == 27:
        # A soft bank: overlapping blurred bands, lighter towards the top.
        back = wisps(d, [(0, 112, 22), (14, 128, 36), (0, 118, 50), (10, 126, 64), (2, 116, 78)],
                     "#C9D3DC", 0.9, 13, "fogb")
        front = wisps(d, [(10, 100, 18), (26, 122, 32), (4, 108, 46), (20, 124, 60), (8, 110, 74)],
                      "#F6F8FA", 0.95, 8, "fogf")
        return (f'<g filter="{blur(d, "fogsoft", 1.6)}">{back}</g>'
                f'<g filter="{blur(d, "fogsoft2", 0.7)}">{front}</g>' + banner(d, "FOG", "blue"))
    if n == 28:
        haze = rad(d, "hazeglow", 64, 44, 60, [(0, "#E9C27A", 0.9), (0.6, "#B98A4E", 0.55), (1, "#8A6236", 0)])
        bands = wisps(d, [(4, 124, 22), (10, 118, 38), (2, 126, 54), (8, 120, 70)], "#C79A5E", 0.9, 10, "haze")
        return (f'<ellipse cx="64" cy="46" rx="62" ry="42" fill="{haze}"/>'
                f'<circle cx="64" cy="44" r="17" fill="#F3D49A" fill-opacity="0.55"/>'
                + bands + banner(d, "HAZE", "orange"))
    if n == 29:
        grains = "".join(f'<circle cx="{x}" cy="{y}" r="{r}" fill="#8A7350" fill-opacity="0.9"/>'
                         for x, y, r in [(14, 70, 2), (28, 78, 1.5), (104, 66, 1.9), (116, 76, 1.5),
                                         (44, 80, 1.4), (84, 80, 1.7), (8, 52, 1.5), (122, 54, 1.6),
                                         (64, 82, 1.3), (20, 40, 1.3), (110, 36, 1.4)])
        swirl = ("M4,60 C20,54 30,66 46,60 M82,58 C96,52 108,64 124,58 M10,80 C30,76 50,84 70,80")
        return (f'<path d="{swirl}" stroke="#CDB993" stroke-width="4" stroke-linecap="round" fill="none" '
                f'stroke-opacity="0.85"/>'
                + cloud(d, 12, 10, 1.04, "dust") + grains + banner(d, "DUST", "grey"))
    if n == 30:
        return (cloud(d, 46, 0, 0.6, "smoke", "smk1") + cloud(d, 10, 10, 0.7, "smoke", "smk2")
                + cloud(d, 12, 30, 1.04, "smoke", "smk3") + banner(d, "SMOKE", "dark"))
    if n == 31:
        wind = ("M6,34 C36,30 66,30 88,28 C104,26 108,12 96,10 C86,9 84,20 92,22 "
                "M2,54 H96 "
                "M12,72 C40,72 70,74 90,78 C104,81 106,94 96,94 C88,94 88,86 94,86")
        return (f'<g filter="{shadow(d)}"><path d="{wind}" stroke="#2C6E9E" stroke-width="7" fill="none" '
                f'stroke-linecap="round"/>'
                f'<path d="{wind}" stroke="#E6F3FC" stroke-width="4" fill="none" stroke-linecap="round"/>'
                + leaf(d, 110, 44, 1.45, -30, "#E8772E") + leaf(d, 112, 68, 1.3, 20, "#C8412B")
                + leaf(d, 30, 66, 1.15, -60, "#E0A936") + "</g>"
                + banner(d, "WINDY", "blue"))
    raise ValueError(n)


def logo(d):
    """A glossy white-grey sphere circled by a slanted bright blue ring."""
    ball = rad(d, "ball", 64, 64, 44, [(0, "#FFFFFF", 1), (0.55, "#E6E9ED", 1), (0.85, "#AEB4BC", 1), (1, "#7E858E", 1)],
               fx=50, fy=46)
    ring = lin(d, "ring", 8, 40, 120, 88, [(0, "#7FD0FF", 1), (0.5, "#1E90FF", 1), (1, "#0A5BD1", 1)])
    gloss = lin(d, "lgloss", 0, 26, 0, 62, [(0, "#FFFFFF", 0.95), (1, "#FFFFFF", 0)])
    back = ('<g transform="rotate(-22 64 64)">'
            '<path d="M6,64 A58,17 0 0 1 122,64" fill="none" stroke="#0B4DA8" stroke-width="9"/></g>')
    front = ('<g transform="rotate(-22 64 64)">'
             f'<path d="M122,64 A58,17 0 0 1 6,64" fill="none" stroke="#062F6B" stroke-width="10.5" stroke-linecap="round"/>'
             f'<path d="M122,64 A58,17 0 0 1 6,64" fill="none" stroke="{ring}" stroke-width="8" stroke-linecap="round"/>'
             '<path d="M108,74 A58,17 0 0 1 40,79" fill="none" stroke="#FFFFFF" stroke-opacity="0.6" '
             'stroke-width="2" stroke-linecap="round"/></g>')
    return (f'<g filter="{shadow(d)}">' + back
            + f'<circle cx="64" cy="64" r="42" fill="{ball}" stroke="#6F7780" stroke-width="1.2"/>'
            + f'<ellipse cx="56" cy="42" rx="24" ry="15" fill="{gloss}"/>'
            + '<circle cx="82" cy="86" r="5" fill="#FFFFFF" fill-opacity="0.35"/>'
            + front + "</g>")


def write(path, body, d):
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">'
           + d.text() + body + "</svg>\n")
    with open(path, "w", encoding="ascii") as out:
        out.write(svg)


def main():
    os.makedirs(SRC, exist_ok=True)
    for n in range(1, 32):
        d = Defs()
        write(os.path.join(SRC, f"{n}.svg"), picture(n, d), d)
    d = Defs()
    write(os.path.join(ROOT, "resources", "logo.svg"), logo(d), d)
    return 0


if __name__ == "__main__":
    sys.exit(main())
