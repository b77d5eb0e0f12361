#!/usr/bin/env bash
# Files dropped on the real X window by a drag source that goes away at once,
# as a file manager that closes right after the drop: the program's answer to
# the drop then goes to a window that no longer exists, and the X error about
# it must not end the program. Dropped while the "Game data needed" box is
# open (the drop waits in the queue until it is closed) and again during a
# game. The first drop is the demo APK: when its import is done, the screen
# behind "Game data ready" must show the finished import (stage "DONE").
#   tests/x11_drop.sh KBL BUILD_DIR   (KBL_X11_KEEP=1 keeps the pictures)
set -u
kbl="$1"
build="$2"
. "$(dirname "$0")/helpers/x11_session.sh"
drop="$build/kbl-test-xdnd-drop"
[ -x "$drop" ] || { xs_bad "no drag source built (libx11-dev missing?)"; exit 1; }

xs_demo_apk
echo "not a package" >"$work/apk/notes.txt"
xs_start_x 1280x1024
xs_start_kbl --windowed

# The program's end, when it ends: its status and what Xlib said.
ended() {
    xs_alive && return 1
    xs_status
    local s=$?
    xs_bad "$1: kbl ended with status $s"
    grep -m 3 -i -A 3 'error' "$work/kbl.log" | sed 's/^/      | /'
    exit 1
}

# ---------------------------------------------------------------- no game data, box open
xs_find_box "Game data needed" || { xs_bad "no \"Game data needed\" box"; exit 1; }
"$drop" "$wid" "$work/apk/demo.apk" --vanish >"$work/drop1.log" 2>&1 &
drop_pid=$!
sleep 0.5  # the drop's first messages wait in the program's queue
xs_close_box || xs_bad "the \"Game data needed\" box did not close"
wait "$drop_pid" || { xs_bad "the drop was not taken: $(cat "$work/drop1.log")"; }
sleep 1
ended "drop with the box open"
xs_ok "drop with the box open: the source vanished and kbl runs on"

# The drop started the import; its end is announced in a box, and the
# screen behind it shows the finished state.
if xs_find_box "Game data ready" 240; then
    xs_shoot done-behind-box
    # The stage line (scale 2, y 304..317): "DONE" is 4 glyphs wide, centred;
    # every other stage's text is wider.
    inside="$(convert "$work/done-behind-box.png" -crop 46x14+137+304 +repage -format '%[fx:maxima.r]' info:)"
    outside="$(convert "$work/done-behind-box.png" -crop 70x14+60+304 +repage -format '%[fx:maxima.r]' info:)"
    if awk -v i="$inside" -v o="$outside" 'BEGIN {exit !(i > 0.5 && o < 0.2)}'; then
        xs_ok "behind \"Game data ready\" the import screen reads DONE"
    else
        xs_bad "behind \"Game data ready\" the import screen is not finished (stage line: centre $inside, left $outside)"
    fi
    # The bar's right end (x 271..275 of 43..277), gold only when it is full.
    end="$(convert "$work/done-behind-box.png" -crop 4x10+271+238 +repage -format '%[fx:mean.r] %[fx:mean.b]' info:)"
    if echo "$end" | awk '{exit !($1 > 0.8 && $2 < 0.65)}'; then xs_ok "the progress bar behind the box is full"
    else xs_bad "the progress bar behind the box is not full (its end: $end)"; fi
    xs_close_box || xs_bad "the \"Game data ready\" box did not close"
else
    ended "import"
    xs_bad "no \"Game data ready\" box after the drop"
    cat "$work/kbl.log"
fi

# ---------------------------------------------------------------- during a game
sleep 1.2  # the title's prompt shows after 40 ticks
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xs_key space   # title to menu
xs_key Return  # PLAY GAME
xs_key Return  # the first stage
ended "starting a game"
"$drop" "$wid" "$work/apk/notes.txt" --vanish >"$work/drop2.log" 2>&1 ||
    xs_bad "the drop in the game was not taken: $(cat "$work/drop2.log")"
sleep 1
ended "drop during a game"
xs_ok "drop during a game: the source vanished and kbl runs on"
# Both drops met a window that was gone; the program said so in its log.
n="$(grep -c 'x11: ignored an error about window' "$work/kbl.log")"
if [ "$n" -ge 2 ]; then xs_ok "log: $n X errors about other clients' windows skipped"
else xs_bad "log: $n X errors skipped (2 expected: the test did not reach the vanished source)"; fi
exit $fail
