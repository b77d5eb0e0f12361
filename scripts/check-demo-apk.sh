#!/usr/bin/env bash
# Checks the demo APK with outside tools where they are installed:
#   unzip -t   (Debian package unzip)   the archive is a valid zip
#   dexdump    (Debian package dexdump) classes.dex parses with a valid checksum, and the
#              sprite-table initialiser builds 224 records
#   ffprobe    (Debian package ffmpeg)  the jingle is AAC LC in a 3GP container
#   aapt       (Debian package aapt)    AndroidManifest.xml is binary XML naming the game 1.1.0
# and that two runs of the generator give the same bytes.
#
# usage: scripts/check-demo-apk.sh [GENERATOR]   (default: build/kbl-demo-apk)
set -u
gen="${1:-build/kbl-demo-apk}"
if [ ! -x "$gen" ]; then
    echo "check-demo-apk: generator not found: $gen" >&2
    exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; fail=1; }
skip() { echo "skip  $*"; }

start=$(date +%s.%N)
"$gen" "$work/a.apk" >/dev/null || { echo "check-demo-apk: generator failed" >&2; exit 1; }
end=$(date +%s.%N)
"$gen" "$work/b.apk" >/dev/null || { echo "check-demo-apk: generator failed" >&2; exit 1; }
size=$(stat -c %s "$work/a.apk")
ok "generated $size bytes in $(echo "$end - $start" | bc 2>/dev/null || echo "?") s"
if cmp -s "$work/a.apk" "$work/b.apk"; then ok "two runs give identical bytes"; else bad "two runs differ"; fi

if command -v unzip >/dev/null 2>&1; then
    if unzip -tq "$work/a.apk" >"$work/unzip.txt" 2>&1; then ok "unzip -t: $(cat "$work/unzip.txt")"; else bad "unzip -t: $(tail -3 "$work/unzip.txt")"; fi
    unzip -p "$work/a.apk" classes.dex >"$work/classes.dex"
    unzip -p "$work/a.apk" res/raw/powertune.3gp >"$work/powertune.3gp" 2>/dev/null
else
    skip "unzip not installed (Debian package unzip); the remaining checks need it"
    exit $fail
fi

if command -v dexdump >/dev/null 2>&1; then
    # dexdump verifies the checksum unless told not to, and prints ERROR lines on trouble.
    if dexdump -d "$work/classes.dex" >"$work/dex.txt" 2>&1 && ! grep -q "ERROR\|Failure" "$work/dex.txt"; then
        records=$(awk '/org.kobble.app.b.i.<clinit>:\(\)V/ {on=1; next} on && /\|\[/ {on=0} on' "$work/dex.txt" |
            grep -c "invoke-direct {v[0-9]*, v[0-9]*, v[0-9]*}, Lorg/kobble/app/b/i;.<init>")
        ranges=$(awk '/org.kobble.app.b.i.<clinit>:\(\)V/ {on=1; next} on && /\|\[/ {on=0} on' "$work/dex.txt" |
            grep -c "invoke-static/range {v[0-9]*, v[0-9]*, v[0-9]*, v[0-9]*, v[0-9]*, v[0-9]*}")
        if [ "$records" = 224 ] && [ "$ranges" = 224 ]; then
            ok "dexdump: classes.dex parses; <clinit> of Lorg/kobble/app/b/i; builds $records records"
        else
            bad "dexdump: expected 224 records, found $records (invoke-static/range: $ranges)"
        fi
    else
        bad "dexdump: $(grep -m3 "ERROR\|Failure" "$work/dex.txt")"
    fi
else
    skip "dexdump not installed (Debian package dexdump)"
fi

if command -v ffprobe >/dev/null 2>&1; then
    if [ -s "$work/powertune.3gp" ]; then
        info=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels \
            -show_entries format=format_name -of default=nw=1 "$work/powertune.3gp" 2>&1)
        if echo "$info" | grep -q "codec_name=aac" && echo "$info" | grep -q "profile=LC"; then
            ok "ffprobe: powertune.3gp is $(echo "$info" | tr '\n' ' ')"
        else
            bad "ffprobe: powertune.3gp is not AAC LC: $info"
        fi
    else
        bad "the APK holds no res/raw/powertune.3gp although ffmpeg is installed"
    fi
else
    skip "ffprobe not installed (Debian package ffmpeg); the jingle is left out without ffmpeg"
fi

if command -v aapt >/dev/null 2>&1; then
    badging=$(aapt dump badging "$work/a.apk" 2>&1 | grep '^package:')
    if [ "$badging" = "package: name='org.kobble.app' versionCode='110' versionName='1.1.0'" ]; then
        ok "aapt: $badging"
    else
        bad "aapt: the manifest does not name org.kobble.app 1.1.0: $badging"
    fi
else
    skip "aapt not installed (Debian package aapt)"
fi
exit $fail
