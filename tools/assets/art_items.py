"""Pickups, power-up icons, the obstacle, platform pieces and the hit burst."""
import math
import random

import palette as P
from svgkit import doc, fmt, linear, pts, radial, rounded_star_path


def coin_face(cx, cy, r, sx=1.0, gid="cg", flip=False):
    """Gold coin seen at horizontal squash sx (1 = facing us), with a visible edge when turned."""
    out = ""
    edge = r * 0.16 * math.sqrt(max(0.0, 1 - sx * sx))
    off = -edge if not flip else edge
    rx = max(r * sx, 0.01)
    if edge > 0.01:
        # the coin's thickness: back face plus band, in darker gold
        out += (
            f'<ellipse cx="{fmt(cx + off)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(r)}" fill="{P.GOLD_DARK}" '
            f'stroke="{P.GOLD_DEEP}" stroke-width="{fmt(r * 0.08)}"/>'
            f'<rect x="{fmt(cx + min(0, off))}" y="{fmt(cy - r)}" width="{fmt(abs(off))}" height="{fmt(2 * r)}" '
            f'fill="{P.GOLD_DARK}"/>'
            f'<path d="M{fmt(cx + min(0, off))},{fmt(cy - r)} h{fmt(abs(off))} M{fmt(cx + min(0, off))},{fmt(cy + r)} '
            f'h{fmt(abs(off))}" stroke="{P.GOLD_DEEP}" stroke-width="{fmt(r * 0.08)}"/>'
        )
        for i in range(1, 8):
            yy = cy - r + 2 * r * i / 8
            out += (
                f'<line x1="{fmt(cx + min(0, off))}" y1="{fmt(yy)}" x2="{fmt(cx + max(0, off))}" y2="{fmt(yy)}" '
                f'stroke="{P.GOLD_DEEP}" stroke-width="{fmt(r * 0.03)}" opacity="0.6"/>'
            )
    g = f'<g transform="translate({fmt(cx)},{fmt(cy)}) scale({fmt(max(sx, 0.01))},1)">'
    g += (
        f'<circle r="{fmt(r)}" fill="url(#{gid})" stroke="{P.GOLD_DEEP}" stroke-width="{fmt(r * 0.08)}"/>'
        f'<circle r="{fmt(r * 0.76)}" fill="none" stroke="{P.GOLD_DARK}" stroke-width="{fmt(r * 0.07)}"/>'
        f'<circle r="{fmt(r * 0.7)}" fill="none" stroke="{P.GOLD_LIGHT}" stroke-width="{fmt(r * 0.03)}" opacity="0.8"/>'
        f'<path d="{rounded_star_path(0, r * 0.04, r * 0.5, r * 0.22)}" fill="{P.GOLD_DARK}" '
        f'stroke="{P.GOLD_DARK}" stroke-width="{fmt(r * 0.08)}" stroke-linejoin="round"/>'
        f'<path d="{rounded_star_path(0, -r * 0.02, r * 0.47, r * 0.2)}" fill="{P.GOLD_LIGHT}" '
        f'stroke="{P.GOLD_LIGHT}" stroke-width="{fmt(r * 0.05)}" stroke-linejoin="round"/>'
        f'<path d="M{fmt(-r * 0.62)},{fmt(-r * 0.35)} A{fmt(r * 0.72)},{fmt(r * 0.72)} 0 0 1 {fmt(-r * 0.05)},{fmt(-r * 0.71)}" '
        f'fill="none" stroke="{P.WHITE}" stroke-width="{fmt(r * 0.09)}" stroke-linecap="round" opacity="0.85"/>'
        "</g>"
    )
    return out + g


def coin_gradient(gid="cg"):
    return radial(gid, [(0, P.GOLD_LIGHT), (0.55, P.GOLD), (1, P.GOLD_DARK)], cx=0.38, cy=0.32, r=0.75)


def coin_sheet():
    body = ""
    frames = [(1.0, False), (0.55, False), (0.12, False), (0.55, True)]
    for i, (sx, flip) in enumerate(frames):
        body += coin_face(i * 101 + 50.5, 50.5, 45.5, sx, flip=flip)
    # a small glint on the face-on frame
    body += _twinkle(80, 22, 9, P.WHITE)
    return doc(404, 101, body, coin_gradient())


