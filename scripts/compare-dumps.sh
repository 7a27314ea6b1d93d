#!/usr/bin/env bash
# Plays a table of seeded driver scripts (runs in both modes, the shop, the leaderboards) on two
# builds of the game and compares what they wrote, byte for byte. A change that only reshapes the
# code must leave every dump as it was.
# Usage: scripts/compare-dumps.sh OLD_TOLVEX NEW_TOLVEX
#   e.g. before a change save the build's programs with their assets (`cp -a build/bin build/share
#   /tmp/before/`: the game finds its art in share/ beside bin/), rebuild, then compare
#   /tmp/before/bin/tolvex with build/bin/tolvex.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_TOLVEX NEW_TOLVEX" >&2
    exit 2
fi
old=$1
new=$2
here=$(cd "$(dirname "$0")" && pwd)

# name | seed | the store the data folder starts with (empty: a first launch) | script
cases=(
    "free-first-launch|7||free_run.txt"
    "free-upgraded|1234|{\"totalcoins\": 40, \"magnetvalue\": 3, \"giftValue\": 2, \"shieldValue\": 4}|free_run.txt"
    "competition|99|{\"username\": \"Ann\", \"usercountry\": \"Norway\", \"totalcoins\": 7}|competition_run.txt"
    "shop|5|{\"totalcoins\": 5000}|shop.txt"
    "shop-poor|5|{\"totalcoins\": 150, \"magnetvalue\": 2}|shop.txt"
    "leaderboards|11|{\"username\": \"Ann\", \"usercountry\": \"Norway\"}|leaderboards.txt"
)

work=$(mktemp -d)
# A score service that takes every connection and never answers: requests stay pending for the
# whole script, so no answer can land in a frame that depends on how fast the machine is.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$work/port" &
silent=$!
trap 'kill $silent 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
url="http://127.0.0.1:$(cat "$work/port")"

# Plays one case into $work/<label>; the data folder has the same path for both builds, so nothing
# in a dump differs by where it ran.
play() {
    local bin=$1 label=$2 seed=$3 store=$4 script=$5
    rm -rf "$work/data"
    mkdir -p "$work/data"
    # The same device identifier for both builds.
    echo 0123456789abcdef0123456789abcdef >"$work/data/device-id"
    if [ -n "$store" ]; then
        printf '%s' "$store" >"$work/data/preferences.json"
    fi
    local status=0
    "$bin" --headless --data-dir "$work/data" --seed "$seed" --score-url "$url" --reachability 127.0.0.1:1 \
        --script "$here/dumps/$script" >"$work/$label.out" 2>/dev/null || status=$?
    echo "exit status $status" >>"$work/$label.out"
}

failed=0
for row in "${cases[@]}"; do
    IFS='|' read -r name seed store script <<<"$row"
    play "$old" old "$seed" "$store" "$script"
    play "$new" new "$seed" "$store" "$script"
    dumps=$(grep -c '^{' "$work/new.out" || true)
    if cmp -s "$work/old.out" "$work/new.out"; then
        echo "same      $name ($dumps dumps)"
    else
        echo "DIFFERENT $name"
        diff <(tr ',' '\n' <"$work/old.out") <(tr ',' '\n' <"$work/new.out") | head -20 || true
        failed=1
    fi
done
exit $failed
