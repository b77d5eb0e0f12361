// Program start: command line, SDL, the pack search, the tools and the
// interactive start-up that hands over to the main loop.
#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "import/import.h"
#include "tools/tools.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

int g_hdr_test = 0;
AppIcon g_app_icon = {nullptr, 0};

static void start_set_icon(SDL_Window *window) {
    if (!g_app_icon.rgba) return;
    SDL_Surface *icon = SDL_CreateSurfaceFrom(g_app_icon.size, g_app_icon.size, SDL_PIXELFORMAT_RGBA32,
                                              (void *)g_app_icon.rgba, g_app_icon.size * 4);
    if (icon && !SDL_SetWindowIcon(window, icon)) SDL_Log("window icon: %s", SDL_GetError());
    SDL_DestroySurface(icon);
}

// Said after SDL_Init fails for the game itself: in practice there is no display.
#define START_NO_DISPLAY_HINT                                                                        \
    "No display was found: start Kobble from a desktop session, or use the command-line tools "     \
    "(--import, --packinfo, --selftest), which run without one.\n"

#ifdef _WIN32
// A standard handle the program was started with (a file or a pipe of a
// redirection such as "kbl --packinfo > out.txt").
static bool start_std_handle_open(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}
#endif

#ifdef _WIN32
static void SDLCALL start_log_to_stderr(void *, int, SDL_LogPriority, const char *message) {
    fprintf(stderr, "%s\n", message);
    fflush(stderr);
}
#endif

// A windowed program has no console of its own: started from a command
// prompt it writes its tool output into the prompt's console. Output that was
// redirected stays where it was sent, and so does the log, which SDL would
// otherwise give only to a debugger.
static void start_attach_console() {
#ifdef _WIN32
    bool out_open = start_std_handle_open(STD_OUTPUT_HANDLE);
    bool err_open = start_std_handle_open(STD_ERROR_HANDLE);
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS);
    if (attached) {
        FILE *f;
        if (!out_open) freopen_s(&f, "CONOUT$", "w", stdout);
        if (!err_open) freopen_s(&f, "CONOUT$", "w", stderr);
    }
    if (attached || err_open) SDL_SetLogOutputFunction(start_log_to_stderr, nullptr);
#endif
}

// Without XDG_RUNTIME_DIR, WAYLAND_SOCKET or an absolute WAYLAND_DISPLAY no
// Wayland compositor can be reached, and asking for one only makes the
// Wayland library print an error of its own. Unless the user named a video
// driver, SDL is then given its other real window systems, in its order.
static void start_skip_unreachable_wayland() {
    const char *display = SDL_getenv("WAYLAND_DISPLAY");
    if (SDL_getenv("XDG_RUNTIME_DIR") || SDL_getenv("WAYLAND_SOCKET") || (display && display[0] == '/')) return;
    if (SDL_GetHint(SDL_HINT_VIDEO_DRIVER)) return;
    char list[128] = "";
    int has_wayland = 0;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char *name = SDL_GetVideoDriver(i);
        if (!name) continue;
        if (!SDL_strcmp(name, "wayland")) {
            has_wayland = 1;
            continue;
        }
        // The headless drivers are taken only when named, never as a fall-back.
        if (!SDL_strcmp(name, "offscreen") || !SDL_strcmp(name, "dummy")) continue;
        if (list[0]) SDL_strlcat(list, ",", sizeof list);
        SDL_strlcat(list, name, sizeof list);
    }
    if (has_wayland && list[0]) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, list);
}

// A command-line tool must run over SSH or in CI where no display exists:
// when the normal video driver cannot start, the off-screen drivers can.
static int start_init_sdl(int tool_run) {
    start_skip_unreachable_wayland();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return 1;
    if (!tool_run) return 0;
    static const char *const fallbacks[] = {"offscreen", "dummy"};
    for (const char *driver : fallbacks) {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) return 1;
    }
    return 0;
}

static void start_find_pack(const LaunchOptions &o) {
    char candidate[700];
    const char *env = SDL_getenv("KBL_PACK");
    SDL_snprintf(candidate, sizeof candidate, "%s%s", data_dir(), "kbl.pack");
    const char *order[4] = {o.pack_path, env, candidate, "kbl.pack"};
    int loaded = 0;
    for (const char *path : order) {
        if (path && data_load(path)) {
            loaded = 1;
            break;
        }
    }
    // Without a pack the atlas and help texts still get their defaults.
    if (!loaded) atlas_load();
    shell_hand_maps();
}

// The game reads its level maps from a table of the shell's, which holds
// copies of the map index's names and bytes: the index may be rebuilt (an
// import) while the game keeps what it was handed until the next hand-over.
static MapEntry s_game_maps[PACK_MAX_ENTRIES];
static uint8_t *s_game_map_bytes = nullptr;