def _twinkle(x, y, r, color, opacity=1.0):
    p = [(x, y - r), (x + r * 0.22, y - r * 0.22), (x + r, y), (x + r * 0.22, y + r * 0.22), (x, y + r),
         (x - r * 0.22, y + r * 0.22), (x - r, y), (x - r * 0.22, y - r * 0.22)]
    return f'<polygon points="{pts(p)}" fill="{color}" opacity="{fmt(opacity)}"/>'


def coin_icon():
    return doc(40, 40, coin_face(20, 20, 18) + _twinkle(31, 9, 4.5, P.WHITE), coin_gradient())


def gift():
    defs = linear("box", [(0, P.RED_LIGHT), (1, P.RED_DARK)]) + linear("lid", [(0, "#ff7070"), (1, P.RED)])
    body = (
        # bow loops behind the lid
        f'<path d="M20,12 C14,2 5,4 8,10 C10,14 16,13 20,12 Z" fill="{P.GOLD}" stroke="{P.INK}" stroke-width="1.6" stroke-linejoin="round"/>'
        f'<path d="M20,12 C26,2 35,4 32,10 C30,14 24,13 20,12 Z" fill="{P.GOLD}" stroke="{P.INK}" stroke-width="1.6" stroke-linejoin="round"/>'
        f'<path d="M11,8.5 C13,8 16,10 18,11.5" fill="none" stroke="{P.GOLD_DARK}" stroke-width="1.2" stroke-linecap="round"/>'
        f'<path d="M29,8.5 C27,8 24,10 22,11.5" fill="none" stroke="{P.GOLD_DARK}" stroke-width="1.2" stroke-linecap="round"/>'
        # box and lid
        f'<rect x="6" y="18" width="28" height="19" rx="2" fill="url(#box)" stroke="{P.INK}" stroke-width="1.8"/>'
        f'<rect x="4" y="12" width="32" height="8" rx="2" fill="url(#lid)" stroke="{P.INK}" stroke-width="1.8"/>'
        f'<rect x="17" y="12.9" width="6" height="23.2" fill="{P.GOLD}"/>'
        f'<path d="M17,12.9 V36.1 M23,12.9 V36.1" stroke="{P.GOLD_DARK}" stroke-width="0.9"/>'
        f'<path d="M4.9,20 H35.1" stroke="{P.INK}" stroke-width="1.4"/>'
        f'<path d="M8,14.5 H15" stroke="{P.WHITE}" stroke-width="1.4" stroke-linecap="round" opacity="0.7"/>'
        # snow dots on the paper
        + "".join(f'<circle cx="{x}" cy="{y}" r="1.3" fill="{P.WHITE}" opacity="0.85"/>'
                  for x, y in ((10, 24), (13, 32), (28, 25), (30, 32), (11, 16.2), (30, 16)))
        + f'<ellipse cx="20" cy="12.4" rx="3.4" ry="2.8" fill="{P.GOLD_LIGHT}" stroke="{P.INK}" stroke-width="1.4"/>'
    )
    return doc(40, 40, body, defs)


def magnet():
    defs = linear("mg", [(0, P.RED_LIGHT), (1, P.RED_DARK)], 0, 0, 1, 1)
    u = "M9,21 V15 A11,11 0 0 1 31,15 V21"
    body = (
        f'<g transform="rotate(-35 20 20) translate(0,4)">'
        f'<path d="{u}" fill="none" stroke="{P.INK}" stroke-width="12.6" stroke-linejoin="round"/>'
        f'<path d="M9,21 V28 M31,21 V28" stroke="{P.INK}" stroke-width="12.6"/>'
        f'<path d="{u}" fill="none" stroke="url(#mg)" stroke-width="9"/>'
        f'<path d="M9,21.6 V27 M31,21.6 V27" stroke="{P.SILVER}" stroke-width="9"/>'
        f'<path d="M6.5,21.6 V27 M28.5,21.6 V27" stroke="{P.SILVER_LIGHT}" stroke-width="2.5"/>'
        f'<path d="M4.5,21.6 H13.5 M26.5,21.6 H35.5" stroke="{P.INK}" stroke-width="1.4"/>'
        f'<path d="M7,14 A13,13 0 0 1 14,6.4" fill="none" stroke="{P.WHITE}" stroke-width="2" stroke-linecap="round" opacity="0.75"/>'
        "</g>"
        # little sparks at the poles
        + _twinkle(33.5, 33, 4.5, P.GOLD_LIGHT) + _twinkle(26, 37.5, 2.6, P.WHITE)
    )
    return doc(40, 40, body, defs)


