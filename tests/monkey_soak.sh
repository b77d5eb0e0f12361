#!/usr/bin/env bash
# A careless player in a real X window for two minutes: random keys, held
# steering keys, clicks, drags, window resizes, full screen and back, and now
# and then a file dropped by a drag source that vanishes at once, all real X
# input from a fixed random seed. The buttons that end the program ("QUIT TO
# DESKTOP" on the menu and the pause page) and the KEYS page (whose rebinding
# could give a random key the power to quit) are never clicked, and Return,
# Space and Escape are never pressed (SELECT would reach "QUIT TO DESKTOP" by
# keys, BACK quits from the title); everything else is fair game. Clicks are
# aimed inside the window (xdotool finds where it is at the moment of the
# click), and a point is clicked only when it is clear of those buttons at
# every size the window had or was asked for lately and at full screen: a
# window that changes between the look and the click cannot turn a click
# into a quit.
# Passes when the program runs to the end (any end before it fails, an
# orderly quit too), its resident memory at the end is within
# KBL_SOAK_MARGIN_KIB of its value after the first 30 s (24 MiB: the sheets
# of the stages being played and the driver's copies of them come and go,
# about 20 MiB at most at a time, until the idle ones are swept; every
# stage's sheets kept added 64 MiB, and sheet buffers kept in the C library's
# heap added steps of 8 to 16 MiB), it then ends with status 0 on SIGTERM,
# and the save file is whole. Under a sanitizer the memory figures are shown,
# not judged.
#   tests/monkey_soak.sh KBL BUILD_DIR
# KBL_SOAK_SECONDS (120), KBL_SOAK_SEED (7), KBL_SOAK_MARGIN_KIB (24576),
# KBL_SOAK_RSS_LOG (a file that gets the memory samples), KBL_SOAK_TRACE (a
# file that gets one line per round: the window and what was sent);
# scripts/soak.sh runs the long form.
set -u
kbl="$1"
build="$2"
. "$(dirname "$0")/helpers/x11_session.sh"
seconds="${KBL_SOAK_SECONDS:-120}"
seed="${KBL_SOAK_SEED:-7}"
margin="${KBL_SOAK_MARGIN_KIB:-24576}"
drop="$build/kbl-test-xdnd-drop"
command -v xdotool >/dev/null || exit 1

xs_demo_apk
echo "not a package" >"$work/apk/notes.txt"
xs_import || { xs_bad "import: $(cat "$work/import.log")"; exit 1; }
# The window manager draws no frame and has no key or mouse bindings of its
# own: a click that lands outside the window (it may have changed size a
# moment before) then hits no close button, and no key closes the window.
mkdir -p "$work/xdg-config/openbox"
cat >"$work/xdg-config/openbox/rc.xml" <<'RC'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
  <mouse></mouse>
  <applications><application class="*"><decor>no</decor></application></applications>
