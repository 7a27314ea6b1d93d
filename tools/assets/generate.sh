#!/usr/bin/env bash
# Regenerates all of Tolvex's art and sound from the sources in tools/assets/, then checks the results.
# Needs: scripts/install-deps.sh assets   (rsvg-convert, lame, python3, DejaVu fonts)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

for tool in python3 rsvg-convert lame; do
    if ! command -v "$tool" >/dev/null; then
        echo "generate: '$tool' is missing; run scripts/install-deps.sh assets" >&2
        exit 1
    fi
done

export PYTHONDONTWRITEBYTECODE=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$here/build_art.py" "$root"
python3 "$here/app_icons.py" "$root/web/site"
python3 "$here/desktop_icons.py" "$root"

python3 "$here/sound.py" "$work"
sounds="$root/media/sounds"
mkdir -p "$sounds"
cp "$work/life.wav" "$sounds/life.wav"
cp "$work/magnet.wav" "$sounds/magnet.wav"
cp "$work/run.wav" "$sounds/run.wav"
# one fixed encoder setting for every mp3: mono CBR 96 kbps, no tags beyond lame's own gapless header
lame_flags=(--quiet --noreplaygain -m m -b 96 -q 2)
lame "${lame_flags[@]}" "$work/jump.wav" "$sounds/creature_giant_wing_flap.mp3"
lame "${lame_flags[@]}" "$work/coin.wav" "$sounds/50_pence_peice_put_down_on_surface.mp3"
lame "${lame_flags[@]}" "$work/hit.wav" "$sounds/lose.mp3"
lame "${lame_flags[@]}" "$work/theme.wav" "$sounds/barn_raising.mp3"

python3 "$here/check.py" "$root"
