"""Dusk sky and the parallax village layers. Layers wrap left to right, so each one tiles sideways;
the hills and the near village also fade out at their two ends, so that where a wide screen's margin
or a layer that has moved on shows an end, it melts into what lies behind instead of stopping at a
cut."""
import math
import random

import palette as P
from svgkit import blur, doc, fmt, linear, pts, radial

# The sky reaches past the content area's sides far enough to fill a 21:9 screen's margins
# (320 * 21 / 9 = 747 units across), with a little to spare.
SKY_W, SKY_H = 760, 320
# How far in from each end a layer takes to fade from nothing to full.
HILLS_END_FADE = 120
NEAR_END_FADE = 90


def _fading_ends(gid, w, h, fade):
    # a luminance mask: clear at both ends, solid in between
    f = fade / w
    return (linear(f"{gid}ramp", [(0, "#000000"), (f, "#ffffff"), (1 - f, "#ffffff"), (1, "#000000")],
                   units="userSpaceOnUse", x1=0, y1=0, x2=w, y2=0)
            + f'<mask id="{gid}" maskUnits="userSpaceOnUse" x="0" y="0" width="{fmt(w)}" height="{fmt(h)}">'
            f'<rect width="{fmt(w)}" height="{fmt(h)}" fill="url(#{gid}ramp)"/></mask>')


def sky():
    defs = (
        linear("sky", [(0, P.SKY_TOP), (0.3, P.SKY_HIGH), (0.58, P.SKY_MID), (0.8, P.SKY_LOW), (1, P.SKY_HORIZON)])
        + radial("moonglow", [(0, P.MOON, 0.55), (0.35, P.MOON, 0.18), (1, P.MOON, 0)])
        + radial("moon", [(0, "#fffbea"), (0.8, P.MOON), (1, "#f3dcae")], cx=0.4, cy=0.4, r=0.65)
        + radial("haze", [(0, P.SKY_HORIZON, 0.5), (1, P.SKY_HORIZON, 0)])
        + blur("soft", 5)
        + blur("softer", 9)
    )
    # drawn in content units: the content area starts `ox` units in from the sky's left edge
    ox = (SKY_W - 480) / 2
    body = f'<rect width="{SKY_W}" height="{SKY_H}" fill="url(#sky)"/>'
    body += f'<g transform="translate({fmt(ox)},0)">'
    body += f'<ellipse cx="240" cy="330" rx="330" ry="120" fill="url(#haze)"/>'
    # moon with a crescent shadow and a wide halo, high on the left: the run's distance and lives
    # read on the right of the top row, and they are white
    mx, my = 64, 64
    body += f'<circle cx="{mx}" cy="{my}" r="60" fill="url(#moonglow)"/>'
    body += f'<circle cx="{mx}" cy="{my}" r="19" fill="url(#moon)"/>'
    body += (f'<circle cx="{mx - 6}" cy="{my - 6}" r="3.2" fill="#ecd9b0" opacity="0.6"/>'
             f'<circle cx="{mx + 7}" cy="{my + 7}" r="2.4" fill="#ecd9b0" opacity="0.55"/>')
    body += f'<circle cx="{mx + 5}" cy="{my - 8}" r="1.6" fill="#ecd9b0" opacity="0.5"/>'
    # soft clouds lit from below by the sunset; the last ones drift in the margins of wide screens
    clouds = [(90, 120, 1.0), (250, 92, 0.8), (430, 150, 0.9), (170, 185, 1.15), (20, 200, 0.8),
              (-80, 140, 0.9), (560, 110, 0.85), (600, 195, 1.0)]
    for cx, cy, s in clouds:
        body += f'<g filter="url(#soft)" opacity="0.55">'
        for dx, dy, rx, ry, c in ((-30, 4, 34, 9, "#8a5aa8"), (0, -3, 30, 12, "#9c67b0"), (28, 3, 26, 8, "#8a5aa8"),
                                  (4, 7, 44, 5, "#d681a0")):
            body += (f'<ellipse cx="{fmt(cx + dx * s)}" cy="{fmt(cy + dy * s)}" rx="{fmt(rx * s)}" ry="{fmt(ry * s)}" '
                     f'fill="{c}"/>')
        body += "</g>"
    body += "</g>"
    return doc(SKY_W, SKY_H, body, defs)


