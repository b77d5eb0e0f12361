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
cd "$work"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEO_DRIVER KBL_PACK

out=$("$kbl" --version); rc=$?
check "version line" "Kobble native v0.9.1" "$out"
check "version status" 0 "$rc"
out=$("$kbl" --stage 3 --version --packinfo); check "version acts at once" "Kobble native v0.9.1" "$out"

# A pack made by hand: two entries, one of them a map.
printf 'KBLPACK1\002\000\000\000\021\000maps/st01_m01.map\065\000\000\000\002\000\000\000\004\000tex/\067\000\000\000\001\000\000\000MMx' > good.pack

out=$(KBL_NO_BUNDLE=1 "$kbl" --packinfo); rc=$?
check "packinfo without a pack" "pack=(none) files=0 maps=0" "$out"
check "packinfo without a pack status" 1 "$rc"

out=$("$kbl" --packinfo --pack good.pack); rc=$?
check "packinfo --pack" "pack=good.pack files=2 maps=1" "$out"
check "packinfo --pack status" 0 "$rc"

out=$(KBL_PACK="$work/good.pack" "$kbl" --packinfo --pack missing.pack); rc=$?
check "packinfo falls back to KBL_PACK" "pack=$work/good.pack files=2 maps=1" "$out"
check "KBL_PACK status" 0 "$rc"

out=$(KBL_PACK="$work/good.pack" "$kbl" --packinfo --pack); rc=$?
check "--pack standing last is ignored" "pack=$work/good.pack files=2 maps=1" "$out"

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
