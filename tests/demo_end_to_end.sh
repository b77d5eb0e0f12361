#!/usr/bin/env bash
# From nothing to a game: the demo APK passes the outside tools, imports into
# a pack with every map, and the self-test plays and pictures it.
set -u
kbl="$1"
build="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
[ -x "$build/kbl-demo-apk" ] || { echo "no demo generator built"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

bash "$here/scripts/check-demo-apk.sh" "$build/kbl-demo-apk" || fail=1

"$build/kbl-demo-apk" "$work/demo.apk" >/dev/null || { echo "FAIL generator"; exit 1; }
out=$("$kbl" --import "$work/demo.apk" --out "$work/k.pack" 2>/dev/null | tr '\r' '\n' | tail -n 1)
case "$out" in
    "Imported "*" files from your APK.") echo "ok    import: $out";;
    *) echo "FAIL  import: [$out]"; fail=1;;
esac
out=$("$kbl" --packinfo --pack "$work/k.pack" 2>/dev/null)
case "$out" in
    "pack=$work/k.pack files="*" maps=42") echo "ok    $out";;
    *) echo "FAIL  packinfo: [$out]"; fail=1;;
esac
for stage in 0 3 7; do
    out=$(KBL_PACK="$work/k.pack" "$kbl" --selftest 200 --stage $stage --bmp "$work/s.bmp" 2>/dev/null)
    case "$out" in
        *" textures=0") echo "FAIL  stage $stage drew no textures: $out"; fail=1;;
        "selftest steps=200 "*) echo "ok    stage $stage: $out";;
        *) echo "FAIL  stage $stage: [$out]"; fail=1;;
    esac
done
# The console export takes every demo sheet.
out=$("$kbl" --dcpack "$work/k.pack" --out "$work/dc.pack" 2>/dev/null | tail -n 1)
case "$out" in
    *", 21 Dreamcast textures added") echo "ok    $out";;
    *) echo "FAIL  dcpack: [$out]"; fail=1;;
esac
exit $fail