</openbox_config>
RC
screen_w=1024 screen_h=768
xs_start_x "${screen_w}x$screen_h"
xs_start_kbl --windowed
xdotool windowactivate --sync "$wid" >/dev/null 2>&1

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$kbl_pid/status" 2>/dev/null; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# Game units to a point in the window, through its current letterbox or turn
# (orientation and integer scale as the save file holds them).
o=0 int_scale=0
sx=0 sy=0
to_screen() {  # GX GY -> sx sy
    local gx=$1 gy=$2 W=$win_w H=$win_h s tw th cx cy a b
    if [ "$o" = 1 ] || [ "$o" = 2 ]; then
        s=$((H * 1000 / 320)); [ $((W * 1000 / 480)) -lt "$s" ] && s=$((W * 1000 / 480))
        [ "$int_scale" = 1 ] && [ "$s" -ge 1000 ] && s=$((s / 1000 * 1000))
        tw=$(((320 * s / 1000) & ~1)); th=$(((480 * s / 1000) & ~1))
        cx=$(((W - tw) / 2 + tw / 2)); cy=$(((H - th) / 2 + th / 2))
        if [ "$o" = 1 ]; then a=$((160 - gx)); b=$((gy - 240)); else a=$((gx - 160)); b=$((240 - gy)); fi
        sx=$((cx + b * th / 480)); sy=$((cy + a * tw / 320))
    else
        s=$((W * 1000 / 320)); [ $((H * 1000 / 480)) -lt "$s" ] && s=$((H * 1000 / 480))
        # SDL's integer scale of an upright window is never below 1: a window
        # smaller than the game shows the middle of it.
        [ "$int_scale" = 1 ] && { s=$((s / 1000 * 1000)); [ "$s" -ge 1000 ] || s=1000; }
        sx=$(((W - 320 * s / 1000) / 2 + gx * s / 1000))
        sy=$(((H - 480 * s / 1000) / 2 + gy * s / 1000))
    fi
}
# Places never clicked: the boxes of "QUIT TO DESKTOP" on the menu and the
# pause page, of KEYS on the controls page, and of FULLSCREEN and SCREEN
# ROTATION on the video page (they change the window behind the monkey's
# back; full screen comes from F11 rounds that wait for the change), in game
# units, grown by the 14 units within which a tap that misses every box still
# takes the nearest one, and 2 more for rounding.
near_box() {  # X Y LEFT TOP W H
    [ "$1" -ge $(($3 - 16)) ] && [ "$1" -lt $(($3 + $5 + 16)) ] &&
        [ "$2" -ge $(($4 - 16)) ] && [ "$2" -lt $(($4 + $6 + 16)) ]
}
forbidden() {
    near_box "$1" "$2" 10 357 300 38 || near_box "$1" "$2" 60 281 200 38 ||
        near_box "$1" "$2" 60 340 200 44 || near_box "$1" "$2" 150 98 164 38 || near_box "$1" "$2" 150 158 164 38
}
# The window sizes a click may meet: the newest three it had or was asked
# for, newest first ("W H"), and always the full screen.
sizes=()
remember_size() {  # W H
    local s="$1 $2" kept=() k
    for k in "${sizes[@]}"; do [ "$k" = "$s" ] || kept+=("$k"); done
    sizes=("$s" "${kept[@]:0:2}")
}
# 0 when the window point PX PY would meet a forbidden place at any of those
# sizes, in either scaling: a click may reach the program after it changed
# them, before the save file says so. The orientation is the saved one: SCREEN
# ROTATION is never clicked, so it cannot change.
hits_forbidden() {
    local size W H
    for size in "${sizes[@]}" "$screen_w $screen_h"; do
        read -r W H <<<"$size"
        hits_forbidden_at "$1" "$2" "$W" "$H" && return 0
    done
    return 1
}
hits_forbidden_at() {  # PX PY W H
    local px=$1 py=$2 W=$3 H=$4 O=$o I s tw th cx cy a b x y
    for I in 0 1; do
        if [ "$O" = 0 ]; then
            s=$((W * 1000 / 320)); [ $((H * 1000 / 480)) -lt "$s" ] && s=$((H * 1000 / 480))
            [ "$I" = 1 ] && { s=$((s / 1000 * 1000)); [ "$s" -ge 1000 ] || s=1000; }
            [ "$s" -gt 0 ] || continue
            x=$(((px - (W - 320 * s / 1000) / 2) * 1000 / s))
            y=$(((py - (H - 480 * s / 1000) / 2) * 1000 / s))
        else
            s=$((H * 1000 / 320)); [ $((W * 1000 / 480)) -lt "$s" ] && s=$((W * 1000 / 480))
            [ "$I" = 1 ] && [ "$s" -ge 1000 ] && s=$((s / 1000 * 1000))
            tw=$(((320 * s / 1000) & ~1)); th=$(((480 * s / 1000) & ~1))
            [ "$tw" -gt 0 ] && [ "$th" -gt 0 ] || continue
            cx=$(((W - tw) / 2 + tw / 2)); cy=$(((H - th) / 2 + th / 2))
            a=$(((py - cy) * 320 / tw)); b=$(((px - cx) * 480 / th))
            if [ "$O" = 1 ]; then x=$((160 - a)); y=$((240 + b)); else x=$((160 + a)); y=$((240 - b)); fi
        fi
        forbidden "$x" "$y" && return 0
    done
    return 1
}
gx=0 gy=0
pick_point() {  # a game point, and its window point sx sy, that meets no forbidden place
    local _
    [ "${win_w:-0}" -gt 0 ] && [ "${win_h:-0}" -gt 0 ] || return 1  # the window has gone
    for _ in $(seq 200); do
        gx=$((RANDOM % 320)); gy=$((RANDOM % 480))
        to_screen "$gx" "$gy"
        # Inside the window (a small window may show only part of the game).
        [ "$sx" -ge 0 ] && [ "$sx" -lt "$win_w" ] && [ "$sy" -ge 0 ] && [ "$sy" -lt "$win_h" ] || continue
        hits_forbidden "$sx" "$sy" || return 0
    done
    return 1
}
# The window as it is once it stopped changing (a click may have switched full
# screen or turned it a moment ago), and the orientation and scale saved.
settle=0.15  # seconds the window must keep still; longer after a change of its own
look() {
    local was="" _
    sleep 0.1
    xs_measure
    for _ in 1 2 3 4 5 6; do
        [ "$was" = "$win_x $win_y $win_w $win_h" ] && break
        was="$win_x $win_y $win_w $win_h"
        sleep "$settle"
        xs_measure
    done
    settle=0.15
    remember_size "$win_w" "$win_h"
    # Orientation (offset 192) and integer scale (offset 284) in one read.
    read -r o int_scale < <(od -An -v -t d4 -j 192 -N 96 "$work/kbl.sav" 2>/dev/null | tr -s ' \n' ' ' |
        awk '{print ($1 == "" ? 0 : $1), ($24 == "" ? 0 : $24)}')
    [ -n "$o" ] || o=0
    [ -n "$int_scale" ] || int_scale=0
}

