// The program's shell (the app library): start-up and the command line, the tools, the main loop
// with its fixed 25 ms clock and its tick, event dispatch, the window, the
// renderer and the display modes (rotation, integer scale, HDR), replays and
// the daily column, and the self-test.
//
// Usage: the program's entry (main.cpp) calls shell_main through SDL's
// application runner. shell_main parses the command line (cli_parse), starts
// SDL, loads the pack and hands the game its maps (shell_hand_maps), then
// either runs one tool to its end (--import, --apkinfo, --dcpack, --packinfo,
// --audiotest, --verify, --ghost, --selftest) or makes the window and the
// renderer and runs main_loop until g_shell.running is 0. main_loop is
// main_loop_begin, main_loop_frame once per frame (events to dispatch_event,
// the ticks, present_frame) and main_loop_end (which shuts everything down);
// tests call the three themselves to drive the loop frame by frame, with
// g_shell.clock as a simulated clock.
//
// Ownership: the app makes the window and the renderer (g_window and
// g_renderer, declared by the ui, which draws with them), replaces the
// renderer when HDR is switched and destroys both in main_loop_end. It owns
// g_shell, g_pace and g_display, the replay recorder and playback, and the
// copy of the maps the game reads; it steps g_game (the tick, a playback, the
// self-test). The scene, the menus and the input state belong to the ui: the
// event dispatch reports input through the ui's operations only (it still
// sets a few of g_ui's fields itself: pause, keyboard navigation, a key being
// bound, the frame-time overlay, the stage picked with 1..8, WATCH's request).
//
// Threads: everything here runs on the main thread. An import runs on its own
// worker thread and is taken over on the main thread (shell_import_finish);
// the X11 error handler runs inside Xlib and shares only atomics.
#pragma once

#ifndef KBL_LAYER_APP
#error "app/app.h: this library may not use src/app/ (the layer rules are in CMakeLists.txt)"
#endif

#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdio>

#include "data/data.h"
#include "ui/ui.h"

// "v" and the project version, from the build.
#define KBL_VERSION_TEXT KBL_VERSION

struct GameState;
struct SaveData;

// ---------------------------------------------------------------- command line

struct LaunchOptions {
    int selftest_steps = 0;
    uint32_t seed = 0;
    int stage = 0;
    int level = 0;
    const char *bmp_path = nullptr;
    const char *pack_path = nullptr;
    int packinfo = 0;
    const char *import_apk = nullptr;
    const char *apkinfo = nullptr;  // "--apkinfo FILE"
    const char *out_path = nullptr;
    int audiotest = 0;
    const char *dcpack_src = nullptr;
    int fullscreen = 0;
    int windowed = 0;
    int hdr = -1;
    int orient = -1;
    int hdrtest = 0;
    const char *renderer = nullptr;  // "--renderer NAME"
    int version = 0;  // "--version" was seen; the caller prints and exits at once
    int help = 0;     // "--help" or "-h" was seen; the caller prints the help and exits
    const char *replay_path = nullptr;  // "--replay FILE": play it back in the window
    const char *verify_path = nullptr;  // "--verify FILE": check it without a window
    const char *ghost_path = nullptr;   // "--ghost FILE": keep it as the day's ghost
};

// Scans argv the way the program's entry does. Returns 1 when "--version" or
// "--help" was met (scanning stops there and the caller must print and exit),
// else 0. Unknown options and value options standing last are named on stderr.
int cli_parse(int argc, char **argv, LaunchOptions *out);
// The options and environment variables, one line each.
void cli_print_help(FILE *out);
// "Kobble native v0.9.1", then a line naming the build (source, compiler, SDL).
void cli_print_version(FILE *out);

struct WindowSize {
    int w, h;
};
// Start-up window size from the primary display's usable bounds (ok = 0 when unknown).
WindowSize startup_window_size(int ok, int usable_w, int usable_h);

extern int g_hdr_test;  // "--hdrtest": the frame shows the HDR test pattern

int shell_main(int argc, char **argv);

// The window icon: size x size RGBA pixels, set by the program's entry when
// it carries one (the tests and tools have none).
struct AppIcon {
    const unsigned char *rgba;
    int size;
};
extern AppIcon g_app_icon;

