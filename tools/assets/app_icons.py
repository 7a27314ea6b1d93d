"""The web app's home-screen icons: the menu's play button on the night sky, at 192 and 512 pixels,
and a maskable one at 512 whose button keeps within the circle every launcher's mask leaves whole.

Usage: python3 tools/assets/app_icons.py OUT_DIR   (needs rsvg-convert)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import art_ui  # noqa: E402
import re  # noqa: E402


def icon_svg(size, button_share=0.78):
    button = art_ui.round_button(size * button_share, "warm", art_ui.icon_play, 0.56)
    inner = re.sub(r"^.*?<svg[^>]*>", "", button, flags=re.S).rsplit("</svg>", 1)[0]
    off = size * (1 - button_share) / 2
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">'
            f'<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="#1b1646"/><stop offset="1" stop-color="#5a4a8c"/></linearGradient></defs>'
            f'<rect width="{size}" height="{size}" fill="url(#sky)"/>'
            f'<g transform="translate({off} {off})">{inner}</g></svg>')


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        # The mask's safe zone is the middle circle of 80% of the side: the button takes 62%.
        for name, size, share in (("icon-192", 192, 0.78), ("icon-512", 512, 0.78), ("icon-maskable-512", 512, 0.62)):
            svg = os.path.join(work, f"{name}.svg")
            with open(svg, "w") as f:
                f.write(icon_svg(size, share))
            subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o",
                            os.path.join(out, f"{name}.png"), svg], check=True)


if __name__ == "__main__":
    main()
