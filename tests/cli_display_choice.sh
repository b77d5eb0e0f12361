#!/usr/bin/env bash
# A display choice given on the command line is kept: the program writes it to
# its save file as it starts, so the next plain start comes up the same way.
set -u
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# A copy of the program: its own folder is its data folder, so the save file
# it writes lands there and nowhere else.
mkdir "$work/bin"
cp "$1" "$work/bin/kbl"
kbl="$work/bin/kbl"
sav="$work/bin/kbl.sav"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy KBL_NO_BUNDLE=1
# A pack that only has to exist for the program to start without asking for game data.
printf 'KBLPACK1\001\000\000\000\020\000tex/sysparts.png\046\000\000\000\001\000\000\000x' > data.pack
export KBL_PACK="$work/data.pack"
fail=0

field() { od -An -t d4 -j "$1" -N 4 "$sav" 2>/dev/null | tr -d ' '; }

# Starts the program with the given arguments, waits up to 10 s, while it runs,
# for the save file to hold `want` at `offset`, then ends it as a window close would.
saved_while_running() {
    local offset=$1 want=$2 got=""
    shift 2
    "$kbl" "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        got=$(field "$offset")
        [ "$got" = "$want" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
    echo "$got"
}

while read -r name offset want args; do
    got=$(saved_while_running "$offset" "$want" $args)
    if [ "$got" = "$want" ]; then echo "ok   $name"; else echo "FAIL $name: expected [$want] got [$got]"; fail=1; fi
done <<'CASES'
orient-right 192 2 --orient right --windowed
orient-left 192 1 --orient left --windowed
hdr-on 288 1 --hdr --windowed
hdr-off 288 0 --no-hdr --windowed
orient-standard 192 0 --orient standard --windowed
CASES
exit $fail
