"""Writes every image of the game from its vector source, at natural size and at @2x, plus the contact sheet.

Usage: build_art.py ROOT [--keep-svg DIR] [--only SUBSTRING]
"""
import argparse
import base64
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import art_hero  # noqa: E402
import art_items  # noqa: E402
import art_scenery  # noqa: E402
import art_ui  # noqa: E402
from svgkit import doc, fmt, text, text_width  # noqa: E402


def all_assets():
    assets = {}
    for part in (art_hero.hero_assets(), art_items.item_assets(), art_scenery.scenery_assets(), art_ui.ui_assets()):
        assets.update(part)
    return dict(sorted(assets.items()))


def svg_size(svg):
    m = re.search(r'<svg[^>]* width="([\d.]+)" height="([\d.]+)"', svg)
    return int(float(m.group(1))), int(float(m.group(2)))


def render(svg_path, out_path, w, h):
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", out_path, svg_path], check=True)


def at2x(path):
    return path[:-4] + "@2x.png"


def contact_sheet(root, paths, out_path, work):
    # every image at natural size, on a dusk tile so white rims show, with its path and size beneath
    page_w, pad, gap = 1100, 16, 14
    x, y, row_h = pad, 56, 0
    body = ""
    for p in paths:
        with open(os.path.join(root, p), "rb") as f:
            data = f.read()
        w, h = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        label = f"{p}  {w}x{h}"
        cell_w = max(w, text_width(label, 10, bold=False)) + 8
        cell_h = h + 26
        if x + cell_w > page_w - pad:
            x, y, row_h = pad, y + row_h + gap, 0
        uri = "data:image/png;base64," + base64.b64encode(data).decode()
        body += (f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{fmt(cell_w)}" height="{fmt(cell_h)}" rx="6" fill="#3b2a75"/>'
                 f'<image x="{fmt(x + 4)}" y="{fmt(y + 4)}" width="{w}" height="{h}" xlink:href="{uri}"/>'
                 + text(x + 4, y + h + 19, label, 10, "#e8e2ff", anchor="start", bold=False))
        x += cell_w + gap
        row_h = max(row_h, cell_h)
    page_h = int(y + row_h + pad)
    head = text(pad, 34, "Tolvex art (natural size; @2x variants are exactly double)", 18, "#ffffff", anchor="start")
    svg = doc(page_w, page_h, f'<rect width="{page_w}" height="{page_h}" fill="#1a1433"/>' + head + body)
    sp = os.path.join(work, "contact.svg")
    with open(sp, "w") as f:
        f.write(svg)
    render(sp, out_path, page_w, page_h)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--keep-svg")
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    assets = {k: v for k, v in all_assets().items() if args.only in k}
    with tempfile.TemporaryDirectory() as tmp:
        svg_dir = args.keep_svg or tmp
        jobs = []
        for path, svg in assets.items():
            sp = os.path.join(svg_dir, path[:-4] + ".svg")
            os.makedirs(os.path.dirname(sp), exist_ok=True)
            with open(sp, "w") as f:
                f.write(svg)
            w, h = svg_size(svg)
            out = os.path.join(args.root, path)
            jobs.append((sp, out, w, h))
            jobs.append((sp, at2x(out), 2 * w, 2 * h))
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            list(pool.map(lambda j: render(*j), jobs))
        if not args.only:
            contact_sheet(args.root, list(assets), os.path.join(args.root, "docs/assets.png"), tmp)
    print(f"art: {len(assets)} images, {2 * len(assets)} files")


if __name__ == "__main__":
    main()
