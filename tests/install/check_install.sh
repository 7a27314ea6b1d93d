#!/usr/bin/env bash
# Builds the game and the score service the way a Debian packager does (a copy of the sources, game
# and service only, optimised with debugging information and stripped as it is installed), installs it
# into a temporary prefix, removes the copied sources and build, moves the installed tree elsewhere,
# and checks that the installed game still runs headless with every asset, that no path of the build
# is written into the programs, and that the launcher, the AppStream data and the icons are in place
# and valid.
#
# The build sits inside the copy, as `make build` sits inside the checkout, and is compiled with the
# same flags: with ccache (CMAKE_CXX_COMPILER_LAUNCHER) and paths hashed relative to the copy, every
# file the checkout's build compiled is found in the cache.
# Usage: tests/install/check_install.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${1:-$(nproc)}
source_dir=$(pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# The sources as committed plus any change not yet committed, nothing that was built.
mkdir "$work/src"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/src" 2>/dev/null || true
[ -f "$work/src/CMakeLists.txt" ] || fail "could not copy the sources"

export CCACHE_BASEDIR="$work/src" CCACHE_NOHASHDIR=1
build=$work/src/build
cmake -S "$work/src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DTOLVEX_WARNINGS_AS_ERRORS=ON >"$work/configure.log" || { cat "$work/configure.log"; fail "configure failed"; }
cmake --build "$build" -j "$jobs" >"$work/build.log" ||
    { grep -E -A12 "FAILED|error" "$work/build.log" | head -60; fail "build failed"; }
cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null

# Out of sight: neither the sources nor the build nor the install prefix are there any more.
rm -rf "$work/src"
mv "$work/prefix" "$work/elsewhere"
prefix=$work/elsewhere

for f in bin/tolvex bin/tolvex-scores share/tolvex/media share/tolvex/images \
    share/applications/com.tolvex.runner.desktop share/metainfo/com.tolvex.runner.metainfo.xml \
    share/icons/hicolor/scalable/apps/tolvex.svg; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 24 32 48 64 128 256 512; do
    [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/tolvex.png" ] || fail "no ${size}x${size} icon"
done

for program in tolvex tolvex-scores; do
    for path in "$work/src" "$source_dir"; do
        if grep -qF "$path" "$prefix/bin/$program"; then
            fail "$program has $path written into it"
        fi
    done
done

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/com.tolvex.runner.desktop" || fail "the launcher is not valid"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$prefix/share/metainfo/com.tolvex.runner.metainfo.xml" >"$work/appstream.log" \
        || { cat "$work/appstream.log"; fail "the AppStream data is not valid"; }
fi

# The installed game, run from an unrelated folder, finds and loads every asset of its menu.
mkdir "$work/data"
dump=$(cd / && printf 'frames 30\ndump\n' | "$prefix/bin/tolvex" --headless --data-dir "$work/data" --reachability 127.0.0.1:1) \
    || fail "the installed game did not run"
case "$dump" in
*'"scene":"menu'*) ;;
*) fail "the installed game did not reach its menu: $dump" ;;
esac
if grep -qF "$prefix/share/tolvex/" <<<"$dump"; then
    fail "the installed game could not load an asset: $(grep -oE '"log":\[[^]]*\]' <<<"$dump")"
fi
"$prefix/bin/tolvex-scores" --version >/dev/null || fail "the installed score service does not start"
echo "check-install: installed, moved and run without the sources: OK"
