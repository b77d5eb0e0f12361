#!/usr/bin/env bash
# A player's game from start to end in a real X window: Xvfb, the openbox
# window manager and real key and mouse events from xdotool. Every step is
# photographed and must show the expected scene: regions that only that scene
# has are compared with the self-test's picture of it, and a running game must
# show its lit height counter. The hero must follow the steering keys.
# Afterwards the save file must hold the game's records and the options
# changed on the way.
#   tests/e2e_play.sh KBL BUILD_DIR   (KBL_X11_KEEP=1 keeps the pictures)
# The suite runs it as script_e2e_play.
set -u
kbl="$1"
build="$2"
# The X session, the scratch folder (the program's data folder, with a copy of
# the program) and the window's measure are shared with the other X tests.
. "$(dirname "$0")/helpers/x11_session.sh"
kbl_preload="$xs_preload"
run_kbl() { LD_PRELOAD="$kbl_preload" "$@"; }
[ -x "$build/kbl-demo-apk" ] || { echo "FAIL  no demo generator built"; exit 1; }
ok() { xs_ok "$@"; }
bad() { xs_bad "$@"; }
started=$SECONDS
note_time() { echo "      ($((SECONDS - started)) s) $*"; }

# ---------------------------------------------------------------- game data
# The program runs from a copy in the test's folder (made by the X session):
# that folder is its data folder, so the pack and the save file are the test's own.
run_kbl "$build/kbl-demo-apk" "$work/demo.apk" --no-jingle --no-music >/dev/null 2>&1 || { bad "demo APK"; exit 1; }
(cd "$work" && SDL_VIDEO_DRIVER=offscreen run_kbl ./kbl --import demo.apk >/dev/null 2>&1) || { bad "import"; exit 1; }
rm -f "$work/demo.apk"
[ -f "$work/kbl.pack" ] || { bad "no kbl.pack in the data folder"; exit 1; }

# The picture (320 x 480) of every scene the walk visits. Title, menu,
# results and a game frame are reviewed pictures kept with the tests
# (tests/pictures: the demo data as this program drew it when they were last
# looked at), so that a scene drawn wrongly cannot match itself; the other
# scenes are the self-test's pictures. There is no save file yet, so the
# records are the self-test's own.
for r in title menu gameover game; do
    cp "$(dirname "$0")/pictures/$r.png" "$work/ref-$r.png" || { bad "reviewed picture $r"; exit 1; }
done
refs=(stages:KBL_MENU=2 records:KBL_MENU=3 option:KBL_MENU=4 sound:KBL_MENU=10 pause:KBL_PAUSE=1)
make_ref() {
    local name="${1%%:*}"
    (cd "$work" && env SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "${1#*:}" \
        LD_PRELOAD="$kbl_preload" ./kbl --selftest 60 --bmp "ref-$name.bmp" >/dev/null 2>&1) &&
        convert "$work/ref-$name.bmp" "$work/ref-$name.png" && rm -f "$work/ref-$name.bmp"
}
# A self-test spends most of its second waiting, so all of them run at once.
pids=()
for r in "${refs[@]}"; do
    make_ref "$r" &
    pids+=($!)
done
wait "${pids[@]}"
for r in "${refs[@]}"; do
    [ -f "$work/ref-${r%%:*}.png" ] || { bad "self-test picture ${r%%:*}"; exit 1; }
done
note_time "game data and the self-test's pictures"

# What tells each scene apart, in game units: places where it draws fixed
# things (titles, buttons, labels) that no other scene has there.
declare -A region=(
    [title]="300x72+10+28 300x32+10+432"
    [menu]="300x240+10+155"
    [stages]="200x22+60+10 120x56+100+382"
    [records]="120x36+100+22 70x210+0+160"
    [option]="200x200+60+128"
    [gameover]="66x20+127+188"
    [sound]="300x150+10+108"
    [pause]="200x260+60+100 110x36+105+100"
    [game]="76x16+6+15"
)

# ---------------------------------------------------------------- X server and window manager
xs_start_x 960x720
xs_start_kbl --windowed
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
note_time "window up"