def shield():
    defs = linear("sh", [(0, P.BLUE_LIGHT), (1, P.BLUE_DARK)], 0, 0, 0.4, 1)
    outline = "M20,2.5 C25,5.5 30,6 35.5,6 C35.5,20 32,31 20,37.5 C8,31 4.5,20 4.5,6 C10,6 15,5.5 20,2.5 Z"
    inner = "M20,6.6 C24,8.8 28,9.4 32,9.6 C31.4,20.6 28,28.6 20,33.4 C12,28.6 8.6,20.6 8,9.6 C12,9.4 16,8.8 20,6.6 Z"
    body = (
        f'<path d="{outline}" fill="{P.WHITE}" stroke="{P.INK}" stroke-width="1.8" stroke-linejoin="round"/>'
        f'<path d="{inner}" fill="url(#sh)"/>'
        f'<path d="M20,6.6 C24,8.8 28,9.4 32,9.6 C31.8,14 31.3,17.6 30.3,20.6 L20,20 Z" fill="{P.WHITE}" opacity="0.18"/>'
        f'<path d="{rounded_star_path(20, 20, 9, 3.9)}" fill="{P.GOLD}" stroke="{P.GOLD_DEEP}" stroke-width="1.2" '
        f'stroke-linejoin="round"/>'
        f'<path d="M11,11.5 Q15,10.8 18.5,9" fill="none" stroke="{P.WHITE}" stroke-width="1.4" stroke-linecap="round" opacity="0.8"/>'
    )
    return doc(40, 40, body, defs)


def heart():
    defs = radial("ht", [(0, "#ff8080"), (0.6, P.RED), (1, P.RED_DARK)], cx=0.35, cy=0.3, r=0.8)
    h = "M20,35.5 C12,29 3.5,22.5 3.5,13.5 C3.5,7.5 8,4 12.5,4 C16,4 18.6,6 20,9 C21.4,6 24,4 27.5,4 C32,4 36.5,7.5 36.5,13.5 C36.5,22.5 28,29 20,35.5 Z"
    body = (
        f'<path d="{h}" fill="url(#ht)" stroke="{P.INK}" stroke-width="2" stroke-linejoin="round"/>'
        f'<path d="M8,12.5 C8,9.5 10,8 12.5,8" fill="none" stroke="{P.WHITE}" stroke-width="2.6" stroke-linecap="round"/>'
        f'<circle cx="8.2" cy="16" r="1.3" fill="{P.WHITE}"/>'
    )
    return doc(40, 40, body, defs)


def run_icon():
    # a winter boot mid-stride with speed lines: the distance counter's icon
    body = (
        f'<path d="M1.5,12 H6 M0.8,17 H5.5 M2.2,22 H6" stroke="{P.WHITE}" stroke-width="1.8" stroke-linecap="round"/>'
        f'<g transform="rotate(-8 14 16)">'
        f'<path d="M8.5,6 H16 V17.5 L20,19 C22.6,20 22.8,26 20.4,26 H8.5 Z" fill="{P.BOOT}" stroke="{P.INK}" '
        f'stroke-width="1.5" stroke-linejoin="round"/>'
        f'<rect x="7.4" y="3.4" width="9.8" height="4.6" rx="2.3" fill="{P.WHITE}" stroke="{P.INK}" stroke-width="1.3"/>'
        f'<path d="M9.3,24 H21.5" stroke="{P.BOOT_SOLE}" stroke-width="2"/>'
        f'<path d="M10.8,10.5 V19" stroke="{P.WOOD_LIGHT}" stroke-width="1.3" stroke-linecap="round" opacity="0.9"/>'
        f'<circle cx="14" cy="12" r="0.9" fill="{P.GOLD}"/><circle cx="14" cy="16" r="0.9" fill="{P.GOLD}"/>'
        "</g>"
    )
    return doc(24, 30, body)