def _wrap(x, w, draw):
    # draws an object and its copies one layer-width away so it continues across the seam
    return draw(x) + draw(x - w) + draw(x + w)


def stars():
    w, h = 1000, 240
    rng = random.Random(11)
    body = ""
    for i in range(230):
        x = rng.uniform(0, w)
        # denser towards the bottom half, which is the part that sits on screen
        y = h * (1 - rng.random() ** 1.7)
        r = 0.5 + rng.random() ** 3 * 1.2
        a = 0.35 + rng.random() * 0.65
        c = P.WHITE if rng.random() < 0.7 else "#ffe9b0"
        body += _wrap(x, w, lambda xx: f'<circle cx="{fmt(xx)}" cy="{fmt(y)}" r="{fmt(r)}" fill="{c}" opacity="{fmt(a)}"/>'
                      if -3 < xx < w + 3 else "")
    for i in range(22):
        x = rng.uniform(0, w)
        y = h * (1 - rng.random() ** 1.5)
        s = rng.uniform(2.6, 4.8)

        def twinkle(xx, y=y, s=s):
            if not -6 < xx < w + 6:
                return ""
            p = [(xx, y - s), (xx + s * 0.2, y - s * 0.2), (xx + s, y), (xx + s * 0.2, y + s * 0.2), (xx, y + s),
                 (xx - s * 0.2, y + s * 0.2), (xx - s, y), (xx - s * 0.2, y - s * 0.2)]
            return (f'<circle cx="{fmt(xx)}" cy="{fmt(y)}" r="{fmt(s * 0.9)}" fill="#fff6d8" opacity="0.18"/>'
                    f'<polygon points="{pts(p)}" fill="#fffaf0"/>')
        body += _wrap(x, w, twinkle)
    return doc(w, h, body)


def _ridge(w, base, amps, seed, step=5):
    rng = random.Random(seed)
    phases = [rng.uniform(0, 2 * math.pi) for _ in amps]
    out = []
    for i in range(int(w / step) + 1):
        x = i * step
        y = base + sum(a * math.sin(2 * math.pi * k * x / w + ph) for (k, a), ph in zip(amps, phases))
        out.append((x, y))
    return out


def _tiny_house(x, y, s, wall, roof, lit):
    # a far-away cottage: a dark block, a snowy roof and one or two warm dots
    body = (f'<rect x="{fmt(x)}" y="{fmt(y - 7 * s)}" width="{fmt(9 * s)}" height="{fmt(7 * s)}" fill="{wall}"/>'
            f'<polygon points="{pts([(x - 1.2 * s, y - 6.6 * s), (x + 4.5 * s, y - 11.5 * s), (x + 10.2 * s, y - 6.6 * s)])}" '
            f'fill="{roof}"/>')
    for i in range(lit):
        wx = x + (2 + 4 * i) * s
        body += (f'<circle cx="{fmt(wx + 1)}" cy="{fmt(y - 3.6 * s)}" r="{fmt(3 * s)}" fill="{P.WINDOW_GLOW}" opacity="0.35"/>'
                 f'<rect x="{fmt(wx)}" y="{fmt(y - 4.8 * s)}" width="{fmt(2 * s)}" height="{fmt(2.2 * s)}" fill="{P.WINDOW}"/>')
    return body


