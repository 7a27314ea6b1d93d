"""Buttons, panels and captions: rounded, white-rimmed, warm gold/orange or dusk purple."""
import math

import palette as P
from svgkit import doc, fmt, fit_size, linear, pts, radial, rounded_star_path, text, text_width

STYLES = {
    # top of the face, bottom of the face, rim just inside the white ring, icon shadow
    "warm": (P.GOLD, P.ORANGE, P.ORANGE_DARK, P.ORANGE_DEEP),
    "cool": (P.PURPLE_LIGHT, P.PURPLE_DARK, P.PURPLE_DEEP, P.PURPLE_DEEP),
    "blue": (P.BLUE_LIGHT, P.BLUE_DARK, "#132c6a", "#0e2050"),
}


def _face_defs(style, gid="face"):
    top, bottom, _, _ = STYLES[style]
    return (linear(gid, [(0, top), (1, bottom)])
            + linear("gloss", [(0, P.WHITE, 0.55), (1, P.WHITE, 0.0)]))


def _icon(inner, cx, cy, scale, style, shadow=True):
    """Icon drawn in unit space (about -1..1): a soft drop shadow in the button's deep colour, then the icon."""
    sh = STYLES[style][3]
    out = ""
    if shadow:
        out += (f'<g transform="translate({fmt(cx)},{fmt(cy + scale * 0.09)}) scale({fmt(scale)})" opacity="0.55">'
                f'{inner(sh, sh)}</g>')
    out += f'<g transform="translate({fmt(cx)},{fmt(cy)}) scale({fmt(scale)})">{inner(P.WHITE, STYLES[style][2])}</g>'
    return out


def round_button(size, style, icon, icon_scale=0.55, snow=False):
    s = size
    drop = max(1.0, s * 0.035)
    ring = max(1.8, s * 0.055)
    r = s / 2 - 0.8 - drop / 2
    cx, cy = s / 2, s / 2 - drop / 2
    body = (
        f'<circle cx="{fmt(cx)}" cy="{fmt(cy + drop)}" r="{fmt(r)}" fill="{P.INK}" opacity="0.55"/>'
        f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" fill="{P.WHITE}"/>'
        f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r - ring)}" fill="url(#face)"/>'
        f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r - ring - max(0.5, s * 0.012))}" fill="none" '
        f'stroke="{STYLES[style][2]}" stroke-width="{fmt(max(0.8, s * 0.022))}" opacity="0.8"/>'
        f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy - r * 0.42)}" rx="{fmt(r * 0.62)}" ry="{fmt(r * 0.36)}" fill="url(#gloss)"/>'
    )
    if snow:
        body += _snow_on_circle(cx, cy, r, s)
    body += _icon(icon, cx, cy + (r * 0.04 if snow else 0), r * icon_scale, style)
    return doc(s, s, body, _face_defs(style))


def _snow_on_circle(cx, cy, r, s):
    # a little cap of snow sitting on the white ring
    a0, a1 = math.radians(-150), math.radians(-30)
    n = 14
    top = [(cx + (r + s * 0.012) * math.cos(a0 + (a1 - a0) * i / n), cy + (r + s * 0.012) * math.sin(a0 + (a1 - a0) * i / n))
           for i in range(n + 1)]
    bottom = []
    for i in range(n, -1, -1):
        a = a0 + (a1 - a0) * i / n
        lump = s * (0.09 + 0.05 * math.sin(i * 1.7) ** 2) * math.sin(math.pi * i / n) ** 0.6
        bottom.append((cx + (r - lump) * math.cos(a), cy + (r - lump) * math.sin(a)))
    hump = [(cx + (r + s * 0.04 * math.sin(math.pi * i / n) ** 0.8) * math.cos(a0 + (a1 - a0) * i / n),
             cy + (r + s * 0.04 * math.sin(math.pi * i / n) ** 0.8) * math.sin(a0 + (a1 - a0) * i / n)) for i in range(n + 1)]
    return (f'<polygon points="{pts(hump + bottom)}" fill="{P.SNOW}" stroke="{P.SNOW_SHADE}" stroke-width="{fmt(s * 0.012)}" '
            f'stroke-linejoin="round"/>')


