#!/usr/bin/env bash
# The drop screen suggests "kbl --import FILE" in a terminal. Run while the
# program waits for game data in its real X window, that import's pack must be
# taken up without a restart: "Game data ready" appears and the drop screen
# goes away.
#   tests/x11_terminal_import.sh KBL BUILD_DIR   (KBL_X11_KEEP=1 keeps the pictures)
set -u
kbl="$1"
build="$2"
. "$(dirname "$0")/helpers/x11_session.sh"

xs_demo_apk
xs_start_x 1024x768
xs_start_kbl --windowed
xs_find_box "Game data needed" || { xs_bad "no \"Game data needed\" box"; exit 1; }
xs_close_box || xs_bad "the \"Game data needed\" box did not close"
sleep 1.5
xs_shoot drop-screen
# The second line of the prompt, "KOBBLE APK" in gold (scale 3, y 204..224).
gold="$(convert "$work/drop-screen.png" -crop 200x20+60+204 +repage -format '%[fx:maxima.g]' info:)"
awk -v g="$gold" 'BEGIN {exit !(g > 0.8)}' || xs_bad "the drop screen is not shown ($gold)"

xs_import || { xs_bad "the terminal import failed: $(cat "$work/import.log")"; exit 1; }
xs_ok "the terminal import wrote $(ls "$work"/kbl.pack)"
if xs_find_box "Game data ready" 20; then
    xs_ok "\"Game data ready\" within 5 s of the import"
    xs_close_box || xs_bad "the \"Game data ready\" box did not close"
else
    xs_bad "the program did not take up the new pack within 5 s"
fi
sleep 1.5  # the title's prompt shows after 40 ticks
xs_alive || { xs_bad "kbl ended"; cat "$work/kbl.log"; exit 1; }
xs_shoot after
diff="$(convert "$work/drop-screen.png" "$work/after.png" -crop 200x20+60+204 +repage \
    -compose difference -composite -format '%[fx:mean]' info:)"
if awk -v d="$diff" 'BEGIN {exit !(d > 0.05)}'; then xs_ok "the drop screen has gone (difference $diff)"
else xs_bad "the window still shows the drop screen (difference $diff)"; fi
grep -q "game data pack: .*kbl.pack" "$work/kbl.log" && xs_ok "log: $(grep -m 1 'game data pack:' "$work/kbl.log")" ||
    xs_bad "log: no \"game data pack:\" line"
exit $fail