// ---------------------------------------------------------------- shell state

// What only the main loop keeps; the scene, the menus' choices and the input
// belong to the ui (UiState, InputState).
struct ShellState {
    int running = 1;
    double accumulator = 0;
    uint64_t prev_counter = 0;
    // The loop's clock: the performance counter unless a stand-in is set (a
    // benchmark drives the loop with simulated time; no pacing then).
    uint64_t (*clock)() = nullptr;
    uint64_t clock_frequency = 0;
};

extern ShellState g_shell;

// ---------------------------------------------------------------- frame pacing

// Frames in a row that came back from a "vertical sync" renderer in under
// half a refresh before the loop paces them itself.
#define PACE_FAST_FRAMES 30

struct PaceState {
    SDL_Renderer *renderer = nullptr;  // the renderer the figures below are for
    int vsync = 0;                     // it said it waits for the display
    int fast_frames = 0;               // frames in a row much faster than the display
    uint64_t deadline = 0;             // performance counter of the next paced frame start
    uint64_t last_start = 0;
    SDL_WindowID window_id = 0;        // the window shown_once is about
    int shown_once = 0;                // it was shown at some frame
};
extern PaceState g_pace;

uint64_t shell_now();
uint64_t shell_frequency();
// Milliseconds between frames on the window's display (60 Hz when unknown).
double pace_period_ms(SDL_Window *window);
// Whether the loop must pace its frames itself.
int pace_needed(const PaceState *p, int vsync);
// At the start of a frame, before input is read: without vertical sync,
// waits for the frame's turn at the display's rate.
void pace_frame_start(SDL_Window *window, SDL_Renderer *renderer);
// While the window is minimised, hidden or covered: pauses a game, waits for
// events (at most 100 ms) and dispatches them; returns 1 and the frame ends.
int pace_idle(SDL_Window *window);

// ---------------------------------------------------------------- main loop

struct ClockResult {
    int ticks;             // ticks to run this frame
    double accumulator;    // what is left afterwards
};
// How many 25 ms ticks a frame runs for the given backlog (without early stops).
ClockResult shell_clock(double accumulator_ms);

struct GameResult {
    int height;
    int new_best;
    int achievements[UI_MAX_RESULT_ACH];
    int achievement_count;
};
// Game-over bookkeeping on a save record; does not save or play sounds.
GameResult shell_record_game(SaveData *s, int stage, int height);

const char *shell_music_key(int scene, int paused, int dead, int power, int stage, char *buf, size_t cap);

void shell_tick();
// Plays the sound events the last step queued and empties the queue.
void shell_play_events();
void shell_restart_clock();
// Hands the game a copy of the loaded pack's map index (after every load).
void shell_hand_maps();
// Finishes an import on the main thread (import_finish); when the new pack is
// in place its maps go to the game and the drop screen goes away.
int shell_import_finish();
// While there is no game data: 1 when a pack newly found in the data folder
// was loaded (looks at most once a second).
int shell_watch_data_folder();
int main_loop(SDL_Window *window, SDL_Renderer *renderer);
// The loop in pieces, for tests that drive it frame by frame.
void main_loop_begin(SDL_Renderer *renderer);
void main_loop_frame(SDL_Window *window);
// Shutdown after the last frame: waits for a running import, writes unsaved
// changes, closes audio, destroys the renderer and the window, quits SDL.
void main_loop_end(SDL_Window *window);
int selftest_run(const LaunchOptions &opt);

// ---------------------------------------------------------------- replays

struct ReplayInfo;
// Path of a kept run: a stage's best (0..7) or the last game (UI_REPLAY_LAST).
int replay_path(char *buf, size_t cap, int which);
// Looks which kept runs exist (g_ui.replay_kept_best, replay_kept_last).
void replay_scan();
// Called by the tick with the tilt it passes to game_step, before the step.
void replay_record_tick(double tilt);
// Called at the end of a game with its height: keeps it as the last game and,
// when it set a new best, as the stage's best run.
void replay_game_over(int height, int new_best);
// Reads and checks a replay file (malloc'ed bytes), or null with the reason.
uint8_t *replay_load(const char *path, size_t *size, ReplayInfo *info, char *error, size_t cap);
// Plays a file back in SCENE_REPLAY; 0 with the reason when it is not a replay.
int replay_start_file(const char *path, int return_scene, char *error, size_t cap);
// Starts what g_ui.replay_request asks for (after the frame's events).
void replay_take_request();
// One tick of a playback: as many steps as its speed asks, or its end.
void replay_tick();
// "--verify FILE": one line, exit status 0 when the run comes out the same.
int replay_verify_run(const LaunchOptions &o);

