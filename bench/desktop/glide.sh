#!/usr/bin/env bash
# How often the desktop window draws in a run: the game plays free runs by itself (--autoplay) in a
# real window on a virtual X display for SECONDS (default 10), and a small preloaded library counts
# its presents; the process's CPU time beside it. With a second game (the build before a change),
# both are run one after the other, each RUNS times (default 3), and the medians printed.
#
# Usage: bench/desktop/glide.sh [path/to/tolvex] [path/to/other/tolvex] [runs] [seconds]
#   SDL_RENDER_DRIVER=software picks SDL's software renderer instead of OpenGL.
# Needs: Xvfb, a C compiler (scripts/install-deps.sh build bench).
set -euo pipefail
game=${1:-build/bin/tolvex}
other=${2:-}
runs=${3:-3}
seconds=${4:-10}
command -v Xvfb >/dev/null || { echo "bench: Xvfb is missing (scripts/install-deps.sh bench)" >&2; exit 2; }

. "$(dirname "$0")/../support/xvfb.sh"
start_window_bench

# Counts SDL_RenderPresent calls from the first one on, and prints them per second at the end.
cat >"$work/count.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
static long presents;
static double first;
static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
void SDL_RenderPresent(void *r) {
    static void (*real)(void *);
    if (!real) real = (void (*)(void *))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    if (!first) first = now();
    real(r);
    presents++;
}
__attribute__((destructor)) static void report(void) {
    if (presents > 1) fprintf(stderr, "presents_per_second %.1f\n", presents / (now() - first));
}
C
cc -shared -fPIC -O2 "$work/count.c" -o "$work/count.so" -ldl


median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
measure() {
    local bin=$1 i out
    : >"$work/draws" && : >"$work/cpu"
    for i in $(seq "$runs"); do
        rm -rf "$work/data" && mkdir "$work/data"
        out=$(LD_PRELOAD="$work/count.so" timeout -s INT "$seconds" /usr/bin/time -f "cpu_seconds %U %S" \
            "$bin" --autoplay --data-dir "$work/data" 2>&1 >/dev/null || true)
        echo "$out" | awk '/presents_per_second/ {print $2}' | head -1 >>"$work/draws"
        echo "$out" | awk -v s="$seconds" '/cpu_seconds/ {printf "%.1f\n", 100 * ($2 + $3) / s}' >>"$work/cpu"
        echo "$bin run $i: $(tail -1 "$work/draws") draws/s, $(tail -1 "$work/cpu") % of a core" >&2
    done
    echo "$bin: median $(median <"$work/draws") draws/s, $(median <"$work/cpu") % of a core"
}
measure "$game"
[ -n "$other" ] && measure "$other"
exit 0
