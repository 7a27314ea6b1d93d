"""Small helpers for writing the game's SVG sources: documents, gradients, text that fits."""
import math
import os
import struct
import subprocess

FONT_FAMILY = "DejaVu Sans"


def fmt(v):
    # Short, stable number formatting so generated SVG is identical run to run.
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)


def doc(w, h, body, defs=""):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
        f'width="{fmt(w)}" height="{fmt(h)}" viewBox="0 0 {fmt(w)} {fmt(h)}">\n'
        f"<defs>{defs}</defs>\n{body}\n</svg>\n"
    )


def linear(gid, stops, x1=0, y1=0, x2=0, y2=1, units="objectBoundingBox"):
    s = "".join(
        f'<stop offset="{fmt(o)}" stop-color="{c}"' + (f' stop-opacity="{fmt(a)}"' if a != 1 else "") + "/>"
        for o, c, a in (st if len(st) == 3 else (st[0], st[1], 1) for st in stops)
    )
    return (
        f'<linearGradient id="{gid}" gradientUnits="{units}" x1="{fmt(x1)}" y1="{fmt(y1)}" '
        f'x2="{fmt(x2)}" y2="{fmt(y2)}">{s}</linearGradient>'
    )


def radial(gid, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None, units="objectBoundingBox"):
    s = "".join(
        f'<stop offset="{fmt(o)}" stop-color="{c}"' + (f' stop-opacity="{fmt(a)}"' if a != 1 else "") + "/>"
        for o, c, a in (st if len(st) == 3 else (st[0], st[1], 1) for st in stops)
    )
    fx = cx if fx is None else fx
    fy = cy if fy is None else fy
    return (
        f'<radialGradient id="{gid}" gradientUnits="{units}" cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" '
        f'fx="{fmt(fx)}" fy="{fmt(fy)}">{s}</radialGradient>'
    )


def blur(fid, sd):
    return (
        f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
        f'<feGaussianBlur stdDeviation="{fmt(sd)}"/></filter>'
    )


def star_points(cx, cy, r_out, r_in, n=5, rot=-90):
    out = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180 / n)
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def rounded_star_path(cx, cy, r_out, r_in, n=5, rot=-90):
    return "M" + " L".join(f"{fmt(x)},{fmt(y)}" for x, y in star_points(cx, cy, r_out, r_in, n, rot)) + "Z"


# ---- text metrics straight from the system font, so captions can be sized to fit their boxes ----

_FONTS = {}


def _font_path(bold):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    p = os.path.join("/usr/share/fonts/truetype/dejavu", name)
    if os.path.exists(p):
        return p
    pat = "DejaVu Sans:bold" if bold else "DejaVu Sans"
    return subprocess.run(["fc-match", "-f", "%{file}", pat], capture_output=True, text=True,
                          check=True).stdout.strip()


class _Metrics:
    def __init__(self, path):
        data = open(path, "rb").read()
        num = struct.unpack(">H", data[4:6])[0]
        tables = {}
        for i in range(num):
            tag, _, off, ln = struct.unpack(">4sIII", data[12 + 16 * i: 28 + 16 * i])
            tables[tag.decode()] = (off, ln)
        head = tables["head"][0]
        self.upem = struct.unpack(">H", data[head + 18: head + 20])[0]
        hhea = tables["hhea"][0]
        nmet = struct.unpack(">H", data[hhea + 34: hhea + 36])[0]
        hmtx = tables["hmtx"][0]
        self.adv = [struct.unpack(">H", data[hmtx + 4 * i: hmtx + 4 * i + 2])[0] for i in range(nmet)]
        self.cmap = {}
        cm = tables["cmap"][0]
        n = struct.unpack(">H", data[cm + 2: cm + 4])[0]
        for i in range(n):
            pid, eid, off = struct.unpack(">HHI", data[cm + 4 + 8 * i: cm + 12 + 8 * i])
            sub = cm + off
            if pid == 3 and eid == 1 and struct.unpack(">H", data[sub: sub + 2])[0] == 4:
                self._format4(data, sub)
                break

    def _format4(self, data, sub):
        segx2 = struct.unpack(">H", data[sub + 6: sub + 8])[0]
        seg = segx2 // 2
        ends = struct.unpack(f">{seg}H", data[sub + 14: sub + 14 + segx2])
        starts = struct.unpack(f">{seg}H", data[sub + 16 + segx2: sub + 16 + 2 * segx2])
        deltas = struct.unpack(f">{seg}h", data[sub + 16 + 2 * segx2: sub + 16 + 3 * segx2])
        ro_at = sub + 16 + 3 * segx2
        ros = struct.unpack(f">{seg}H", data[ro_at: ro_at + segx2])
        for i in range(seg):
            for c in range(starts[i], min(ends[i], 0x2FFF) + 1):
                if ros[i] == 0:
                    g = (c + deltas[i]) & 0xFFFF
                else:
                    at = ro_at + 2 * i + ros[i] + 2 * (c - starts[i])
                    g = struct.unpack(">H", data[at: at + 2])[0]
                    if g:
                        g = (g + deltas[i]) & 0xFFFF
                self.cmap[c] = g

    def width(self, text, size):
        total = 0
        for ch in text:
            g = self.cmap.get(ord(ch), 0)
            total += self.adv[min(g, len(self.adv) - 1)]
        return total * size / self.upem


def text_width(text, size, bold=True, spacing=0.0):
    key = bool(bold)
    if key not in _FONTS:
        _FONTS[key] = _Metrics(_font_path(key))
    return _FONTS[key].width(text, size) + spacing * max(0, len(text) - 1)


def fit_size(text, max_w, max_size, bold=True, spacing=0.0):
    size = max_size
    while size > 4 and text_width(text, size, bold, spacing) > max_w:
        size -= 0.25
    return size


def text(x, y, s, size, fill, stroke=None, stroke_w=0, anchor="middle", bold=True, spacing=0.0,
         extra=""):
    """Caption with an outline behind the fill (two passes, so the stroke never eats the glyphs)."""
    weight = "bold" if bold else "normal"
    common = (
        f'x="{fmt(x)}" y="{fmt(y)}" font-family="{FONT_FAMILY}" font-weight="{weight}" '
        f'font-size="{fmt(size)}" text-anchor="{anchor}"'
        + (f' letter-spacing="{fmt(spacing)}"' if spacing else "")
    )
    s = s.replace("&", "&amp;").replace("<", "&lt;")
    out = ""
    if stroke:
        out += (
            f'<text {common} fill="{stroke}" stroke="{stroke}" stroke-width="{fmt(stroke_w)}" '
            f'stroke-linejoin="round">{s}</text>'
        )
    out += f'<text {common} fill="{fill}" {extra}>{s}</text>'
    return out
