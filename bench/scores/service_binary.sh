# Sourced by the score service's benchmark scripts.

# `scores_binary ROOT BUILD` prints the tolvex-scores to measure, $SCORES_BIN if it is set, else a
# Release build of it made in BUILD.
scores_binary() {
    if [ -n "${SCORES_BIN:-}" ]; then
        echo "$SCORES_BIN"
        return
    fi
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEX_BENCH=OFF >/dev/null || return 1
    cmake --build "$2" --target tolvex-scores >/dev/null || return 1
    echo "$2/bin/tolvex-scores"
}

# `scores_start OUT ARGS...` starts $bin with ARGS on a free loopback port, in the background of
# this shell (so that its clean-up can find it), its output in OUT.out and OUT.err. Sets
# $scores_pid, and $port once it listens; exits when it does not start.
scores_start() {
    local out=$1
    shift
    "$bin" "$@" --listen 127.0.0.1:0 >"$out.out" 2>"$out.err" &
    scores_pid=$!
    port=""
    for _ in $(seq 1 400); do
        port=$(sed -n 's/^tolvex-scores listening on .*:\([0-9]*\)$/\1/p' "$out.out" 2>/dev/null)
        [ -n "$port" ] && return
        kill -0 "$scores_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "$(basename "$0"): the score service did not start" >&2
    cat "$out.err" >&2
    exit 1
}

# `scores_stop PID` kills a service started by scores_start at once, as a crash would, and reaps it.
scores_stop() {
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# The median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
