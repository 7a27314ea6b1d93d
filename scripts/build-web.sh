#!/usr/bin/env bash
# Builds the site for a browser into BUILD/site (default build-web/site): the page, the game's
# script, its WebAssembly and data, the manifest, the service worker and the icons, with a brotli
# and a gzip copy beside each file that compresses.
# Usage: scripts/build-web.sh [BUILD] [SITE]
#   SITE: site (the default), or bench-site for the benchmarks' page (bench/web/step.js, glide.js):
#   the same page with the exports those benchmarks call, built only when asked for.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-web}"
which="${2:-site}"
export NODE_PATH=/usr/share/nodejs # Debian's emcc needs Debian's acorn, which node does not look for
deps="$(scripts/web-deps.sh | tail -1)"
if [ ! -f "$build/build.ninja" ] || ! grep -q "TOLVEX_WEB_DEPS:PATH=$deps\$" "$build/CMakeCache.txt" 2>/dev/null; then
    emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVEX_WEB_DEPS="$deps" >/dev/null
fi
case "$which" in
site) cmake --build "$build" -j "${JOBS:-$(nproc)}" ;;
bench-site) cmake --build "$build" -j "${JOBS:-$(nproc)}" --target bench_site ;;
*) echo "$0: no site $which (site or bench-site)" >&2; exit 2 ;;
esac

site="$build/$which"
rm -f "$site"/*.br "$site"/*.gz
# The start's own files, by size: the page's loading bar counts their bytes as they come.
sizes="{$(cd "$site" && for f in tolvex.js tolvex.wasm tolvex.data tolvex-rest.js tolvex-rest.data; do printf '"%s":%s,' "$f" "$(stat -c %s "$f")"; done | sed 's/,$//')}"
sed -i "s|/\*@SIZES@\*/{[^}]*}|/*@SIZES@*/$sizes|" "$site/page.js"

# The service worker lists every file of the site and is named by their contents, so each build
# has a cache of its own.
# The large icons are the browser's to fetch when the game is installed, not the offline copy's.
files="$(cd "$site" && find . -maxdepth 1 -type f ! -name sw.js ! -name 'icon-*512.png' -printf '%f\n' | LC_ALL=C sort)"
version="$(cd "$site" && echo "$files" | xargs sha256sum | sha256sum | cut -c1-16)"
list="[$(echo "$files" | sed 's/.*/"&"/' | paste -sd, -)]"
sed -e "s|@BUILD@|$version|" -e "s|@FILES@|$list|" web/sw.js >"$site/sw.js.new"
mv "$site/sw.js.new" "$site/sw.js"

# Precompressed copies beside every file worth it (not the pictures, already compressed), for a
# server that sends them as they are: brotli at its best, and gzip from zopfli (a few percent
# smaller than gzip's own best, read by every browser), each kept only when smaller than the file
# and made no older than it.
find "$site" -maxdepth 1 -type f ! -name '*.png' ! -name '*.br' ! -name '*.gz' -size +1k -print0 | while IFS= read -r -d '' f; do
    brotli -q 11 -f -k -o "$f.br" "$f"
    zopfli --i5 "$f"
    touch -r "$f" "$f.br" "$f.gz"
    for c in "$f.br" "$f.gz"; do
        [ "$(stat -c %s "$c")" -lt "$(stat -c %s "$f")" ] || rm -f "$c"
    done
done