keys=(Left Right Up Down a d w s p r 1 2 3 4 5 6 7 8 x z Tab)
# trace TEXT: one line of what the monkey did, with the window as it looked.
trace() {
    [ -n "${KBL_SOAK_TRACE:-}" ] || return 0
    echo "$((($(now_ms) - start) / 1000)) ${win_w}x$win_h+$win_x+$win_y o$o i$int_scale (${sizes[*]}): $*" \
        >>"$KBL_SOAK_TRACE"
}
RANDOM=$seed
start=$(now_ms)
end=$((start + seconds * 1000))
next_sample=$start
base=""
samples=""
actions=0
# Each round: one look at the window, then a burst of up to six keys, held
# keys, clicks and drags in one xdotool run (a program start is slow on a busy
# machine), or one resize, full-screen switch or vanishing drop.
while [ "$(now_ms)" -lt "$end" ]; do
    xs_alive || break
    t=$(now_ms)
    if [ "$t" -ge "$next_sample" ]; then
        r="$(rss_kib)"
        samples="$samples $(((t - start) / 1000)):$r"
        [ -n "${KBL_SOAK_RSS_LOG:-}" ] && echo "$(((t - start) / 1000)):$r" >>"$KBL_SOAK_RSS_LOG"
        [ -z "$base" ] && [ $((t - start)) -ge 30000 ] && base="$r"
        next_sample=$((next_sample + 10000))
    fi
    look
    pick=$((RANDOM % 100))
    if [ "$pick" -lt 6 ]; then
        w=$((300 + RANDOM % 600)) h=$((300 + RANDOM % 420))
        remember_size "$w" "$h"
        trace "resize to ${w}x$h"
        timeout 5 xdotool windowsize --sync "$wid" "$w" "$h"
        actions=$((actions + 1))
        settle=0.6
        continue
    elif [ "$pick" -lt 9 ]; then
        was="$win_x $win_y $win_w $win_h"
        trace "F11"
        timeout 5 xdotool key F11
        actions=$((actions + 1))
        for _ in $(seq 30); do  # until the window has changed (at most 3 s)
            sleep 0.1
            xs_measure
            [ "$was" = "$win_x $win_y $win_w $win_h" ] || break
        done
        settle=0.6
        continue
    elif [ "$pick" -lt 10 ] && [ -x "$drop" ]; then
        trace "drop"
        timeout 10 "$drop" "$wid" "$work/apk/notes.txt" --vanish >/dev/null 2>&1
        actions=$((actions + 1))
        continue
    fi
    burst=()
    for _ in 1 2 3 4 5 6; do
        pick=$((RANDOM % 100))
        if [ "$pick" -lt 40 ]; then
            burst+=(key "${keys[RANDOM % ${#keys[@]}]}" sleep 0.04)
        elif [ "$pick" -lt 52 ]; then
            k=Left; [ $((RANDOM % 2)) = 0 ] && k=Right
            burst+=(keydown "$k" sleep "0.$((1 + RANDOM % 4))" keyup "$k")
        elif [ "$pick" -lt 86 ]; then
            # A click may change the window (full screen, rotation): it ends
            # the burst, and the next round looks at the window again.
            pick_point || break
            burst+=(mousemove --window "$wid" "$sx" "$sy" click 1 sleep 0.1)
            actions=$((actions + 1))
            break
        else
            pick_point || break
            x0=$sx y0=$sy
            pick_point || break
            burst+=(mousemove --window "$wid" "$x0" "$y0" mousedown 1
                mousemove --window "$wid" $(((x0 + sx) / 2)) $(((y0 + sy) / 2))
                sleep 0.05 mousemove --window "$wid" "$sx" "$sy" sleep 0.05 mouseup 1 sleep 0.1)
            actions=$((actions + 1))
            break
        fi
        actions=$((actions + 1))
    done
    trace "${burst[*]}"
    [ "${#burst[@]}" -gt 0 ] && timeout 10 xdotool "${burst[@]}"
