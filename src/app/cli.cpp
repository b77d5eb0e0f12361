// Command-line parsing, the help text and the start-up window size.
#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kbl_build_info.h"

namespace {

// One row of the help text: the option or variable as it is typed, and what it does;
// cli_print_help pads the name to 30 columns so that the meanings line up.
struct HelpLine {
    const char *name, *meaning;
};

// The same rows, in the same words, as the two tables of the README.
const HelpLine CLI_OPTIONS[] = {
    {"--help, -h", "print the options and environment variables and exit"},
    {"--version", "print \"Kobble native " KBL_VERSION_TEXT "\", then a line naming the build, and exit"},
    {"--packinfo", "print the loaded pack's path, file count and map count; status 1 when there is none"},
    {"--pack FILE", "use this pack first"},
    {"--import APK", "import an APK, or a bundle (.xapk, .apks, .apkm) holding it, into a pack, with a progress line"},
    {"--apkinfo FILE", "say what an APK or bundle is, what it holds and whether an import would take it; writes nothing, status 0 when it would"},
    {"--out FILE", "where --import or --dcpack writes"},
    {"--selftest N", "play N steps of a scripted game without a window and print one result line"},
    {"--seed S", "self-test seed; without --selftest, a non-zero seed starts a game of the first stage at once"},
    {"--stage T", "self-test stage 0..7 (with KBL_MENU, the stage behind the menu)"},
    {"--level L", "self-test starting difficulty lap"},
    {"--bmp FILE", "self-test: save the last frame as a BMP picture"},
    {"--replay FILE", "play a replay file back in the window (P pause, left/right speed, Esc leave)"},
    {"--verify FILE", "check a replay file without a window: one line with seed, stage, steps, recorded and reproduced height; status 0 when they agree (with --bmp, the last frame as a picture)"},
    {"--ghost FILE", "keep a replay of today's daily column, from anyone, as the ghost the column shows"},
    {"--audiotest", "open the audio device, play a few sounds and report"},
    {"--dcpack PACK", "export the pack's sheets as console textures into kbl_dc.pack (or --out)"},
    {"--fullscreen", "start full screen"},
    {"--tate", "the same as --fullscreen"},
    {"--windowed", "start in a window, whatever else asks for full screen"},
    {"--hdr / --no-hdr", "switch HDR output on or off (saved)"},
    {"--hdrtest", "show the HDR test pattern (implies --hdr)"},
    {"--orient left|right|standard", "screen orientation: tate left, tate right, or upright (saved)"},
    {"--renderer NAME", "draw with this SDL renderer (vulkan, opengl, direct3d11, software, ...; an unknown name lists those there are)"},
};

// The environment variables, printed after the options under their own heading; most of them are
// read elsewhere in the program, not by the parser here.
const HelpLine CLI_VARIABLES[] = {
    {"KBL_PACK", "path of a pack, tried after --pack"},
    {"KBL_NO_BUNDLE", "do not fall back to loose files under assets/, ../assets/, native/assets/"},
    {"KBL_THREADS", "--dcpack: threads that convert sheets (1 to 16; default one per logical core, at most 8); the output is the same for any count"},
    {"SteamDeck, SteamGamepadUI", "start full screen (unless --windowed)"},
    {"KBL_TILTS", "self-test: a file with \"seed stage x level\" and one tilt per line"},
    {"KBL_PAUSE", "self-test: picture the pause overlay"},
    {"KBL_MENU", "self-test: picture the screen with this number (5 game over, 7 help, ...)"},
    {"KBL_HITS", "draw the touch/click rectangles and the last tap over every frame"},
    {"SDL_RENDER_DRIVER", "SDL's own choice of renderer, as --renderer (which wins over it)"},
    {"SDL_VIDEO_DRIVER", "SDL's window system: wayland, x11, kmsdrm, windows, offscreen, ..."},
};

// Options that take the next word as their value.
const char *const CLI_VALUE_OPTIONS[] = {"--selftest", "--seed", "--stage", "--level", "--bmp",    "--pack",
                                         "--import",   "--out",  "--dcpack", "--orient", "--apkinfo", "--replay",
                                         "--verify",   "--ghost", "--renderer"};

// Exact, case-sensitive match against CLI_VALUE_OPTIONS. cli_parse uses it only to warn about a
// value option standing last, so the list must follow the branches that take a value, or that
// warning is lost or wrong.
int cli_takes_value(const char *a) {
    for (const char *name : CLI_VALUE_OPTIONS)
        if (!strcmp(a, name)) return 1;
    return 0;
}

}  // namespace

