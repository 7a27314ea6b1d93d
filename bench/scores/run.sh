#!/usr/bin/env bash
# Submission throughput and latency of tolvex-scores with a million stored players.
# Builds the service, seeds a temp database once, then per run: copies it, starts the service,
# runs wrk with submit.lua, prints requests/s and p99, and kills the service.
#
# Usage: bench/scores/run.sh [RUNS]            (default 3 runs; prints the medians at the end)
# Environment: BUILD_DIR (default build-bench-scores at the repo root), SCORES_BIN (skip the build and
# use this binary), PLAYERS (1000000), NEW_PERCENT (share of requests from unseen phones, 10),
# DURATION (20s), CONNECTIONS (64), WRK_THREADS (2), SERVER_THREADS (service network threads;
# default: its own choice), BENCH_TMP (where the temp database goes; default: the build folder).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-3}
players=${PLAYERS:-1000000}
new_percent=${NEW_PERCENT:-10}
duration=${DURATION:-20s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-2}
build=${BUILD_DIR:-$root/build-bench-scores}

command -v wrk >/dev/null || { echo "run.sh: wrk is missing (scripts/install-deps.sh bench)" >&2; exit 1; }

. "$here/service_binary.sh"
bin=$(scores_binary "$root" "$build")

# Next to the build, not in a RAM-backed /tmp: fsync must cost what it costs on a real disk.
work=$(mktemp -d "${BENCH_TMP:-$build}/scores-bench.XXXXXX")
pid=""
cleanup() {
    [ -z "$pid" ] || scores_stop "$pid"
    rm -rf "$work"
}
trap cleanup EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "database on: $(df -P "$work" | awk 'NR==2 {print $1}') ($(stat -f -c %T "$work"))"
echo "load: wrk -t$wrk_threads -c$connections -d$duration, $new_percent% new phones, $players seeded players"
"$bin" --db "$work/seeded.db" --seed-players "$players"

rps_all=()
p99_all=()
for run in $(seq 1 "$runs"); do
    rm -f "$work"/run.db*
    cp "$work/seeded.db" "$work/run.db"
    # The copy must be on disk before the run, or its write-back competes with the service's syncs.
    sync
    # No rate limit: the load comes from one address.
    server_args=(--db "$work/run.db" --rate-limit 0)
    [ -n "${SERVER_THREADS:-}" ] && server_args+=(--threads "$SERVER_THREADS")
    scores_start "$work/server" "${server_args[@]}"
    pid=$scores_pid

    wrk -t"$wrk_threads" -c"$connections" -d"$duration" --latency -s "$here/submit.lua" \
        "http://127.0.0.1:$port" -- "$players" "$new_percent" >"$work/wrk.out"
    scores_stop "$pid"
    pid=""

    if grep -q "Non-2xx" "$work/wrk.out"; then
        cat "$work/wrk.out" >&2
        echo "run.sh: some requests were refused" >&2
        exit 1
    fi
    rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
    p50=$(awk '$1 == "50%" {print $2}' "$work/wrk.out")
    p99=$(awk '$1 == "99%" {print $2}' "$work/wrk.out")
    p999=$(awk '$1 == "p99.9" {print $2}' "$work/wrk.out")
    total=$(awk '/requests in/ {print $1}' "$work/wrk.out")
    errors=$(awk '/Socket errors:/ {print}' "$work/wrk.out")
    echo "run $run: $rps requests/s, p50 $p50, p99 $p99, p99.9 $p999, $total requests${errors:+, $errors}"
    rps_all+=("$rps")
    p99_all+=("$p99")
done

# wrk prints latencies with a unit (us, ms, s): compare them in microseconds.
to_us() {
    awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) print n; else if (v ~ /ms$/) print n * 1000;
                           else print n * 1000000 }'
}
rps_median=$(printf '%s\n' "${rps_all[@]}" | median)
p99_median=$(for v in "${p99_all[@]}"; do to_us "$v"; done | median)
p99_ms=$(awk -v u="$p99_median" 'BEGIN { printf "%.2f ms", u / 1000 }')
echo "median of $runs runs: $rps_median requests/s, p99 $p99_ms"
