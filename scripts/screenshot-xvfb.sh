#!/usr/bin/env bash
# Runs kbl in a real X window under Xvfb and takes screenshots of the whole
# screen: the standard letterboxed mode and both rotated (tate) modes.
#
#   scripts/screenshot-xvfb.sh PACK [OUTDIR] [KBL]
#
# The program runs from a copy in a temporary folder, so its save file and
# settings stay there and never touch the user's own.
set -euo pipefail

pack="${1:?usage: screenshot-xvfb.sh PACK [OUTDIR] [KBL]}"
outdir="${2:-screenshots}"
kbl="${3:-build/kbl}"
screen="${KBL_XVFB_SCREEN:-1280x800x24}"
wait_s="${KBL_SHOT_WAIT:-3}"

for tool in Xvfb import xwininfo; do
    command -v "$tool" >/dev/null || { echo "screenshot-xvfb: $tool is not installed" >&2; exit 1; }
done
[ -f "$pack" ] || { echo "screenshot-xvfb: no pack at $pack" >&2; exit 1; }
[ -x "$kbl" ] || { echo "screenshot-xvfb: no kbl at $kbl" >&2; exit 1; }

mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"
pack="$(cd "$(dirname "$pack")" && pwd)/$(basename "$pack")"
work="$(mktemp -d)"
cp "$kbl" "$work/kbl"

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# An X server of its own: Xvfb picks a free display and names it on a descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if ! [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "screenshot-xvfb: Xvfb did not start" >&2
    exit 1
fi
display=$(head -n 1 "$work/display")

shoot() {
    local name="$1"
    shift
    (cd "$work" && DISPLAY=":$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy \
        ./kbl --pack "$pack" "$@" >"$work/$name.log" 2>&1) &
    local pid=$!
    sleep "$wait_s"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "screenshot-xvfb: kbl ended early ($name):" >&2
        cat "$work/$name.log" >&2
        return 1
    fi
    # The program's own window (the root window may keep stale pixels where the
    # window was before it turned).
    local id
    id="$(DISPLAY=":$display" xwininfo -root -tree | awk '/"Kobble/ {print $1; exit}')"
    DISPLAY=":$display" import -window "${id:-root}" "$outdir/$name.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$outdir/$name.png"
}

# A quick start (any seed) goes straight into a game of stage 1. Without a
# window manager the window never has the focus, so the game shows its pause
# menu. The tate modes turn the window sideways and the picture with it: in
# TATE LEFT the HUD ends up at the lower left, in TATE RIGHT at the upper right.
shoot standard --seed 1 --orient standard --windowed
shoot tate-left --seed 1 --orient left --windowed
shoot tate-right --seed 1 --orient right --windowed
shoot title --orient standard --windowed
shoot hdrtest --hdrtest --orient standard --windowed
