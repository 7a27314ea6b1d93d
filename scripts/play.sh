#!/usr/bin/env bash
# Starts the local score service in the background (unless one already answers), plays the game
# against it in a window, and stops the service when the game is closed.
set -euo pipefail
build=${1:-build}
addr=${2:-127.0.0.1:8080}
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/tolvex
mkdir -p "$data_dir"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -x "$build/bin/tolvex-scores" ] && ! (exec 3<>"/dev/tcp/${addr%:*}/${addr##*:}") 2>/dev/null; then
    "$build/bin/tolvex-scores" --db "$data_dir/scores.db" --listen "$addr" >"$data_dir/scores.log" 2>&1 &
    server_pid=$!
fi
"$build/bin/tolvex" --score-url "http://$addr" "${@:3}"