def explosion():
    slot = 295 / 7
    rng = random.Random(7)
    # evenly spread directions with a little jitter, so the burst is round but not mechanical
    puffs = [(2 * math.pi * (i + rng.uniform(-0.2, 0.2)) / 8, rng.uniform(0.75, 1.0), rng.uniform(0.85, 1.15))
             for i in range(8)]
    shards = [(2 * math.pi * (i + 0.5 + rng.uniform(-0.2, 0.2)) / 6, rng.uniform(0.85, 1.05), rng.uniform(0, 180))
              for i in range(6)]
    sparks = [(2 * math.pi * (i + 0.25 + rng.uniform(-0.2, 0.2)) / 7, rng.uniform(0.9, 1.1)) for i in range(7)]
    body = ""
    for f in range(6):
        t = (f + 1) / 6
        cx, cy = f * slot + slot / 2, 22
        grow = 0.25 + 0.75 * (1 - (1 - t) ** 2)
        fade = 1.0 if f < 3 else (1 - (f - 2) / 4)
        g = ""
        if f < 2:
            # the bright flash at the hit point
            g += f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(5 + 5 * f)}" fill="{P.GOLD_LIGHT}" opacity="{fmt(0.9 - 0.28 * f)}"/>'
            g += f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(3 + 3.5 * f)}" fill="{P.WHITE}" opacity="{fmt(1 - 0.3 * f)}"/>'
        for a, sp, sz in puffs:
            d = 13 * grow * sp
            r = (3 + 4.2 * math.sin(math.pi * min(1, t * 1.1))) * sz * (1 - 0.35 * t)
            x, y = cx + math.cos(a) * d, cy + math.sin(a) * d * 0.9
            g += (f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(r)}" fill="{P.SNOW}" stroke="{P.SNOW_SHADE}" '
                  f'stroke-width="0.9"/>')
        for a, sp, rot in shards:
            d = 18 * grow * sp
            x, y = cx + math.cos(a) * d, cy + math.sin(a) * d * 0.9
            g += (f'<rect x="{fmt(x - 3)}" y="{fmt(y - 1.1)}" width="6" height="2.2" rx="0.8" fill="{P.WOOD}" '
                  f'stroke="{P.WOOD_DEEP}" stroke-width="0.7" '
                  f'transform="rotate({fmt(rot + f * 40)} {fmt(x)} {fmt(y)})"/>')
        for a, sp in sparks:
            d = 18.5 * grow * sp
            x, y = cx + math.cos(a) * d, cy + math.sin(a) * d * 0.9
            g += _twinkle(x, y, 3.2 * (1.1 - t * 0.6), P.GOLD_LIGHT)
        body += f'<g opacity="{fmt(fade)}">{g}</g>'
    return doc(295, 44, body)


def block():
    defs = linear("crate", [(0, P.WOOD_LIGHT), (1, P.WOOD)])
    body = (
        f'<rect x="1" y="5" width="68" height="38" rx="3" fill="url(#crate)" stroke="{P.INK}" stroke-width="2"/>'
        f'<rect x="5.5" y="9.5" width="59" height="29" fill="none" stroke="{P.WOOD_DARK}" stroke-width="1.6"/>'
        f'<path d="M5.5,19.2 H64.5 M5.5,28.8 H64.5" stroke="{P.WOOD_DARK}" stroke-width="1.1" opacity="0.7"/>'
        # diagonal brace
        f'<path d="M8,36 L62,12" stroke="{P.WOOD_DARK}" stroke-width="7.2" stroke-linecap="round"/>'
        f'<path d="M8,36 L62,12" stroke="{P.WOOD_LIGHT}" stroke-width="4.6" stroke-linecap="round"/>'
        f'<path d="M12,32.8 L30,24.8" stroke="#e6a574" stroke-width="1" stroke-linecap="round"/>'
        # iron corners and nails
        + "".join(
            f'<path d="M{x},{y} h{8 * sx} M{x},{y} v{7 * sy}" stroke="{P.SILVER_DARK}" stroke-width="3.2" '
            f'stroke-linecap="round"/><circle cx="{x + 3 * sx}" cy="{y + 3 * sy}" r="1" fill="{P.SILVER_LIGHT}"/>'
            for x, y, sx, sy in ((4, 8, 1, 1), (66, 8, -1, 1), (4, 40, 1, -1), (66, 40, -1, -1)))
        # snow lying on top, bulging over the front in soft lumps
        + f'<path d="M1,10 C-0.6,4 2,0.5 7,0.5 H63 C68,0.5 70.6,4 69,10 C67,12.4 63,12.6 60,10.8 '
        f'C57,13.6 51,13.8 48,11 C45,12.4 41,12.4 38.5,10.6 C35,14.6 28,14.2 25.5,11 C22,12.8 18.5,12.6 16,10.8 '
        f'C13,13.2 7.5,13.4 5.5,11 C4,11.6 2,11.4 1,10 Z" fill="{P.SNOW}" stroke="{P.SNOW_DEEP}" stroke-width="0.9"/>'
        f'<path d="M5,9.4 C10,10.8 13,10.6 16,9 M26,9.6 C30,12 35,11.6 38,9.4 M48,9.4 C52,11.4 56,11 59.5,9.2" '
        f'fill="none" stroke="{P.SNOW_SHADE}" stroke-width="1.3" stroke-linecap="round"/>'
    )
    return doc(70, 44, body, defs)


