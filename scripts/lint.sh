#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over the game's and the score service's sources, as the build
# BUILD compiles them (its compile_commands.json).
#   scripts/lint.sh BUILD JOBS                   every file
#   scripts/lint.sh BUILD JOBS --changed [BASE]  the files changed since BASE and every file that
#                                                includes one of them
# Without BASE the change is the branch's: its merge base with origin/main; on main itself (a fresh
# clone of main, as CI makes), the last commit landed, that is what HEAD brought over its first
# parent. A change to the checks, to the top-level build or to a CMake module lints everything; a
# changed CMakeLists.txt further down lints every file under its folder. Which file includes which is read
# from the build's own dependency records, so BUILD must have been built (CI builds it first); when
# it has not, everything is linted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 jobs=$2
shift 2
root=$(pwd -P)
all_files="^$root/(src|server)/"

changed_units() {
    local base=${1:-}
    if [ -z "$base" ]; then
        local head upstream
        head=$(git rev-parse HEAD)
        upstream=$(git rev-parse -q --verify origin/main || true)
        [ -n "$upstream" ] && base=$(git merge-base HEAD "$upstream" || true)
        if [ -z "$base" ] || [ "$base" = "$head" ]; then
            base=$(git rev-parse -q --verify HEAD^1 || true)
        fi
        [ -n "$base" ] || return 1
    fi
    local changed
    changed=$(git diff --name-only "$base" --)
    echo "lint: the change since $(git rev-parse --short "$base"): $(echo "$changed" | grep -c . || true) file(s)" >&2
    # Everything is linted when the checks or how every file is compiled changed.
    if echo "$changed" | grep -qE '(^|/)\.clang-tidy$|^CMakeLists\.txt$|\.cmake$'; then
        return 1
    fi
    local deps
    deps=$(ninja -C "$build" -t deps 2>/dev/null) || return 1
    [ -n "$deps" ] || return 1
    # Each object's record lists its source (the first C++ file: a sanitizer's ignore list may come
    # before it), then every header it included.
    local build_dir
    build_dir=$(cd "$build" && pwd -P)
    echo "$deps" | awk -v root="$root/" -v build="$build_dir/" '
        # The path without its "." and ".." steps.
        function plain(path,    n, i, parts, out, k) {
            n = split(path, parts, "/")
            k = 0
            for (i = 1; i <= n; i++) {
                if (parts[i] == "" || parts[i] == ".") continue
                if (parts[i] == "..") { if (k > 0) k--; continue }
                out[++k] = parts[i]
            }
            path = ""
            for (i = 1; i <= k; i++) path = path "/" out[i]
            return path
        }
        FNR == NR {
            if ($0 == "") next
            changed[$0] = 1
            if ($0 ~ /\/CMakeLists\.txt$/) folders[substr($0, 1, length($0) - length("CMakeLists.txt"))] = 1
            next
        }
        /^[^ \t]/ { source = ""; next }
        {
            dep = $1
            if (substr(dep, 1, 1) != "/") dep = build dep
            dep = plain(dep)
            if (index(dep, root) == 1) dep = substr(dep, length(root) + 1)
            hit = dep in changed
            if (source == "" && dep ~ /\.(cpp|cc|cxx)$/) {
                source = dep
                for (f in folders) if (index(source, f) == 1) hit = 1
            }
            if (hit && source ~ /^(src|server)\// && !(source in seen)) {
                seen[source] = 1
                print source
            }
        }' <(echo "$changed") -
}

patterns=("$all_files")
if [ "${1:-}" = "--changed" ]; then
    if units=$(changed_units "${2:-}"); then
        if [ -z "$units" ]; then
            echo "lint: no file of the game or the service changed"
            exit 0
        fi
        patterns=()
        while read -r unit; do patterns+=("^$root/$unit\$"); done <<<"$units"
        echo "lint: ${#patterns[@]} file(s): $(echo $units)"
    else
        echo "lint: every file"
    fi
fi

cmake "$build" >/dev/null
log=$build/lint.log
run-clang-tidy -p "$build" -j "$jobs" -quiet "${patterns[@]}" >"$log" 2>&1 \
    || { grep -E -A3 'error:' "$log"; exit 1; }