# ---- icons in unit space; each takes (fill, detail colour) ----

def icon_play(f, d):
    return (f'<path d="M-0.38,-0.62 L0.68,0 L-0.38,0.62 Z" fill="{f}" stroke="{f}" stroke-width="0.3" '
            f'stroke-linejoin="round"/>')


def icon_pause(f, d):
    return (f'<rect x="-0.62" y="-0.7" width="0.44" height="1.4" rx="0.14" fill="{f}"/>'
            f'<rect x="0.18" y="-0.7" width="0.44" height="1.4" rx="0.14" fill="{f}"/>')


def _speaker(f, dx=0.0):
    return (f'<path d="M{fmt(-0.78 + dx)},-0.28 H{fmt(-0.42 + dx)} L{fmt(0.02 + dx)},-0.7 V0.7 L{fmt(-0.42 + dx)},0.28 '
            f'H{fmt(-0.78 + dx)} Z" fill="{f}" stroke="{f}" stroke-width="0.16" stroke-linejoin="round"/>')


def icon_sound_waves(f, d):
    return (_speaker(f, -0.05)
            + f'<path d="M0.22,-0.3 A0.42,0.42 0 0 1 0.22,0.3" fill="none" stroke="{f}" stroke-width="0.19" stroke-linecap="round"/>'
            + f'<path d="M0.45,-0.6 A0.78,0.78 0 0 1 0.45,0.6" fill="none" stroke="{f}" stroke-width="0.19" stroke-linecap="round"/>')


def icon_sound_muted(f, d):
    return (_speaker(f, 0.1)
            + f'<path d="M-0.74,-0.74 L0.76,0.74" stroke="{d}" stroke-width="0.5" stroke-linecap="round"/>'
            + f'<path d="M-0.74,-0.74 L0.76,0.74" stroke="{f}" stroke-width="0.26" stroke-linecap="round"/>')


def icon_home(f, d):
    return (f'<path d="M-0.82,0.02 L0,-0.74 L0.82,0.02" fill="none" stroke="{f}" stroke-width="0.24" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'<rect x="0.38" y="-0.72" width="0.2" height="0.42" fill="{f}"/>'
            f'<path d="M-0.56,-0.1 L0,-0.6 L0.56,-0.1 V0.72 H0.16 V0.24 H-0.16 V0.72 H-0.56 Z" fill="{f}"/>')


def icon_help(f, d):
    return (f'<text x="0" y="0.6" font-family="DejaVu Sans" font-weight="bold" font-size="1.75" text-anchor="middle" '
            f'fill="{f}">?</text>')


def icon_trophy(f, d):
    g, gd = P.GOLD, P.GOLD_DEEP
    if f != P.WHITE:  # shadow pass
        g = gd = f
    return (f'<path d="M-0.42,-0.55 C-0.9,-0.58 -0.92,0.05 -0.3,0.1 M0.42,-0.55 C0.9,-0.58 0.92,0.05 0.3,0.1" '
            f'fill="none" stroke="{gd}" stroke-width="0.3" stroke-linecap="round"/>'
            f'<path d="M-0.42,-0.55 C-0.9,-0.58 -0.92,0.05 -0.3,0.1 M0.42,-0.55 C0.9,-0.58 0.92,0.05 0.3,0.1" '
            f'fill="none" stroke="{g}" stroke-width="0.15" stroke-linecap="round"/>'
            f'<path d="M-0.52,-0.72 H0.52 V-0.36 C0.52,0.12 0.26,0.28 0,0.3 C-0.26,0.28 -0.52,0.12 -0.52,-0.36 Z" '
            f'fill="{g}" stroke="{gd}" stroke-width="0.1" stroke-linejoin="round"/>'
            f'<rect x="-0.1" y="0.26" width="0.2" height="0.26" fill="{g}" stroke="{gd}" stroke-width="0.08"/>'
            f'<rect x="-0.44" y="0.5" width="0.88" height="0.24" rx="0.06" fill="{g}" stroke="{gd}" stroke-width="0.1"/>'
            + (f'<path d="{rounded_star_path(0, -0.3, 0.26, 0.11)}" fill="{P.WHITE}"/>' if f == P.WHITE else ""))


