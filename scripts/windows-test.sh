#!/usr/bin/env bash
# Builds the Windows program (scripts/windows.sh) and tests it under Wine,
# headless (SDL's off-screen video and dummy audio drivers, no display):
#   - kbl_tests.exe passes, in a random order (tests that need a Linux-only tool are skipped and
#     say why);
#   - --packinfo, --import and --selftest print the same lines as the Linux
#     build in build/ and write the same pack and the same picture; --version
#     prints the same first line and names the same source on its second (the
#     compiler named there differs);
#   - kbl.exe carries a version resource with the project's version;
#   - a second import over the pack the program has open succeeds;
#   - a data folder with a non-ASCII name ("Zoë") works, also for the jingle's
#     outside converters, and a jingle the own decoder refuses comes from the
#     next converter in order.
# Exits with status 1 when any check fails.
# Run after scripts/test.sh, which builds the Linux program and the demo APK
# generator used for the reference outputs. The Wine prefix is kept in the
# per-user cache, so later runs start at once.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

CACHE_ROOT="${KBL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kobble}"
LINUX_BUILD="${KBL_BUILD_DIR:-build}"
WIN_BUILD="${KBL_WIN_BUILD_DIR:-build-windows}"
export WINEPREFIX="${KBL_WINEPREFIX:-$CACHE_ROOT/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy KBL_NO_BUNDLE=1
unset DISPLAY WAYLAND_DISPLAY

say() { printf 'windows-test: %s\n' "$*" >&2; }
step_start=0
step() { step_start=$(date +%s); say "$*"; }
step_done() { say "  done in $(($(date +%s) - step_start)) s"; }
fail=0
bad() { echo "FAIL  $*"; fail=1; }
good() { echo "ok    $*"; }

step "build"
bash scripts/windows.sh >/dev/null || { say "the Windows build failed"; exit 1; }
step_done

step "Wine prefix in $WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1 || { say "wineboot failed"; exit 1; }
fi
# The prefix is kept, its per-user data folder is not: a pack an earlier run
# left there must not stand in for the one a check looks for.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/quib
wineserver -p 300 >/dev/null 2>&1 || true   # one server for every run below
step_done

work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

# In a random order, so that a test which leans on what an earlier one left
# behind shows up; the seed is printed, so that a failing order can be rerun.
seed=$(( $(date +%s) % 99999 + 1 ))
step "kbl_tests.exe, shuffled with seed $seed"
(cd "$work" && wine "$root/$WIN_BUILD/kbl_tests.exe" --gtest_brief=0 --gtest_shuffle --gtest_random_seed="$seed" > "$work/tests.log" 2>&1)
status=$?
tr -d '\r' < "$work/tests.log" > "$work/tests.txt" && mv "$work/tests.txt" "$work/tests.log"
grep -E '^\[==========\]|^\[  PASSED|^\[  FAILED  \] [A-Za-z]' "$work/tests.log" | sed 's/^/    /'
# Each skip with its reason (the line after "Skipped").
grep -A1 ': Skipped$' "$work/tests.log" | grep -v -- '^--$' | paste - - | sed 's/^.*tests\//    skipped: /' || true
if [ $status -eq 0 ]; then good "kbl_tests.exe"; else
    grep -B30 '^\[  FAILED  \]' "$work/tests.log" | head -n 120
    bad "kbl_tests.exe (exit status $status)"
fi
step_done

step "the Windows program against the Linux build"
lin="$root/$LINUX_BUILD/kbl"
win="$root/$WIN_BUILD/kbl.exe"
[ -x "$lin" ] && [ -x "$root/$LINUX_BUILD/kbl-demo-apk" ] || { say "no Linux build in $LINUX_BUILD: run scripts/test.sh first"; exit 1; }
cd "$work"
"$root/$LINUX_BUILD/kbl-demo-apk" demo.apk >/dev/null 2>&1 || bad "demo APK"
# Runs the same arguments through both programs, each in its own folder;
# standard output and the exit status of each in <tag>.lin and <tag>.win. The
# import's progress line depends on timing, so only its last text counts.
both() {
    local tag=$1; shift
    (cd lin && "$lin" "$@" 2> "../$tag.lin.err" | tr '\r' '\n' | grep -v '^ *[0-9]*%' | grep -v '^ *$' > "../$tag.lin"
     echo "status ${PIPESTATUS[0]}" >> "../$tag.lin")
    (cd win && wine "$win" "$@" 2> "../$tag.win.err" | tr '\r' '\n' | grep -v '^ *[0-9]*%' | grep -v '^ *$' > "../$tag.win"
     echo "status ${PIPESTATUS[0]}" >> "../$tag.win")
    if cmp -s "$tag.lin" "$tag.win"; then good "$tag: the same lines: $(head -n 1 "$tag.lin" | cut -c1-90), $(tail -n 1 "$tag.lin")"
    else bad "$tag: the lines differ"; diff <(cat -A "$tag.lin") <(cat -A "$tag.win") | head -n 20; fi
}
mkdir -p lin win
cp demo.apk lin/
cp demo.apk win/
# --version: the fixed first line and the build's source must agree; the
# compiler (and anything after it) is each build's own.
"$lin" --version > version.lin 2>&1
wine "$win" --version 2>/dev/null | tr -d '\r' > version.win
lin_v=$(head -n 1 version.lin; sed -n 2p version.lin | cut -d, -f1)
win_v=$(head -n 1 version.win; sed -n 2p version.win | cut -d, -f1)
if [ "$lin_v" = "$win_v" ] && [ "$(wc -l < version.win)" -eq 2 ]; then
    good "version: the same first line and source: $(tr '\n' '|' <<<"$win_v")"
