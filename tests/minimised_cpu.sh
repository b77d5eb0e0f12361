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
run_kbl() { LD_PRELOAD="$kbl_preload" "$@"; }

for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL  $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$build/kbl-demo-apk" ] || { echo "FAIL  no demo generator built"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kbl-idle.XXXXXX")"
xvfb_pid=""
wm_pid=""
kbl_pid=""
stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    stop "$kbl_pid"
    stop "$wm_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; fail=1; }

# The program runs from a copy in the test's folder, its data folder.
cp "$kbl" "$work/kbl"
run_kbl "$build/kbl-demo-apk" "$work/demo.apk" --no-jingle --no-music >/dev/null 2>&1 || { bad "demo APK"; exit 1; }
(cd "$work" && SDL_VIDEO_DRIVER=offscreen run_kbl ./kbl --import demo.apk >/dev/null 2>&1) || { bad "import"; exit 1; }
rm -f "$work/demo.apk"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 960x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { bad "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
mkdir -p "$work/xdg-config" "$work/xdg-cache"
XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

(cd "$work" && SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy LD_PRELOAD="$kbl_preload" exec ./kbl --windowed \
    >"$work/kbl.log" 2>&1) &
kbl_pid=$!
wid=""
for _ in $(seq 120); do
    wid="$(xdotool search --onlyvisible --name '^Kobble' 2>/dev/null | head -n 1)"
    [ -n "$wid" ] && break
    sleep 0.25
done
[ -n "$wid" ] || { bad "no Kobble window"; cat "$work/kbl.log"; exit 1; }
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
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
