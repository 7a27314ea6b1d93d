#!/usr/bin/env bash
# What the desktop window costs: how soon the first menu frame is shown, and how often the window
# loop wakes and how much of a core it takes on the menu, shown and hidden. Runs the game in a real
# window on a virtual X display, RUNS times (default 5), and prints each run and the medians.
#
# Usage: bench/desktop/run.sh [path/to/tolvex] [runs]
# Needs: Xvfb, xdotool, strace (scripts/install-deps.sh bench).
set -euo pipefail
game=${1:-build/bin/tolvex}
runs=${2:-5}
seconds=3 # each sampling window
[ -x "$game" ] || { echo "bench: no game at $game" >&2; exit 2; }
for tool in Xvfb xdotool strace; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 2; }
done

. "$(dirname "$0")/../support/xvfb.sh"
start_window_bench

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Sleeps of the window loop's thread: each is one wake-up of the loop.
loop_sleeps() {
    timeout "$seconds" strace -p "$1" -e trace=clock_nanosleep,nanosleep -o "$work/strace.txt" >/dev/null 2>&1 || true
    grep -c 'nanosleep(' "$work/strace.txt" || true
}
median() { sort -n | awk '{a[NR] = $1} END {m = (NR + 1) / 2; print (NR % 2) ? a[m] : (a[m - 0.5] + a[m + 0.5]) / 2}'; }
hz=$(getconf CLK_TCK)

printf 'run  first-frame-ms  wakeups/s-shown  cpu%%-shown  wakeups/s-hidden  cpu%%-hidden\n'
for run in $(seq "$runs"); do
    rm -rf "$work/data"
    mkdir -p "$work/data"
    start=$(date +%s.%N)
    TOLVEX_REPORT_FIRST_FRAME=1 "$game" --data-dir "$work/data" >"$work/game.log" 2>&1 &
    game_pid=$!
    for _ in $(seq 100); do grep -q 'first frame shown' "$work/game.log" && break; sleep 0.05; done
    shown=$(grep -m1 'first frame shown' "$work/game.log" | awk '{print $NF}')
    first=$(awk -v a="$start" -v b="$shown" 'BEGIN {printf "%d", (b - a) * 1000}')
    sleep 1 # let the menu settle

    t0=$(cpu_ticks "$game_pid")
    wake_shown=$(loop_sleeps "$game_pid")
    cpu_shown=$(awk -v d=$(($(cpu_ticks "$game_pid") - t0)) -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.1f", 100 * d / hz / s}')

    window=$(xdotool search --sync --pid "$game_pid" | head -1)
    xdotool windowunmap "$window"
    sleep 0.5
    t0=$(cpu_ticks "$game_pid")
    wake_hidden=$(loop_sleeps "$game_pid")
    cpu_hidden=$(awk -v d=$(($(cpu_ticks "$game_pid") - t0)) -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.1f", 100 * d / hz / s}')
    xdotool windowmap "$window"

    kill "$game_pid"
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
    printf '%s %s %s %s %s %s\n' "$run" "$first" $((wake_shown / seconds)) "$cpu_shown" $((wake_hidden / seconds)) \
        "$cpu_hidden" | tee -a "$work/runs.txt" | awk '{printf "%-4s %-15s %-16s %-11s %-17s %s\n", $1, $2, $3, $4, $5, $6}'
done
printf 'median'
for column in 2 3 4 5 6; do
    printf ' %s' "$(awk -v c=$column '{print $c}' "$work/runs.txt" | median)"
done
printf '\n'
