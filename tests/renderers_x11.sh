#!/usr/bin/env bash
# The renderers in a real X window (Xvfb, with Mesa's software OpenGL and
# Vulkan): "--renderer vulkan" draws the main menu, the HDR test pattern and a
# turned ("TATE LEFT") menu like "--renderer opengl" does, within a small
# tolerance; a game runs on it; HDR switched on, at start and on the VIDEO
# page during a game, follows the one-decision rule: one "hdr:" or "linear
# output" line per attempt, one renderer rebuild per switch, no second
# attempt in the run. An unknown renderer name is said and the default used.
#   tests/renderers_x11.sh KBL BUILD_DIR
set -u
kbl="$1"
build="$2"
. "$(dirname "$0")/helpers/x11_session.sh"
xs_need compare vulkaninfo

xs_demo_apk
xs_import || { xs_bad "import: $(cat "$work/import.log")"; exit 1; }
xs_start_x 1280x1024
export XDG_RUNTIME_DIR="$work/xdg-runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# The software Vulkan driver that scripts/setup.sh keeps in the cache.
icd=$(bash "$(dirname "$0")/../scripts/lavapipe.sh" 2>"$work/lavapipe.log" | tail -n 1)
[ -f "$icd" ] || { xs_bad "no software Vulkan driver: $(cat "$work/lavapipe.log")"; exit 1; }
export VK_DRIVER_FILES="$icd" VK_ICD_FILENAMES="$icd"
if ! timeout 120 vulkaninfo --summary 2>/dev/null | grep -q 'deviceName'; then
    xs_bad "no Vulkan device under Xvfb with $icd"
    exit 1
fi
echo "      Vulkan: $(timeout 120 vulkaninfo --summary 2>/dev/null | grep -m1 driverInfo | sed 's/^[ \t]*//'),\
 VK_EXT_swapchain_colorspace: $(timeout 120 vulkaninfo 2>/dev/null | grep -c 'VK_EXT_swapchain_colorspace')"

# run NAME ARGS...: kbl with ARGS in a 640 x 960 (or, turned, 960 x 640)
# window; waits for its renderer line and leaves it running.
run() {
    local name=$1 _
    shift
    : > "$work/kbl.log"
    xs_start_kbl --windowed "$@"
    for _ in $(seq 120); do grep -q 'renderer: ' "$work/kbl.log" && break; sleep 0.25; done
    cp "$work/kbl.log" "$work/$name.log"
}
# size W H: the window's client area, then the frames have time to follow.
size() {
    xdotool windowsize --sync "$wid" "$1" "$2" >/dev/null 2>&1
    sleep 1.5
    xs_measure
}
stop() { xs_stop "$kbl_pid"; kbl_pid=""; cp "$work/kbl.log" "$work/last-run.log"; }
# shot NAME: the whole client area.
shot() { timeout 10 xwd -silent -id "$wid" | convert xwd:- +repage "$work/$1.png"; }

# The same three pictures on each renderer.
for r in opengl vulkan; do
    run "menu-$r" --renderer "$r" --orient standard --no-hdr
    grep -q "renderer: $r\$" "$work/kbl.log" || xs_bad "--renderer $r: $(grep 'renderer' "$work/kbl.log")"
    size 640 960
    sleep 1.2          # the title's prompt shows after 40 ticks
    xs_key space       # to the main menu: a still picture
    sleep 1
    shot "menu-$r"
    stop
    run "pattern-$r" --renderer "$r" --orient standard --hdrtest --no-hdr
    size 640 960
    shot "pattern-$r"
    stop
    run "tate-$r" --renderer "$r" --orient left --no-hdr
    size 960 640
    sleep 1.2
    xs_key space
    sleep 1
    shot "tate-$r"
    stop