else bad "version: Linux [$(tr '\n' '|' < version.lin)] Windows [$(tr '\n' '|' < version.win)]"; fi
# The version resource Windows shows in the file's properties.
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/$WIN_BUILD/CMakeCache.txt")
resource=$(strings -el "$win" | grep -A1 -xE 'FileVersion|ProductVersion' | grep -v -- '^--$' | paste -sd' ')
if [ "$resource" = "FileVersion $project_version ProductVersion $project_version" ]; then
    good "kbl.exe's version resource: $resource"
else bad "kbl.exe's version resource: [$resource], project version $project_version"; fi
both import --import demo.apk --out x.pack
if cmp -s lin/x.pack win/x.pack; then good "import: the same pack bytes ($(stat -c %s lin/x.pack) bytes)"
else bad "import: the packs differ"; fi
grep -h '^.*jingle:' import.win.err | sed 's/^/    Windows: /'
both packinfo --packinfo --pack x.pack
both selftest --selftest 600 --seed 5 --stage 3 --bmp s.bmp --pack x.pack
if cmp -s lin/s.bmp win/s.bmp; then good "selftest: the same picture ($(stat -c %s lin/s.bmp) bytes)"
else bad "selftest: the pictures differ"; fi
step_done

step "a second import over the pack the program has open"
mkdir -p app
cp "$win" app/kbl.exe
for round in 1 2; do
    out=$(cd app && wine ./kbl.exe --import ../demo.apk 2>/dev/null | tr '\r' '\n' | grep -v '^ *$' | tail -n 1)
    case "$out" in
        "Imported "*" files from your APK.") good "import $round into the program's folder: $out";;
        *) bad "import $round into the program's folder: [$out]";;
    esac
done
[ -f app/kbl.pack ] && [ -z "$(ls app | grep -i tmp)" ] && cmp -s app/kbl.pack lin/x.pack \
    && good "the pack was replaced, no temporary file left" || bad "pack or temporary file after the second import"
step_done

step "a data folder named \"Zoë data\""
zoe="$work/Zoë data"
mkdir -p "$zoe"
cp "$win" "$zoe/kbl.exe"
out=$(cd "$zoe" && wine ./kbl.exe --import ../demo.apk 2>"$work/zoe.err" | tr '\r' '\n' | grep -v '^ *$' | tail -n 1)
case "$out" in
    "Imported "*" files from your APK.") good "import into \"Zoë data\": $out";;
    *) bad "import into \"Zoë data\": [$out]";;
esac
cmp -s "$zoe/kbl.pack" lin/x.pack && good "the pack lies in \"Zoë data\", the same bytes" || bad "no pack in \"Zoë data\""
out=$(cd "$zoe" && wine ./kbl.exe --packinfo 2>/dev/null)
case "$out" in
    *"Zoë data"*"kbl.pack files="*) good "found again at start: $out";;
    *) bad "the pack in \"Zoë data\" is not found at start: [$out]";;
esac
# A jingle the own decoder cannot read (ALAC) goes to the next converters,
# whose temporary files lie in the same folder. Wine's Media Foundation has no
# ALAC decoder, and Windows has no ffmpeg, so a small Windows program stands in
# for it: it checks that its input is the jingle's bytes and writes the WAV
# that the real ffmpeg makes of them with the same options on Linux. The pack
# must then hold that jingle: the same bytes as the Linux build's pack, whose
# jingle the real ffmpeg converted.
if command -v ffmpeg >/dev/null && command -v zip >/dev/null; then
    "$root/$LINUX_BUILD/kbl-demo-apk" alac.apk --no-jingle >/dev/null 2>&1
    mkdir -p res/raw
    ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=22050 -c:a alac -f mp4 \
        res/raw/powertune.3gp && zip -q alac.apk res/raw/powertune.3gp
    cp res/raw/powertune.3gp "$zoe/ffmpeg-input.3gp"
    ffmpeg -nostdin -v error -y -i res/raw/powertune.3gp -ar 44100 -ac 2 -c:a pcm_s16le "$zoe/ffmpeg-output.wav"
    cat > standin.c <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static char *slurp(const wchar_t *path, long *size) {
    FILE *f = _wfopen(path, L"rb");
    char *data = NULL;
    if (f && fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc(*size + 1)) && fread(data, 1, *size, f) != (size_t)*size) { free(data); data = NULL; }
    if (f) fclose(f);
    return data;
}

