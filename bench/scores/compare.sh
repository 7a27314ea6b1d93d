#!/usr/bin/env bash
# The score service's figures side by side, in one run on one machine, 64 connections, a million
# players, everything durable:
#   1. tolvex-scores on SQLite, one instance, SUSTAIN (60 s) of load;
#   2. tolvex-scores on one PostgreSQL (a throwaway cluster on the same disk, fsync and synchronous
#      commit on), with 1, 2 and 4 instances, the connections split evenly between them;
#   3. the anchor: Redis with appendfsync always, a sorted set per board (leaderboard.lua: ZADD GT,
#      top 50 with names and the sender's rank in one script), driven by redis-benchmark.
# Prints one line per setting and a summary with the ratios.
#
# Usage: bench/scores/compare.sh
# Environment: BUILD_DIR (default build-bench-scores), SCORES_BIN, PLAYERS (1000000), NEW_PERCENT (10),
# SUSTAIN (60s), DURATION (20s, the PostgreSQL and Redis runs), CONNECTIONS (64), BENCH_TMP.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
players=${PLAYERS:-1000000}
new_percent=${NEW_PERCENT:-10}
sustain=${SUSTAIN:-60s}
duration=${DURATION:-20s}
connections=${CONNECTIONS:-64}
build=${BUILD_DIR:-$root/build-bench-scores}

for tool in wrk redis-server redis-benchmark redis-cli; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pgbin/initdb" ] || { echo "compare.sh: PostgreSQL is missing (scripts/install-deps.sh server)" >&2; exit 1; }

. "$here/service_binary.sh"
bin=$(scores_binary "$root" "$build")

# Next to the build, not in a RAM-backed /tmp: fsync must cost what it costs on a real disk.
work=$(mktemp -d "${BENCH_TMP:-$build}/scores-compare.XXXXXX")
chmod 755 "$work"
pids=()
as_owner=()
[ "$(id -u)" -eq 0 ] && as_owner=(runuser -u postgres --)
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    [ -f "$work/pg/PG_VERSION" ] && "${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1 || true
    [ -f "$work/redis.pid" ] && kill -9 "$(cat "$work/redis.pid")" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "data on: $(df -P "$work" | awk 'NR==2 {print $1}') ($(stat -f -c %T "$work"))"
echo "load: $connections connections, $new_percent% new phones, $players seeded players"

# Starts one service instance in this shell (so cleanup can find it); sets $port.
started=0
start_service() {
    started=$((started + 1))
    local out=$work/service.$started
    "$bin" "$@" --listen 127.0.0.1:0 --rate-limit 0 >"$out.out" 2>"$out.err" &
    pids+=($!)
    port=""
    for _ in $(seq 1 400); do
        port=$(sed -n 's/^tolvex-scores listening on .*:\([0-9]*\)$/\1/p' "$out.out" 2>/dev/null)
        [ -n "$port" ] && return
        sleep 0.05
    done
    echo "compare.sh: service did not start" >&2
    cat "$out.err" >&2
    exit 1
}

stop_services() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    pids=()
}

to_ms() {
    awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else n *= 1000;
                           printf "%.2f", n }'
}

# wrk against each port with an even share of the connections, at once. Prints
# "requests/s p99 p99.9 max" (ms): the sum of the rates, and the worst of each latency figure.
load() {
    local length=$1
    shift
    local n=$# i=0
    local share=$((connections / n))
    # Two load threads in all, as for one instance: the machine's cores are shared with everything else.
    local threads=$((n >= 2 ? 1 : 2))
    for port in "$@"; do
        wrk -t"$threads" -c"$share" -d"$length" --latency -s "$here/submit.lua" "http://127.0.0.1:$port" \
            -- "$players" "$new_percent" >"$work/wrk.$i" &
        i=$((i + 1))
    done
    wait
    local rps=0 p99=0 p999=0 max=0
    for i in $(seq 0 $((n - 1))); do
        if grep -q "Non-2xx" "$work/wrk.$i"; then
            cat "$work/wrk.$i" >&2
            echo "compare.sh: some requests were refused" >&2
            exit 1
        fi
        rps=$(awk -v a="$rps" '/^Requests\/sec:/ {printf "%.0f", a + $2}' "$work/wrk.$i")
        p99=$(awk -v a="$p99" -v b="$(to_ms "$(awk '$1 == "99%" {print $2}' "$work/wrk.$i")")" 'BEGIN {print (b > a) ? b : a}')
        p999=$(awk -v a="$p999" -v b="$(awk '$1 == "p99.9" {print $2 + 0}' "$work/wrk.$i")" 'BEGIN {print (b > a) ? b : a}')
        max=$(awk -v a="$max" -v b="$(to_ms "$(awk '$1 == "Latency" {print $4}' "$work/wrk.$i")")" 'BEGIN {print (b > a) ? b : a}')
    done
    echo "$rps $p99 $p999 $max"
}