def icon_cart(f, d):
    return (f'<path d="M-0.95,-0.66 H-0.68 L-0.42,0.28 H0.52" fill="none" stroke="{f}" stroke-width="0.16" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'<path d="M-0.6,-0.42 H0.8 L0.58,0.12 H-0.45 Z" fill="{f}" stroke="{f}" stroke-width="0.1" stroke-linejoin="round"/>'
            f'<path d="M-0.22,-0.34 V0.04 M0.12,-0.34 V0.04 M0.44,-0.34 L0.38,0.04" stroke="{d}" stroke-width="0.08" '
            f'opacity="0.6"/>'
            f'<circle cx="-0.3" cy="0.56" r="0.15" fill="{f}"/><circle cx="0.44" cy="0.56" r="0.15" fill="{f}"/>')


def icon_person_gear(f, d):
    out = (f'<circle cx="-0.16" cy="-0.4" r="0.32" fill="{f}"/>'
           f'<path d="M-0.78,0.68 C-0.78,0.02 0.46,0.02 0.46,0.68 Z" fill="{f}"/>')
    teeth = []
    for i in range(16):
        a = math.radians(i * 22.5)
        rr = 0.34 if i % 2 == 0 else 0.25
        teeth.append((0.5 + rr * math.cos(a), 0.4 + rr * math.sin(a)))
    gf = P.GOLD if f == P.WHITE else f
    out += (f'<polygon points="{pts(teeth)}" fill="{gf}" stroke="{d}" stroke-width="0.08" stroke-linejoin="round"/>'
            f'<circle cx="0.5" cy="0.4" r="0.1" fill="{d}"/>')
    return out


def icon_globe(f, d):
    return (f'<circle r="0.72" fill="none" stroke="{f}" stroke-width="0.16"/>'
            f'<ellipse rx="0.32" ry="0.72" fill="none" stroke="{f}" stroke-width="0.12"/>'
            f'<path d="M-0.72,0 H0.72 M-0.6,-0.38 H0.6 M-0.6,0.38 H0.6 M0,-0.72 V0.72" stroke="{f}" stroke-width="0.1"/>')


def icon_snowflake(f, d):
    arms = ""
    for i in range(6):
        a = i * 60
        arms += (f'<g transform="rotate({a})"><path d="M0,0 V-0.78 M0,-0.5 L-0.2,-0.68 M0,-0.5 L0.2,-0.68 '
                 f'M0,-0.24 L-0.16,-0.36 M0,-0.24 L0.16,-0.36" stroke="{f}" stroke-width="0.13" stroke-linecap="round"/></g>')
    return arms + f'<circle r="0.13" fill="{f}"/>'


def icon_star(f, d):
    return f'<path d="{rounded_star_path(0, 0.06, 0.8, 0.36)}" fill="{f}" stroke="{f}" stroke-width="0.14" stroke-linejoin="round"/>'


# ---- pill/rounded-rect buttons ----

def _rect_frame(w, h, rad, style, drop=None, snow=False, seed=1):
    drop = drop if drop is not None else max(1.0, h * 0.05)
    ring = max(1.8, min(w, h) * 0.06)
    depth = _snow_depth(h)
    x0, y0, x1, y1 = 0.8, 0.8 + (depth * 0.4 if snow else 0), w - 0.8, h - 0.8 - drop
    out = (
        f'<rect x="{fmt(x0)}" y="{fmt(y0 + drop)}" width="{fmt(x1 - x0)}" height="{fmt(y1 - y0)}" rx="{fmt(rad)}" '
        f'fill="{P.INK}" opacity="0.55"/>'
        f'<rect x="{fmt(x0)}" y="{fmt(y0)}" width="{fmt(x1 - x0)}" height="{fmt(y1 - y0)}" rx="{fmt(rad)}" fill="{P.WHITE}"/>'
        f'<rect x="{fmt(x0 + ring)}" y="{fmt(y0 + ring)}" width="{fmt(x1 - x0 - 2 * ring)}" height="{fmt(y1 - y0 - 2 * ring)}" '
        f'rx="{fmt(max(0.5, rad - ring))}" fill="url(#face)"/>'
        f'<rect x="{fmt(x0 + ring * 1.5)}" y="{fmt(y0 + ring * 1.4)}" width="{fmt(x1 - x0 - 3 * ring)}" '
        f'height="{fmt((y1 - y0) * 0.42)}" rx="{fmt(max(0.5, rad - ring * 1.5))}" fill="url(#gloss)" opacity="0.8"/>'
    )
    if snow:
        out += _snow_on_rect(x0, y0, x1, rad, depth, seed)
    return out, (x0 + ring, y0 + ring, x1 - ring, y1 - ring)