void shell_hand_maps() {
    int count = maps_count();
    const PackMap *maps = maps_table();
    if (count > PACK_MAX_ENTRIES) count = PACK_MAX_ENTRIES;
    size_t total = 0;
    for (int i = 0; i < count; i++) total += maps[i].size;
    uint8_t *bytes = (uint8_t *)malloc(total ? total : 1);
    if (!bytes) {
        SDL_Log("maps: out of memory, the game keeps its previous maps");
        return;
    }
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        SDL_memcpy(s_game_maps[i].name, maps[i].name, sizeof s_game_maps[i].name);
        s_game_maps[i].size = maps[i].size;
        s_game_maps[i].bytes = bytes + at;
        if (maps[i].size) SDL_memcpy(bytes + at, maps[i].bytes, maps[i].size);
        at += maps[i].size;
    }
    maps_register(count > 0 ? s_game_maps : nullptr, count);
    free(s_game_map_bytes);
    s_game_map_bytes = bytes;
}

int shell_import_finish() {
    if (!import_finish()) return 0;
    g_ui.no_data = 0;
    shell_hand_maps();
    return 1;
}

// The drop screen also suggests "kbl --import FILE" in a terminal, which
// writes the pack into the data folder: looked for once a second while there
// is no game data, and loaded when it is new or changed since the last try.
int shell_watch_data_folder() {
    static Uint64 s_next_look = 0;
    static Sint64 s_tried_size = -1;
    static SDL_Time s_tried_time = 0;
    Uint64 now = SDL_GetTicks();
    if (now < s_next_look) return 0;
    s_next_look = now + 1000;
    char path[700];
    if ((size_t)SDL_snprintf(path, sizeof path, "%s%s", data_dir(), "kbl.pack") >= sizeof path) return 0;
    SDL_PathInfo info;
    if (!SDL_GetPathInfo(path, &info) || info.type != SDL_PATHTYPE_FILE) return 0;
    if ((Sint64)info.size == s_tried_size && info.modify_time == s_tried_time) return 0;
    s_tried_size = (Sint64)info.size;
    s_tried_time = info.modify_time;
    if (!data_load(path)) {
        SDL_Log("game data pack: %s could not be opened", path);
        return 0;
    }
    size_t probe_size = 0;
    uint8_t *probe = asset_read("sysparts.png", &probe_size);
    if (!probe) return 0;
    free(probe);
    g_ui.no_data = 0;
    shell_hand_maps();
    return 1;
}

static int start_run_import(const LaunchOptions &o) {
    int result = 1;
    if (import_start(o.import_apk, o.out_path, 0)) {
        int last = -1;
        while (!g_import.done.load()) {
            int pct = g_import.progress.load() / 10;
            if (pct != last) {
                printf("\r%3d%%  %-22s", pct, import_stage_text(g_import.stage.load()));
                fflush(stdout);
                last = pct;
            }
            SDL_Delay(20);
        }
        printf("\r%-34s\r", "");
        if (g_import.identity_ready.load()) printf("APK: %s\n", g_import.identity);
        result = shell_import_finish() ? 0 : 1;
    }
    puts(g_import.message);
    SDL_Quit();
    return result;
}

static int start_run_tool(const LaunchOptions &o, int *status) {
    if (o.import_apk) {
        *status = start_run_import(o);
        return 1;
    }
    if (o.apkinfo) {
        *status = import_apkinfo(o.apkinfo, stdout);
        SDL_Quit();
        return 1;
    }
    if (o.dcpack_src) {
        *status = dc_export(o.dcpack_src, o.out_path ? o.out_path : "kbl_dc.pack");
        SDL_Quit();
        return 1;
    }
    if (o.packinfo) {
        printf("pack=%s files=%d maps=%d\n", g_pack.entry_count ? g_pack.path : "(none)", g_pack.entry_count,
               maps_count());
        SDL_Quit();
        *status = g_pack.entry_count ? 0 : 1;
        return 1;
    }
    if (o.audiotest) {
        audio_test_run();
        SDL_Quit();
        *status = 0;
        return 1;
    }
    if (o.verify_path) {
        *status = replay_verify_run(o);
        return 1;
    }
    if (o.ghost_path) {
        char message[900];
        *status = daily_import(o.ghost_path, message, sizeof message) ? 0 : 1;
        puts(message);
        SDL_Quit();
        return 1;
    }
    if (o.selftest_steps != 0) {
        *status = selftest_run(o);
        return 1;
    }
    return 0;
}

// Set before SDL starts: a portrait screen where the system turns it, the
// back button the program's own, and mouse and touch kept apart (neither is
// also reported as the other).
static void start_hints() {
    SDL_SetHint("SDL_ORIENTATIONS", "Portrait");
    SDL_SetHint("SDL_ANDROID_TRAP_BACK_BUTTON", "1");
    SDL_SetHint("SDL_MOUSE_TOUCH_EVENTS", "0");
    SDL_SetHint("SDL_TOUCH_MOUSE_EVENTS", "0");
}

// A tool runs to its end without a window.
static int start_is_tool_run(const LaunchOptions &o) {
    return o.import_apk || o.apkinfo || o.dcpack_src || o.packinfo || o.audiotest || o.verify_path ||
           o.ghost_path || o.selftest_steps != 0;
}

