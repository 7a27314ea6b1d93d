#!/usr/bin/env bash
# Builds the libraries the web build links (zlib, libpng, libwebp, freetype, SDL2, SDL2_image, SDL2_ttf,
# SDL2_mixer) for emscripten from Debian's own source packages, and prints the folder they were
# installed into. Emscripten's "ports" would download from the internet, so they are not used.
#
# The sources come through a private apt configuration (a deb-src entry for the same archive as the
# system's), so the system's apt setup is never touched. The result is cached outside the source
# tree, in a folder keyed by the source package versions and this script's own contents: a second
# build with the same versions returns at once.
#
# Usage: scripts/web-deps.sh            (prints the prefix folder on its last line)
# Environment: TOLVEX_CACHE (default ~/.cache/tolvex), JOBS (default: nproc)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cache="${TOLVEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvex}"
jobs="${JOBS:-$(nproc)}"
export NODE_PATH=/usr/share/nodejs # Debian's emcc needs Debian's acorn, which node does not look for
export EM_CACHE_FROZEN=1

sources=(zlib libpng1.6 libwebp freetype libsdl2 libsdl2-image libsdl2-ttf libsdl2-mixer)

# --- a private apt that knows the source packages of the system's archive ---------------------
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc"
deb_src_list() {
    # Every "deb" entry of the system's lists, as "deb-src" (one-line and deb822 formats).
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]*\)\?/deb-src \1/p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN{RS=""; FS="\n"}
             { types=""; uris=""; suites=""; comps=""; signed="";
               for (i = 1; i <= NF; i++) {
                 if ($i ~ /^Types:/) types=$i; else if ($i ~ /^URIs:/) uris=$i;
                 else if ($i ~ /^Suites:/) suites=$i; else if ($i ~ /^Components:/) comps=$i;
                 else if ($i ~ /^Signed-By:/) signed=$i }
               if (types !~ /deb/) next;
               sub(/^URIs:[ \t]*/, "", uris); sub(/^Suites:[ \t]*/, "", suites);
               sub(/^Components:[ \t]*/, "", comps); sub(/^Signed-By:[ \t]*/, "", signed);
               n = split(suites, s, " ");
               for (j = 1; j <= n; j++) {
                 opt = signed != "" ? "[signed-by=" signed "] " : "";
                 print "deb-src " opt uris " " s[j] " " comps } }' "$f"
    done
}
deb_src_list | grep -v 'cloud.google\|nodesource' | sort -u >"$apt_dir/etc/sources.list.new"
if [ ! -s "$apt_dir/etc/sources.list.new" ]; then
    echo "web-deps: no Debian archive found in /etc/apt" >&2
    exit 1
fi
mv "$apt_dir/etc/sources.list.new" "$apt_dir/etc/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "Dir::State::status=/var/lib/dpkg/status"
    -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
# Refresh the source lists at most once a day.
if [ -z "$(find "$apt_dir/lists" -name '*Sources*' -mmin -1440 2>/dev/null | head -1)" ]; then
    apt-get "${apt_opts[@]}" -qq update >&2
fi

log() { echo "web-deps: $*" >&2; }
quiet() {
    local name="$1"
    shift
    if ! "$@" >"$work/$name.log" 2>&1; then
        tail -40 "$work/$name.log" >&2
        echo "web-deps: $name failed (log: $work/$name.log)" >&2
        exit 1
    fi
}

# Each source package at the newest version the archive actually serves (a security update can be
# listed before its files reach the mirror), downloaded once into the cache.
srcs="$cache/sources"
mkdir -p "$srcs"
versions=""
for s in "${sources[@]}"; do
    got=""
    for v in $(apt-cache "${apt_opts[@]}" showsrc "$s" 2>/dev/null | awk '/^Version:/{print $2}' | sort -uVr); do
        if (cd "$srcs" && apt-get "${apt_opts[@]}" -qq source --download-only "$s=$v" >/dev/null 2>&1); then
            got="$v"
            break
        fi
    done
    if [ -z "$got" ]; then
        echo "web-deps: cannot download the source package $s" >&2
        exit 1
    fi
    versions+="$s=$got "
done
key="$( (echo "$versions"; emcc --version | head -1; cat "$0") | sha256sum | cut -c1-16)"
prefix="$cache/web-deps-$key"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

echo "web-deps: building $versions into $prefix" >&2
work="$cache/web-deps-work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
for s in "${sources[@]}"; do
    v="${versions#*"$s="}"
    v="${v%% *}"
    dsc="$(ls "$srcs/${s}_${v#*:}.dsc")"
    quiet "unpack-$s" dpkg-source -x "$dsc" "$work/$s-src"
done
srcdir() { echo "$work/$1-src"; }

flags="-O2"
cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="$flags")
zlib=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")