def _snow_depth(h):
    return max(5.0, min(12.0, h * 0.2))


def _snow_on_rect(x0, y0, x1, rad, depth, seed):
    # snow along the top edge: a flat top following the rim, lumpy underside
    import random
    rng = random.Random(seed)
    xs0, xs1 = x0 + rad * 0.35, x1 - rad * 0.35
    n = max(6, int((xs1 - xs0) / 9))
    under = []
    for i in range(n + 1):
        x = xs1 - (xs1 - xs0) * i / n
        k = 0.55 + 0.45 * rng.random()
        if i in (0, n):
            k = 0.2
        under.append((x, y0 + depth * k + 1))
    d = (f"M{fmt(xs0)},{fmt(y0 + 1.5)} Q{fmt(xs0 + rad * 0.25)},{fmt(y0 - depth * 0.3)} {fmt(xs0 + rad * 0.8)},{fmt(y0 - depth * 0.32)} "
         f"H{fmt(xs1 - rad * 0.8)} Q{fmt(xs1 - rad * 0.25)},{fmt(y0 - depth * 0.3)} {fmt(xs1)},{fmt(y0 + 1.5)} ")
    prev = under[0]
    for x, y in under[1:]:
        mx = (prev[0] + x) / 2
        d += f"Q{fmt(mx)},{fmt(max(prev[1], y) + depth * 0.35)} {fmt(x)},{fmt(y)} "
        prev = (x, y)
    d += "Z"
    return f'<path d="{d}" fill="{P.SNOW}" stroke="{P.SNOW_DEEP}" stroke-width="1" stroke-linejoin="round"/>'


def caption_button(w, h, style, label, icon=None, lines=None, snow=True, seed=1):
    rad = min(h / 2 - 1, 16)
    frame, (ix0, iy0, ix1, iy1) = _rect_frame(w, h, rad, style, snow=snow, seed=seed)
    body = frame
    tx0 = ix0 + 4
    if icon:
        ir = (iy1 - iy0) * 0.36
        icx = ix0 + ir + 9
        icy = (iy0 + iy1) / 2 + (1.5 if snow else 0)
        body += _icon(icon, icx, icy, ir, style)
        tx0 = icx + ir + 5
    tx1 = ix1 - 6
    lines = lines or [label]
    avail = tx1 - tx0
    cy = (iy0 + iy1) / 2 + (1.5 if snow else 0)
    n = len(lines)
    max_size = (iy1 - iy0) * (0.58 if n == 1 else 0.36)
    sizes = [fit_size(t, avail - 2, max_size) for t in lines]
    size = min(sizes)
    lh = size * 1.08
    shadow = STYLES[style][3]
    for i, t in enumerate(lines):
        sz = size if n == 1 else fit_size(t, avail - 2, max_size * (1.12 if i == 0 else 1.0))
        y = cy + (i - (n - 1) / 2) * lh + sz * 0.36
        x = (tx0 + tx1) / 2
        body += text(x, y + max(0.8, sz * 0.07), t, sz, shadow, shadow, max(1.2, sz * 0.16), extra='opacity="0.6"')
        body += text(x, y, t, sz, P.WHITE)
    return doc(w, h, body, _face_defs(style))


