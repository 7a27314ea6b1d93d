# Sourced by the benchmarks that time the game's window: a folder of their own and a virtual X
# display of their own, both gone when the script ends, with the game it started.

# Makes `work`, starts Xvfb on a display number no one uses and waits for it; sets DISPLAY. The
# script sets `game_pid` while a game of its own runs, so that the end stops it too.
start_window_bench() {
    work=$(mktemp -d)
    xvfb_pid=""
    game_pid=""
    trap stop_window_bench EXIT
    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
}

stop_window_bench() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
    return 0
}