// The window, still hidden (see start_renderer), sized for the primary
// display and full screen where asked or on a handheld; null on failure.
static SDL_Window *start_window(const LaunchOptions &o) {
    int fullscreen = (SDL_getenv("SteamDeck") || SDL_getenv("SteamGamepadUI") || o.fullscreen) && !o.windowed;

    SDL_Rect usable;
    int have_bounds = SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable);
    WindowSize ws = startup_window_size(have_bounds, have_bounds ? usable.w : 0, have_bounds ? usable.h : 0);

    // Hidden until the renderer exists: a GPU renderer may need a window of
    // another kind, and SDL then replaces the window, which would show as a
    // window that appears, vanishes and comes back.
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_HIDDEN;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window *window = SDL_CreateWindow("Kobble  " KBL_VERSION_TEXT, ws.w, ws.h, flags);
    if (!window) return nullptr;
    start_set_icon(window);
    if (!fullscreen) SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_SetWindowMinimumSize(window, 240, 360);
    return window;
}

// The save record and the display choices given on the command line, which
// are kept for the next start.
static void start_settings(const LaunchOptions &o) {
    save_load();
    ui_settings_changed();
    if (o.orient >= 0) g_save.orientation = o.orient;
    if (o.hdr >= 0) g_save.hdr = o.hdr;
    save_write_if_changed();
}

// The renderer for the window, showing the logical screen; then the window is
// shown. 0 on failure.
static int start_renderer() {
    g_renderer = renderer_create(g_window, g_save.hdr);
    if (!g_renderer) return 0;
    display_present_logical(g_renderer, 0);
    // The renderer may have replaced the window: its id is known from here on.
    x11_errors_guard(g_window);
    SDL_ShowWindow(g_window);
    return 1;
}

// The pads plugged in at start; later ones are opened as SDL announces them.
static void start_gamepads() {
    SDL_InitSubSystem(SDL_INIT_GAMEPAD);
    int pad_count = 0;
    SDL_JoystickID *pads = SDL_GetGamepads(&pad_count);
    for (int i = 0; pads && i < pad_count; i++) SDL_OpenGamepad(pads[i]);
    SDL_free(pads);
}

// The first scene: the title, or the drop screen and its message without
// game data; a game at once with --seed, a playback with --replay.
static void start_first_scene(const LaunchOptions &o) {
    srand((unsigned)SDL_GetTicks());
    scene_switch(SCENE_TITLE);
    apply_display_mode(g_window, g_renderer);

    size_t probe_size = 0;
    uint8_t *probe = asset_read("sysparts.png", &probe_size);
    if (probe) {
        free(probe);
        g_ui.no_data = 0;
    } else {
        g_ui.no_data = 1;
        ui_message_box(SDL_MESSAGEBOX_INFORMATION, "Game data needed",
                          "Kobble needs the game data from your own copy of the original Android APK.\n\n"
                          "Drag the APK onto this window, or run:  kbl --import game.apk");
    }

    replay_scan();
    if (o.seed != 0) {
        g_ui.selected_stage = 0;
        ui_start_game(0);
    }
    if (o.replay_path && !g_ui.no_data) {
        char error[160];
        if (!replay_start_file(o.replay_path, SCENE_TITLE, error, sizeof error)) {
            char text[900];
            SDL_snprintf(text, sizeof text, "%s cannot be played: %s.", o.replay_path, error);
            fprintf(stderr, "replay %s: %s\n", o.replay_path, error);
            ui_message_box(SDL_MESSAGEBOX_ERROR, "Replay", text);
        }
    }
}

int shell_main(int argc, char **argv) {
    shell_memory_policy();
    LaunchOptions o;
    if (cli_parse(argc, argv, &o)) {
        if (o.help) cli_print_help(stdout);
        else cli_print_version(stdout);
        fflush(stdout);
        return 0;
    }
    if (o.hdrtest) g_hdr_test = 1;

    start_attach_console();
    start_hints();

    int tool_run = start_is_tool_run(o);
    if (!start_init_sdl(tool_run)) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        if (!tool_run) fputs(START_NO_DISPLAY_HINT, stderr);
        return 1;
    }
    g_no_bundle = SDL_getenv("KBL_NO_BUNDLE") != nullptr;

    start_find_pack(o);

    int status = 0;
    if (start_run_tool(o, &status)) return status;

    // Interactive start.
    SDL_Log("video: %s", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "(none)");
    if (o.renderer) display_choose_renderer(o.renderer);
    x11_errors_guard(nullptr);
    if (!audio_open()) SDL_Log("audio: continuing without sound");

    g_window = start_window(o);
    if (!g_window) {
        fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    start_settings(o);
    if (!start_renderer()) {
        fprintf(stderr, "renderer: %s\n", SDL_GetError());
        return 1;
    }
    start_gamepads();
    start_first_scene(o);
    return main_loop(g_window, g_renderer);
}
