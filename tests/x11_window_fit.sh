#!/usr/bin/env bash
# The window in a real X session on a 1280 x 1024 screen, driven by keys:
# - A 1200 x 700 window in "TATE RIGHT" switched to "STANDARD" turns portrait
#   but must stay on the screen: frame included, inside the screen, the shape
#   of 700 x 1200 kept.
# - Switching HDR on and off (there is no HDR output here) keeps the same X
#   window, at the same place and size: a window replaced by a new one loses
#   whoever waits on its id (a screenshot tool, a window rule).
#   tests/x11_window_fit.sh KBL BUILD_DIR
set -u
kbl="$1"
build="$2"
. "$(dirname "$0")/helpers/x11_session.sh"

xs_demo_apk
xs_import || { xs_bad "import: $(cat "$work/import.log")"; exit 1; }
xs_start_x 1280x1024
xs_start_kbl --windowed --orient right
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool windowmove --sync "$wid" 40 120 >/dev/null 2>&1
xdotool windowsize --sync "$wid" 1200 700 >/dev/null 2>&1
sleep 0.5
xs_measure
[ "$win_w" = 1200 ] && [ "$win_h" = 700 ] || xs_bad "the window did not take 1200 x 700 (${win_w}x${win_h})"
[ "$(xs_save_i32 192)" = 2 ] || xs_bad "the save file does not hold TATE RIGHT ($(xs_save_i32 192))"

sleep 1.2      # the title's prompt shows after 40 ticks
xs_key space   # to the menu
xs_key Down Down Return   # OPTION
xs_key Down Down Return   # VIDEO
xs_key Down Down Return   # SCREEN ROTATION: TATE RIGHT -> STANDARD
sleep 0.8
o="$(xs_save_i32 192)"
[ "$o" = 0 ] || { xs_bad "the keys did not reach SCREEN ROTATION (orientation $o)"; exit 1; }

# The frame: client area and the window manager's borders.
frame() { xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'; }
read -r left right top bottom < <(frame)
xs_measure
echo "      after STANDARD: ${win_w}x${win_h} at ${win_x},${win_y}; borders l$left r$right t$top b$bottom"
if [ $((win_x - left)) -ge 0 ] && [ $((win_y - top)) -ge 0 ] &&
    [ $((win_x + win_w + right)) -le 1280 ] && [ $((win_y + win_h + bottom)) -le 1024 ]; then
    xs_ok "the portrait window lies on the screen, frame included"
else
    xs_bad "the window ${win_w}x${win_h} at ${win_x},${win_y} sticks out of the 1280x1024 screen"
fi
if awk -v w="$win_w" -v h="$win_h" 'BEGIN {r = h / w; exit !(w < h && r > 1200 / 700 * 0.98 && r < 1200 / 700 * 1.02)}'
then xs_ok "it kept the turned shape (${win_w}x${win_h} against 700x1200)"
else xs_bad "its shape ${win_w}x${win_h} is not that of 700x1200"; fi

# HDR on, then off again: the same window every time.
before="$wid ${win_x} ${win_y} ${win_w} ${win_h}"
for want in 1 0; do
    [ "$want" = 1 ] && xs_key Down Down Return   # HDR (two rows below SCREEN ROTATION)
    [ "$want" = 0 ] && xs_key Return
    sleep 1
    h="$(xs_save_i32 288)"
    [ "$h" = "$want" ] || { xs_bad "the keys did not switch HDR to $want ($h)"; break; }
    xs_alive || { xs_bad "kbl ended after HDR $want"; cat "$work/kbl.log"; exit 1; }
    now="$(xdotool search --onlyvisible --name '^Kobble' 2>/dev/null | head -n 1)"
    xs_measure
    if [ "$now ${win_x} ${win_y} ${win_w} ${win_h}" = "$before" ]; then
        xs_ok "HDR $want: the same X window at the same place and size"
    else
        xs_bad "HDR $want: window and place were $before, now $now ${win_x} ${win_y} ${win_w} ${win_h}"
        wid="$now"
    fi
done
exit $fail