# ---- platform pieces: every wavy edge repeats every 30 px so pieces join in any order ----
# Drawn on a 30 px grid and stretched to 32: fifteen middle pieces then span the menu's ground strip
# from the left end's centre to the right edge of the screen.
PIECE_W = 32

def _snow_edge(x):
    w = 2 * math.pi * x / 30
    return 7.4 + 1.1 * math.sin(w) + 0.7 * math.sin(2 * w + 1.3)


def _platform(kind):
    w, h = 30, 32
    x0 = 3.6 if kind == "left" else -1
    x1 = 26.4 if kind == "right" else 31
    r = 8.0
    # wooden beam: two planks with staggered seams
    if kind == "left":
        beam = f"M31,5 H{fmt(x0 + r)} A{r},{r} 0 0 0 {fmt(x0)},{fmt(5 + r)} V{fmt(29.5 - r)} A{r},{r} 0 0 0 {fmt(x0 + r)},29.5 H31 Z"
    elif kind == "right":
        beam = f"M-1,5 H{fmt(x1 - r)} A{r},{r} 0 0 1 {fmt(x1)},{fmt(5 + r)} V{fmt(29.5 - r)} A{r},{r} 0 0 1 {fmt(x1 - r)},29.5 H-1 Z"
    else:
        beam = "M-1,5 H31 V29.5 H-1 Z"
    defs = linear("wd", [(0, P.WOOD_LIGHT), (0.5, P.WOOD), (1, P.WOOD_DARK)])
    body = f'<path d="{beam}" fill="url(#wd)" stroke="{P.INK}" stroke-width="2"/>'
    clip = f'<clipPath id="bc"><path d="{beam}"/></clipPath>'
    inner = (
        f'<path d="M-2,17.5 H32" stroke="{P.WOOD_DEEP}" stroke-width="1.3"/>'
        f'<path d="M-2,18.6 H32" stroke="{P.WOOD_LIGHT}" stroke-width="0.8" opacity="0.6"/>'
        # grain
        f'<path d="M-2,12.5 C6,11.4 12,13.6 20,12.4 S28,12.6 32,12.5" fill="none" stroke="{P.WOOD_DARK}" stroke-width="0.7" opacity="0.7"/>'
        f'<path d="M-2,23.5 C5,24.6 13,22.4 19,23.6 S27,23.4 32,23.5" fill="none" stroke="{P.WOOD_DARK}" stroke-width="0.7" opacity="0.7"/>'
        f'<path d="M-2,26.8 H32" stroke="{P.WOOD_DEEP}" stroke-width="0.6" opacity="0.4"/>'
    )
    if kind == "middle":
        inner += f'<path d="M0,5 V17.5 M30,5 V17.5 M15,17.5 V29.5" stroke="{P.WOOD_DEEP}" stroke-width="1.2"/>'
        inner += "".join(f'<circle cx="{x}" cy="{y}" r="0.9" fill="{P.SILVER}"/>'
                         for x, y in ((2.6, 14.5), (27.4, 14.5), (12.4, 21), (17.6, 21)))
    elif kind == "left":
        inner += f'<path d="M15,17.5 V29.5" stroke="{P.WOOD_DEEP}" stroke-width="1.2"/>'
        inner += "".join(f'<circle cx="{x}" cy="{y}" r="0.9" fill="{P.SILVER}"/>' for x, y in ((12.4, 21), (17.6, 21), (27.4, 14.5)))
        # end grain ring on the rounded end
        inner += f'<path d="M{fmt(x0 + 2.6)},12 Q{fmt(x0 + 1.2)},17.5 {fmt(x0 + 2.6)},24" fill="none" stroke="{P.WOOD_DEEP}" stroke-width="0.8" opacity="0.6"/>'
    else:
        inner += f'<path d="M0,5 V17.5 M15,17.5 V29.5" stroke="{P.WOOD_DEEP}" stroke-width="1.2"/>'
        inner += "".join(f'<circle cx="{x}" cy="{y}" r="0.9" fill="{P.SILVER}"/>' for x, y in ((2.6, 14.5), (12.4, 21), (17.6, 21)))
        inner += f'<path d="M{fmt(x1 - 2.6)},12 Q{fmt(x1 - 1.2)},17.5 {fmt(x1 - 2.6)},24" fill="none" stroke="{P.WOOD_DEEP}" stroke-width="0.8" opacity="0.6"/>'
    body += f'<g clip-path="url(#bc)">{inner}</g>'

    # snow cap: flat top on row 0, wavy underside shared across pieces
    sx0 = 1.2 if kind == "left" else -1
    sx1 = 28.8 if kind == "right" else 31
    edge = []
    n = 32
    for i in range(n + 1):
        x = sx1 - (sx1 - sx0) * i / n
        edge.append((x, _snow_edge(x)))
    if kind == "left":
        top = f"M{fmt(sx0)},{fmt(_snow_edge(sx0) - 1)} C{fmt(sx0 - 0.4)},2.4 {fmt(sx0 + 1.4)},0 {fmt(sx0 + 5)},0 H31 V{fmt(_snow_edge(31))}"
    elif kind == "right":
        top = f"M-1,{fmt(_snow_edge(-1))} V0 H{fmt(sx1 - 5)} C{fmt(sx1 - 1.4)},0 {fmt(sx1 + 0.4)},2.4 {fmt(sx1)},{fmt(_snow_edge(sx1) - 1)}"
    else:
        top = f"M-1,{fmt(_snow_edge(-1))} V0 H31 V{fmt(_snow_edge(31))}"
    snow = top + " " + " ".join(f"L{fmt(x)},{fmt(y)}" for x, y in edge) + " Z"
    shade = " ".join(f"{fmt(x)},{fmt(y - 1.3)}" for x, y in reversed(edge))
    body += f'<path d="{snow}" fill="{P.SNOW}"/>'
    body += (f'<polyline points="{shade}" fill="none" stroke="{P.SNOW_SHADE}" stroke-width="1.6" '
             f'stroke-linecap="round"/>')
    body = f'<g transform="scale({fmt(PIECE_W / w)},1)">{body}</g>'
    return doc(PIECE_W, h, body, defs + clip)


