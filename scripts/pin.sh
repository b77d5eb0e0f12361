#!/usr/bin/env bash
# Pins what the program puts out, so that a change meant to leave behaviour
# alone (a refactor, speed work) can show it did: prints one line per output,
# its name and a SHA-256 of its bytes. Run it before and after and compare:
#
#   bash scripts/pin.sh build > before.txt
#   ... change the code, rebuild ...
#   bash scripts/pin.sh build > after.txt && diff before.txt after.txt
#
# What it covers: the demo APK, the pack imported from it and its listing,
# the console export, self-test lines and pictures (stages, levels, seeds,
# the pause overlay, every menu screen), and --help.
set -u
build="${1:-build}"
[ -x "$build/kbl" ] && [ -x "$build/kbl-demo-apk" ] || { echo "pin: build $build/kbl and $build/kbl-demo-apk first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program keeps its save file beside itself when that folder is
# writable: a copy in a folder of our own keeps the build's save out of it.
mkdir -p "$work/bin"
cp "$build/kbl" "$build/kbl-demo-apk" "$work/bin/"
kbl="$work/bin/kbl"
demo="$work/bin/kbl-demo-apk"
# Each run gets its own empty data folder, so no earlier save colours it.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy
export LC_ALL=C
mkdir -p "$HOME"

hash_of() { sha256sum "$1" | cut -c1-64; }
pin_file() { # NAME FILE
    if [ -f "$2" ]; then echo "$1 $(hash_of "$2")"; else echo "$1 missing"; fi
}
pin_text() { # NAME TEXT
    echo "$1 $(printf '%s' "$2" | sha256sum | cut -c1-64)  [$(printf '%s' "$2" | head -n 1 | cut -c1-100)]"
}
fresh_home() { rm -rf "$HOME" "$work/bin/kbl.sav"; mkdir -p "$HOME"; }

"$demo" "$work/demo.apk" > /dev/null 2>&1
pin_file demo.apk "$work/demo.apk"
"$kbl" --import "$work/demo.apk" --out "$work/k.pack" > "$work/import.txt" 2>/dev/null
pin_text import.line "$(tr '\r' '\n' < "$work/import.txt" | tail -n 1)"
pin_file k.pack "$work/k.pack"
pin_text packinfo "$("$kbl" --packinfo --pack "$work/k.pack" 2>/dev/null | sed "s|$work|WORK|")"
"$kbl" --dcpack "$work/k.pack" --out "$work/dc.pack" > /dev/null 2>&1
pin_file dc.pack "$work/dc.pack"
pin_text help "$("$kbl" --help 2>&1)"

export KBL_PACK="$work/k.pack"
selftest() { # NAME ARGS...
    local name="$1"; shift
    fresh_home
    local line
    line=$("$kbl" "$@" --bmp "$work/p.bmp" 2>/dev/null)
    pin_text "$name.line" "$line"
    pin_file "$name.bmp" "$work/p.bmp"
    rm -f "$work/p.bmp"
}
for stage in 0 1 2 3 4 5 6 7; do
    selftest "stage$stage" --selftest 300 --stage "$stage" --seed 7
done
for level in 1 3; do
    selftest "level$level" --selftest 600 --stage 2 --level "$level" --seed 99
done
for seed in 1 12345 4000000000; do
    selftest "seed$seed" --selftest 1200 --seed "$seed"
done
KBL_PAUSE=1 selftest pause --selftest 100 --stage 4
for scene in 0 1 2 3 4 5 7 8 9 10 11 12; do
    KBL_MENU=$scene selftest "menu$scene" --selftest 50 --stage 3
done
exit 0
