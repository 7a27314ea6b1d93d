# Sourced by the benchmarks that time the game's window: a virtual X display of their own.

# Starts Xvfb on a display number no one uses and waits for it; sets DISPLAY and xvfb_pid (the
# caller's cleanup stops it). $1: a folder for its log.
start_xvfb() {
    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
}
