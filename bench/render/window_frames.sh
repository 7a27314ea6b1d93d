#!/usr/bin/env bash
# What a frame costs the desktop window where there is no GPU: the game in a 960x640 window on a
# virtual X display (Xvfb, so OpenGL is Mesa's llvmpipe), on the menu and in a free run the
# autoplayer plays, once with the renderer the game picks and once with OpenGL forced
# (SDL_RENDER_DRIVER=opengl). For each: the process's CPU time a frame (the window draws 30 frames
# a second) and its wake-ups a second (context switches of all its threads, llvmpipe's included),
# over SECONDS, RUNS times; prints each run and the medians.
#
# Usage: bench/render/window_frames.sh [path/to/tolvex] [runs] [seconds]
# Needs: Xvfb (scripts/install-deps.sh bench).
set -euo pipefail
game=${1:-build/bin/tolvex}
runs=${2:-3}
seconds=${3:-4}
[ -x "$game" ] || { echo "bench: no game at $game" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "bench: Xvfb is missing (scripts/install-deps.sh bench)" >&2; exit 2; }

. "$(dirname "$0")/../support/xvfb.sh"
start_window_bench

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'; }
median() { sort -n | awk '{a[NR] = $1} END {m = (NR + 1) / 2; print (NR % 2) ? a[m] : (a[m - 0.5] + a[m + 0.5]) / 2}'; }

printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-8s %-4s %-14s %s\n' screen renderer run cpu-ms/frame wakeups/s
for screen in menu run; do
    for renderer in chosen opengl; do
        : >"$work/$screen-$renderer.txt"
        for run in $(seq "$runs"); do
            rm -rf "$work/data" && mkdir -p "$work/data"
            args=(--data-dir "$work/data")
            [ "$screen" = run ] && args+=(--autoplay)
            if [ "$renderer" = opengl ]; then
                SDL_RENDER_DRIVER=opengl "$game" "${args[@]}" >"$work/game.log" 2>&1 &
            else
                "$game" "${args[@]}" >"$work/game.log" 2>&1 &
            fi
            game_pid=$!
            sleep 3 # the menu settles; the autoplayer is into its run
            t0=$(cpu_ticks "$game_pid") s0=$(switches "$game_pid")
            sleep "$seconds"
            t1=$(cpu_ticks "$game_pid") s1=$(switches "$game_pid")
            kill "$game_pid" && wait "$game_pid" 2>/dev/null || true
            game_pid=""
            awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v w=$((s1 - s0)) \
                'BEGIN {printf "%.1f %d\n", 1000 * d / hz / s / 30, w / s}' >>"$work/$screen-$renderer.txt"
            printf '%-8s %-8s %-4s %-14s %s\n' "$screen" "$renderer" "$run" $(tail -1 "$work/$screen-$renderer.txt")
        done
        printf '%-8s %-8s %-4s %-14s %s\n' "$screen" "$renderer" median \
            "$(awk '{print $1}' "$work/$screen-$renderer.txt" | median)" \
            "$(awk '{print $2}' "$work/$screen-$renderer.txt" | median)"
    done
done
