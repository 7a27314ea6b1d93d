#!/usr/bin/env bash
# Packs the web build's site as an Android app, BUILD/tolvex.apk (default build-android): the
# activity's smali (android/smali) assembled into classes.dex, the manifest and the icons linked
# against Debian's framework resources, the site as the package's assets, aligned, then signed with
# the release key named by the environment or else a debug key kept outside the repository.
# Usage: scripts/build-android.sh SITE [BUILD] [SCORES]
#   SCORES: the score service's https:// address written into the package's config.json; none by
#   default.
#   Release key (all three, or none): TOLVEX_ANDROID_KEYSTORE, TOLVEX_ANDROID_KEY_ALIAS and
#   TOLVEX_ANDROID_KEYSTORE_PASS; TOLVEX_ANDROID_KEY_PASS when the key's password is another.
set -euo pipefail
cd "$(dirname "$0")/.."
site="${1:?usage: scripts/build-android.sh SITE [BUILD] [SCORES]}"
build="${2:-build-android}"
scores="${3:-}"
framework=/usr/share/android-framework-res/framework-res.apk
min_sdk=24 # the first Android whose system WebView runs WebAssembly

[ -f "$site/index.html" ] || { echo "build-android: no site in $site (make web builds it)" >&2; exit 1; }
# The page is a secure origin, which may not fetch from a plain http:// one.
case "$scores" in
    "" | https://*) ;;
    *) echo "build-android: SCORES must be an https:// address, not '$scores'" >&2; exit 2 ;;
esac

# The game's version (the one `tolvex --version` prints) as the version name; the code grows with
# it: MAJOR*10000 + MINOR*100 + PATCH.
version="$(sed -n 's/^project(tolvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
IFS=. read -r major minor patch <<<"$version"
code=$((major * 10000 + ${minor:-0} * 100 + ${patch:-0}))

stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage/assets/site" "$stage/res"

# The site as the web build left it, with the score service chosen here. The brotli and gzip
# copies stay out: the package's files are read from the phone itself, never sent over a network.
find "$site" -maxdepth 1 -type f ! -name '*.br' ! -name '*.gz' -exec cp {} "$stage/assets/site/" \;
python3 android/config.py "$scores" >"$stage/assets/site/config.json"

cp -r android/res/. "$stage/res/"
python3 android/icons.py "$stage/res"
sed -e "s/@VERSION_CODE@/$code/" -e "s/@VERSION_NAME@/$version/" android/AndroidManifest.xml >"$stage/AndroidManifest.xml"

# The same assembler apktool builds with (Debian's smali, which it depends on).
smali assemble --api "$min_sdk" -o "$stage/classes.dex" android/smali

aapt package -f -M "$stage/AndroidManifest.xml" -S "$stage/res" -A "$stage/assets" -I "$framework" \
    -F "$stage/unsigned.apk"
(cd "$stage" && aapt add unsigned.apk classes.dex >/dev/null)
zipalign -f -p 4 "$stage/unsigned.apk" "$stage/aligned.apk"

if [ -n "${TOLVEX_ANDROID_KEYSTORE:-}" ]; then
    : "${TOLVEX_ANDROID_KEY_ALIAS:?build-android: TOLVEX_ANDROID_KEY_ALIAS names the release key}"
    : "${TOLVEX_ANDROID_KEYSTORE_PASS:?build-android: TOLVEX_ANDROID_KEYSTORE_PASS is the keystore password}"
    keystore="$TOLVEX_ANDROID_KEYSTORE"
    alias="$TOLVEX_ANDROID_KEY_ALIAS"
    key_pass_var=TOLVEX_ANDROID_KEYSTORE_PASS
    [ -n "${TOLVEX_ANDROID_KEY_PASS:-}" ] && key_pass_var=TOLVEX_ANDROID_KEY_PASS
    store_pass_var=TOLVEX_ANDROID_KEYSTORE_PASS
    echo "build-android: signing with the release key '$alias' of $keystore"
else
    # Android's usual debug key, made once per machine and never part of the repository.
    keystore="${XDG_CACHE_HOME:-$HOME/.cache}/tolvex/android-debug.keystore"
    alias=androiddebugkey
    export TOLVEX_ANDROID_DEBUG_PASS=android
    store_pass_var=TOLVEX_ANDROID_DEBUG_PASS
    key_pass_var=TOLVEX_ANDROID_DEBUG_PASS
    if [ ! -f "$keystore" ]; then
        mkdir -p "$(dirname "$keystore")"
        keytool -genkeypair -noprompt -keystore "$keystore" -storetype PKCS12 -alias "$alias" \
            -storepass:env TOLVEX_ANDROID_DEBUG_PASS -keypass:env TOLVEX_ANDROID_DEBUG_PASS \
            -keyalg RSA -keysize 2048 -validity 10000 -dname "CN=Android Debug,O=Android,C=US" 2>/dev/null
        echo "build-android: made a debug key in $keystore"
    fi
fi

# v2 and v3 signatures (every Android from 24 reads v2; v3 lets a later key replace this one).
apksigner sign --ks "$keystore" --ks-key-alias "$alias" --ks-pass "env:$store_pass_var" \
    --key-pass "env:$key_pass_var" --min-sdk-version "$min_sdk" --v1-signing-enabled false \
    --v2-signing-enabled true --v3-signing-enabled true --v4-signing-enabled false \
    --out "$build/tolvex.apk.new" "$stage/aligned.apk"
mv "$build/tolvex.apk.new" "$build/tolvex.apk"
echo "build-android: $build/tolvex.apk (version $version, code $code, score service: ${scores:-none})"
