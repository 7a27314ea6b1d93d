#!/usr/bin/env bash
# Runs every fuzz target at once for SECONDS each (default 15) on its seed corpus in fuzz/corpus/.
# What the fuzzer finds new goes to BUILD/found/<target>/, never into the repository; an input that
# crashes (or runs for a minute: far beyond any real input, so a busy machine does not count) is
# kept in BUILD/crashes/<target>/ and fails the run.
# Usage: scripts/fuzz.sh BUILD [SECONDS]      (BUILD: a tree configured with -DTOLVEX_FUZZ=ON)
set -euo pipefail
build=${1:?usage: scripts/fuzz.sh BUILD [SECONDS]}
seconds=${2:-15}
cd "$(dirname "$0")/.."
targets=(store_loader score_answer url_encode driver_line proof_request)
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/found/$t" "$build/crashes/$t"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
        -artifact_prefix="$build/crashes/$t/" "$build/found/$t" "fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'Done [0-9]* runs' "$build/fuzz-$t.log" | tail -1 || true)
        echo "fuzz $t: no finding in ${seconds} s (${runs#Done })"
    else
        echo "fuzz $t: FOUND A FAULT; the input is in $build/crashes/$t/, the report:"
        tail -n 40 "$build/fuzz-$t.log"
        status=1
    fi
done
exit $status