# Two chains at once: SDL2's configure tries its checks one after another, on one core, for most of
# the time the libraries take, while the other chain builds the compression, picture and font
# libraries, which SDL2 does not need. SDL2_image, SDL2_ttf and SDL2_mixer need both.
the_format_libraries() {
    # zlib: its CMake route has two rules for libz.a, so its own configure.
    log zlib
    (cd "$(srcdir zlib)" && CFLAGS="$flags" quiet zlib-configure emconfigure ./configure --static --prefix="$prefix" &&
        quiet zlib-build emmake make -j"$jobs" libz.a && quiet zlib-install emmake make install)

    log libpng
    quiet libpng-configure emcmake cmake -S "$(srcdir libpng1.6)" -B "$work/b-libpng" "${cmake_common[@]}" "${zlib[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF
    quiet libpng-build cmake --build "$work/b-libpng" -j "$jobs" --target install

    # libwebp: the page's largest pictures come as WebP (scripts/web-assets.sh), a tenth to a half of
    # their PNG size; the game links only its decoder.
    log libwebp
    quiet libwebp-configure emcmake cmake -S "$(srcdir libwebp)" -B "$work/b-libwebp" "${cmake_common[@]}" \
        -DWEBP_ENABLE_SIMD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
        -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
        -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF
    quiet libwebp-build cmake --build "$work/b-libwebp" -j "$jobs" --target install

    # freetype: zlib from outside, or its own copy clashes with it at the link. Only the modules that
    # read and draw the game's two TrueType fonts: the TrueType driver and the tables beneath it, the
    # auto-hinter (the page's fonts have no hinting instructions, so FreeType hints them with it) and
    # the smooth rasterizer; the other font formats, their glyph-name tables and the other rasterizers
    # stay out of the page's code.
    log freetype
    cat >"$(srcdir freetype)/include/freetype/config/ftmodule.h" <<'MODULES'
FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
MODULES
    quiet freetype-configure emcmake cmake -S "$(srcdir freetype)" -B "$work/b-freetype" "${cmake_common[@]}" "${zlib[@]}" \
        -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
    quiet freetype-build cmake --build "$work/b-freetype" -j "$jobs" --target install
}

the_sdl2_library() {
    # SDL2: its own conversions between UTF-8 and the other Unicode forms, not the C library's iconv,
    # whose tables for the East Asian character sets weigh 160 KB in the page's code.
    # Its checks compile without linking (emscripten's link is most of a check's time) where that was
    # found to change nothing: for SDL2 2.26.5 and emscripten 3.1.6, Debian 12's, the SDL_config.h and
    # build files they give are byte for byte those of the linked checks (the one result that
    # differs, whether the linker takes --no-undefined, matters to a shared library only). Other
    # versions are configured with linked checks, until they are compared the same way.
    local checks=()
    case "$versions" in
    *"libsdl2=2.26.5+dfsg-1 "*) [ "$(emcc -dumpversion)" != 3.1.6 ] || checks=(-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY) ;;
    esac
    log SDL2
    quiet sdl2-configure emcmake cmake -S "$(srcdir libsdl2)" -B "$work/b-sdl2" "${cmake_common[@]}" \
        "${checks[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF -DSDL_SYSTEM_ICONV=OFF
    quiet sdl2-build cmake --build "$work/b-sdl2" -j "$jobs" --target install
}

the_format_libraries &
format_libraries=$!
the_sdl2_library &
sdl2_library=$!
built=yes
wait "$format_libraries" || built=no
wait "$sdl2_library" || built=no
[ "$built" = yes ] || exit 1

sdl_deps=(-DSDL2_DIR="$prefix/lib/cmake/SDL2")
log SDL2_image
quiet image-configure emcmake cmake -S "$(srcdir libsdl2-image)" -B "$work/b-image" "${cmake_common[@]}" "${zlib[@]}" \
    "${sdl_deps[@]}" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=ON \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF \
    -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF \
    -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF \
    -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a"
quiet image-build cmake --build "$work/b-image" -j "$jobs" --target install

log SDL2_ttf
quiet ttf-configure emcmake cmake -S "$(srcdir libsdl2-ttf)" -B "$work/b-ttf" "${cmake_common[@]}" "${zlib[@]}" \
    "${sdl_deps[@]}" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF \
    -DFREETYPE_INCLUDE_DIRS="$prefix/include/freetype2" -DFREETYPE_LIBRARY="$prefix/lib/libfreetype.a"
quiet ttf-build cmake --build "$work/b-ttf" -j "$jobs" --target install

# SDL2_mixer: MP3 through its built-in decoder and WAV; nothing else is shipped.
log SDL2_mixer
quiet mixer-configure emcmake cmake -S "$(srcdir libsdl2-mixer)" -B "$work/b-mixer" "${cmake_common[@]}" \
    "${sdl_deps[@]}" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_WAVE=ON \
    -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_VORBIS=OFF \
    -DSDL2MIXER_CMD=OFF
quiet mixer-build cmake --build "$work/b-mixer" -j "$jobs" --target install

echo "$versions" >"$prefix/.versions"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
