#!/usr/bin/env bash
# The program natively on Wayland: weston's headless back-end (pixman
# rendering) on a socket of its own in a private XDG_RUNTIME_DIR, no X display
# and no SDL_VIDEO_DRIVER. kbl must take SDL's wayland driver, make a
# renderer, draw (weston's screenshooter shows the menu's art on the output),
# and end cleanly with status 0 when the session asks it to (SIGTERM).
#   tests/wayland_native.sh KBL BUILD_DIR
set -u
kbl="$1"
build="$(cd "$2" && pwd)"
for tool in weston weston-screenshooter convert timeout; do
    command -v "$tool" >/dev/null || { echo "FAIL  $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
preload="${LD_PRELOAD:-}"
unset LD_PRELOAD
work="$(mktemp -d "${TMPDIR:-/tmp}/kbl-wayland.XXXXXX")"
weston_pid=""
kbl_pid=""
fail=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; fail=1; }
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
cleanup() {
    stop "$kbl_pid"
    stop "$weston_pid"
    if [ "${KBL_WAYLAND_KEEP:-}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

cp "$kbl" "$work/kbl"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEO_DRIVER
export SDL_AUDIO_DRIVER=dummy
(cd "$work" && "$build/kbl-demo-apk" apk.apk --no-jingle --no-music >/dev/null 2>&1 &&
    SDL_VIDEO_DRIVER=offscreen LD_PRELOAD="$preload" ./kbl --import apk.apk >/dev/null 2>&1) ||
    { bad "demo import"; exit 1; }

socket="kbl-test-$$"
weston --backend=headless-backend.so --use-pixman --width=800 --height=1000 --socket="$socket" \
    --no-config --idle-time=0 --debug --log="$work/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { bad "weston did not start"; cat "$work/weston.log"; exit 1; }
export WAYLAND_DISPLAY="$socket"

(cd "$work" && LD_PRELOAD="$preload" exec ./kbl --windowed --orient standard --no-hdr >"$work/kbl.log" 2>&1) &
kbl_pid=$!
for _ in $(seq 240); do grep -q 'renderer: ' "$work/kbl.log" && break; kill -0 "$kbl_pid" 2>/dev/null || break; sleep 0.25; done
grep -q 'video: wayland$' "$work/kbl.log" && ok "SDL's video driver is wayland" ||
    bad "the video driver: $(grep 'video: ' "$work/kbl.log" || cat "$work/kbl.log")"
grep -q 'renderer: ' "$work/kbl.log" && ok "$(grep -o 'renderer: .*' "$work/kbl.log")" || bad "no renderer: $(cat "$work/kbl.log")"

# The title, then its prompt: the output is no longer one colour.
sleep 3
(cd "$work" && timeout 30 weston-screenshooter >/dev/null 2>&1)
shot=$(ls "$work"/wayland-screenshot-*.png 2>/dev/null | head -n 1)
if [ -n "$shot" ]; then
    colours=$(convert "$shot" -format '%k' info:)
    [ "$colours" -gt 50 ] && ok "the output shows the program's art ($colours colours)" ||
        bad "the output has $colours colours"
else
    bad "no screenshot from weston"
fi

kill -0 "$kbl_pid" 2>/dev/null || bad "kbl ended early: $(cat "$work/kbl.log")"
kill -TERM "$kbl_pid"
status=""
for _ in $(seq 100); do kill -0 "$kbl_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$kbl_pid" 2>/dev/null; then
    bad "kbl did not end within 10 s of SIGTERM"
else
    wait "$kbl_pid"; status=$?
    [ "$status" = 0 ] && ok "kbl ended with status 0" || bad "kbl ended with status $status: $(tail -n 5 "$work/kbl.log")"
fi
kbl_pid=""
exit $fail
