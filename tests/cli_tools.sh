#!/usr/bin/env bash
# The command-line tools as a user runs them: no display, exact output lines.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the program in a scratch folder: its data folder (the program's
# own folder) then holds no pack or save file of the developer's.
mkdir "$work/bin"
cp "$1" "$work/bin/kbl"
kbl="$work/bin/kbl"
fail=0
check() {  # name, expected, actual
    if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fail=1; else echo "ok   $1"; fi
}
readme="$(cd "$(dirname "$0")/.." && pwd)/README.md"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEO_DRIVER KBL_PACK

out=$("$kbl" --version); rc=$?
check "version line" "Kobble native v0.9.1" "$(head -n 1 <<<"$out")"
check "version status" 0 "$rc"
check "version: two lines" 2 "$(wc -l <<<"$out")"
# The second line names the build: its source, the compiler and SDL's version.
build_line=$(sed -n 2p <<<"$out")
[[ "$build_line" =~ ^build\ [A-Za-z0-9._+-]+,\ (GCC|clang)\ [^,]+,\ SDL\ 3\.[0-9]+\.[0-9]+$ ]] &&
    check "build line" ok ok || check "build line" "build SOURCE, COMPILER VERSION, SDL 3.x.y" "$build_line"
out=$("$kbl" --stage 3 --version --packinfo); check "version acts at once" "Kobble native v0.9.1" "$(head -n 1 <<<"$out")"

# --help: one line per row of the README's two tables, in the same words.
readme_rows() {  # the rows of the table under the heading $1, as "name meaning"
    awk -v head="$1" '$0 == head {on=1; next} on && /^## / {on=0} on && /^\| `/' "$readme" |
        sed -e 's/\\|/\x01/g' -e 's/`//g' |
        awk -F' \\| ' '{sub(/^\| /, "", $1); sub(/ \|$/, "", $2); print $1 " " $2}' | tr '\001' '|'
}
help_rows() {  # the indented lines of one section of the help, blanks collapsed
    awk -v head="$1" '$0 == head {on=1; next} on && !/^  / {on=0} on' | sed -e 's/^  //' -e 's/  */ /g'
}
out=$("$kbl" --help); rc=$?
check "help status" 0 "$rc"
check "help lists the README's options" "$(readme_rows "## Command-line options")" \
    "$(printf '%s\n' "$out" | help_rows "Options:")"
check "help lists the README's variables" "$(readme_rows "## Environment variables")" \
    "$(printf '%s\n' "$out" | help_rows "Environment variables:")"
[ "$(printf '%s\n' "$out" | help_rows "Options:" | wc -l)" -gt 15 ] && echo "ok   help has its table" ||
    { echo "FAIL help table is short or missing"; fail=1; }
check "-h is --help" "$out" "$("$kbl" --seed 4 -h --version)"

# Unknown options and value options standing last are named, then skipped.
printf 'KBLPACK1\002\000\000\000\021\000maps/st01_m01.map\065\000\000\000\002\000\000\000\004\000tex/\067\000\000\000\001\000\000\000MMx' > good.pack
out=$("$kbl" --bogus --packinfo -x --pack good.pack 2>err.txt); rc=$?
check "unknown options are skipped" "pack=good.pack files=2 maps=1" "$out"
check "unknown options status" 0 "$rc"
check "unknown options are named" "unknown option --bogus (see --help)
unknown option -x (see --help)" "$(grep -e 'needs a value' -e 'unknown option' err.txt)"
out=$("$kbl" --packinfo --pack good.pack --import 2>err.txt)
check "--import standing last is ignored" "pack=good.pack files=2 maps=1" "$out"
check "--import standing last is named" "--import needs a value" "$(grep -e 'needs a value' -e 'unknown option' err.txt)"

# Without a display the game itself says what to do instead.
timeout 60 "$kbl" --windowed >out.txt 2>err.txt; rc=$?
check "no display status" 1 "$rc"
check "no display: nothing on stdout" "" "$(cat out.txt)"
case "$(head -n 1 err.txt)" in "SDL_Init: "?*) echo "ok   no display: SDL_Init line";;
    *) echo "FAIL no display: [$(cat err.txt)]"; fail=1;; esac
check "no display: hint" "No display was found: start Kobble from a desktop session, or use the command-line tools (--import, --packinfo, --selftest), which run without one." "$(sed -n 2p err.txt)"
check "no display: two lines" 2 "$(wc -l < err.txt)"

# good.pack (made above by hand): two entries, one of them a map.

out=$(KBL_NO_BUNDLE=1 "$kbl" --packinfo); rc=$?
check "packinfo without a pack" "pack=(none) files=0 maps=0" "$out"
check "packinfo without a pack status" 1 "$rc"

out=$("$kbl" --packinfo --pack good.pack); rc=$?
check "packinfo --pack" "pack=good.pack files=2 maps=1" "$out"
check "packinfo --pack status" 0 "$rc"

out=$(KBL_PACK="$work/good.pack" "$kbl" --packinfo --pack missing.pack); rc=$?
check "packinfo falls back to KBL_PACK" "pack=$work/good.pack files=2 maps=1" "$out"
check "KBL_PACK status" 0 "$rc"

out=$(KBL_PACK="$work/good.pack" "$kbl" --packinfo --pack 2>err.txt); rc=$?
check "--pack standing last is ignored" "pack=$work/good.pack files=2 maps=1" "$out"
check "--pack standing last is named" "--pack needs a value" "$(grep -e 'needs a value' -e 'unknown option' err.txt)"

# The current directory's kbl.pack is the last candidate.
cp good.pack kbl.pack
out=$("$kbl" --packinfo); check "kbl.pack in the current directory" "pack=kbl.pack files=2 maps=1" "$out"
rm kbl.pack

out=$("$kbl" --selftest 40 --seed 3 --bmp shot.bmp); rc=$?
case "$out" in
    "selftest steps=40 x="*" draw="*" nplat="*" textures="*) echo "ok   selftest line";;
    *) echo "FAIL selftest line: [$out]"; fail=1;;
esac
check "selftest status" 0 "$rc"
[ -s shot.bmp ] && [ "$(head -c 2 shot.bmp)" = "BM" ] && echo "ok   selftest bmp" || { echo "FAIL selftest bmp"; fail=1; }

printf '7 1 0 0\n0.5\n0.5\n' > tilts.txt
out=$(KBL_TILTS=tilts.txt "$kbl" --selftest 50); rc=$?
case "$out" in "selftest steps=50 "*) echo "ok   short tilt file keeps N";; *) echo "FAIL tilts: [$out]"; fail=1;; esac

# The data folder holds the pack the import writes: it is found with no option.
cp good.pack bin/kbl.pack
out=$("$kbl" --packinfo); check "kbl.pack in the data folder" "pack=$work/bin/kbl.pack files=2 maps=1" "$out"
exit $fail