# 1. SQLite, one instance, sustained.
"$bin" --db "$work/sqlite.db" --seed-players "$players" >/dev/null
sync
start_service --db "$work/sqlite.db"
read -r sqlite_rps sqlite_p99 sqlite_p999 sqlite_max <<<"$(load "$sustain" "$port")"
stop_services
echo "SQLite, 1 instance, $sustain: $sqlite_rps submissions/s, p99 $sqlite_p99 ms, p99.9 $sqlite_p999 ms, max $sqlite_max ms"
rm -f "$work"/sqlite.db*

# 2. PostgreSQL on this machine: 1, 2, 4 instances on one database.
[ "$(id -u)" -eq 0 ] && chown postgres "$work"
"${as_owner[@]}" "$pgbin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C >/dev/null
"${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/pg" -w -l "$work/pg.log" \
    -o "-k $work -c listen_addresses= -c max_connections=100 -c shared_buffers=1GB -c max_wal_size=8GB -c checkpoint_timeout=30min -c autovacuum=off" \
    start >/dev/null
"${as_owner[@]}" "$pgbin/psql" -h "$work" -U postgres -qc "CREATE DATABASE tolvex" postgres
uri="postgresql:///tolvex?host=$work&user=postgres"
"$bin" --db "$uri" --seed-players "$players" >/dev/null
declare -A pg_rps pg_p99 pg_p999 pg_max
for n in 1 2 4; do
    # Each setting starts alike: the dead rows of the last one vacuumed, nothing left to checkpoint.
    # Autovacuum is off so that it cannot land in one run and not another; in service it runs, and
    # costs in proportion to the rate of stored bests.
    "${as_owner[@]}" "$pgbin/psql" -h "$work" -U postgres -qc "VACUUM ANALYZE players" -c "CHECKPOINT" tolvex
    ports=()
    for _ in $(seq 1 "$n"); do
        start_service --db "$uri"
        ports+=("$port")
    done
    read -r pg_rps[$n] pg_p99[$n] pg_p999[$n] pg_max[$n] <<<"$(load "$duration" "${ports[@]}")"
    stop_services
    echo "PostgreSQL, $n instance(s), $duration: ${pg_rps[$n]} submissions/s, p99 ${pg_p99[$n]} ms, p99.9 ${pg_p999[$n]} ms, max ${pg_max[$n]} ms"
done
"${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m fast stop >/dev/null
rm -rf "$work/pg"

# 3. The anchor: Redis, every write synced before the answer.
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
requests=$(awk -v r="$sqlite_rps" 'BEGIN {printf "%d", r * 20}')
redis-benchmark -p "$redis_port" -c "$connections" -n "$requests" -r "$players" --threads 2 -q --csv \
    EVALSHA "$sha" 2 board names "seed-__rand_int__" "__rand_int__" "Runner" >"$work/redis.csv"
redis-cli -p "$redis_port" shutdown nosave >/dev/null 2>&1 || true
# redis-benchmark's CSV: "test","rps","avg_latency_ms","min_latency_ms","p50_latency_ms","p95_latency_ms","p99_latency_ms","max_latency_ms"
read -r redis_rps redis_p99 redis_max <<<"$(awk -F, 'NR == 2 {for (i = 1; i <= NF; i++) gsub(/"/, "", $i); printf "%.0f %s %s", $2, $7, $8}' "$work/redis.csv")"
echo "Redis (appendfsync always), $requests calls: $redis_rps calls/s, p99 $redis_p99 ms, max $redis_max ms"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "summary: SQLite / Redis $(ratio "$sqlite_rps" "$redis_rps"); PostgreSQL 2 instances / Redis" \
    "$(ratio "${pg_rps[2]}" "$redis_rps"); PostgreSQL 1 : 2 : 4 instances = 1 : $(ratio "${pg_rps[2]}" "${pg_rps[1]}")" \
    ": $(ratio "${pg_rps[4]}" "${pg_rps[1]}")"