def plain_rect_button(w, h, style, rad, calm_inset=True):
    frame, (ix0, iy0, ix1, iy1) = _rect_frame(w, h, rad, style)
    body = frame
    if calm_inset:
        # a recessed well where the game prints its coin and number
        body += (f'<rect x="{fmt(ix0 + 3)}" y="{fmt(iy0 + 3)}" width="{fmt(ix1 - ix0 - 6)}" height="{fmt(iy1 - iy0 - 6)}" '
                 f'rx="{fmt(max(1, rad - 5))}" fill="{P.PURPLE_DEEP}" opacity="0.35"/>')
    return doc(w, h, body, _face_defs(style))


# ---- panels ----

def panel(w, h, title=None, rows=(), banner_w=None, seed=3, title_lines=None):
    defs = (linear("pbody", [(0, "#4a3598"), (1, "#241a5e")])
            + linear("ribbon", [(0, P.GOLD), (1, P.ORANGE)])
            + linear("rowf", [(0, "#1c134a", 0.55), (1, "#1c134a", 0.35)]))
    rad = 18
    top = 5
    body = (
        f'<rect x="1" y="{fmt(top + 3)}" width="{fmt(w - 2)}" height="{fmt(h - top - 4)}" rx="{rad}" fill="{P.INK}" opacity="0.5"/>'
        f'<rect x="1" y="{fmt(top)}" width="{fmt(w - 2)}" height="{fmt(h - top - 4)}" rx="{rad}" fill="{P.WHITE}"/>'
        f'<rect x="4.5" y="{fmt(top + 3.5)}" width="{fmt(w - 9)}" height="{fmt(h - top - 11)}" rx="{rad - 3}" fill="url(#pbody)"/>'
        f'<rect x="8" y="{fmt(top + 7)}" width="{fmt(w - 16)}" height="{fmt(h - top - 18)}" rx="{rad - 6}" fill="none" '
        f'stroke="{P.PURPLE_LIGHT}" stroke-width="1.2" opacity="0.45"/>'
    )
    # a few faint snowflakes in the corners keep the panel festive without crowding the middle
    for (fx, fy, fs) in ((18, h - 22, 5), (w - 20, h - 24, 6), (w - 34, h - 14, 3.5)):
        body += f'<g transform="translate({fmt(fx)},{fmt(fy)}) scale({fmt(fs)})" opacity="0.18">{icon_snowflake(P.WHITE, P.WHITE)}</g>'
    body += _snow_on_rect(1, top, w - 1, rad, 13, seed)
    for cy, rh in rows:
        body += (f'<rect x="14" y="{fmt(cy - rh / 2)}" width="{fmt(w - 28)}" height="{fmt(rh)}" rx="10" fill="url(#rowf)" '
                 f'stroke="{P.PURPLE_LIGHT}" stroke-width="1" stroke-opacity="0.35"/>')
    if title:
        lines = title_lines or [title]
        bw = banner_w or min(w - 30, text_width(max(lines, key=len), 18) + 60)
        bh = 30 if len(lines) == 1 else 40
        bx = (w - bw) / 2
        by = top + 6
        # ribbon banner with folded tails
        body += (
            f'<path d="M{fmt(bx - 10)},{fmt(by + 7)} H{fmt(bx + 8)} V{fmt(by + bh + 5)} H{fmt(bx - 10)} L{fmt(bx - 3)},{fmt(by + bh / 2 + 6)} Z" '
            f'fill="{P.ORANGE_DARK}" stroke="{P.INK}" stroke-width="1.4" stroke-linejoin="round"/>'
            f'<path d="M{fmt(bx + bw + 10)},{fmt(by + 7)} H{fmt(bx + bw - 8)} V{fmt(by + bh + 5)} H{fmt(bx + bw + 10)} L{fmt(bx + bw + 3)},{fmt(by + bh / 2 + 6)} Z" '
            f'fill="{P.ORANGE_DARK}" stroke="{P.INK}" stroke-width="1.4" stroke-linejoin="round"/>'
            f'<rect x="{fmt(bx)}" y="{fmt(by)}" width="{fmt(bw)}" height="{bh}" rx="7" fill="url(#ribbon)" stroke="{P.WHITE}" stroke-width="2.4"/>'
            f'<rect x="{fmt(bx + 4)}" y="{fmt(by + 3)}" width="{fmt(bw - 8)}" height="{fmt(bh * 0.35)}" rx="4" fill="{P.WHITE}" opacity="0.25"/>'
        )
        n = len(lines)
        for i, t in enumerate(lines):
            sz = fit_size(t, bw - 24, 19 if n == 1 else 15)
            y = by + bh / 2 + (i - (n - 1) / 2) * 16 + sz * 0.36
            body += text(w / 2, y + 1.2, t, sz, P.ORANGE_DEEP, P.ORANGE_DEEP, 3.2, extra='opacity="0.7"')
            body += text(w / 2, y, t, sz, P.WHITE, P.ORANGE_DEEP, 2.6)
    return doc(w, h, body, defs)


