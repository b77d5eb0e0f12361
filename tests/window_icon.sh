#!/usr/bin/env bash
# The running window carries the program icon: kbl in a real X window under
# Xvfb, its _NET_WM_ICON compared pixel for pixel with the installed 128 x 128
# icon file.
#   tests/window_icon.sh KBL BUILD_DIR
set -u
build="$2"
for tool in Xvfb xev xprop xdotool convert od; do
    command -v "$tool" >/dev/null || { echo "FAIL $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
png="$build/icon/hicolor/128x128/apps/org.kobble.Kobble.png"
[ -f "$png" ] || { echo "FAIL no icon at $png"; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
kbl_pid=""
xev_pid=""
cleanup() {
    [ -n "$kbl_pid" ] && kill "$kbl_pid" 2>/dev/null
    [ -n "$xev_pid" ] && kill "$xev_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A copy in a scratch folder, so its data folder is that folder.
cp "$1" "$work/kbl"

# An X server of the test's own: Xvfb picks a free display and names it on
# a descriptor, so no other test's server is ever used by mistake.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if ! [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "FAIL Xvfb did not start"
    cat "$work/xvfb.log"
    exit 1
fi
display=$(head -n 1 "$work/display")

# Every window created, shown and destroyed on the screen, from before the
# start. xev listens once it reports a change of the root window's properties
# that is made after it started.
DISPLAY=":$display" xev -root -event substructure -event property >"$work/xev.txt" 2>&1 &
xev_pid=$!
listening=0
for _ in $(seq 100); do
    DISPLAY=":$display" xprop -root -f _KBL_XEV_PROBE 8s -set _KBL_XEV_PROBE 1 2>/dev/null
    if grep -q '_KBL_XEV_PROBE' "$work/xev.txt"; then listening=1; break; fi
    kill -0 "$xev_pid" 2>/dev/null || break
    sleep 0.1
done
if [ "$listening" != 1 ]; then
    echo "FAIL xev does not listen to the X server"
    cat "$work/xev.txt"
    exit 1
fi
(cd "$work" && exec env DISPLAY=":$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy KBL_NO_BUNDLE=1 \
    HOME="$work" ./kbl --windowed >"$work/kbl.log" 2>&1) &
kbl_pid=$!
id=""
for _ in $(seq 150); do
    # Only a shown window: the program shows its window once it has a renderer.
    id=$(DISPLAY=":$display" xdotool search --onlyvisible --name '^Kobble  v0.9.1$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
done
if [ -z "$id" ]; then
    echo "FAIL no Kobble window appeared"
    cat "$work/kbl.log"
    exit 1
fi
sleep 1
kill -0 "$xvfb_pid" 2>/dev/null || { echo "FAIL the X server of the test has ended"; exit 1; }
# No window may be shown and then taken away while the program starts (SDL
# replaces a window whose kind does not suit the renderer): the root window's
# events list every window mapped and destroyed.
flicker=$(awk '/^(MapNotify|DestroyNotify)/ { ev = $1; getline; if (match($0, /window 0x[0-9a-f]+/)) {
        w = substr($0, RSTART + 7, RLENGTH - 7); if (ev == "MapNotify") shown[w] = 1; else if (w in shown) print w } }' \
    "$work/xev.txt")
if [ -n "$flicker" ]; then
    echo "FAIL a window was shown and then replaced while the program started (X window $flicker)"
    exit 1
fi
echo "ok   the window is shown once, as it stays"

# xprop: "_NET_WM_ICON = 128, 128, ARGB, ARGB, ..." as decimal numbers.
DISPLAY=":$display" xprop -id "$id" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n' \
    > "$work/shown.txt"
# The icon file as the same numbers: width, height, then alpha<<24 | red<<16 | green<<8 | blue.
{
    echo 128
    echo 128
    convert "$png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
        awk '{printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3}'
} > "$work/file.txt"
if cmp -s "$work/shown.txt" "$work/file.txt"; then
    echo "ok   the window shows the 128 x 128 program icon"
    exit 0
fi
echo "FAIL the window icon differs from $png: $(head -c 200 "$work/shown.txt" | tr '\n' ' ')"
exit 1
