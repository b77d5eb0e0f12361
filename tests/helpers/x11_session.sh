# Shared by the real-window tests (sourced, not run): a scratch folder that is
# the program's data folder, an X server of the test's own (Xvfb picks a free
# display and names it on a descriptor), the openbox window manager, kbl in a
# real X window, its message boxes, and pictures of its window.
# Set kbl (the program) and build (the build folder) before sourcing.
# xs_ok / xs_bad report; the script ends with `exit $fail`.

# Libraries that a sanitizer run preloads are meant for the program; the many
# short-lived X and picture tools start much faster without them.
xs_preload="${LD_PRELOAD:-}"
unset LD_PRELOAD

work="$(mktemp -d "${TMPDIR:-/tmp}/kbl-x11.XXXXXX")"
xvfb_pid=""
wm_pid=""
kbl_pid=""
wid=""
fail=0
xs_ok() { echo "ok    $*"; }
xs_bad() { echo "FAIL  $*"; fail=1; }
xs_stop() {  # PID: ends one process the test started and waits for it
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
xs_cleanup() {
    xs_stop "$kbl_pid"
    xs_stop "$wm_pid"
    xs_stop "$xvfb_pid"
    if [ "${KBL_X11_KEEP:-}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap xs_cleanup EXIT

xs_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL  $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
    done
}
xs_need Xvfb openbox xdotool xwininfo xprop xwd convert od timeout

# The program runs from a copy in the scratch folder, which is its data folder.
cp "$kbl" "$work/kbl"

# xs_demo_apk: a demo APK at $work/apk/demo.apk (outside the data folder).
xs_demo_apk() {
    [ -x "$build/kbl-demo-apk" ] || { xs_bad "no demo generator built"; exit 1; }
    mkdir -p "$work/apk"
    LD_PRELOAD="$xs_preload" "$build/kbl-demo-apk" "$work/apk/demo.apk" --no-jingle --no-music >/dev/null 2>&1 ||
        { xs_bad "demo APK"; exit 1; }
}
# xs_import: the demo APK imported into the data folder, as in a terminal.
xs_import() {
    (cd "$work" && SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy LD_PRELOAD="$xs_preload" \
        ./kbl --import apk/demo.apk >"$work/import.log" 2>&1)
}

# xs_start_x WxH: the X server and the window manager.
xs_start_x() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    local _
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    [ -s "$work/display" ] || { xs_bad "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    # The display named is this server's own only while the server runs.
    kill -0 "$xvfb_pid" 2>/dev/null || { xs_bad "Xvfb ended at its start"; cat "$work/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    mkdir -p "$work/xdg-config" "$work/xdg-cache"
    XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache" openbox --sm-disable \
        >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
}

# xs_start_kbl ARGS...: kbl in a real X window; wid is its window.
xs_start_kbl() {
    (cd "$work" && SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy LD_PRELOAD="$xs_preload" \
        exec ./kbl "$@" >>"$work/kbl.log" 2>&1) &
    kbl_pid=$!
    xs_find_window || { xs_bad "no Kobble window"; cat "$work/kbl.log"; exit 1; }
}
xs_find_window() {
    local _
    wid=""
    for _ in $(seq 120); do  # a busy machine may take a while to set up the renderer
        wid="$(xdotool search --onlyvisible --name '^Kobble' 2>/dev/null | head -n 1)"
        [ -n "$wid" ] && return 0
        sleep 0.25
    done
    return 1
}
xs_alive() { [ -n "$kbl_pid" ] && kill -0 "$kbl_pid" 2>/dev/null; }
# xs_status: kbl's exit status once it has ended (kbl_pid is cleared).
xs_status() {
    wait "$kbl_pid"
    local s=$?
    kbl_pid=""
    return $s
}

# xs_find_box TITLE [TRIES]: the message box of that title (box_id), waiting
# up to TRIES quarter seconds.
box_id=""
xs_find_box() {
    local _
    box_id=""
    for _ in $(seq "${2:-40}"); do
        # xdotool does not see the boxes' names; the window tree does.
        box_id="$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\":" '
            index($0, t) {print $1; exit}')"
        [ -n "$box_id" ] && xwininfo -id "$box_id" 2>/dev/null | grep -q 'IsViewable' && return 0
        sleep 0.25
    done
    return 1
}
# xs_close_box: presses the box's button with Return and waits until it is gone.
xs_close_box() {
    local _
    xdotool windowactivate --sync "$box_id" >/dev/null 2>&1
    timeout 5 xdotool key --window "$box_id" Return >/dev/null 2>&1
    for _ in $(seq 40); do
        xwininfo -id "$box_id" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
        timeout 5 xdotool key --window "$box_id" Return >/dev/null 2>&1
    done
    return 1
}

# xs_measure: the client area on the screen (win_x win_y win_w win_h) and the
# letterboxed 2:3 game area in it (game_x game_y game_w game_h).
win_x=0 win_y=0 win_w=0 win_h=0 game_w=0 game_h=0 game_x=0 game_y=0
xs_measure() {
    read -r win_x win_y win_w win_h < <(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x = $4}
        /Absolute upper-left Y:/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')
    if [ $((win_w * 3)) -le $((win_h * 2)) ]; then game_w=$win_w; game_h=$((win_w * 3 / 2))
    else game_h=$win_h; game_w=$((win_h * 2 / 3)); fi
    game_x=$(((win_w - game_w) / 2))
    game_y=$(((win_h - game_h) / 2))
}
# xs_shoot NAME: $work/NAME.png, the game area scaled to 320 x 480.
xs_shoot() {
    xs_measure
    timeout 10 xwd -silent -id "$wid" | convert xwd:- \
        -crop "${game_w}x${game_h}+${game_x}+${game_y}" +repage -resize '320x480!' "$work/$1.png"
}
# xs_key KEYS...: real key presses to the focused window.
xs_key() { timeout 10 xdotool key --delay 60 "$@"; sleep 0.3; }

# xs_save_i32 OFFSET: one 32-bit number of the save file.
xs_save_i32() { od -An -t d4 -j "$1" -N 4 "$work/kbl.sav" 2>/dev/null | tr -d ' '; }
# xs_click X Y: a real click at game units X Y, through the letterbox and
# scale of the window (measured by xs_measure). The pointer comes from one
# pixel beside the point: a move to where it already is never ends its --sync.
xs_click() {
    local x=$((win_x + game_x + $1 * game_w / 320)) y=$((win_y + game_y + $2 * game_h / 480))
    timeout 5 xdotool mousemove $((x + 1)) "$y" sleep 0.05 mousemove --sync "$x" "$y" click 1
    sleep 0.3
}