int wmain(int argc, wchar_t **argv) {
    wchar_t own[MAX_PATH], want_in[MAX_PATH], made[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, own, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    *wcsrchr(own, L'\\') = 0;
    swprintf(want_in, MAX_PATH, L"%ls\\ffmpeg-input.3gp", own);
    swprintf(made, MAX_PATH, L"%ls\\ffmpeg-output.wav", own);
    const wchar_t *in = NULL, *out = argc > 1 ? argv[argc - 1] : NULL;
    for (int i = 1; i + 1 < argc; i++) if (wcscmp(argv[i], L"-i") == 0) in = argv[i + 1];
    if (!in || !out || wcsncmp(in, L"file:", 5) || wcsncmp(out, L"file:", 5)) return 3;
    long a = 0, b = 0, w = 0;
    char *got = slurp(in + 5, &a), *want = slurp(want_in, &b), *wav = slurp(made, &w);
    if (!got || !want || !wav || a != b || memcmp(got, want, a)) return 4;
    FILE *f = _wfopen(out + 5, L"wb");
    if (!f) return 5;
    int ok = fwrite(wav, 1, w, f) == (size_t)w;
    return fclose(f) == 0 && ok ? 0 : 6;
}
C
    x86_64-w64-mingw32-gcc -O1 -municode -static -o "$zoe/ffmpeg.exe" standin.c || bad "the ffmpeg stand-in did not build"
    (cd lin && "$lin" --import ../alac.apk --out alac.pack >/dev/null 2>../alac.lin.err)
    wine "$zoe/kbl.exe" --import alac.apk --out "Zoë data/other.pack" >/dev/null 2>"$work/alac.err"
    tr -d '\r' < "$work/alac.err" | grep -h 'jingle:' | sed 's/^.*jingle:/    Windows: jingle:/'
    order=$(tr -d '\r' < "$work/alac.err" | grep -o 'jingle: [A-Za-z ]*' | tr '\n' '|')
    case "$order" in
        "jingle: the own decoder cannot convert it|jingle: Media Foundation "*"|jingle: trying ffmpeg|jingle: converted by ffmpeg|")
            good "jingle fall-back order: own decoder, Media Foundation, ffmpeg";;
        *) bad "the jingle fall-back order is not in the messages: [$order]";;
    esac
    if grep -q 'converted by ffmpeg' alac.lin.err && cmp -s lin/alac.pack "$zoe/other.pack"; then
        good "the jingle came from ffmpeg: the same pack bytes as the Linux build ($(stat -c %s lin/alac.pack) bytes)"
    else bad "the pack's jingle did not come from ffmpeg"; fi
    ls "$zoe" | grep -q 'jingle' && bad "temporary jingle files left in \"Zoë data\"" || good "no temporary jingle files left"
fi
step_done

step "renderers in a window (Xvfb, Wine's Direct3D on Mesa's OpenGL)"
# The program in a real window of Wine's: the renderer it picks by itself,
# and with HDR on the Direct3D 11 renderer made for linear output.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
# window TAG ARGS...: kbl.exe in a window until its renderer line is out and
# a few frames have been drawn; prints its renderer and HDR lines.
window() {
    local tag=$1 _
    shift
    : > "$work/$tag.log"
    (cd app && DISPLAY=":$(head -n 1 "$work/display")" SDL_VIDEO_DRIVER=windows \
        exec wine ./kbl.exe --windowed --orient standard "$@" > "$work/$tag.log" 2>&1) &
    local pid=$!
    made() { tr -d '\r' < "$work/$tag.log" | grep '^renderer: ' | grep -qv 'no renderer named'; }
    for _ in $(seq 240); do made && break; kill -0 $pid 2>/dev/null || break; sleep 0.25; done
    sleep 3
    kill -0 $pid 2>/dev/null || echo "kbl.exe ended early"
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null
    tr -d '\r' < "$work/$tag.log" | grep '^renderer: \|^hdr: ' | grep -v 'no renderer named'
}
if [ -s "$work/display" ]; then
    out=$(window plain --no-hdr)
    # One more try when Wine ended the first program before any renderer line.
    [ "$out" = "kbl.exe ended early" ] && out=$(window plain --no-hdr)
    [ "$out" = "renderer: direct3d11" ] && good "the renderer by default: direct3d11" || bad "the renderer by default: [$out]"
    out=$(window hdr --hdr)
    [ "$out" = "renderer: direct3d11 (linear output, HDR requested)" ] && good "with HDR: $out" ||
        bad "with HDR: [$out]"
    out=$(window unknown --no-hdr --renderer no-such-renderer)
    [ "$out" = "renderer: direct3d11" ] && good "an unknown --renderer: the default, direct3d11" || bad "an unknown --renderer: [$out]"
else
    bad "Xvfb did not start"
fi
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
step_done

cd "$root"
if [ $fail -eq 0 ]; then say "all Windows checks passed"; else say "some Windows checks failed"; fi
exit $fail
