#!/usr/bin/env bash
# A player's game from start to end in a real X window: Xvfb, the openbox
# window manager and real key and mouse events from xdotool. Every step is
# photographed and the picture must show the expected scene: it is compared
# with the self-test's picture of each scene and must be nearest the one
# expected. Afterwards the save file must hold the game's records and the
# option changed on the way.
#   scripts/e2e-play.sh KBL BUILD_DIR   (e.g. scripts/e2e-play.sh build/kbl build)
set -u
kbl="$1"
build="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"

for tool in Xvfb openbox xdotool xwininfo xprop xwd convert compare od timeout; do
    command -v "$tool" >/dev/null || { echo "FAIL  $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$build/kbl-demo-apk" ] || { echo "FAIL  no demo generator built"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kbl-e2e.XXXXXX")"
xvfb_pid=""
wm_pid=""
kbl_pid=""
cleanup() {
    [ -n "$kbl_pid" ] && kill "$kbl_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$kbl_pid" ] && wait "$kbl_pid" 2>/dev/null
    [ -n "$wm_pid" ] && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
    if [ "${KBL_E2E_KEEP:-}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; fail=1; }

# ---------------------------------------------------------------- game data
# The program runs from a copy in the test's folder: that folder is its data
# folder, so the pack and the save file are the test's own.
cp "$kbl" "$work/kbl"
"$build/kbl-demo-apk" "$work/demo.apk" --no-jingle --no-music >/dev/null 2>&1 || { bad "demo APK"; exit 1; }
(cd "$work" && SDL_VIDEO_DRIVER=offscreen ./kbl --import demo.apk >/dev/null 2>&1) || { bad "import"; exit 1; }
rm -f "$work/demo.apk"
[ -f "$work/kbl.pack" ] || { bad "no kbl.pack in the data folder"; exit 1; }

# The self-test's picture of every scene the walk visits (320 x 480), with a
# fresh save file so the records are the self-test's own.
refs=(title:KBL_MENU=0 menu:KBL_MENU=1 stages:KBL_MENU=2 records:KBL_MENU=3 option:KBL_MENU=4
      gameover:KBL_MENU=5 sound:KBL_MENU=10 pause:KBL_PAUSE=1)
for r in "${refs[@]}"; do
    name="${r%%:*}"
    (cd "$work" && env SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "${r#*:}" \
        ./kbl --selftest 60 --bmp "ref-$name.bmp" >/dev/null 2>&1) || { bad "self-test picture $name"; exit 1; }
    convert "$work/ref-$name.bmp" "$work/ref-$name.png"
    convert "$work/ref-$name.png" -resize '80x120!' "$work/ref-$name-small.png"
done

# ---------------------------------------------------------------- X server and window manager
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 960x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    xwininfo -root >/dev/null 2>&1 && break
    sleep 0.05
done
# openbox keeps its configuration and cache in the test's folder.
mkdir -p "$work/xdg-config" "$work/xdg-cache"
XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

(cd "$work" && SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy exec ./kbl --windowed >"$work/kbl.log" 2>&1) &
kbl_pid=$!
wid=""
for _ in $(seq 100); do
    wid="$(xdotool search --onlyvisible --name '^Kobble' 2>/dev/null | head -n 1)"
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { bad "no Kobble window"; cat "$work/kbl.log"; exit 1; }
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
sleep 0.5

# ---------------------------------------------------------------- looking at the window
geometry() {  # the client area's width and height
    xwininfo -id "$wid" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'
}
# Takes a picture of the window and cuts the letterboxed 320:480 game area
# out of it, scaled to 320 x 480: $work/NAME.png and $work/NAME-game.png.
shoot() {
    local name="$1" w h
    timeout 10 xwd -silent -id "$wid" >"$work/$name.xwd" && convert "xwd:$work/$name.xwd" "$work/$name.png" &&
        rm -f "$work/$name.xwd" || { bad "$name: no screenshot"; return 1; }
    read -r w h < <(convert "$work/$name.png" -format '%w %h' info:)
    local gw gh
    # The same fit the program uses: the largest 2:3 area, centred.
    if [ $((w * 3)) -le $((h * 2)) ]; then gw=$w; gh=$((w * 3 / 2)); else gh=$h; gw=$((h * 2 / 3)); fi
    convert "$work/$name.png" -crop "${gw}x${gh}+$(((w - gw) / 2))+$(((h - gh) / 2))" +repage \
        -resize '320x480!' "$work/$name-game.png"
    convert "$work/$name-game.png" -resize '80x120!' "$work/$name-small.png"
}
# Root-mean-square difference of two pictures of the same size, 0..1.
distance() {
    compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'
}
# Prints the scene whose self-test picture is nearest to the picture NAME,
# and the distance to the scene WANT. The pictures are compared cut down to
# 80 x 120: plenty to tell the pages apart, and quick.
nearest() {
    local name="$1" want="$2" best="" best_d=9 d_want=9
    for r in "${refs[@]}"; do
        local ref="${r%%:*}" d
        d="$(distance "$work/$name-small.png" "$work/ref-$ref-small.png")"
        [ -n "$d" ] || d=9
        [ "$ref" = "$want" ] && d_want="$d"
        if awk -v a="$d" -v b="$best_d" 'BEGIN {exit !(a < b)}'; then best="$ref"; best_d="$d"; fi
    done
    echo "$best $d_want"
}
# The blue badge behind the game's height counter, as bright as the game
# draws it only while the game runs: the pause menu and the results page lay
# a dark veil over it, and the menus show no counter at all.
hud_lit() {
    local blue
    blue="$(convert "$work/$1-game.png" -crop 60x10+10+12 +repage -format '%[fx:int(mean.b*255)]' info:)"
    [ "${blue:-0}" -gt 100 ]
}
# The picture must show the expected scene: a running game has its counter
# lit; any other scene must be nearest to the self-test's picture of it, and
# near enough, and the pause menu and the results page must veil the counter.
# A slow machine may still be on its way there: three looks, half a second apart.
expect_scene() {
    local name="$1" want="$2" best d
    for look in 1 2 3; do
        [ "$look" = 1 ] || sleep 0.5
        shoot "$name" || return
        if [ "$want" = game ]; then
            hud_lit "$name" && { ok "$name shows a running game"; return; }
            best=other
            d=-
            continue
        fi
        read -r best d < <(nearest "$name" "$want")
        if [ "$best" = "$want" ] && awk -v a="$d" 'BEGIN {exit !(a < 0.25)}' &&
            { [ "$want" != pause ] && [ "$want" != gameover ] || ! hud_lit "$name"; }; then
            ok "$name shows the $want scene (distance $d)"
            return
        fi
    done
    bad "$name: expected the $want scene, the nearest is $best (distance to $want $d)"
}
# The hero's x in game units: the middle of the pixels of its orange body
# (below the height counter); -1 when there are none.
hero_x() {
    local name="$1"
    shoot "$name" || { echo -1; return; }
    convert "$work/$name-game.png" -crop 320x440+0+40 +repage -fuzz 8% -fill black +opaque '#FF8A3A' \
        -fill white -opaque '#FF8A3A' -format '%@' info: 2>/dev/null |
        awk -F'[x+]' '$1 > 0 && $1 < 80 {print int($3 + $1 / 2); exit} {print -1}'
}
key() { timeout 10 xdotool key --delay 80 "$@"; sleep 0.5; }
hold() {  # hold KEY for SECONDS
    xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"
}
alive() { kill -0 "$kbl_pid" 2>/dev/null || { bad "kbl ended early"; cat "$work/kbl.log"; exit 1; }; }

# ---------------------------------------------------------------- the walk
sleep 1.2  # the title's prompt shows after 40 ticks
expect_scene 01-title title
key space
expect_scene 02-menu menu
key Return  # PLAY GAME is the default button
expect_scene 03-stages stages
key Return
sleep 0.4
expect_scene 04-game game
alive

# Steering: the arrow keys and the letter keys, each held for a moment (the
# picture taken while the key is down adds its own delay; the hold must stay
# short of half the column's width, which wraps round).
# Returns 0 when the hero moved the right way, 1 when he did not, 2 when he
# could not be seen (the game may have ended under the keys).
moved() {  # KEY SECONDS DIRECTION(-1 left, 1 right) NAME
    local before after d
    before="$(hero_x "$4-before")"
    xdotool keydown "$1"
    sleep "$2"
    after="$(hero_x "$4-held")"
    xdotool keyup "$1"
    if [ "$before" -lt 0 ] || [ "$after" -lt 0 ]; then echo "      $4: hero not seen ($before -> $after)"; return 2; fi
    d=$((after - before))
    # The column wraps round at its sides.
    [ "$d" -gt 160 ] && d=$((d - 320))
    [ "$d" -lt -160 ] && d=$((d + 320))
    if [ $((d * $3)) -ge 8 ]; then ok "$4: hero moved from x $before to $after"; return 0; fi
    echo "      $4: hero went from x $before to $after"
    return 1
}
in_game() {  # the game runs (not its results page)
    shoot "$1" && hud_lit "$1"
}
# Steering can make the hero miss his platform; a game that ends before every
# check has passed is started again from the results page.
steer_checks=("Left -1 05-left" "Right 1 06-right" "a -1 07-key-a" "d 1 08-key-d")
declare -A steer_done=()
for attempt in 1 2 3; do
    for c in "${steer_checks[@]}"; do
        read -r k dir name <<<"$c"
        [ -n "${steer_done[$name]:-}" ] && continue
        in_game "$name-check" || break
        moved "$k" 0.1 "$dir" "$name"
        case $? in
            0) steer_done[$name]=ok;;
            1) in_game "$name-after" && steer_done[$name]=fail;;
        esac
        sleep 0.2
    done
    [ ${#steer_done[@]} -eq ${#steer_checks[@]} ] && break
    if ! in_game "restart-$attempt"; then
        echo "      the game ended during the steering checks; a new game"
        sleep 1.5
        key space   # results -> stage select
        key Return  # start
        sleep 0.4
    fi
done
for c in "${steer_checks[@]}"; do
    read -r k dir name <<<"$c"
    [ "${steer_done[$name]:-}" = ok ] || bad "$name: the hero did not move $([ "$dir" = -1 ] && echo left || echo right) while $k was held"
done
expect_scene 08-still-playing game
alive

# Pause, the options (one change on the sound page), back, resume.
key p
expect_scene 09-pause pause
key Up Up Up Return  # RESUME is the default; three steps up reach OPTION
expect_scene 10-option option
key Down Return  # SOUND
expect_scene 11-sound sound
key Down Right  # the effects switch, then its volume one step up
key Escape
expect_scene 12-option-again option
key Escape
expect_scene 13-paused-again pause
key p
shoot 14-resumed
alive

# Let the hero die: steering hard one way and then the other soon makes him
# miss his platform and fall out of the picture.
game_over_now() {
    shoot "$1" || return 1
    hud_lit "$1" && return 1
    local best d
    read -r best d < <(nearest "$1" gameover)
    [ "$best" = gameover ]
}
# A key is only ever pressed while the hero is in sight and the game runs,
# so that no press lands on the results page (which any key leaves); held
# keys repeat, but repeats do not leave it.
dir=Left
xdotool keydown $dir
for i in $(seq 40); do
    sleep 0.4
    [ "$(hero_x 15-falling)" -lt 0 ] && break
    hud_lit 15-falling || break
    if [ $((i % 2)) = 0 ]; then
        xdotool keyup $dir
        if [ $dir = Left ]; then dir=Right; else dir=Left; fi
        xdotool keydown $dir
    fi
done
xdotool keyup $dir
# The results page follows two seconds after the fall.
for _ in $(seq 12); do
    game_over_now 15-results && break
    sleep 0.5
done
expect_scene 16-gameover gameover
key space  # any key leaves the results for the stage select
expect_scene 17-stages-after stages
key Escape
expect_scene 18-menu-again menu
key Down Return  # RECORD
expect_scene 19-records records
key Escape
expect_scene 20-menu-before-resize menu

# Full screen and back.
key F11
sleep 0.5
read -r fw fh < <(geometry)
if [ "$fw" = 960 ] && [ "$fh" = 720 ]; then ok "F11: full screen ${fw}x${fh}"; else bad "F11: window is ${fw}x${fh}, not 960x720"; fi
expect_scene 21-fullscreen menu
key F11
sleep 0.5
read -r ww wh < <(geometry)
if [ "$ww" -lt 960 ]; then ok "F11 again: windowed ${ww}x${wh}"; else bad "F11 again: still ${ww}x${wh}"; fi

# One resize: a wide window letterboxes the game in its middle.
xdotool windowsize --sync "$wid" 600 400 >/dev/null 2>&1
sleep 0.6
read -r rw rh < <(geometry)
if [ "$rw" = 600 ] && [ "$rh" = 400 ]; then ok "resize: ${rw}x${rh}"; else bad "resize: window is ${rw}x${rh}"; fi
expect_scene 22-resized menu
side="$(convert "$work/22-resized.png" -crop 120x400+0+0 +repage -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)"
if awk -v s="$side" 'BEGIN {exit !(s == 0)}'; then ok "resize: the bar left of the game is black"
else bad "resize: the bar left of the game is not black ($side)"; fi
alive

# Quit with the window's close button: openbox sends WM_DELETE_WINDOW.
read -r cx cy < <(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /Width:/ {w = $2} END {print x + w - 10, y - 10}')
xdotool mousemove "$cx" "$cy" click 1
ended=0
for _ in $(seq 50); do
    kill -0 "$kbl_pid" 2>/dev/null || { ended=1; break; }
    sleep 0.1
done
if [ "$ended" = 1 ]; then
    wait "$kbl_pid"
    status=$?
    kbl_pid=""
    if [ "$status" = 0 ]; then ok "close button: kbl ended with status 0"; else bad "close button: kbl ended with status $status"; fi
else
    bad "close button: kbl still runs"
fi

# ---------------------------------------------------------------- the save file
sav="$work/kbl.sav"
size="$(stat -c %s "$sav" 2>/dev/null || echo 0)"
if [ "$size" = 296 ]; then ok "save file: 296 bytes"; else bad "save file: $size bytes"; fi
i32() { od -An -t d4 -j "$1" -N 4 "$sav" | tr -d ' '; }
f32() { od -An -t f4 -j "$1" -N 4 "$sav" | tr -d ' '; }
list="$(i32 28) $(i32 32) $(i32 36) $(i32 40) $(i32 44)"
total="$(i32 188)"
volume="$(f32 12)"
# Stage 1's five best heights, highest first, hold every game played from
# this fresh save (one, or a few when steering ended one early), and the
# lifetime total is their sum.
if echo "$list" | awk -v total="$total" '{
        sum = 0
        for (i = 1; i <= 5; i++) { sum += $i; if (i > 1 && $i > $(i - 1)) exit 1 }
        exit !($1 > 0 && sum == total) }'; then
    ok "save file: stage 1 best heights $list, lifetime total $total"
else
    bad "save file: stage 1 best heights $list, lifetime total $total"
fi
if awk -v v="$volume" 'BEGIN {exit !(v > 0.849 && v < 0.851)}'; then ok "save file: effects volume $volume"
else bad "save file: effects volume $volume, not 0.85"; fi
exit $fail
