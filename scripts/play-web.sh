#!/usr/bin/env bash
# Serves the web build on this machine with a local score service beside it, and prints where to
# open it. Stops both with Ctrl-C.
# Usage: scripts/play-web.sh SITE_DIR SCORES_BINARY [HOST]   (HOST 0.0.0.0 lets a phone on the same
# network reach it; the default is loopback only)
set -euo pipefail
cd "$(dirname "$0")/.."
site=${1:-build-web/site}
scores=${2:-build/bin/tolvex-scores}
host=${3:-${TOLVEX_WEB_HOST:-127.0.0.1}}
web_port=${TOLVEX_WEB_PORT:-8000}
scores_port=${TOLVEX_SCORES_PORT:-8080}
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/tolvex
mkdir -p "$data_dir"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
trap 'exit 130' INT TERM

"$scores" --db "$data_dir/scores.db" --listen "$host:$scores_port" >"$data_dir/scores-web.log" 2>&1 &
pids+=($!)
node web/serve.js "$site" "$web_port" "$host" &
pids+=($!)

shown=$host
[ "$host" = "0.0.0.0" ] && shown=$(hostname -I 2>/dev/null | awk '{print $1}')
echo "Open http://$shown:$web_port/?scores=http://$shown:$scores_port in a browser."
if [ "$host" = "127.0.0.1" ]; then
    echo "From a phone on the same network: make play-web WEB_HOST=0.0.0.0, then open the address it prints."
    echo "(A phone installs the game and plays it offline only over HTTPS; see the README.)"
fi
wait
