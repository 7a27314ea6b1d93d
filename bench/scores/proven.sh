#!/usr/bin/env bash
# Submissions per second with proofs, side by side with the same service without them, in one run.
# Without: --accept-unproven, loadgen's closed loop of game queries (10% new phones over 10,000).
# With: the proven board, each submission a ticket, a proof (a golden competition run, 376 or 618
# frames, plain) and the query; the tickets are planted in the store beforehand with the records'
# seeds, as the service would have issued them. Runs alternate, a fresh database each.
#
# Usage: bench/scores/proven.sh [RUNS]       (default 3; prints the medians at the end)
# Environment: BUILD_DIR (default build-bench-scores at the repo root), SCORES_BIN (use this binary),
# DURATION (seconds, 10), CONNECTIONS (32), VERIFIERS (the service's verifier threads; default its
# own), BENCH_TMP (where the databases go; default the build folder).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-3}
duration=${DURATION:-10}
connections=${CONNECTIONS:-32}
build=${BUILD_DIR:-$root/build-bench-scores}

. "$here/service_binary.sh"
bin=$(scores_binary "$root" "$build")
loadgen=$build/scores-loadgen
c++ -O2 -std=c++20 -pthread "$here/loadgen.cpp" -o "$loadgen"

work=$(mktemp -d "${BENCH_TMP:-$build}/proven-bench.XXXXXX")
pid=""
cleanup() {
    [ -z "$pid" ] || scores_stop "$pid"
    rm -rf "$work"
}
trap cleanup EXIT

start_service() {
    scores_start "$work/server" --db "$work/run.db" --rate-limit 0 ${VERIFIERS:+--verifiers "$VERIFIERS"} "$@"
    pid=$scores_pid
}
stop_service() {
    scores_stop "$pid"
    pid=""
}

# More tickets than any run can use: each is used once.
plant_tickets() {
    python3 - "$work/run.db" "$work/tickets" "$root/tests/golden" <<'PY'
import sqlite3, sys, time
db, listing, golden = sys.argv[1:4]
runs = []
for name in ("competition-jumps.run", "competition-double-jumps.run"):
    path = f"{golden}/{name}"
    lines = open(path).read().split("\n")
    seed = int(lines[2].split()[1])
    award = lines[-3].split()[-1]
    runs.append((path, seed - (1 << 64) if seed >= 1 << 63 else seed, award))
c = sqlite3.connect(db)
c.execute("PRAGMA busy_timeout = 5000")
expires = int(time.time()) + 3600  # issued three hours ago
rows = []
with open(listing, "w") as out:
    for i in range(200000):
        path, seed, award = runs[i % 2]
        rows.append((f"bench{i:08d}", seed, f"proof-{i}", "1.0.0", expires))
        out.write(f"bench{i:08d} proof-{i} {award} {path}\n")
c.executemany("INSERT INTO tickets(id, seed, device_id, version, expires_at) VALUES (?, ?, ?, ?, ?)", rows)
c.commit()
PY
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
plain_all=()
proven_all=()
for run in $(seq 1 "$runs"); do
    rm -f "$work"/run.db*
    start_service --accept-unproven
    plain=$("$loadgen" http "127.0.0.1:$port" "$connections" "$duration" 10000 10)
    stop_service

    rm -f "$work"/run.db*
    start_service
    plant_tickets
    proven=$("$loadgen" proven "127.0.0.1:$port" "$connections" "$duration" "$work/tickets")
    stop_service

    echo "run $run: without proofs $plain | with proofs $proven   (submissions/s p50 p99 p99.9 max failures)"
    plain_all+=("${plain%% *}")
    proven_all+=("${proven%% *}")
done
echo "median of $runs runs: without proofs $(printf '%s\n' "${plain_all[@]}" | median) submissions/s," \
    "with proofs $(printf '%s\n' "${proven_all[@]}" | median) submissions/s; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