def far_hills():
    w, h = 1000, 200
    defs = (linear("hillback", [(0, "#9d86cf"), (1, "#5b4596")], units="userSpaceOnUse", x1=0, y1=30, x2=0, y2=200)
            + linear("hillfront", [(0, "#b7a4e0"), (0.35, "#7a64b8"), (1, "#43327a")], units="userSpaceOnUse",
                     x1=0, y1=60, x2=0, y2=200)
            + _fading_ends("hillends", w, h, HILLS_END_FADE))
    back = _ridge(w, 34, [(2, 14), (5, 6), (11, 3)], 3)
    front = _ridge(w, 66, [(3, 11), (7, 5), (13, 2.5)], 5)
    body = f'<path d="M0,200 L{pts(back)} L1000,200 Z" fill="url(#hillback)"/>'
    body += f'<polyline points="{pts(back)}" fill="none" stroke="#d9ccf5" stroke-width="1.6" opacity="0.7"/>'
    # pines dotted along the back ridge
    rng = random.Random(21)
    for i in range(40):
        x = rng.uniform(0, w)
        yb = min(y for xx, y in back if abs(xx - x) < 6) + 3
        s = rng.uniform(0.6, 1.1)
        body += _wrap(x, w, lambda xx, yb=yb, s=s: (
            f'<polygon points="{pts([(xx - 3 * s, yb + 2), (xx, yb - 9 * s), (xx + 3 * s, yb + 2)])}" fill="#4a3a86"/>'
            if -5 < xx < w + 5 else ""))
    body += f'<path d="M0,200 L{pts(front)} L1000,200 Z" fill="url(#hillfront)"/>'
    body += f'<polyline points="{pts(front)}" fill="none" stroke="#e6dcff" stroke-width="1.8" opacity="0.8"/>'

    def ground(x):
        i = int(round(x / 5)) % len(front)
        return front[i][1]

    # two little villages with warm windows, and a church with its spire in one of them
    for vx, n, seed in ((180, 7, 1), (640, 9, 2), (900, 4, 3)):
        r = random.Random(seed)
        for k in range(n):
            x = vx + k * 11 + r.uniform(-2, 2)
            s = r.uniform(0.75, 1.05)
            gy = ground(x + 4) + 4
            body += _wrap(x, w, lambda xx, gy=gy, s=s, lit=r.choice((1, 1, 2)): _tiny_house(
                xx, gy, s, "#3a2a6a", "#e9e2fb", lit) if -15 < xx < w + 15 else "")
    cx = 695
    gy = ground(cx) + 5
    church = (
        f'<rect x="{cx}" y="{fmt(gy - 16)}" width="20" height="16" fill="#35265f"/>'
        f'<polygon points="{pts([(cx - 1.5, gy - 15.5), (cx + 10, gy - 24), (cx + 21.5, gy - 15.5)])}" fill="#ece6fb"/>'
        f'<rect x="{cx + 14}" y="{fmt(gy - 30)}" width="7" height="30" fill="#35265f"/>'
        f'<polygon points="{pts([(cx + 13, gy - 29.5), (cx + 17.5, gy - 48), (cx + 22, gy - 29.5)])}" fill="#ece6fb"/>'
        f'<path d="M{cx + 17.5},{fmt(gy - 48)} V{fmt(gy - 53)} M{cx + 15.5},{fmt(gy - 51)} H{cx + 19.5}" stroke="{P.GOLD}" stroke-width="1"/>'
        f'<circle cx="{cx + 17.5}" cy="{fmt(gy - 23)}" r="4" fill="{P.WINDOW_GLOW}" opacity="0.35"/>'
        f'<rect x="{cx + 16.3}" y="{fmt(gy - 25.5)}" width="2.4" height="4" rx="1.2" fill="{P.WINDOW}"/>'
        f'<rect x="{cx + 4}" y="{fmt(gy - 11)}" width="2.4" height="4" rx="1.2" fill="{P.WINDOW}"/>'
        f'<rect x="{cx + 9}" y="{fmt(gy - 11)}" width="2.4" height="4" rx="1.2" fill="{P.WINDOW}"/>'
    )
    body += church
    return doc(w, h, f'<g mask="url(#hillends)">{body}</g>', defs)