done
# Tolerance. Both are Mesa's software rasterisers and round alike: the still
# HDR test pattern comes out the same to the bit (measured: 0 pixels apart).
# The menu's background keeps moving (drifting particles and twinkling
# stars), so two pictures taken a moment apart differ there: measured, 0.5%
# and 0.6% of the pixels off by more than 10% of full scale, RMSE 0.8% and
# 1.7%. Allowed: at most 1.5% of the pixels off by more than 10%, RMSE under
# 4%. A missing button, a wrong colour or a wrong turn of the tate frame is
# far above both (one missing menu button alone is about 4% of the pixels).
for pic in menu pattern tate; do
    a="$work/$pic-opengl.png" b="$work/$pic-vulkan.png"
    if [ "$(identify -format '%wx%h' "$a")" != "$(identify -format '%wx%h' "$b")" ]; then
        xs_bad "$pic: sizes differ ($(identify -format '%wx%h' "$a") against $(identify -format '%wx%h' "$b"))"
        continue
    fi
    total=$(identify -format '%[fx:w*h]' "$a")
    far=$(compare -metric AE -fuzz 10% "$a" "$b" null: 2>&1 | awk '{print int($1)}')
    rmse=$(compare -metric RMSE "$a" "$b" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    echo "      $pic: $far of $total pixels off by more than 10%, RMSE $rmse"
    if awk -v f="$far" -v t="$total" -v e="$rmse" 'BEGIN {exit !(f <= t * 0.015 && e < 0.04)}'; then
        xs_ok "$pic: vulkan draws what opengl draws"
    else
        xs_bad "$pic: vulkan and opengl differ"
        [ "${KBL_X11_KEEP:-}" = 1 ] || KBL_X11_KEEP=1
    fi
done
# The menu is not just black: the pictures compared hold the game's art.
colours=$(convert "$work/menu-vulkan.png" -format '%k' info:)
[ "$colours" -gt 50 ] && xs_ok "the vulkan menu has $colours colours" || xs_bad "the vulkan menu has $colours colours"

# A game on vulkan with HDR asked for at start: one decision, then drawing.
run hdr-game --renderer vulkan --orient standard --hdr --seed 5
size 640 960
decisions() { grep -c -E 'hdr: |linear output, HDR requested' "$work/kbl.log"; }
[ "$(decisions)" = 1 ] && xs_ok "HDR at start: one decision: $(grep -E 'hdr: |linear output' "$work/kbl.log" | sed 's/.*INFO: //')" ||
    xs_bad "HDR at start: $(decisions) decision lines"
grep -q 'renderer: vulkan' "$work/kbl.log" || xs_bad "HDR at start: not on vulkan: $(grep renderer "$work/kbl.log")"
shot hdr-game
colours=$(convert "$work/hdr-game.png" -format '%k' info:)
[ "$colours" -gt 50 ] && xs_ok "the game is drawn ($colours colours)" || xs_bad "the game shows $colours colours"
xs_alive || { xs_bad "kbl ended in the game"; cat "$work/kbl.log"; exit 1; }
stop

# HDR switched during a game: pause, OPTION, VIDEO, then the HDR switch on,
# off and on. Each switch makes one renderer, on vulkan; each switch to on
# makes one HDR decision while HDR is still allowed, none after a failure.
run switch-game --renderer vulkan --orient standard --no-hdr --seed 9
size 640 960
xs_key p
xs_click 160 220   # OPTION
sleep 0.5
xs_click 160 228   # VIDEO
sleep 0.5
renderers() { grep -c 'renderer: ' "$work/kbl.log"; }
for want in 1 0 1; do
    r0=$(renderers) d0=$(decisions) failed=$(grep -c 'hdr: ' "$work/kbl.log")
    xs_click 232 297   # the HDR switch
    for _ in $(seq 40); do [ "$(renderers)" -gt "$r0" ] && break; sleep 0.25; done
    sleep 1
    [ "$(xs_save_i32 288)" = "$want" ] || { xs_bad "the click did not switch HDR to $want ($(xs_save_i32 288))"; break; }
    xs_alive || { xs_bad "kbl ended after HDR $want"; cat "$work/kbl.log"; exit 1; }
    made=$(($(renderers) - r0)) decided=$(($(decisions) - d0))
    if [ "$want" = 1 ] && [ "$failed" = 0 ]; then expect=1; else expect=0; fi
    last=$(grep 'renderer: ' "$work/kbl.log" | tail -n 1 | sed 's/.*renderer: //')
    if [ "$made" = 1 ] && [ "$decided" = "$expect" ] && [ "${last%% *}" = vulkan ]; then
        xs_ok "HDR $want: one renderer ($last), $decided HDR decision"
    else
        xs_bad "HDR $want: $made renderers (last: $last), $decided HDR decisions (expected 1 and $expect)"
    fi
done
shot switch-game
colours=$(convert "$work/switch-game.png" -format '%k' info:)
[ "$colours" -gt 50 ] && xs_ok "the VIDEO page is drawn after the switches ($colours colours)" ||
    xs_bad "after the switches the window shows $colours colours"
stop

# An unknown name: said, and the default renderer.
run unknown --renderer no-such-renderer --orient standard --no-hdr
grep -q "no renderer named 'no-such-renderer'.*vulkan" "$work/kbl.log" && xs_ok "an unknown renderer name is said" ||
    xs_bad "an unknown renderer name: $(head -n 3 "$work/kbl.log")"
grep -q 'renderer: opengl$' "$work/kbl.log" && xs_ok "and the default renderer (opengl) is used" ||
    xs_bad "default after an unknown name: $(grep 'renderer: ' "$work/kbl.log")"
stop
exit $fail