// The compiler that built the program, as its own macros name it.
#if defined(__clang__)
#define KBL_COMPILER_TEXT "clang " __clang_version__
#elif defined(__GNUC__)
// Reached only when the compiler is not clang, which also defines __GNUC__ and is therefore tested
// first.
#define KBL_COMPILER_TEXT "GCC " __VERSION__
#elif defined(_MSC_VER)
// _MSC_VER is a number, not text, so it cannot be pasted into the string; only the name is given.
#define KBL_COMPILER_TEXT "MSVC"
#else
#define KBL_COMPILER_TEXT "an unknown compiler"
#endif

// Two lines: the version alone, then the build line; KBL_BUILD_SOURCE comes from the generated
// kbl_build_info.h.
void cli_print_version(FILE *out) {
    fprintf(out, "Kobble native %s\n", KBL_VERSION_TEXT);
    // What was built: the source's name in version control, the compiler and
    // the SDL the program was compiled against (and, linked statically, runs).
    fprintf(out, "build %s, %s, SDL %d.%d.%d\n", KBL_BUILD_SOURCE, KBL_COMPILER_TEXT, SDL_MAJOR_VERSION,
            SDL_MINOR_VERSION, SDL_MICRO_VERSION);
}

void cli_print_help(FILE *out) {
    fprintf(out, "usage: kbl [OPTION]...\n"
                 "Kobble plays the game from a pack imported from your own copy of its Android APK.\n\n"
                 "Options:\n");
    // The longest name, "--orient left|right|standard", is 28 characters, so every row fits the
    // 30-column field.
    for (const HelpLine &l : CLI_OPTIONS) fprintf(out, "  %-30s %s\n", l.name, l.meaning);
    fprintf(out, "\nEnvironment variables:\n");
    for (const HelpLine &l : CLI_VARIABLES) fprintf(out, "  %-30s %s\n", l.name, l.meaning);
}