def _pine(x, base, hgt, seed, lights=False):
    r = random.Random(seed)
    wdt = hgt * 0.55
    out = f'<rect x="{fmt(x - 2.5)}" y="{fmt(base - hgt * 0.14)}" width="5" height="{fmt(hgt * 0.16)}" fill="#3a2414"/>'
    tiers = 4
    for t in range(tiers):
        top = base - hgt + t * hgt * 0.2
        bot = base - hgt * 0.12 - (tiers - 1 - t) * hgt * 0.16
        half = wdt * (0.32 + 0.68 * (t + 1) / tiers) / 2
        tri = [(x - half, bot), (x, top), (x + half, bot)]
        out += f'<polygon points="{pts(tri)}" fill="{P.PINE}" stroke="{P.PINE_DARK}" stroke-width="1" stroke-linejoin="round"/>'
        # snow resting on each tier
        sh = (bot - top) * 0.32
        out += (f'<path d="M{fmt(x - half * 0.92)},{fmt(bot - 0.5)} Q{fmt(x - half * 0.4)},{fmt(bot - sh - 1)} '
                f'{fmt(x)},{fmt(top + 2)} Q{fmt(x + half * 0.4)},{fmt(bot - sh - 1)} {fmt(x + half * 0.92)},{fmt(bot - 0.5)} '
                f'Q{fmt(x + half * 0.45)},{fmt(bot - sh * 0.9)} {fmt(x)},{fmt(bot - sh * 0.4)} '
                f'Q{fmt(x - half * 0.45)},{fmt(bot - sh * 0.9)} {fmt(x - half * 0.92)},{fmt(bot - 0.5)} Z" '
                f'fill="#e6e4fa"/>')
    if lights:
        cols = (P.RED_LIGHT, P.GOLD_LIGHT, "#7fe0a0", P.BLUE_LIGHT)
        for i in range(14):
            fy = r.uniform(0.2, 0.9)
            yy = base - hgt + fy * hgt * 0.85
            half = wdt * 0.5 * fy * 0.85
            xx = x + r.uniform(-half, half)
            c = cols[i % 4]
            out += (f'<circle cx="{fmt(xx)}" cy="{fmt(yy)}" r="3" fill="{c}" opacity="0.3"/>'
                    f'<circle cx="{fmt(xx)}" cy="{fmt(yy)}" r="1.3" fill="{c}"/>')
        out += (f'<polygon points="{pts(_star(x, base - hgt - 1, 5, 2.2))}" fill="{P.GOLD}" stroke="{P.GOLD_DEEP}" '
                f'stroke-width="0.8"/>')
    return out


def _star(cx, cy, ro, ri):
    return [(cx + (ro if i % 2 == 0 else ri) * math.cos(math.radians(-90 + 36 * i)),
             cy + (ro if i % 2 == 0 else ri) * math.sin(math.radians(-90 + 36 * i))) for i in range(10)]