def powerup_caption(label, fill_top, fill_bottom):
    w, h = 140, 29
    size = fit_size(label, w - 12, 21)
    defs = linear("cap", [(0, fill_top), (1, fill_bottom)])
    y = h / 2 + size * 0.36
    # white rim outside a dark outline: readable on the dark top of the sky and on the bright horizon
    body = (text(w / 2, y + 1.2, label, size, P.INK, P.INK, 6.4, extra='opacity="0.5"')
            + text(w / 2, y, label, size, P.WHITE, P.WHITE, 6.0)
            + text(w / 2, y, label, size, "url(#cap)", P.INK, 3.4))
    return doc(w, h, body, defs)


def ui_assets():
    a = {}
    b = "images/buttons/"
    a[b + "play.png"] = round_button(69, "warm", icon_play, 0.56)
    a[b + "scores.png"] = round_button(69, "cool", icon_trophy, 0.58)
    a[b + "store.png"] = round_button(69, "cool", icon_cart, 0.58)
    a[b + "settingsbutton.png"] = round_button(69, "cool", icon_person_gear, 0.58)
    a[b + "menu.png"] = round_button(50, "warm", icon_home, 0.62)
    a[b + "help.png"] = round_button(35, "cool", icon_help, 0.62)
    a[b + "btn_sound-sheet0.png"] = round_button(30, "warm", icon_sound_muted, 0.7)
    a[b + "btn_sound-sheet1.png"] = round_button(30, "warm", icon_sound_waves, 0.7)
    a[b + "btn_pause-sheet0.png"] = round_button(30, "warm", icon_pause, 0.6)
    a[b + "rateme.png"] = caption_button(85, 28, "warm", "RATE ME", snow=False)
    a[b + "freemode.png"] = caption_button(189, 62, "warm", "FREE MODE", icon=icon_snowflake, seed=4)
    a[b + "worldcompetition.png"] = caption_button(189, 62, "cool", "WORLD COMPETITION", icon=icon_globe,
                                                   lines=["WORLD", "COMPETITION"], seed=5)
    a[b + "genericbutton.png"] = plain_rect_button(55, 55, "cool", 12)
    a[b + "genericfreebutton.png"] = plain_rect_button(115, 40, "cool", 16)
    a[b + "storebackground.png"] = panel(290, 317, "UPGRADES", rows=((118, 52), (178, 52), (238, 52)), seed=6)
    a[b + "pausedbackground.png"] = panel(250, 113, "PAUSED", seed=7)
    a[b + "oopsbackground.png"] = panel(350, 158, "RUN OVER", seed=8)
    a[b + "worldcompetitionbackground.png"] = panel(250, 273, "WORLD COMPETITION", seed=9)
    a[b + "helpbackground.png"] = panel(350, 158, None, seed=10)
    a["media/texts/magneton.png"] = powerup_caption("MAGNET ON", P.GOLD_LIGHT, P.ORANGE)
    a["media/texts/shieldon.png"] = powerup_caption("SHIELD ON", "#bfe3ff", P.BLUE_LIGHT)
    return a
