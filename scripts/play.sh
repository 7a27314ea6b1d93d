#!/usr/bin/env bash
# Plays the game in a window against a score service of its own, started in the background and
# stopped when the game ends. The service listens on the address asked for (SCORES_ADDR, default
# 127.0.0.1:8080); when something else holds that address, it says so and listens on a free port
# instead, which the game is given. So two games at once each have their own service, and closing
# one leaves the other playing. Ctrl-C closes the game (its window quits on it) and the service.
set -euo pipefail
build=${1:-build}
addr=${2:-127.0.0.1:8080}
host=${addr%:*}
port=${addr##*:}
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/tolvex
mkdir -p "$data_dir"

server_pid=""
server_out=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    [ -n "$server_out" ] && rm -f "$server_out"
    return 0
}
trap cleanup EXIT
# Ctrl-C reaches the game as well, which closes its window and ends normally; the script then
# carries on to its end, so make sees a game that was closed, not an error.
trap ':' INT

taken() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# Starts the service on host:port ("0": any free port); sets `listening` to the address it listens
# on, or leaves it empty when it could not start.
listening=""
start_service() {
    server_out=$(mktemp "${TMPDIR:-/tmp}/tolvex-scores.XXXXXX")
    "$build/bin/tolvex-scores" --db "$data_dir/scores.db" --listen "$1:$2" >"$server_out" 2>>"$data_dir/scores.log" &
    server_pid=$!
    # It says where it listens once it accepts connections; give it five seconds.
    for _ in $(seq 50); do
        if line=$(grep -m1 'listening on' "$server_out" 2>/dev/null); then
            listening=${line##* }
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    rm -f "$server_out"
    server_out=""
}

score_addr=$addr
if [ -x "$build/bin/tolvex-scores" ]; then
    if taken "$host" "$port"; then
        echo "play: $addr is already taken by another program; the score service takes a free port instead" >&2
    else
        start_service "$host" "$port"
    fi
    # Taken meanwhile, or refused: any free port on the same host.
    [ -z "$listening" ] && start_service "$host" 0
    if [ -n "$listening" ]; then
        score_addr=$listening
        [ "$score_addr" != "$addr" ] && echo "play: the score service listens on $score_addr" >&2
    else
        echo "play: the score service could not start (see $data_dir/scores.log); the world competition will find no one" >&2
    fi
fi

status=0
"$build/bin/tolvex" --score-url "http://$score_addr" "${@:3}" || status=$?
exit "$status"