done
elapsed=$((($(now_ms) - start) / 1000))
if ! xs_alive; then
    xs_status
    xs_bad "kbl ended after $elapsed s and $actions actions with status $?"
    echo "      resident memory until then (s:KiB):$samples"
    tail -n 20 "$work/kbl.log"
    exit 1
fi
final="$(rss_kib)"
samples="$samples $elapsed:$final"
[ -n "${KBL_SOAK_RSS_LOG:-}" ] && echo "$elapsed:$final" >>"$KBL_SOAK_RSS_LOG"
xs_ok "kbl ran $elapsed s through $actions random actions ($((actions / (elapsed > 0 ? elapsed : 1))) a second)"
echo "      resident memory (s:KiB):$samples"
if [ -n "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}" ]; then
    # A sanitizer's shadow memory and quarantine say nothing about the program's own.
    echo "      under a sanitizer: the memory figures are not judged"
elif [ -z "$base" ]; then
    xs_bad "the run was too short for a memory figure after 30 s"
elif [ $((final - base)) -le "$margin" ]; then
    xs_ok "resident memory $final KiB at the end, $((final - base)) KiB over its $base KiB after 30 s (margin $margin)"
else
    xs_bad "resident memory grew by $((final - base)) KiB after the first 30 s ($base -> $final KiB; margin $margin)"
fi
skipped="$(grep -c 'x11: ignored an error' "$work/kbl.log")"
echo "      X errors about vanished windows skipped: $skipped"

kill -TERM "$kbl_pid"
xs_status
status=$?
[ "$status" = 0 ] && xs_ok "SIGTERM: kbl ended with status 0" || xs_bad "SIGTERM: kbl ended with status $status"
size="$(stat -c %s "$work/kbl.sav" 2>/dev/null || echo 0)"
magic="$(od -An -t x4 -N 4 "$work/kbl.sav" 2>/dev/null | tr -d ' ')"
if [ "$size" = 296 ] && [ "$magic" = 4b424c31 ]; then xs_ok "save file: 296 bytes with its magic"
else xs_bad "save file: $size bytes, magic $magic"; fi
exit $fail
