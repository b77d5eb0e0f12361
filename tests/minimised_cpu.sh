#!/usr/bin/env bash
# A minimised window costs next to nothing: kbl in a real X window (Xvfb with
# the openbox window manager), a game started with real keys, then the window
# minimised with xdotool. Over six seconds the process may use at most 2 % of
# one core (a drawing loop uses many times that); once the window is back the
# loop draws again.
#   tests/minimised_cpu.sh KBL BUILD_DIR
# The bound is on the process's own CPU time (utime + stime), which other
# programs on a busy machine do not inflate.
set -u
kbl="$1"
build="$2"
# The X session, the scratch folder (the program's data folder) and the window
# are shared with the other X tests.
. "$(dirname "$0")/helpers/x11_session.sh"
ok() { xs_ok "$@"; }
bad() { xs_bad "$@"; }

xs_demo_apk
xs_import || { bad "import"; cat "$work/import.log"; exit 1; }
xs_start_x 960x720
xs_start_kbl --windowed
sleep 1

# Title, main menu (PLAY GAME), stage select (start): a game runs.
for _ in 1 2 3; do
    xdotool key --window "$wid" Return
    sleep 0.7
done

ticks_per_s=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$kbl_pid/stat"; }
# Percent of one core used over the next N seconds.
cpu_percent() {
    local a b
    a=$(cpu_ticks)
    sleep "$1"
    b=$(cpu_ticks)
    echo $(((b - a) * 100 * 100 / (ticks_per_s * $1)))  # hundredths of a percent
}
shown=$(cpu_percent 3)
echo "      shown, playing: $((shown / 100)).$(printf %02d $((shown % 100))) % of a core"

xdotool windowminimize --sync "$wid" >/dev/null 2>&1 || xdotool windowminimize "$wid"
sleep 1
state=$(xprop -id "$wid" _NET_WM_STATE 2>/dev/null)
case "$state" in
    *HIDDEN*) ok "window minimised" ;;
    *) bad "the window manager did not minimise the window ($state)" ;;
esac
idle=$(cpu_percent 6)
echo "      minimised: $((idle / 100)).$(printf %02d $((idle % 100))) % of a core"
if [ "$idle" -lt 200 ]; then ok "minimised window under 2 % of a core"; else bad "minimised window uses $((idle / 100)) % of a core"; fi
kill -0 "$kbl_pid" 2>/dev/null || bad "kbl ended while minimised"

# Back on the screen: the loop draws again (the paused game and its menu).
xdotool windowmap "$wid" >/dev/null 2>&1
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
sleep 1
back=$(cpu_percent 3)
echo "      restored: $((back / 100)).$(printf %02d $((back % 100))) % of a core"
if [ "$back" -gt "$((idle * 2 + 100))" ]; then ok "the loop draws again once the window is back"; else bad "no drawing after the window came back"; fi

exit "$fail"