// Starts from the defaults, so nothing from an earlier call carries over. Each word is read once.
// A value option skips its value with i++, so the value is never taken for an option. A repeated
// option overwrites the earlier one, except that --hdr, --no-hdr and --hdrtest share one field.
int cli_parse(int argc, char **argv, LaunchOptions *o) {
    *o = LaunchOptions{};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // This only says that another word follows. That word may itself look like an option:
        // "--pack --fullscreen" takes "--fullscreen" as the pack's path.
        int has_value = (i + 1 < argc);
        const char *v = has_value ? argv[i + 1] : nullptr;
        // Only a warning: the matching branch below then leaves its field at the default, and the
        // loop ends because the word was the last.
        if (!has_value && cli_takes_value(a)) fprintf(stderr, "%s needs a value\n", a);
        if (!strcmp(a, "--selftest")) {
            // atoi gives 0 for a word that is not a number, so "--selftest x" means no self-test.
            if (has_value) { o->selftest_steps = atoi(v); i++; }
        } else if (!strcmp(a, "--seed")) {
            // Base 10. A word without digits gives 0, which, without --selftest, starts no game.
            if (has_value) { o->seed = (uint32_t)strtoul(v, nullptr, 10); i++; }
        } else if (!strcmp(a, "--stage")) {
            if (has_value) { o->stage = atoi(v); i++; }
        } else if (!strcmp(a, "--level")) {
            if (has_value) { o->level = atoi(v); i++; }
        } else if (!strcmp(a, "--bmp")) {
            if (has_value) { o->bmp_path = v; i++; }
        } else if (!strcmp(a, "--pack")) {
            if (has_value) { o->pack_path = v; i++; }
        } else if (!strcmp(a, "--version")) {
            // Returns at once: later words are not scanned, so an unknown option after this one
            // goes unreported, while fields set before it keep their values.
            o->version = 1;
            return 1;
        } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            o->help = 1;
            return 1;
        } else if (!strcmp(a, "--packinfo")) {
            o->packinfo = 1;
        } else if (!strcmp(a, "--import")) {
            if (has_value) { o->import_apk = v; i++; }
        } else if (!strcmp(a, "--replay")) {
            if (has_value) { o->replay_path = v; i++; }
        } else if (!strcmp(a, "--ghost")) {
            if (has_value) { o->ghost_path = v; i++; }
        } else if (!strcmp(a, "--verify")) {
            if (has_value) { o->verify_path = v; i++; }
        } else if (!strcmp(a, "--apkinfo")) {
            if (has_value) { o->apkinfo = v; i++; }
        } else if (!strcmp(a, "--out")) {
            if (has_value) { o->out_path = v; i++; }
        } else if (!strcmp(a, "--audiotest")) {
            o->audiotest = 1;
        } else if (!strcmp(a, "--dcpack")) {
            if (has_value) { o->dcpack_src = v; i++; }
        } else if (!strcmp(a, "--fullscreen") || !strcmp(a, "--tate")) {
            o->fullscreen = 1;
        } else if (!strcmp(a, "--windowed")) {
            o->windowed = 1;
        } else if (!strcmp(a, "--hdr")) {
            o->hdr = 1;
        } else if (!strcmp(a, "--no-hdr")) {
            o->hdr = 0;
        } else if (!strcmp(a, "--hdrtest")) {
            o->hdrtest = 1;
            // --hdrtest implies HDR, but a later --no-hdr still sets hdr to 0 while hdrtest stays
            // 1: the order on the line decides.
            o->hdr = 1;
        } else if (!strcmp(a, "--renderer")) {
            if (has_value) { o->renderer = v; i++; }
        } else if (!strcmp(a, "--orient")) {
            // With no value the scan ends here. It is the last word anyway, so this is the same as
            // the other value options, and the warning above has been printed.
            if (!has_value) break;
            // Any word other than "left" or "right", such as "standard" or a misspelling, gives
            // upright, without any warning.
            o->orient = !strcmp(v, "left") ? SAVE_ORIENT_TATE_LEFT : !strcmp(v, "right") ? SAVE_ORIENT_TATE_RIGHT : SAVE_ORIENT_UPRIGHT;
            i++;
        } else if (a[0] == '-') {
            // Said once, then skipped like any other word the program does not know.
            fprintf(stderr, "unknown option %s (see --help)\n", a);
        }
    }
    // Also returned for an empty command line, with every field at its default.
    return 0;
}

// Three cases by the usable height, in integer arithmetic. For example, 1920x1080 usable gives h =
// 1080*88/100 = 950 and w = 2*950/3 = 633, under the cap of 1728, so the window is 633x950.
WindowSize startup_window_size(int ok, int W, int H) {
    WindowSize s;
    // Unknown or empty bounds give a fixed 480x720, to which the minimum below still applies.
    if (!ok || W <= 0 || H <= 0) return {480, 720};
    if (H <= 1080) {
        s.h = H * 88 / 100;
        s.w = 2 * s.h / 3;
        // On a narrow display the width is capped at 90% and the height follows at 3:2. For
        // 600x1080 the cap is 540, so 633 becomes 540 and the height 810.
        if (s.w > W * 9 / 10) {
            s.w = W * 9 / 10;
            s.h = s.w * 3 / 2;
        }
    } else if (W <= 711) {
        s.w = W * 9 / 10;
        s.h = s.w * 3 / 2;
    } else {
        // Tall and wide displays get a fixed 640x960, which bypasses the minimum check below.
        return {640, 960};
    }
    // Never smaller than the ui's logical screen: both sides are replaced together, so the result
    // keeps that screen's shape.
    if (s.h < UI_SCREEN_H) s = {UI_SCREEN_W, UI_SCREEN_H};
    return s;
}
