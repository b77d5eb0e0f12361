#!/usr/bin/env bash
# What a user sees for the files people actually hold: a bundle, another app,
# a split APK without its base, the game in another version, a file that is
# not a zip, a cut download. Each goes through `--import` (two lines: the
# reason, then what the file is and what would help; the old pack unchanged,
# nothing left behind) and through `--apkinfo` (the same verdict and hint,
# nothing written).
set -u
kbl="$1"
build="$2"
gen="$build/kbl-demo-apk"
[ -x "$gen" ] || { echo "no demo generator built"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # name, expected, actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; else echo "ok   $1"; fi
}
quick=(--no-music --no-jingle)
"$gen" "$work/game.apk" "${quick[@]}" >/dev/null || { echo "FAIL generator"; exit 1; }
"$gen" "$work/game.xapk" "${quick[@]}" --bundle >/dev/null || { echo "FAIL generator (bundle)"; exit 1; }
# The refused ones need no sounds: their refusals come before the sounds are counted.
"$gen" "$work/other.apk" "${quick[@]}" --no-sounds --package org.example.other --version-name 2.3 --version-code 23 \
    --omit res/drawable-hdpi/sysparts.png >/dev/null || { echo "FAIL generator (other app)"; exit 1; }
"$gen" "$work/split.apk" --split-only >/dev/null || { echo "FAIL generator (split)"; exit 1; }
"$gen" "$work/v120.apk" "${quick[@]}" --no-sounds --version-name 1.2.0 --version-code 120 --records 223 >/dev/null ||
    { echo "FAIL generator (1.2.0)"; exit 1; }
{ printf '%%PDF-1.4\n'; head -c 4000 /dev/zero | tr '\0' 'x'; } >"$work/notes.apk"
head -c $(( $(stat -c %s "$work/game.apk") / 2 )) "$work/game.apk" >"$work/cut.apk"

# The lines after the progress line (which ends in a carriage return).
import_lines() { "$kbl" --import "$1" --out "$work/out/kbl.pack" 2>/dev/null | tr '\r' '\n' | grep -v '^ *$' | grep -v '%  '; }
mkdir "$work/out"

# A good import first: the pack every refusal must leave alone.
out=$(import_lines "$work/game.apk"); rc=$?
check "the demo APK imports" "APK: org.kobble.app 1.1.0 (version code 110)" "$(printf '%s\n' "$out" | head -n 1)"
case "$(printf '%s\n' "$out" | tail -n 1)" in
    "Imported "*" files from your APK.") echo "ok   the demo APK's message";;
    *) echo "FAIL the demo APK's message: [$out]"; fail=1;;
esac
cp "$work/out/kbl.pack" "$work/plain.pack"
out=$(import_lines "$work/game.xapk")
check "a bundle names its inner APK" "APK: org.kobble.app 1.1.0 (version code 110), base.apk in the bundle" \
    "$(printf '%s\n' "$out" | head -n 1)"
if cmp -s "$work/out/kbl.pack" "$work/plain.pack"; then echo "ok   the bundle's pack is the plain APK's"
else echo "FAIL the bundle's pack differs from the plain APK's"; fail=1; fi
info=$("$kbl" --apkinfo "$work/game.xapk" 2>/dev/null); rc=$?
check "--apkinfo: a bundle an import takes" 0 "$rc"
check "--apkinfo: the bundle's kind" "kind: bundle of 2 APKs; the game's APK inside: base.apk" \
    "$(printf '%s\n' "$info" | grep '^kind:')"
check "--apkinfo: the verdict" "verdict: an import would succeed (91 files)" \
    "$(printf '%s\n' "$info" | grep '^verdict:')"

not_apk="Import failed: this is not the Kobble Android APK"
sprites="Import failed: could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"
cases=(
    "another app|other.apk|$not_apk|this is org.example.other 2.3, not the game (org.kobble.app)"
    "a split APK without its base|split.apk|$not_apk|this is a split APK (config.xxhdpi) of org.kobble.app without its base; import the whole bundle or its base.apk"
    "the game in another version|v120.apk|$sprites|this is version 1.2.0; Kobble reads version 1.1.0"
    "a file that is not a zip|notes.apk|Import failed: could not read $work/notes.apk as a zip/APK|this is a PDF document, not a zip archive; an APK is a zip, so choose the game's .apk file"
    "a cut download|cut.apk|Import failed: could not read $work/cut.apk as a zip/APK|the zip's end record is missing: the download was cut short; download the file again"
)
for c in "${cases[@]}"; do
    IFS='|' read -r what file reason hint <<<"$c"
    out=$("$kbl" --import "$work/$file" --out "$work/out/kbl.pack" 2>/dev/null); rc=$?
    lines=$(printf '%s\n' "$out" | tr '\r' '\n' | grep -v '^ *$' | grep -v '%  ' | grep -v '^APK: ')
    check "$what: --import status" 1 "$rc"
    check "$what: --import says why and what helps" "$reason
$hint" "$lines"
    if cmp -s "$work/out/kbl.pack" "$work/plain.pack"; then echo "ok   $what: the old pack stays"
    else echo "FAIL $what: the old pack changed"; fail=1; fi
    check "$what: nothing is left behind" "kbl.pack" "$(ls -A "$work/out")"

    info=$(cd "$work/out" && "$kbl" --apkinfo "$work/$file" 2>/dev/null); rc=$?
    check "$what: --apkinfo status" 1 "$rc"
    check "$what: --apkinfo verdict and hint" "verdict: refused: ${reason#Import failed: }
hint: $hint" "$(printf '%s\n' "$info" | grep -e '^verdict:' -e '^hint:')"
    check "$what: --apkinfo writes nothing" "kbl.pack" "$(ls -A "$work/out")"
done
exit $fail
