"""The launcher's icons: the same picture as the desktop's and the web app's (the menu's play button
on the night sky), drawn at each of Android's screen densities.

Usage: python3 android/icons.py RES_DIR   (needs rsvg-convert)
Writes RES_DIR/mipmap-{density}/ic_launcher.png.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "assets"))
from app_icons import icon_svg  # noqa: E402
from desktop_icons import render  # noqa: E402

# The launcher icon's side at each density: 48 dp times the density's scale.
DENSITIES = {"mdpi": 48, "hdpi": 72, "xhdpi": 96, "xxhdpi": 144, "xxxhdpi": 192}


def main():
    res = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        # Drawn at its own size each time, so the small icons stay crisp instead of shrunk.
        for density, size in DENSITIES.items():
            svg = os.path.join(work, f"icon-{size}.svg")
            with open(svg, "w") as f:
                f.write(icon_svg(size))
            render(svg, size, os.path.join(res, f"mipmap-{density}", "ic_launcher.png"))


if __name__ == "__main__":
    main()
