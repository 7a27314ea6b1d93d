#!/usr/bin/env bash
# What can be checked of the Android package without a phone: its signatures, what the system reads
# of its manifest, that it holds the site byte for byte, that its code has the activity's and the
# clients' methods, and that the code disassembled again is the smali in android/smali.
# Usage: android/check-apk.sh APK SITE [SCORES]   (SCORES as the package was built with)
set -euo pipefail
cd "$(dirname "$0")/.."
apk="${1:?usage: android/check-apk.sh APK SITE [SCORES]}"
site="${2:?usage: android/check-apk.sh APK SITE [SCORES]}"
scores="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-apk: $*" >&2; exit 1; }

# Signed with the v2 and v3 schemes, for every Android from 24 on; aligned as zipalign leaves it.
apksigner verify --verbose --min-sdk-version 24 "$apk" >"$work/verify"
for scheme in 2 3; do
    grep -q "^Verified using v$scheme scheme (APK Signature Scheme v$scheme): true" "$work/verify" ||
        fail "no valid v$scheme signature: $(cat "$work/verify")"
done
zipalign -c -p 4 "$apk" >/dev/null || fail "not aligned"

# The manifest as a phone reads it.
version="$(sed -n 's/^project(tolvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
aapt dump badging "$apk" >"$work/badging"
aapt dump xmltree "$apk" AndroidManifest.xml >"$work/manifest"
expect() { grep -qE "$1" "$work/$2" || fail "$2 lacks $1"; }
expect "^package: name='com.tolvex.runner' versionCode='[0-9]+' versionName='$version' " badging
expect "^sdkVersion:'24'$" badging
expect "^targetSdkVersion:'29'$" badging
expect "^application-label:'Tolvex'$" badging
expect "^launchable-activity: name='com.tolvex.runner.MainActivity'" badging
expect "uses-implied-feature: name='android.hardware.screen.landscape'" badging
for dpi in 160 240 320 480 640; do expect "^application-icon-$dpi:'res/mipmap-" badging; done
expect 'android:screenOrientation\(0x0101001e\)=\(type 0x10\)0x6$' manifest # sensorLandscape
[ "$(grep -c '^uses-permission:' "$work/badging")" -eq 1 ] && expect "^uses-permission: name='android.permission.INTERNET'$" badging ||
    fail "the permissions are not INTERNET alone: $(grep '^uses-permission' "$work/badging" | tr '\n' ' ')"

# Every file of the site, the same bytes, and no other; config.json names the score service chosen.
unzip -q "$apk" -d "$work/apk"
(cd "$site" && find . -type f ! -name config.json ! -name '*.br' ! -name '*.gz' | LC_ALL=C sort | xargs sha256sum) >"$work/site.sums"
(cd "$work/apk/assets/site" && find . -type f ! -name config.json | LC_ALL=C sort | xargs sha256sum) >"$work/apk.sums"
diff -u "$work/site.sums" "$work/apk.sums" >&2 || fail "the package's assets/site differ from $site"
python3 android/config.py "$scores" | cmp -s - "$work/apk/assets/site/config.json" ||
    fail "config.json does not name the score service '${scores:-none}': $(cat "$work/apk/assets/site/config.json")"

# Each class of android/smali with each of its methods is in classes.dex.
dexdump "$work/apk/classes.dex" | awk '
    /Class descriptor/ { cls = $4; gsub("\047", "", cls) }
    /^ *name +: / && cls != "" { n = $3; gsub("\047", "", n); if (n != "") print cls, n }' |
    LC_ALL=C sort -u >"$work/dex.methods"
for f in android/smali/com/tolvex/runner/*.smali; do
    cls="$(awk '/^\.class/ { print $NF }' "$f")"
    awk -v c="$cls" '/^\.method/ { sub(/\(.*/, "", $NF); print c, $NF }' "$f"
done | LC_ALL=C sort -u >"$work/smali.methods"
comm -23 "$work/smali.methods" "$work/dex.methods" >"$work/missing"
[ -s "$work/missing" ] && fail "classes.dex lacks: $(tr '\n' ' ' <"$work/missing")"
for m in "MainActivity onCreate" "MainActivity onBackPressed" "MainActivity onPause" "MainActivity onResume" \
         "MainActivity onWindowFocusChanged" "AssetClient shouldInterceptRequest" \
         "AssetClient shouldOverrideUrlLoading" "WorkerClient shouldInterceptRequest" \
         "ScreenBridge keepScreenOn" "ScreenFlag run"; do
    grep -qx "Lcom/tolvex/runner/${m% *}; ${m#* }" "$work/dex.methods" || fail "classes.dex lacks ${m/ /.}"
done

# The code read back by apktool is the smali it was built from, comments and blank lines aside.
apktool d -q -r -f -o "$work/decoded" "$apk" >/dev/null
code() { grep -v '^[[:space:]]*#' "$1" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$'; }
for f in android/smali/com/tolvex/runner/*.smali; do
    back="$work/decoded/smali/com/tolvex/runner/$(basename "$f")"
    [ -f "$back" ] || fail "apktool read back no $(basename "$f")"
    diff -u <(code "$f") <(code "$back") >&2 || fail "$(basename "$f") read back differs from its source"
done
[ "$(find "$work/decoded/smali" -name '*.smali' | wc -l)" -eq "$(ls android/smali/com/tolvex/runner/*.smali | wc -l)" ] ||
    fail "classes.dex holds classes android/smali does not"
echo "check-apk: $apk is signed (v2, v3), declares what it should and holds the site and the activity's code"