def star(gray=False):
    fill, edge, hi = (P.GOLD, P.GOLD_DEEP, P.GOLD_LIGHT) if not gray else (P.GREY, P.GREY_DARK, P.GREY_LIGHT)
    body = (
        f'<path d="{rounded_star_path(10, 10.8, 9, 4)}" fill="{fill}" stroke="{edge}" stroke-width="1.4" stroke-linejoin="round"/>'
        f'<path d="{rounded_star_path(10, 10.6, 5.2, 2.3)}" fill="{hi}" opacity="0.7"/>'
    )
    return doc(20, 20, body)


def lock():
    defs = linear("lk", [(0, P.GOLD_LIGHT), (1, P.GOLD_DARK)])
    body = (
        f'<path d="M9,14 V10 A6,6 0 0 1 21,10 V14" fill="none" stroke="{P.INK}" stroke-width="5.4"/>'
        f'<path d="M9,14 V10 A6,6 0 0 1 21,10 V14" fill="none" stroke="{P.SILVER}" stroke-width="3"/>'
        f'<rect x="4.5" y="13" width="21" height="15" rx="3" fill="url(#lk)" stroke="{P.INK}" stroke-width="1.8"/>'
        f'<circle cx="15" cy="19.3" r="2.4" fill="{P.INK}"/><path d="M15,20 V24.4" stroke="{P.INK}" stroke-width="2.2" stroke-linecap="round"/>'
        f'<path d="M7.5,16 H12" stroke="{P.WHITE}" stroke-width="1.3" stroke-linecap="round" opacity="0.8"/>'
    )
    return doc(30, 30, body, defs)


def item_assets():
    return {
        "media/play/gold_coin/spritesheet.png": coin_sheet(),
        "media/play/Gold_coin_icon.png": coin_icon(),
        "media/play/xmas_gift.png": gift(),
        "media/play/magnet.png": magnet(),
        "media/play/shield.png": shield(),
        "media/play/life.png": heart(),
        "media/play/run_icon.png": run_icon(),
        "media/play/explosion/spritesheet.png": explosion(),
        "media/play/block2.png": block(),
        "media/play/platform_left.png": _platform("left"),
        "media/play/platform.png": _platform("middle"),
        "media/play/platform_right.png": _platform("right"),
        "images/buttons/star.png": star(),
        "images/buttons/stargray.png": star(gray=True),
        "images/buttons/lock3.png": lock(),
    }
