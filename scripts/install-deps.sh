#!/usr/bin/env bash
# Installs the Debian packages that building, testing and playing Tolvex need, and nothing else.
# Idempotent: when everything is already there it prints nothing and changes nothing.
# Usage: scripts/install-deps.sh [build|check|server|assets|bench|web|android] ...   (default: build)
set -euo pipefail

build_pkgs=(
    cmake ninja-build g++ pkg-config
    libsdl2-dev libx11-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
    libcurl4-openssl-dev nlohmann-json3-dev libfontconfig-dev fonts-dejavu-core
    libgtest-dev libgmock-dev libbenchmark-dev
    libboost-dev libsqlite3-dev libpq-dev zlib1g-dev
)
# The second compiler (with the fuzzer's runtime), the mechanical checks that `make test` runs
# besides the tests, and the compiler cache that spares its builds the files they compiled before.
check_pkgs=(clang libclang-rt-dev clang-tidy clang-format appstream desktop-file-utils ccache)
# PostgreSQL itself, for the score service's tests: each starts a throwaway cluster of its own (the
# package's own cluster is not used). HAProxy, to test the sample balancer configuration in
# server/dist/ (started by the test itself; the package's own service is not used).
server_pkgs=(postgresql haproxy)
# Only needed to regenerate the art and sound from their sources in tools/.
assets_pkgs=(librsvg2-bin lame python3 fonts-dejavu-core)
# Only needed to run the benchmarks and to watch the game under a virtual display.
bench_pkgs=(wrk xvfb xauth xdotool strace valgrind redis-server)

# Only needed for the web build and its browser tests: the compiler for WebAssembly, the tools that
# unpack Debian's source packages of the libraries it links, the font subsetter, the MP3 encoder and
# zopfli (its PNG and gzip encoders) that make the page's lighter copies of the fonts, music and art
# and its gzip copies, brotli for the brotli copies, the browser, and node for the tests.
web_pkgs=(emscripten dpkg-dev cmake ninja-build fonts-dejavu-core chromium nodejs python3 python3-fonttools lame zopfli
          brotli)

# Only needed for the Android package: the smali assembler and apktool that disassembles it again,
# the framework's resources to link the manifest against, the resource packer, the aligner, the
# signer and the dex lister that checks it, the Java runtime's keytool for the debug key, and
# rsvg-convert for the icons at Android's densities.
android_pkgs=(libsmali-java apktool android-framework-res aapt zipalign apksigner dexdump openjdk-17-jre-headless
    librsvg2-bin python3 unzip)

want=()
[ $# -eq 0 ] && set -- build
for group in "$@"; do
    case "$group" in
        build) want+=("${build_pkgs[@]}") ;;
        check) want+=("${check_pkgs[@]}") ;;
        server) want+=("${server_pkgs[@]}") ;;
        assets) want+=("${assets_pkgs[@]}") ;;
        bench) want+=("${bench_pkgs[@]}") ;;
        web)
            want+=("${web_pkgs[@]}")
            # A node from elsewhere brings its own npm, which Debian's would clash with.
            command -v npm >/dev/null || want+=(npm)
            ;;
        android) want+=("${android_pkgs[@]}") ;;
        *) echo "install-deps: unknown group '$group' (build, check, server, assets, bench, web, android)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Another package manager at work (an automatic update, a second terminal) holds apt's locks: wait
# for it, up to TOLVEX_APT_LOCK_WAIT seconds in all, rather than fail at once.
lock_wait=${TOLVEX_APT_LOCK_WAIT:-600}
deadline=$((SECONDS + lock_wait))
apt_get() {
    local err said=""
    err=$(mktemp)
    while true; do
        local left=$((deadline - SECONDS))
        [ "$left" -lt 0 ] && left=0
        if "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$err"; then
            rm -f "$err"
            return 0
        fi
        if grep -qiE 'could not get lock|unable to acquire|unable to lock' "$err" && [ "$SECONDS" -lt "$deadline" ]; then
            [ -z "$said" ] && echo "install-deps: another package manager is at work; waiting for it (at most ${lock_wait} s)"
            said=1
            sleep 3
            continue
        fi
        cat "$err" >&2
        rm -f "$err"
        [ "$SECONDS" -ge "$deadline" ] && echo "install-deps: apt's lock was still held after ${lock_wait} s" >&2
        return 1
    done
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
