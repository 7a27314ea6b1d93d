#!/usr/bin/env bash
# Whether two builds draw the very same pictures: headless screenshots of the menu, the shop and a
# run the autoplayer plays (13 moments from frame 30 to 8,000), each at five device screens, taken
# with both builds and compared byte for byte. A change to how frames are drawn that is meant to
# cost less, not to look different, must leave every file as it was.
#
# Usage: bench/render/compare_screenshots.sh OLD_TOLVEX NEW_TOLVEX
# Prints each file that differs and the count; exits 1 if any does.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_TOLVEX NEW_TOLVEX" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

screens=(480x320 960x640 2340x1080 1024x768 1170x2532)
moments=(30 90 180 300 450 600 900 1200 1800 2400 3600 5000 8000)

shoot() { # shoot GAME OUT
    local game=$1 out=$2 screen prev f
    mkdir -p "$out"
    for screen in "${screens[@]}"; do
        printf 'frames 5\nscreenshot %s\ntap 290 200\nwait 500\nscreenshot %s\nquit\n' \
            "$out/$screen-menu.png" "$out/$screen-shop.png" >"$work/menu.txt"
        prev=0
        for f in "${moments[@]}"; do
            printf 'frames %d\nscreenshot %s\n' $((f - prev)) "$out/$screen-run-$f.png"
            prev=$f
        done >"$work/run.txt"
        echo quit >>"$work/run.txt"
        rm -rf "$work/data"
        "$game" --headless --data-dir "$work/data" --reachability 127.0.0.1:1 --screen "$screen" \
            --script "$work/menu.txt" >/dev/null 2>&1
        rm -rf "$work/data"
        "$game" --headless --data-dir "$work/data" --reachability 127.0.0.1:1 --screen "$screen" \
            --autoplay --script "$work/run.txt" >/dev/null 2>&1
    done
}

shoot "$1" "$work/old"
shoot "$2" "$work/new"
differ=0
total=0
for f in "$work"/old/*.png; do
    total=$((total + 1))
    if ! cmp -s "$f" "$work/new/$(basename "$f")"; then
        echo "differs: $(basename "$f")"
        differ=$((differ + 1))
    fi
done
echo "$differ of $total screenshots differ"
[ "$differ" -eq 0 ]