def _house(x, base, w, h, roof_h, wall, trim, seed):
    r = random.Random(seed)
    out = ""
    # chimney first, behind the roof
    cxh = x + w * r.uniform(0.6, 0.75)
    out += (f'<rect x="{fmt(cxh)}" y="{fmt(base - h - roof_h * 0.8)}" width="8" height="{fmt(roof_h * 0.7)}" fill="#4a2c4a" '
            f'stroke="{P.INK}" stroke-width="1"/>'
            f'<rect x="{fmt(cxh - 1.5)}" y="{fmt(base - h - roof_h * 0.8 - 3)}" width="11" height="4" rx="2" fill="#f2f0ff"/>')
    # smoke curling up from the chimney
    sx = cxh + 4
    sy = base - h - roof_h * 0.8 - 6
    out += (f'<path d="M{fmt(sx)},{fmt(sy)} q-5,-7 1,-13 q6,-6 0,-13 q-5,-6 2,-12" fill="none" stroke="#cbbfe8" '
            f'stroke-width="4" stroke-linecap="round" opacity="0.35"/>')
    out += f'<rect x="{fmt(x)}" y="{fmt(base - h)}" width="{fmt(w)}" height="{fmt(h)}" fill="{wall}" stroke="{P.INK}" stroke-width="1.2"/>'
    # wooden siding
    for yy in range(int(base - h + 6), int(base), 6):
        out += f'<path d="M{fmt(x + 1)},{yy} H{fmt(x + w - 1)}" stroke="{trim}" stroke-width="0.8" opacity="0.5"/>'
    # roof, with a heavy layer of snow
    ov = 6
    roof = [(x - ov, base - h + 2), (x + w / 2, base - h - roof_h), (x + w + ov, base - h + 2)]
    out += f'<polygon points="{pts(roof)}" fill="#5a2e3e" stroke="{P.INK}" stroke-width="1.2" stroke-linejoin="round"/>'
    snow = (f'M{fmt(x - ov - 1)},{fmt(base - h + 2)} L{fmt(x + w / 2)},{fmt(base - h - roof_h - 3)} '
            f'L{fmt(x + w + ov + 1)},{fmt(base - h + 2)} '
            f'Q{fmt(x + w + ov - 3)},{fmt(base - h + 7)} {fmt(x + w * 0.8)},{fmt(base - h + 2)} '
            f'Q{fmt(x + w * 0.7)},{fmt(base - h + 6)} {fmt(x + w * 0.55)},{fmt(base - h + 2)} '
            f'Q{fmt(x + w * 0.4)},{fmt(base - h + 8)} {fmt(x + w * 0.28)},{fmt(base - h + 2)} '
            f'Q{fmt(x + w * 0.12)},{fmt(base - h + 6)} {fmt(x - ov - 1)},{fmt(base - h + 2)} Z')
    out += f'<path d="{snow}" fill="#f4f2ff" stroke="#b9b0e0" stroke-width="0.8" stroke-linejoin="round"/>'
    # string of coloured bulbs under the eaves
    cols = (P.RED_LIGHT, P.GOLD_LIGHT, "#7fe0a0", P.BLUE_LIGHT)
    n = int(w / 7)
    for i in range(n + 1):
        bx = x + w * i / n
        by = base - h + 5 + 2.2 * math.sin(math.pi * (i % 3) / 2)
        c = cols[i % 4]
        out += f'<circle cx="{fmt(bx)}" cy="{fmt(by)}" r="2.6" fill="{c}" opacity="0.3"/><circle cx="{fmt(bx)}" cy="{fmt(by)}" r="1.2" fill="{c}"/>'
    # lit windows with a warm halo, a door with a wreath
    door_left = r.random() < 0.5
    dw = 12
    dx = x + (w * 0.18 if door_left else w * 0.82 - dw)
    out += (f'<rect x="{fmt(dx)}" y="{fmt(base - 22)}" width="{dw}" height="22" rx="5" fill="#4a2a1a" stroke="{P.INK}" stroke-width="1"/>'
            f'<circle cx="{fmt(dx + dw / 2)}" cy="{fmt(base - 15)}" r="3.6" fill="none" stroke="{P.GREEN}" stroke-width="2.2"/>'
            f'<circle cx="{fmt(dx + dw / 2)}" cy="{fmt(base - 11.8)}" r="1.3" fill="{P.RED}"/>'
            f'<circle cx="{fmt(dx + dw - 3)}" cy="{fmt(base - 9)}" r="0.9" fill="{P.GOLD}"/>')
    win_x = [x + w * 0.62 - 7 if door_left else x + w * 0.2, ]
    if w > 80:
        win_x.append(x + w * 0.82 - 7 if door_left else x + w * 0.45)
    rows = [base - h * 0.62] if h < 55 else [base - h * 0.78, base - h * 0.42]
    for wx in win_x:
        for wy in rows:
            out += (f'<rect x="{fmt(wx - 6)}" y="{fmt(wy - 6)}" width="26" height="26" rx="9" fill="url(#glow)"/>'
                    f'<rect x="{fmt(wx)}" y="{fmt(wy)}" width="14" height="14" rx="1.5" fill="url(#win)" stroke="{P.INK}" stroke-width="1.2"/>'
                    f'<path d="M{fmt(wx + 7)},{fmt(wy)} V{fmt(wy + 14)} M{fmt(wx)},{fmt(wy + 7)} H{fmt(wx + 14)}" stroke="#7a4a2a" stroke-width="1.3"/>'
                    f'<rect x="{fmt(wx - 1.5)}" y="{fmt(wy + 13.4)}" width="17" height="3" rx="1.5" fill="#f4f2ff"/>')
    # a top window in the gable
    out += (f'<circle cx="{fmt(x + w / 2)}" cy="{fmt(base - h - roof_h * 0.38)}" r="4.2" fill="url(#win)" stroke="{P.INK}" stroke-width="1"/>')
    return out


