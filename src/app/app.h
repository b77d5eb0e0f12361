// Application shell: start-up, main loop, event dispatch, save file.
#pragma once

#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdio>

#define KBL_VERSION_TEXT "v0.9.1"

struct GameState;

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
    const char *out_path = nullptr;
    int audiotest = 0;
    const char *dcpack_src = nullptr;
    int fullscreen = 0;
    int windowed = 0;
    int hdr = -1;
    int orient = -1;
    int hdrtest = 0;
    int version = 0;  // "--version" was seen; the caller prints and exits at once
    int help = 0;     // "--help" or "-h" was seen; the caller prints the help and exits
};

// Scans argv the way the program's entry does. Returns 1 when "--version" or
// "--help" was met (scanning stops there and the caller must print and exit),
// else 0. Unknown options and value options standing last are named on stderr.
int cli_parse(int argc, char **argv, LaunchOptions *out);
// The options and environment variables, one line each.
void cli_print_help(FILE *out);

struct WindowSize {
    int w, h;
};
// Start-up window size from the primary display's usable bounds (ok = 0 when unknown).
WindowSize startup_window_size(int ok, int usable_w, int usable_h);

// Data folder ending in a separator, or "" when none could be found. Cached.
const char *data_dir();
// Pins the data folder (tests, tools); nullptr goes back to the normal search.
void data_dir_override(const char *dir);

// Files by UTF-8 path, the same on every system (wide-character calls on
// Windows): fopen, and remove (1 when removed).
FILE *file_open(const char *path, const char *mode);
int file_remove(const char *path);

extern int g_no_bundle;  // KBL_NO_BUNDLE: loose asset files are not looked for
extern int g_hdr_test;   // "--hdrtest": the frame shows the HDR test pattern

int app_main(int argc, char **argv);

// The window icon: size x size RGBA pixels, set by the program's entry when
// it carries one (the tests and tools have none).
struct AppIcon {
    const unsigned char *rgba;
    int size;
};
extern AppIcon g_app_icon;

// ---------------------------------------------------------------- save file

#pragma pack(push, 1)
struct SaveData {
    uint32_t magic;
    int32_t sfx_on;
    int32_t music_on;
    float sfx_volume;
    float music_volume;
    int32_t analog_pad;
    int32_t snappy;
    int32_t best[8][5];
    int32_t lifetime_total;
    int32_t orientation;
    int32_t keys[7][2];
    int32_t pad[7];
    int32_t touch_ui;
    int32_t int_scale;
    int32_t hdr;
    int32_t reserved;
};
#pragma pack(pop)

enum Action {
    ACTION_LEFT = 0,
    ACTION_RIGHT,
    ACTION_MENU_UP,
    ACTION_MENU_DOWN,
    ACTION_SELECT,
    ACTION_BACK,
    ACTION_PAUSE,
    ACTION_COUNT
};

#define SAVE_MAGIC 0x4B424C31u  // the bytes "1LBK" read as one little-endian value
#define SAVE_SIZE 296
#define SAVE_FILE_NAME "kbl.sav"
#define SAVE_LIFETIME_CAP 999999999

extern SaveData g_save;

void save_defaults(SaveData *s);
// Applies the load rules to the first `size` bytes of a file image.
void save_load_from(SaveData *s, const uint8_t *bytes, size_t size);
void save_load();
// Writes the whole record through a temporary file; returns 1 on success.
int save_write();
// Writes the record when it differs from what the file last held (as loaded
// or written); returns 1 when the file is up to date.
int save_write_if_changed();
int save_path(char *buf, size_t cap);
void save_apply_derived();

// ---------------------------------------------------------------- shell state

struct FingerSlot {
    uint64_t id;
    double x;
    int active;
};

#define SHELL_MAX_RESULT_ACH 20

struct ShellState {
    int tick_count = 0;
    int title_start_tick = 0;
    int selected_stage = 0;
    int current_stage = 0;
    int no_data = 1;
    int last_input_device = 2;
    int key_left_held = 0, key_right_held = 0;
    int pad_buttons_held[26] = {};
    int pad_left_held = 0, pad_right_held = 0;
    int stick_left_held = 0, stick_right_held = 0;
    double steer = 0;
    FingerSlot fingers[10] = {};
    int primary_finger = -1;
    int fullscreen_request = 0;
    int is_fullscreen = 0;
    int result_height = 0;
    int result_new_best = 0;
    int result_achievements[SHELL_MAX_RESULT_ACH] = {};
    int result_achievement_count = 0;
    int running = 1;
    double accumulator = 0;
    uint64_t prev_counter = 0;
};

extern ShellState g_shell;
extern GameState g_game;

// ---------------------------------------------------------------- main loop

struct SteerInput {
    int left, right;        // direction held (keys, pad, stick, digital touch)
    int snappy;             // faster rates
    int drag_active, drag_on_bar;
    double drag_origin_x, drag_origin_y, drag_x, drag_y;
};
// One tick of steering: returns the tilt, updates *steer and the drag origin.
double shell_steer(double *steer, SteerInput *in);

struct ClockResult {
    int ticks;             // ticks to run this frame
    double accumulator;    // what is left afterwards
};
// How many 25 ms ticks a frame runs for the given backlog (without early stops).
ClockResult shell_clock(double accumulator_ms);

struct GameResult {
    int height;
    int new_best;
    int achievements[SHELL_MAX_RESULT_ACH];
    int achievement_count;
};
// Game-over bookkeeping on a save record; does not save or play sounds.
GameResult shell_record_game(SaveData *s, int stage, int height);

const char *shell_music_key(int scene, int paused, int dead, int power, int stage, char *buf, size_t cap);

void shell_tick();
void shell_restart_clock();
void scene_switch(int n);
int main_loop(SDL_Window *window, SDL_Renderer *renderer);
// The loop in pieces, for tests that drive it frame by frame.
void main_loop_begin(SDL_Renderer *renderer);
void main_loop_frame(SDL_Window *window);
// Shutdown after the last frame: waits for a running import, writes unsaved
// changes, closes audio, destroys the renderer and the window, quits SDL.
void main_loop_end(SDL_Window *window);
// A message box the user must see; also logged, and remembered for tests.
void shell_message_box(SDL_MessageBoxFlags flags, const char *title, const char *text);
const char *shell_last_message_box();
int selftest_run(const LaunchOptions &opt);

// ---------------------------------------------------------------- events

void dispatch_event(const SDL_Event *ev);
void drop_import(const char *path);

// ---------------------------------------------------------------- file picker

struct FilePicker {
    int open = 0;         // a picker is on screen; its answer has not come yet
    int unavailable = 0;  // the last picker could not be shown (none on this system)
};
extern FilePicker g_picker;

// Shows the system's file picker for an APK; the answer comes later as an event.
void picker_open();
// Takes the picker's answer event on the main thread (starts the import with
// the chosen file); returns 0 for any other event.
int picker_event(const SDL_Event *ev);

extern SDL_Window *g_window;
extern SDL_Renderer *g_renderer;
