"""The desktop's icons: the same picture as the web app's (the menu's play button on the night sky),
at the freedesktop icon theme's usual sizes and as a scalable drawing.

Usage: python3 tools/assets/desktop_icons.py ROOT   (needs rsvg-convert)
Writes ROOT/desktop/icons/hicolor/{N}x{N}/apps/tolvex.png and .../scalable/apps/tolvex.svg.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_icons import icon_svg  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def render(svg_path, size, out):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out, svg_path], check=True)


def main():
    root = sys.argv[1]
    theme = os.path.join(root, "desktop", "icons", "hicolor")
    with tempfile.TemporaryDirectory() as work:
        # Drawn at its own size each time, so the small icons stay crisp instead of shrunk.
        for size in SIZES:
            svg = os.path.join(work, f"icon-{size}.svg")
            with open(svg, "w") as f:
                f.write(icon_svg(size))
            render(svg, size, os.path.join(theme, f"{size}x{size}", "apps", "tolvex.png"))
        scalable = os.path.join(theme, "scalable", "apps", "tolvex.svg")
        os.makedirs(os.path.dirname(scalable), exist_ok=True)
        with open(scalable, "w") as f:
            f.write(icon_svg(256))


if __name__ == "__main__":
    main()