# ---------------------------------------------------------------- looking at the window
measure() { xs_measure; }  # the client area and the letterboxed 2:3 game area in it
measure
# A picture of the window: $work/NAME.png, the game area scaled to 320 x 480
# (and with FULL, the whole window as well: $work/NAME-window.png).
shoot() {
    local name="$1" full=()
    [ "${2:-}" = full ] && full=(-write "$work/$name-window.png")
    timeout 10 xwd -silent -id "$wid" | convert xwd:- "${full[@]}" \
        -crop "${game_w}x${game_h}+${game_x}+${game_y}" +repage -resize '320x480!' "$work/$name.png" ||
        { echo "      $name: no screenshot"; return 1; }
}
# Distance, 0..2, of the picture NAME from the reference picture of SCENE
# over that scene's regions (the worst of them): one minus the normalised
# cross-correlation of the two, both blurred by a pixel and cut to half size
# first, so that the window's scaling (a pixel's shift, softer edges) counts
# for little and the shapes the scene draws there count for all. Measured on
# a 960 x 720 window: at most 0.17 for the scene shown (the results' small
# label; every other scene 0.07 at most), at least 0.63 for any other scene;
# SAME lies between them. (The game's region, its height badge, is drawn
# under the pause menu and the results too: there the lit counter decides.)
SAME=0.33
distance() {
    local worst=0 g d
    for g in ${region[$2]}; do
        convert "$work/$1.png" -crop "$g" +repage -blur 0x1 -scale 50% "$work/cmp-a.miff" 2>/dev/null
        convert "$work/ref-$2.png" -crop "$g" +repage -blur 0x1 -scale 50% "$work/cmp-b.miff" 2>/dev/null
        d="$(compare -metric NCC "$work/cmp-a.miff" "$work/cmp-b.miff" null: 2>&1)"
        d="$(awk -v c="$d" 'BEGIN {if (c + 0 == c) printf "%.4f", 1 - c; else print 9}')"
        worst="$(awk -v a="$d" -v b="$worst" 'BEGIN {print (a > b) ? a : b}')"
    done
    echo "$worst"
}
# 0 when the picture NAME shows SCENE by distance().
same() { awk -v a="$(distance "$1" "$2")" -v t="$SAME" 'BEGIN {exit !(a < t)}'; }
# The blue badge behind the game's height counter, as bright as the game
# draws it only while the game runs: the pause menu and the results page lay
# a dark veil over it, and the menus show no counter at all.
hud_lit() {
    local blue
    blue="$(convert "$work/$1.png" -crop 60x10+10+12 +repage -format '%[fx:int(mean.b*255)]' info:)"
    [ "${blue:-0}" -gt 100 ]
}
# The picture must show the expected scene: close to its reference picture
# in its regions; a running game also has its counter lit, and the pause
# menu and the results page veil it. A slow machine may still be on its way
# there (scenes cross-fade): a few looks, a moment apart.
# look_for NAME SCENE: 0 when the picture shows that scene within a few looks
# (D holds the last distance measured).
D=-
look_for() {
    local name="$1" want="$2"
    D=-
    for look in 1 2 3 4 5; do
        [ "$look" = 1 ] || sleep 0.4
        shoot "$name" || continue
        D="$(distance "$name" "$want")"
        if [ "$want" = game ]; then
            hud_lit "$name" && awk -v a="$D" -v t="$SAME" 'BEGIN {exit !(a < t)}' && return 0
            continue
        fi
        if awk -v a="$D" -v t="$SAME" 'BEGIN {exit !(a < t)}' &&
            { [ "$want" != pause ] && [ "$want" != gameover ] || ! hud_lit "$name"; }; then
            return 0
        fi
    done
    return 1
}
expect_scene() {
    if look_for "$1" "$2"; then
        if [ "$2" = game ]; then ok "$1 shows a running game (distance $D)"; else ok "$1 shows the $2 scene (distance $D)"; fi
        return 0
    fi
    bad "$1: expected the $2 scene (distance $D)"
    return 1
}
# The hero's x in game units in the picture NAME: the middle of the pixels of
# his orange body below the height counter; -1 when he is not seen as one
# small patch (out of the picture, or astride the column's wrapping edge).
hero_in() {
    convert "$work/$1.png" -crop 320x440+0+40 +repage -fuzz 8% -fill black +opaque '#FF8A3A' \
        -fill white -opaque '#FF8A3A' -format '%@' info: 2>/dev/null |
        awk -F'[x+]' '$1 > 0 && $1 < 60 {print int($3 + $1 / 2); exit} {print -1}'
}
hero_x() {  # takes the picture NAME first
    if shoot "$1"; then hero_in "$1"; else echo -1; fi
}
key() { timeout 10 xdotool key --delay 60 "$@"; sleep 0.3; }
alive() { kill -0 "$kbl_pid" 2>/dev/null || { bad "kbl ended early"; cat "$work/kbl.log"; exit 1; }; }
# A click at game units X Y, through the letterbox and scale of the window.
screen_at() {  # game units X Y -> the screen's pixels
    echo $((win_x + game_x + $1 * game_w / 320)) $((win_y + game_y + $2 * game_h / 480))
}
click_at() {
    timeout 5 xdotool mousemove --sync $(screen_at "$1" "$2") click 1
    sleep 0.3
}

