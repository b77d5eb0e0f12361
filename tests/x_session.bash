# Shared by the script tests that play kbl in a real X window. Sourced after
# the caller has set `kbl`, `build`, `work` and `kbl_preload` and defined
# `bad` (says FAIL and notes the failure).
#
#   x_session_data     kbl copied into $work, that folder its data folder, with
#                      the demo data imported into it (exits on failure)
#   x_session_start    Xvfb on a display it picks itself, and openbox; exports
#                      DISPLAY, sets xvfb_pid and wm_pid (exits on failure)
#   x_session_kbl      kbl --windowed on that display from $work; sets kbl_pid,
#                      and wid once its window shows and is activated (exits
#                      when none shows)
#   x_session_stop PID ends one process the test started and waits for it

xvfb_pid=""
wm_pid=""
kbl_pid=""
wid=""
run_kbl() { LD_PRELOAD="$kbl_preload" "$@"; }

x_session_stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

x_session_data() {
    cp "$kbl" "$work/kbl"
    run_kbl "$build/kbl-demo-apk" "$work/demo.apk" --no-jingle --no-music >/dev/null 2>&1 || { bad "demo APK"; exit 1; }
    (cd "$work" && SDL_VIDEO_DRIVER=offscreen run_kbl ./kbl --import demo.apk >/dev/null 2>&1) || { bad "import"; exit 1; }
    rm -f "$work/demo.apk"
    [ -f "$work/kbl.pack" ] || { bad "no kbl.pack in the data folder"; exit 1; }
}

x_session_start() {
    # Xvfb picks a free display itself and names it on the descriptor it is given.
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 960x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    [ -s "$work/display" ] || { bad "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    # openbox keeps its configuration and cache in the test's folder.
    mkdir -p "$work/xdg-config" "$work/xdg-cache"
    XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache" openbox --sm-disable \
        >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
}

x_session_kbl() {
    (cd "$work" && SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy LD_PRELOAD="$kbl_preload" exec ./kbl --windowed \
        >"$work/kbl.log" 2>&1) &
    kbl_pid=$!
    wid=""
    for _ in $(seq 120); do  # a busy machine may take a while to set up the renderer
        wid="$(xdotool search --onlyvisible --name '^Kobble' 2>/dev/null | head -n 1)"
        [ -n "$wid" ] && break
        sleep 0.25
    done
    [ -n "$wid" ] || { bad "no Kobble window"; cat "$work/kbl.log"; exit 1; }
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
}
