"""Final self-check of generate.sh: sizes, @2x, alpha where the game needs it, tiling, and the sounds.

Exits non-zero with a list of problems. Usage: check.py ROOT
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import build_art  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def png_rgba(path):
    """Decodes an 8-bit RGB or RGBA PNG (what rsvg-convert writes) to rows of (r, g, b, a) tuples."""
    data = open(path, "rb").read()
    pos, idat, w, bpp = 8, b"", 0, 4
    while pos < len(data):
        ln, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + ln]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or ctype not in (2, 6):
                raise ValueError(f"{path}: expected 8-bit RGB(A), got depth {depth} type {ctype}")
            bpp = 4 if ctype == 6 else 3
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + ln
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if bpp == 4:
            rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(w)])
        else:
            rows.append([tuple(line[x * 3:x * 3 + 3]) + (255,) for x in range(w)])
        prev = line
    return rows


def column_alpha(rows, x):
    return max(r[x][3] for r in rows)


# the game lays these out by pixel size, so their natural sizes are fixed
EXPECTED = {
    "images/buttons/btn_pause-sheet0.png": (30, 30), "images/buttons/btn_sound-sheet0.png": (30, 30),
    "images/buttons/btn_sound-sheet1.png": (30, 30), "images/buttons/freemode.png": (189, 62),
    "images/buttons/genericbutton.png": (55, 55), "images/buttons/genericfreebutton.png": (115, 40),
    "images/buttons/help.png": (35, 35), "images/buttons/helpbackground.png": (350, 158),
    "images/buttons/lock3.png": (30, 30), "images/buttons/menu.png": (50, 50),
    "images/buttons/oopsbackground.png": (350, 158), "images/buttons/pausedbackground.png": (250, 113),
    "images/buttons/play.png": (69, 69), "images/buttons/rateme.png": (85, 28),
    "images/buttons/scores.png": (69, 69), "images/buttons/settingsbutton.png": (69, 69),
    "images/buttons/star.png": (20, 20), "images/buttons/stargray.png": (20, 20),
    "images/buttons/store.png": (69, 69), "images/buttons/storebackground.png": (290, 317),
    "images/buttons/worldcompetition.png": (189, 62), "images/buttons/worldcompetitionbackground.png": (250, 273),
    "media/backgrounds/village/ParallaxStars.png": (1000, 240), "media/backgrounds/village/bgfar2.png": (1000, 200),
    "media/backgrounds/village/bgnear3.png": (970, 250), "media/play/Gold_coin_icon.png": (40, 40),
    "media/play/block2.png": (70, 44), "media/play/explosion/spritesheet.png": (295, 44),
    "media/play/gold_coin/spritesheet.png": (404, 101), "media/play/hero/hero.png": (396, 82),
    "media/play/hero/man_double_jump.png": (419, 83), "media/play/hero/man_fall.png": (68, 83),
    "media/play/hero/man_jump.png": (419, 83), "media/play/life.png": (40, 40), "media/play/magnet.png": (40, 40),
    "media/play/platform.png": (32, 32), "media/play/platform_left.png": (32, 32),
    "media/play/platform_right.png": (32, 32), "media/play/run_icon.png": (24, 30), "media/play/shield.png": (40, 40),
    "media/play/sky.png": (760, 320), "media/play/xmas_gift.png": (40, 40), "media/texts/magneton.png": (140, 29),
    "media/texts/shieldon.png": (140, 29),
}


def main():
    root = sys.argv[1]
    problems = []
    assets = build_art.all_assets()
    for path in sorted(set(EXPECTED) ^ set(assets)):
        problems.append(f"{path}: {'no source' if path in EXPECTED else 'not an asset of the game'}")
    for path, svg in assets.items():
        want = build_art.svg_size(svg)
        if path in EXPECTED and want != EXPECTED[path]:
            problems.append(f"{path}: source is {want[0]}x{want[1]}, the game needs {EXPECTED[path][0]}x{EXPECTED[path][1]}")
        for p, scale in ((path, 1), (build_art.at2x(path), 2)):
            full = os.path.join(root, p)
            if not os.path.exists(full):
                problems.append(f"missing {p}")
                continue
            got = png_size(full)
            if got != (want[0] * scale, want[1] * scale):
                problems.append(f"{p}: {got[0]}x{got[1]}, want {want[0] * scale}x{want[1] * scale}")

    def rows(p):
        return png_rgba(os.path.join(root, p))

    # the sky is drawn first and must cover the screen
    sky = rows("media/play/sky.png")
    if min(px[3] for r in sky for px in r) != 255:
        problems.append("sky.png is not opaque")
    # wide enough to fill the margins of a 21:9 screen, on which the content area is 320 units high
    if len(sky[0]) < 320 * 21 / 9:
        problems.append(f"sky.png is {len(sky[0])} wide, too narrow for the margins of a 21:9 screen")
    # the hills and the near village fade out at both ends: no hard edge where an end shows
    for p in ("media/backgrounds/village/bgfar2.png", "media/backgrounds/village/bgnear3.png"):
        r = rows(p)
        for col, side in ((0, "left"), (len(r[0]) - 1, "right")):
            if max(row[col][3] for row in r) > 8:
                problems.append(f"{p}: the {side} end stops at a hard edge instead of fading out")
    # layers are see-through above their scenery
    for p in ("media/backgrounds/village/bgfar2.png", "media/backgrounds/village/bgnear3.png",
              "media/backgrounds/village/ParallaxStars.png"):
        r = rows(p)
        if max(px[3] for px in r[0]) > 0 and "Stars" not in p:
            problems.append(f"{p}: top row is not transparent")
    # platform pieces: the snow's top edge is row 0; middle piece tiles with itself and both ends
    for p in ("media/play/platform_left.png", "media/play/platform.png", "media/play/platform_right.png"):
        r = rows(p)
        if max(px[3] for px in r[0]) < 250:
            problems.append(f"{p}: snow does not reach row 0")
        if any(px[3] for px in r[0]) is False:
            problems.append(f"{p}: empty top row")
    mid = rows("media/play/platform.png")
    left = rows("media/play/platform_left.png")
    right = rows("media/play/platform_right.png")

    def seam(a, b):
        return sum(abs(x - y) for ra, rb in zip(a, b) for x, y in zip(ra, rb)) / (len(a) * 4)

    last = len(mid[0]) - 1
    inner = max(seam([r[x] for r in mid], [r[x + 1] for r in mid]) for x in range(last - 1))
    for name, a, b in (("middle|middle", [r[last] for r in mid], [r[0] for r in mid]),
                       ("left|middle", [r[last] for r in left], [r[0] for r in mid]),
                       ("middle|right", [r[last] for r in mid], [r[0] for r in right])):
        d = seam(a, b)
        if d > inner * 1.5 + 4:
            problems.append(f"platform seam {name} jumps by {d:.1f} (columns inside differ by up to {inner:.1f})")
    # sheets the game cuts at fractional widths: keep the edges of every used slot clear
    for p, frames, used in (("media/play/hero/man_jump.png", 6, 3), ("media/play/hero/man_double_jump.png", 6, 3),
                            ("media/play/explosion/spritesheet.png", 7, 6)):
        r = rows(p)
        w = len(r[0])
        for cut_w in {w / frames, (w - 1) / frames}:
            for i in range(used + 1):
                x = int(i * cut_w)
                for xx in (x - 1, x, x + 1):
                    if 0 <= xx < w and column_alpha(r, xx) > 8:
                        problems.append(f"{p}: figure touches the slot edge at x={xx}")
                        break
    # run cycle: every frame stands on the bottom rows (flight frames lift by under 2 px)
    hero = rows("media/play/hero/hero.png")
    for i in range(5):
        if max(hero[y][x][3] for y in (79, 80, 81) for x in range(i * 66, i * 66 + 66)) < 128:
            problems.append(f"hero.png frame {i + 1}: feet do not reach the bottom")

    # sounds
    snd = os.path.join(root, "media/sounds")
    for name in ("life.wav", "magnet.wav", "run.wav"):
        with wave.open(os.path.join(snd, name)) as w:
            if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (44100, 1, 2):
                problems.append(f"{name}: not 44.1 kHz mono 16-bit")
            frames = w.readframes(w.getnframes())
            pcm = struct.unpack(f"<{len(frames) // 2}h", frames)
            if max(abs(v) for v in pcm) >= 32767:
                problems.append(f"{name}: clips")
            if name == "run.wav" and abs(pcm[0] - pcm[-1]) > 1200:
                problems.append(f"run.wav: loop jumps from {pcm[-1]} to {pcm[0]}")
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("creature_giant_wing_flap.mp3", "50_pence_peice_put_down_on_surface.mp3", "lose.mp3",
                     "barn_raising.mp3"):
            src = os.path.join(snd, name)
            with open(src, "rb") as f:
                if f.read(3) == b"ID3":
                    problems.append(f"{name}: carries an ID3 tag")
            out = os.path.join(tmp, name + ".wav")
            t0 = time.perf_counter()
            res = subprocess.run(["lame", "--quiet", "--decode", src, out], capture_output=True)
            took = time.perf_counter() - t0
            if res.returncode != 0:
                problems.append(f"{name}: does not decode")
                continue
            with wave.open(out) as w:
                seconds = w.getnframes() / w.getframerate()
                rate = w.getframerate()
            if rate != 44100:
                problems.append(f"{name}: {rate} Hz")
            if name == "barn_raising.mp3":
                print(f"check: theme {seconds:.1f} s, {os.path.getsize(src) // 1024} KiB, decoded by lame in "
                      f"{took * 1000:.0f} ms")
                if seconds < 60:
                    problems.append(f"theme is {seconds:.1f} s, under 60 s")
    if problems:
        print("check: FAILED")
        for p in problems:
            print("  " + p)
        sys.exit(1)
    print(f"check: {2 * len(assets)} images and 7 sounds OK")


if __name__ == "__main__":
    main()
