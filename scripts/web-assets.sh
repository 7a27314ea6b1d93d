#!/usr/bin/env bash
# The page's own copies of the art, sound and fonts, lighter than the desktop's for a phone's first
# download: the largest pictures as WebP, the others with a palette where the eye sees no
# difference, recompressed (only the @2x file of a picture that has one), the music (any MP3 over
# 64 KB; the short effects keep their sound) at 32 kbit/s mono, the effects' WAV files at 22.05 kHz
# (all a phone's speaker gives), and DejaVu Sans cut to the Latin letters a player can type into a
# name (Basic Latin, Latin-1, Latin Extended-A and -B, Latin Extended Additional; without the hinting
# instructions, a third of the file, which a phone's dense screen does without), with the dashes,
# quotes, ellipsis, per mille, euro, trade mark, arrows and the replacement mark. Anything else a
# name from the score board holds shows as the font's empty box, as it would without a glyph.
# The desktop's files are left as they are.
#
# The page starts the game with what its menu draws and gets the rest meanwhile: OUT/images,
# OUT/media and OUT/fonts are the menu's part (the sky and the village, the ground, the running
# hero, the menu's buttons, the turn-the-phone hint and both fonts, as the hint is in bold), and
# OUT/rest holds every other file at the same paths (the run's art, the effects, the music and the
# other screens' pictures).
# Usage: scripts/web-assets.sh OUT
set -euo pipefail
cd "$(dirname "$0")/.."
out="$1"
tmp="$out.new"
rm -rf "$tmp"
mkdir -p "$tmp/fonts"
cp -r images media "$tmp/"
# A phone draws the sharper file of each pair, and the game draws it at any scale when the ordinary
# one is missing: only the sharper one goes to the page.
find "$tmp" -name '*@2x.png' -print0 | while IFS= read -r -d '' f; do rm -f "${f%@2x.png}.png"; done
# The large pictures (over 100 KB: the sky and the village's far and near layers, three quarters
# of the bytes of the menu's pictures) become WebP at quality 90 with its sharper colour conversion, the alpha kept
# exactly and the colour under clear pixels too (a scaled picture's edges blend with it): a
# twentieth to two fifths of their size (the sky 229 to 12 KB), the same to the eye. The game
# finds them under the same names: SDL_image reads a picture by its contents, not its name.
# shellcheck disable=SC2016 # "$1" is the inner shell's
find "$tmp" -name '*.png' -size +100k -print0 | xargs -0 -P "${JOBS:-4}" -I{} sh -c \
    'cwebp -quiet -q 90 -sharp_yuv -alpha_q 100 -exact -m 6 "$1" -o "$1.webp" && mv "$1.webp" "$1"' _ {}
# pngquant gives a picture a palette of its 256 best colours where that keeps it the same to the
# eye (its quality 97 or more of 100: under one level in 255 off on average; the running hero
# goes from 42 KB to 17 KB). A picture it cannot keep as well (long soft fades, which it would
# have to dither) stays as it is. Then zopfli's PNG encoder, which finds smaller files than
# any other lossless one: no chunk but the picture's own.
png() { find "$tmp" -name '*.png' -exec sh -c 'head -c 4 "$1" | grep -q PNG' _ {} \; -print0; }
# shellcheck disable=SC2016 # "$1" is the inner shell's
png | xargs -0 -P "${JOBS:-4}" -I{} sh -c \
    'pngquant --quality=97-100 --speed 1 --strip --skip-if-larger --force --output "$1" "$1" || [ $? -ge 98 ]' _ {}
png | xargs -0 -P "${JOBS:-4}" -I{} zopflipng -y --iterations=1 {} {} >/dev/null
find "$tmp/media" -name '*.mp3' -size +64k -print0 | while IFS= read -r -d '' f; do
    lame --quiet -b 32 -m m "$f" "$f.web"
    mv "$f.web" "$f"
done
/usr/bin/python3 - "$tmp/media" <<'PY'
import audioop, pathlib, sys, warnings, wave
warnings.simplefilter("ignore", DeprecationWarning)
for path in pathlib.Path(sys.argv[1]).rglob("*.wav"):
    with wave.open(str(path)) as w:
        params, frames = w.getparams(), w.readframes(w.getnframes())
    if params.framerate <= 22050:
        continue
    frames, _ = audioop.ratecv(frames, params.sampwidth, params.nchannels, params.framerate, 22050, None)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(params.nchannels)
        w.setsampwidth(params.sampwidth)
        w.setframerate(22050)
        w.writeframes(frames)
PY
letters="U+0020-007E,U+00A0-024F,U+1E00-1EFF,U+2010-2027,U+2030-203A,U+20AC,U+2122,U+2190-2193,U+FFFD"
for font in DejaVuSans DejaVuSans-Bold; do
    # Debian's interpreter: its fontTools is the one the project installs.
    /usr/bin/python3 -m fontTools.subset "/usr/share/fonts/truetype/dejavu/$font.ttf" --unicodes="$letters" \
        --layout-features='*' --no-hinting --output-file="$tmp/fonts/$font.ttf" 2>/dev/null
done
menu=(media/play/sky@2x.png media/backgrounds/village/ParallaxStars@2x.png media/backgrounds/village/bgfar2@2x.png
    media/backgrounds/village/bgnear3@2x.png media/play/platform_left@2x.png media/play/platform@2x.png
    media/play/platform_right@2x.png media/play/hero/hero@2x.png media/play/hero/man_fall@2x.png
    images/buttons/play@2x.png images/buttons/scores@2x.png images/buttons/store@2x.png
    images/buttons/settingsbutton@2x.png images/buttons/rateme@2x.png images/buttons/btn_sound-sheet0@2x.png
    images/buttons/btn_sound-sheet1@2x.png images/buttons/helpbackground@2x.png)
for f in "${menu[@]}"; do
    [ -f "$tmp/$f" ] || { echo "web-assets.sh: the menu's $f is not among the art" >&2; exit 1; }
done
(cd "$tmp" && find images media -type f | LC_ALL=C sort) | while read -r f; do
    printf '%s\n' "${menu[@]}" | grep -qxF "$f" && continue
    mkdir -p "$tmp/rest/$(dirname "$f")"
    mv "$tmp/$f" "$tmp/rest/$f"
done
rm -rf "$out"
mv "$tmp" "$out"