# ---------------------------------------------------------------- the walk
games=0
start_game() {  # from the stage select
    key Return
    games=$((games + 1))
    expect_scene "$1" game
}
sleep 3  # the title's letters have flown in and its prompt shows after 104 ticks
expect_scene 01-title title
key space
expect_scene 02-menu menu
key Return  # PLAY GAME is the default button
expect_scene 03-stages stages
start_game 04-game
alive
note_time "in a game"

# Steering with the arrow keys and with the letter keys. The key is held a
# third of a second (longer than a frame on a busy machine: a press and a
# release seen in the same frame steer no tick) and the picture is taken
# after it is let go: the hero stops within a few ticks, so a slow screenshot
# adds no distance, and the whole move stays well short of half the column's
# width (which wraps round).
# moved KEY DIRECTION(-1 left, 1 right) NAME: 0 when the hero moved that way,
# 1 when he did not, 2 when he could not be seen before and after.
moved() {
    local before after d
    before="$(hero_x "$3-before")"
    [ "$before" -ge 0 ] || { echo "      $3: hero not seen"; return 2; }
    # One xdotool run holds the key, so that starting a program adds no time to the hold.
    xdotool keydown "$1" sleep 0.35 keyup "$1"
    sleep 0.3
    after="$(hero_x "$3-after")"
    [ "$after" -ge 0 ] || { echo "      $3: hero not seen after the move (from x $before)"; return 2; }
    d=$((after - before))
    [ "$d" -gt 160 ] && d=$((d - 320))
    [ "$d" -lt -160 ] && d=$((d + 320))
    if [ $((d * $2)) -ge 8 ]; then ok "$3: the hero moved from x $before to $after"; return 0; fi
    echo "      $3: the hero went from x $before to $after"
    return 1
}
# Steering may make the hero miss his platform, and a game may end under the
# checks: a check the hero could not be seen for is tried again, in a new
# game when this one ended. A check in which he was seen and did not move the
# right way is tried twice more (he may have been bounced off something, or
# stood on a moving platform).
# in_game NAME: a game runs (its end may be under way). When it ended, a new
# one is started from its results page, or from the stage select when a key
# meant for the game left the results page already.
in_game() {
    local look
    for look in 1 2 3 4 5 6 7 8; do
        shoot "$1" || continue
        hud_lit "$1" && return 0
        if same "$1" gameover; then
            echo "      the game ended; to the stage select"
            key space
        elif same "$1" stages; then
            echo "      a new game"
            key Return
            games=$((games + 1))
        fi
        sleep 0.4
    done
    bad "$1: no game to be had"
    return 1
}
steer_checks=("Left -1 05-left" "Right 1 06-right" "a -1 07-key-a" "d 1 08-key-d")
declare -A steer_done=() steer_misses=()
for attempt in 1 2 3 4 5 6 7 8; do
    for c in "${steer_checks[@]}"; do
        read -r k dir name <<<"$c"
        [ -n "${steer_done[$name]:-}" ] && continue
        moved "$k" "$dir" "$name"
        case $? in
            0) steer_done[$name]=ok;;
            1) steer_misses[$name]=$((${steer_misses[$name]:-0} + 1))
               [ "${steer_misses[$name]}" -ge 3 ] && steer_done[$name]=fail;;
            2) break;;
        esac
    done
    [ ${#steer_done[@]} -eq ${#steer_checks[@]} ] && break
    in_game "check-$attempt" || break
done
for c in "${steer_checks[@]}"; do
    read -r k dir name <<<"$c"
    [ "${steer_done[$name]:-}" = ok ] ||
        bad "$name: the hero did not move $([ "$dir" = -1 ] && echo left || echo right) while $k was held"
done
alive
note_time "steered ($games games)"

# Pause, the options (changes on the sound page by key and by mouse), back, resume.
# A game that ends just before P is pressed takes the key on its way to the
# results page: then a new game is found and paused.
paused=0
for attempt in 1 2 3 4; do
    in_game "08-playing-$attempt" || break
    key p
    look_for 09-pause pause && { paused=1; break; }
    echo "      P did not pause the game (distance $D); again"
done
if [ "$paused" = 1 ]; then ok "09-pause shows the pause scene (distance $D)"
else bad "09-pause: P did not bring up the pause scene"; fi
key Up Up Up Return  # RESUME is the default; three steps up reach OPTION
expect_scene 10-option option
key Down Return  # SOUND
expect_scene 11-sound sound
key Down Right  # the effects switch, then its volume one step up: 0.85
click_at 48 234  # the music switch: off
key Escape
expect_scene 12-option-again option
key Escape
expect_scene 13-paused-again pause
key p
expect_scene 14-resumed game
alive
note_time "paused and back"

# Let the hero die: steering hard one way and then the other, a second and a
# half each, carries him past his platforms until he falls out of the picture
# or meets an enemy (about ten seconds on average). He is steered with the
# mouse: its button is held down on the left or right half of the play area
# and the pointer moves between them. On the results page, which follows two
# seconds after his end, pointer moves do nothing, whereas a fresh key press
# would leave it.
now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }
side=80
timeout 5 xdotool mousemove --sync $(screen_at $side 300) mousedown 1
switched=$(now_ms)
until_ms=$((switched + 60000))
while [ "$(now_ms)" -lt "$until_ms" ]; do
    shoot 15-falling || continue
    if ! hud_lit 15-falling; then
        same 15-falling gameover && break
    elif [ $(($(now_ms) - switched)) -ge 1500 ]; then
        side=$((320 - side))
        xdotool mousemove $(screen_at $side 300)
        switched=$(now_ms)
    fi
    sleep 0.2
done
expect_scene 16-gameover gameover
xdotool mouseup 1

# The game just played, watched again: P on the results page plays it back
# marked REPLAY, right twice makes it four times as fast, and at its end the
# results page is back. Watching changes no record. The game was recorded as
# it was played (keys, then the mouse drag above), and the program checks its
# file without a window.
sleep 0.5
cp "$work/kbl.sav" "$work/kbl.sav.before-replay"
# The REPLAY mark, red on a dark box at the top right.
replay_mark() {
    convert "$work/$1.png" -crop 80x16+228+14 +repage -format '%[fx:int(255*(mean.r-mean.g))]' info:
}
key p
shoot 16a-replay
mark="$(replay_mark 16a-replay)"
if [ "${mark:-0}" -gt 20 ] && ! same 16a-replay gameover; then
    ok "16a-replay: P on the results page plays the game back with the REPLAY mark ($mark)"
else
    bad "16a-replay: no playback with the REPLAY mark after P (red excess $mark)"
fi
key Right Right
back=0
for _ in $(seq 120); do
    shoot 16b-replay-end || continue
    if [ "$(replay_mark 16b-replay-end)" -lt 10 ] &&
        same 16b-replay-end gameover; then back=1; break; fi
    sleep 0.5
done
if [ "$back" = 1 ]; then ok "16b-replay-end: the playback ended on the results page"
else bad "16b-replay-end: the playback did not come back to the results page"; fi
if cmp -s "$work/kbl.sav" "$work/kbl.sav.before-replay"; then ok "watching left the save file as it was"
else bad "watching changed the save file"; fi
for f in "$work"/replays/last.kblr "$work"/replays/best-stage*.kblr; do
    line="$(cd "$work" && SDL_VIDEO_DRIVER=offscreen LD_PRELOAD="$kbl_preload" ./kbl --verify "$f" 2>/dev/null)"
    if [ $? = 0 ]; then ok "$(basename "$f"): $line"; else bad "$(basename "$f"): ${line:-no line}"; fi
done
key space  # any key leaves the results for the stage select
expect_scene 17-stages-after stages
key Escape
expect_scene 18-menu-again menu
key Down Return  # RECORD
expect_scene 19-records records
# The stage's best run, kept from the game above, watched from the records
# page with a click on WATCH; Escape goes back there.
click_at 160 395
shoot 19a-record-replay
mark="$(replay_mark 19a-record-replay)"
if [ "${mark:-0}" -gt 20 ]; then ok "19a-record-replay: WATCH on the records page plays the best run ($mark)"
else bad "19a-record-replay: no playback with the REPLAY mark after WATCH (red excess $mark)"; fi
key Escape
expect_scene 19b-records-again records
key Escape
expect_scene 20-menu-before-resize menu
note_time "game over and records"

# Full screen and back.
# A slow build (the sanitizers') may take a while to switch: wait up to 10 s.
key F11
for _ in $(seq 50); do
    measure
    [ "$win_w" = 960 ] && [ "$win_h" = 720 ] && break
    sleep 0.2
done
if [ "$win_w" = 960 ] && [ "$win_h" = 720 ]; then ok "F11: full screen ${win_w}x${win_h}"
else bad "F11: window is ${win_w}x${win_h}, not 960x720"; fi
expect_scene 21-fullscreen menu
key F11
for _ in $(seq 50); do
    measure
    [ "$win_w" -lt 960 ] && break
    sleep 0.2
done
if [ "$win_w" -lt 960 ]; then ok "F11 again: windowed ${win_w}x${win_h}"; else bad "F11 again: still ${win_w}x${win_h}"; fi

# One resize: a wide window letterboxes the game in its middle.
xdotool windowsize --sync "$wid" 600 400 >/dev/null 2>&1
sleep 0.4
measure
if [ "$win_w" = 600 ] && [ "$win_h" = 400 ]; then ok "resize: ${win_w}x${win_h}"; else bad "resize: window is ${win_w}x${win_h}"; fi
expect_scene 22-resized menu
shoot 22-resized full
side="$(convert "$work/22-resized-window.png" -crop 120x400+0+0 +repage -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)"
if awk -v s="$side" 'BEGIN {exit !(s == 0)}'; then ok "resize: the bar left of the game is black"
else bad "resize: the bar left of the game is not black ($side)"; fi
alive

# Quit with the window's close button, at the right end of openbox's title bar.
xdotool mousemove --sync $((win_x + win_w - 10)) $((win_y - 10)) click 1
ended=0
for _ in $(seq 300); do  # a sanitizer build checks its heap on the way out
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
note_time "closed"

# ---------------------------------------------------------------- the save file
sav="$work/kbl.sav"
size="$(stat -c %s "$sav" 2>/dev/null || echo 0)"
if [ "$size" = 296 ]; then ok "save file: 296 bytes"; else bad "save file: $size bytes"; fi
i32() { od -An -t d4 -j "$1" -N 4 "$sav" | tr -d ' '; }
f32() { od -An -t f4 -j "$1" -N 4 "$sav" | tr -d ' '; }
list="$(i32 28) $(i32 32) $(i32 36) $(i32 40) $(i32 44)"
all=""
for off in $(seq 28 4 184); do all="$all $(i32 "$off")"; done
total="$(i32 188)"
# Every game played from this fresh save climbed some way before it ended, so
# the best heights (five a stage, highest first) hold exactly those games and
# the lifetime total is their sum. The games are on stage 1, unless a key
# meant for a game that had just ended reached the stage select.
if [ "$games" -le 5 ] && echo "$all" | awk -v total="$total" -v games="$games" '{
        sum = 0; n = 0
        for (i = 1; i <= 40; i++) {
            sum += $i; if ($i > 0) n++
            if ((i - 1) % 5 > 0 && $i > $(i - 1)) exit 1
        }
        exit !(n == games && sum == total) }'; then
    ok "save file: $games game(s); stage 1 best heights $list, lifetime total $total"
else
    bad "save file: $games game(s) played; best heights$all; lifetime total $total"
fi
volume="$(f32 12)"
if awk -v v="$volume" 'BEGIN {exit !(v > 0.849 && v < 0.851)}'; then ok "save file: effects volume $volume"
else bad "save file: effects volume $volume, not 0.85"; fi
if [ "$(i32 4)" = 1 ] && [ "$(i32 8)" = 0 ]; then ok "save file: effects on, music off"
else bad "save file: effects switch $(i32 4), music switch $(i32 8) (want 1 and 0)"; fi
exit $fail
