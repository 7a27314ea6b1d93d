#!/usr/bin/env bash
# Records the golden runs again: each NAME.script here, played by the headless driver from the menu
# with the seed on its first line ("# seed N") on a fresh data folder, writes NAME.run with the
# driver's `record`. The competition's scripts start with a player's name and country already
# saved, so the mode's button goes straight to the run. Only for a change that alters a course on
# purpose: see README.md here.
# Usage: tests/golden/make.sh [BUILD]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$here/../.." && realpath "${1:-build}")/bin/tolvex
[ -x "$bin" ] || { echo "make.sh: no $bin (make build first)" >&2; exit 1; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
for script in "$here"/*.script; do
    name=$(basename "$script" .script)
    seed=$(sed -n '1s/^# seed \([0-9]*\)$/\1/p' "$script")
    [ -n "$seed" ] || { echo "make.sh: $script does not start with '# seed N'" >&2; exit 1; }
    rm -rf "${data:?}"/*
    case "$name" in
        competition-*) printf '{"username":"Golden","usercountry":"NO"}' >"$data/preferences.json" ;;
    esac
    { cat "$script"; echo "record $here/$name.run"; } |
        TOLVEX_REACHABILITY=127.0.0.1:1 "$bin" --headless --data-dir "$data" --seed "$seed"
    grep "^end " "$here/$name.run" | sed "s/^/$name: /"
done
