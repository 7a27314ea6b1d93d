#!/usr/bin/env bash
# The score service's figures side by side on one machine, every setting driven by the same client
# (bench/scores/loadgen.cpp: one closed loop per connection, the same players and scores, latency
# from send to the answer's last byte), 64 connections, a million players, everything durable:
#   1. tolvex-scores on SQLite, one instance;
#   2. tolvex-scores on one PostgreSQL (a throwaway cluster on the same disk, fsync and synchronous
#      commit on), with 1, 2 and 4 instances, the connections spread evenly over them;
#   3. the anchor: Redis with appendfsync always, a sorted set per board (leaderboard.lua: ZADD GT,
#      top 50 with names and the sender's rank in one script).
# The settings take turns within each of RUNS rounds, so a change in the machine's load hits them
# alike; each line carries the load average at its start. Prints every run, then the medians.
#
# Usage: bench/scores/compare.sh
# Environment: BUILD_DIR (default build-bench-scores), SCORES_BIN, PLAYERS (1000000), NEW_PERCENT (10),
# DURATION (seconds per setting and run, 20), RUNS (3), CONNECTIONS (64), BENCH_TMP.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
players=${PLAYERS:-1000000}
new_percent=${NEW_PERCENT:-10}
duration=${DURATION:-20}
runs=${RUNS:-3}
connections=${CONNECTIONS:-64}
build=${BUILD_DIR:-$root/build-bench-scores}

for tool in redis-server redis-cli c++; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pgbin/initdb" ] || { echo "compare.sh: PostgreSQL is missing (scripts/install-deps.sh server)" >&2; exit 1; }

. "$here/service_binary.sh"
bin=$(scores_binary "$root" "$build")
mkdir -p "$build"
loadgen=$build/scores-loadgen
c++ -O2 -std=c++20 -pthread "$here/loadgen.cpp" -o "$loadgen"

# Next to the build, not in a RAM-backed /tmp: fsync must cost what it costs on a real disk.
work=$(mktemp -d "${BENCH_TMP:-$build}/scores-compare.XXXXXX")
chmod 755 "$work"
pids=()
as_owner=()
[ "$(id -u)" -eq 0 ] && as_owner=(runuser -u postgres --)
cleanup() {
    for p in "${pids[@]}"; do scores_stop "$p"; done
    [ -f "$work/pg/PG_VERSION" ] && "${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1 || true
    [ -f "$work/redis.pid" ] && kill -9 "$(cat "$work/redis.pid")" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "data on: $(df -P "$work" | awk 'NR==2 {print $1}') ($(stat -f -c %T "$work"))"
echo "load: $connections connections, $new_percent% new phones, $players seeded players, ${duration} s per setting, $runs runs"

# Starts one service instance in this shell (so cleanup can find it); sets $port.
started=0
start_service() {
    started=$((started + 1))
    scores_start "$work/service.$started" "$@" --rate-limit 0 --max-client-connections 0
    pids+=("$scores_pid")
}

stop_services() {
    for p in "${pids[@]}"; do scores_stop "$p"; done
    pids=()
}

# One setting's run: "requests/s p50 p99 p99.9 max" (ms) into $work/results, with the load average.
measure() {
    local name=$1
    shift
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    local line
    if ! line=$("$loadgen" "$@"); then
        echo "compare.sh: $name: some requests failed ($line)" >&2
        exit 1
    fi
    read -r rps p50 p99 p999 max _ <<<"$line"
    echo "$name|$rps|$p50|$p99|$p999|$max|$load" >>"$work/results"
    printf '  %-24s %7s/s  p50 %6s ms  p99 %6s ms  p99.9 %6s ms  max %7s ms  (load %s)\n' \
        "$name" "$rps" "$p50" "$p99" "$p999" "$max" "$load"
}

# Set-up, once: the SQLite file, the PostgreSQL database and Redis, each with the same players.
"$bin" --db "$work/sqlite.db" --seed-players "$players" >/dev/null
[ "$(id -u)" -eq 0 ] && chown postgres "$work"
"${as_owner[@]}" "$pgbin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C >/dev/null
"${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/pg" -w -l "$work/pg.log" \
    -o "-k $work -c listen_addresses= -c max_connections=100 -c shared_buffers=1GB -c max_wal_size=8GB -c checkpoint_timeout=30min -c autovacuum=off" \
    start >/dev/null
"${as_owner[@]}" "$pgbin/psql" -h "$work" -U postgres -qc "CREATE DATABASE tolvex" postgres
uri="postgresql:///tolvex?host=$work&user=postgres"
"$bin" --db "$uri" --seed-players "$players" >/dev/null
redis_port=$((20000 + RANDOM % 20000))
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work" --appendonly yes --appendfsync always \
    --save "" --daemonize yes --pidfile "$work/redis.pid" --logfile "$work/redis.log"
for _ in $(seq 1 100); do redis-cli -p "$redis_port" ping >/dev/null 2>&1 && break; sleep 0.05; done
redis-cli -p "$redis_port" eval "
    for i = 0, tonumber(ARGV[1]) - 1 do
        local device = string.format('seed-%012d', i)
        redis.call('ZADD', 'board', math.random(0, 1000000), device)
        redis.call('HSET', 'names', device, 'Runner ' .. i)
    end" 0 "$players" >/dev/null
sha=$(redis-cli -p "$redis_port" script load "$(cat "$here/leaderboard.lua")")
sync

for run in $(seq 1 "$runs"); do
    echo "run $run:"
    start_service --db "$work/sqlite.db"
    measure "SQLite, 1 instance" http "127.0.0.1:$port" "$connections" "$duration" "$players" "$new_percent"
    stop_services
    for n in 1 2 4; do
        # Each setting starts alike: the dead rows of the last one vacuumed, nothing left to
        # checkpoint. Autovacuum is off so that it cannot land in one setting and not another.
        "${as_owner[@]}" "$pgbin/psql" -h "$work" -U postgres -qc "VACUUM ANALYZE players" -c "CHECKPOINT" tolvex
        targets=""
        for _ in $(seq 1 "$n"); do
            start_service --db "$uri"
            targets="${targets:+$targets,}127.0.0.1:$port"
        done
        measure "PostgreSQL, $n instance(s)" http "$targets" "$connections" "$duration" "$players" "$new_percent"
        stop_services
    done
    measure "Redis, appendfsync always" redis "127.0.0.1:$redis_port" "$connections" "$duration" "$players" \
        "$new_percent" "$sha"
done
redis-cli -p "$redis_port" shutdown nosave >/dev/null 2>&1 || true
"${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m fast stop >/dev/null

echo "medians of $runs runs (requests/s, p50, p99, p99.9, max in ms; load average at the runs' starts):"
cut -d'|' -f1 "$work/results" | awk '!seen[$0]++' | while read -r name; do
    rows=$(grep -F "$name|" "$work/results")
    figures=""
    for column in 2 3 4 5 6; do
        figures="$figures $(cut -d'|' -f"$column" <<<"$rows" | median)"
    done
    loads=$(cut -d'|' -f7 <<<"$rows" | paste -sd, -)
    printf '  %-24s%s  (load %s)\n' "$name" "$figures" "$loads"
done