def near_village():
    w, h = 970, 250
    defs = (
        linear("win", [(0, "#fff0b0"), (1, P.WINDOW_GLOW)])
        + radial("glow", [(0, P.WINDOW_GLOW, 0.5), (1, P.WINDOW_GLOW, 0)])
        + radial("lamp", [(0, P.WINDOW, 0.55), (1, P.WINDOW, 0)])
        + linear("bank", [(0, "#e9e6ff"), (0.25, "#c2b8ec"), (1, "#8a7cc4")], units="userSpaceOnUse", x1=0, y1=195, x2=0, y2=250)
        + _fading_ends("nearends", w, h, NEAR_END_FADE)
    )
    body = ""
    walls = [("#5a3f8a", "#3d2a66"), ("#7a3b5a", "#542840"), ("#3f4f8f", "#2a3768"), ("#6a4a3a", "#4a3226")]
    ground = 212
    # background row of trees
    rng = random.Random(31)
    for i in range(11):
        x = i * w / 11 + rng.uniform(-12, 12)
        hh = rng.uniform(60, 95)
        body += _wrap(x, w, lambda xx, hh=hh, s=i: _pine(xx, ground - 4, hh, 100 + s) if -40 < xx < w + 40 else "")
    # houses spaced out along the street
    layout = [(20, 92, 62, 34), (150, 70, 46, 28), (255, 110, 70, 38), (420, 84, 56, 30), (545, 66, 44, 26),
              (650, 104, 66, 36), (820, 78, 52, 30)]
    for k, (x, hw, hh, rh) in enumerate(layout):
        wall, trim = walls[k % len(walls)]
        body += _wrap(x, w, lambda xx, hw=hw, hh=hh, rh=rh, wall=wall, trim=trim, k=k: _house(
            xx, ground, hw, hh, rh, wall, trim, 50 + k) if -130 < xx < w + 30 else "")
    # decorated tree and front pines between houses
    for x, hh, lit in ((125, 72, False), (380, 96, True), (618, 62, False), (790, 70, False), (950, 86, False)):
        body += _wrap(x, w, lambda xx, hh=hh, lit=lit: _pine(xx, ground + 3, hh, int(x), lit) if -40 < xx < w + 40 else "")
    # street lamps
    for x in (232, 528, 905):
        lamp = (lambda xx: f'<circle cx="{fmt(xx)}" cy="{ground - 52}" r="18" fill="url(#lamp)"/>'
                f'<rect x="{fmt(xx - 1.5)}" y="{ground - 50}" width="3" height="50" fill="#2a1a40"/>'
                f'<rect x="{fmt(xx - 4)}" y="{ground - 58}" width="8" height="9" rx="2" fill="{P.WINDOW}" stroke="#2a1a40" stroke-width="1.5"/>'
                f'<path d="M{fmt(xx - 5.5)},{ground - 58} L{fmt(xx)},{ground - 63} L{fmt(xx + 5.5)},{ground - 58} Z" fill="#f4f2ff"/>')
        body += _wrap(x, w, lambda xx: lamp(xx) if -30 < xx < w + 30 else "")
    # snow bank along the street, continuous across the seam
    bank = _ridge(w, ground + 2, [(6, 2.5), (13, 1.5), (29, 0.8)], 9, step=5)
    body += f'<path d="M0,250 L{pts(bank)} L970,250 Z" fill="url(#bank)"/>'
    body += f'<polyline points="{pts(bank)}" fill="none" stroke="#ffffff" stroke-width="2" opacity="0.9"/>'
    # footprints/sparkles in the snow
    rng = random.Random(41)
    for i in range(40):
        x = rng.uniform(0, w)
        y = rng.uniform(ground + 10, 245)
        body += f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{fmt(rng.uniform(0.6, 1.3))}" fill="#ffffff" opacity="0.7"/>'
    return doc(w, h, f'<g mask="url(#nearends)">{body}</g>', defs)


def scenery_assets():
    return {
        "media/play/sky.png": sky(),
        "media/backgrounds/village/ParallaxStars.png": stars(),
        "media/backgrounds/village/bgfar2.png": far_hills(),
        "media/backgrounds/village/bgnear3.png": near_village(),
    }