// The daily column: one seed and stage a day (UTC), the same for everyone.
struct DailyColumn {
    uint32_t seed;
    int stage;
};
// Today as yyyymmdd in UTC (0 when the clock cannot be read).
uint32_t daily_today();
DailyColumn daily_column(uint32_t day);
// Starts a game of today's column, with the ghost of the day when one is kept.
void daily_start();
// Keeps a replay of today's column from someone else as the day's ghost; 1
// when taken. `message` says what happened either way.
int daily_import(const char *path, char *message, size_t cap);

// ---------------------------------------------------------------- events

void dispatch_event(const SDL_Event *ev);
void drop_import(const char *path);

// ---------------------------------------------------------------- window, renderer and display modes

// Window, renderer and display modes.
SDL_Renderer *renderer_create(SDL_Window *window, int hdr);
// "--renderer NAME": makes the render driver of that name (any letter case)
// the one every renderer is made with, and returns 1. A name this SDL does not
// have is said on standard error with the names it has, and 0 is returned:
// the default choice stands.
int display_choose_renderer(const char *name);
// Shows the ui's logical screen (UI_SCREEN_W x UI_SCREEN_H) on the renderer's
// whole output, letterboxed; with integer_scale in whole multiples only.
void display_present_logical(SDL_Renderer *renderer, int integer_scale);
void apply_display_mode(SDL_Window *window, SDL_Renderer *renderer);
void display_force_reapply();
void present_frame(SDL_Renderer *renderer);
void window_to_game(SDL_Window *window, SDL_Renderer *renderer, float wx, float wy, float *gx, float *gy);
// Under X11: errors about windows of other clients (a window manager's frame,
// a drag source that has gone) are logged instead of ending the program.
// Called again whenever the window may have been replaced, to know its id.
void x11_errors_guard(SDL_Window *window);
// How many such errors were skipped so far.
int x11_errors_ignored();
// Blocks of at least SHELL_MMAP_THRESHOLD bytes get a mapping of their own
// from the C library, returned to the system when freed, instead of staying in
// the heap as the library's adjustable default lets them. Called first thing
// at start; 1 when the C library took the setting, 0 where it has none.
#define SHELL_MMAP_THRESHOLD (256 * 1024)
int shell_memory_policy();


struct DisplayState {
    int hdr_allowed = 1;
    int hdr_active = 0;
    double hdr_peak = 1.0;
    double hdr_boost = 1.0;
    int nearest = 0;
    int applied_scale = -1;
    int applied_orientation = -1;
    int applied_presentation = -1;
    SDL_Texture *rotation_target = nullptr;
    int target_w = 0, target_h = 0;
    int target_hdr = 0;
    int rotated_cx = 0, rotated_cy = 0;
};

extern DisplayState g_display;

struct WindowPlace {
    int x, y, w, h;
};
// Where a window of want.w x want.h at (want.x, want.y) goes so that it and its
// frame lie inside the usable area: both sides scaled down by one factor when
// it is too big, then moved in where it sticks out.
WindowPlace display_fit_window(WindowPlace want, SDL_Rect usable, int border_left, int border_top, int border_right,
                               int border_bottom);
void display_turn_window(SDL_Window *window, int w, int h);
// Size of the off-screen target of the tate modes for an output of ow x oh pixels.
void display_target_size(int ow, int oh, int int_scale, int *tw, int *th);
// Turns an output pixel of a tate mode into game units around the given centre.
void display_tate_to_game(int orientation, double px, double py, double cx, double cy, double sx, double sy,
                          float *gx, float *gy);
// Drops the rotation target without destroying it (the renderer is going away).
void display_forget_target();
// The HDR test pattern of "--hdrtest".
void draw_hdr_test();

