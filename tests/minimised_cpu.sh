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
kbl_preload="${LD_PRELOAD:-}"
unset LD_PRELOAD

for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL  $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$build/kbl-demo-apk" ] || { echo "FAIL  no demo generator built"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kbl-idle.XXXXXX")"
# shellcheck source=x_session.bash
. "$(dirname "$0")/x_session.bash"
cleanup() {
    x_session_stop "$kbl_pid"
    x_session_stop "$wm_pid"
    x_session_stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; fail=1; }

x_session_data
x_session_start
x_session_kbl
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
