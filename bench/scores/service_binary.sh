# Sourced by the score service's benchmark scripts: `scores_binary ROOT BUILD` prints the
# tolvex-scores to measure, $SCORES_BIN if it is set, else a Release build of it made in BUILD.
scores_binary() {
    if [ -n "${SCORES_BIN:-}" ]; then
        echo "$SCORES_BIN"
        return
    fi
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEX_BENCH=OFF >/dev/null || return 1
    cmake --build "$2" --target tolvex-scores >/dev/null || return 1
    echo "$2/bin/tolvex-scores"
}
