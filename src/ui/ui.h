// The ui: what the player sees and touches. Drawing on the logical screen,
// the game frame and its HUD, the in-game screens, the menus and option
// pages, focus and keyboard/pad navigation, the input state and its steering,
// the touch controls, the scene flow, the drop and import screens and the
// system's dialogs.
//
// Usage: the app makes the window and the renderer and hands them over in
// g_window and g_renderer; every drawing operation draws with g_renderer. After
// the save record is loaded, ui_settings_changed takes over its switches, and
// scene_switch(SCENE_TITLE) opens the menus. Then, each frame:
//   1. the app's event dispatch reports every event: input through the input
//      operations (input_..., pointer_move, pad_stick_button), navigation
//      through menu_move, menu_activate, menu_press_button and ui_tap, the
//      picker's answer through picker_event;
//   2. each 25 ms tick of a running game takes its tilt from input_steer_tick,
//      and with MOTION SMOOTH keeps the step's draw list (motion_capture);
//   3. the app sets what the display offers (g_ui.hdr_active, hdr_peak,
//      hdr_boost) and how far the clock stands between two steps
//      (g_motion.fraction), and draw_frame draws the whole frame.
// What the ui asks of the app waits in g_ui until the app takes it between
// frames: replay_request, daily_request, fullscreen_request. QUIT pushes
// SDL_EVENT_QUIT. Options are written to the save record (g_save) from here.
//
// Ownership: the app makes, replaces (when HDR is switched) and destroys the
// window and the renderer; the ui never does. The ui owns g_ui, the input
// state (ui/input_internal.h: no other library reads or writes it), g_motion,
// g_drawn and g_picker.
//
// Threads: all of it, g_ui and the input state included, is the main
// thread's: the thread that made the renderer, that polls the events and
// runs the ticks. The file picker's answer may come on another thread; it is
// posted as an event and taken on the main thread by picker_event. While an
// import runs on its worker thread, the import screen reads only its atomics.
#pragma once

#ifndef KBL_LAYER_UI
#error "ui/ui.h: this library may not use src/ui/ (the layer rules are in CMakeLists.txt)"
#endif

#include <SDL3/SDL.h>
#include <cstdint>

#include "game/game.h"

// The logical screen: every drawing operation and every pointer position is
// in its units, whatever the window's size (the app scales it to the output).
#define UI_SCREEN_W 320
#define UI_SCREEN_H 480

enum Scene {
    SCENE_TITLE = 0,
    SCENE_MENU = 1,
    SCENE_STAGE_SELECT = 2,
    SCENE_RECORD = 3,
    SCENE_OPTION = 4,
    SCENE_GAME_OVER = 5,
    SCENE_GAME = 6,
    SCENE_HELP = 7,
    SCENE_ACHIEVEMENTS = 8,
    SCENE_KEYS = 9,
    SCENE_SOUND = 10,
    SCENE_VIDEO = 11,
    SCENE_CONTROLS = 12,
    SCENE_REPLAY = 13,  // a recorded game played back
};

// What UiState.replay_request asks the app to play: a stage's kept best run
// (0..7) or the last game played.
#define UI_REPLAY_NONE (-1)
#define UI_REPLAY_LAST 8

struct HitBox {
    int32_t x, y, w, h;
    int32_t id;
};

#define UI_MAX_BOXES 40
#define UI_MAX_RESULT_ACH 20

struct UiState {
    int32_t scene = SCENE_TITLE;
    int32_t paused = 0;
    double logo_offset[10] = {};
    int32_t record_page = 0;
    int32_t help_page = 0;
    int32_t achievement_page = 0;
    int32_t option_return = SCENE_MENU;
    int32_t help_return = SCENE_MENU;
    HitBox boxes[UI_MAX_BOXES] = {};
    int32_t box_count = 0;
    int32_t highlight = -1;
    int32_t focus_index = -1;
    int32_t focus_owner = -1;
    int32_t nav_active = 0;
    int32_t binding_wait = -1;
    double tap_x = 0, tap_y = 0;
    int32_t slider_id = 0;
    int32_t slider_x0 = 0, slider_width = 0;
    float hdr_multiplier = 1.0f;
    // The frame clock and the menus' choices.
    int tick_count = 0;         // 25 ms ticks since start (frozen while paused)
    int title_start_tick = 0;   // tick_count when the title screen was entered
    int selected_stage = 0;     // the theme shown on the stage select and the menus' backdrop
    int current_stage = 0;      // the theme of the game being played
    int no_data = 1;            // no game data: only the drop screen is shown
    int fullscreen_request = 0; // the VIDEO page asked to toggle full screen
    int is_fullscreen = 0;      // the window's state as of the last frame
    // The last game's results, shown by the game-over screen.
    int result_height = 0;
    int result_new_best = 0;
    int result_achievements[UI_MAX_RESULT_ACH] = {};
    int result_achievement_count = 0;
    // What the display offers, handed over by the app before each frame.
    int hdr_active = 0;
    double hdr_peak = 1.0;
    double hdr_boost = 1.0;
    // The frame-time overlay (F3): the app's figures of the last frame.
    int frame_overlay = 0;
    double frame_ms = 0;      // time between the last two frame starts
    int frame_ticks = 0;      // 25 ms ticks the frame ran
    char renderer_name[32] = {};
    // Replays: which kept runs exist (set by the app), a request to play one
    // (the app starts it before the next tick), and the playback's controls.
    int replay_kept_best[8] = {};
    int replay_kept_last = 0;
    int replay_request = UI_REPLAY_NONE;
    int replay_return = SCENE_MENU;  // the page a playback goes back to
    int replay_paused = 0;
    int replay_speed = 1;  // steps per tick: 1, 2 or 4
    int replay_step = 0, replay_steps = 0;
    int daily_request = 0;  // DAILY was pressed: the app starts the day's column
};

// The day's column's ghost: the hero of the kept run of the day, stepped by
// the app beside the game (null when there is none); drawn translucent.
extern const GameState *g_ghost;

extern UiState g_ui;

// ---------------------------------------------------------------- input

// The input state (every held key, button, finger and drag) belongs to this
// library (ui/input_internal.h). The event dispatch reports what happened
// through these operations; the tick reads the steering with input_steer_tick.
// Positions are logical units of the UI_SCREEN_W x UI_SCREEN_H screen.

// A key that counts as the player's went down: the keyboard is the last device.
void input_keyboard_used();
// A pad button went down: the gamepad is the last device.
void input_pad_used();
// LEFT and RIGHT are held while either of their keys is down in SDL's keyboard state.
void input_keys_update();
// Forgets the held keys (their key-up events will not come, e.g. while an import runs).
void input_keys_release();
// A pad button went down or up: the held buttons and what they steer.
void input_pad_button(int button, int down);
// The mouse's button went down at a point: the mouse is the last device, and the pointer presses there.
void input_mouse_down(float x, float y);
// The pointer let go: no drag, no touch direction, no slider; the settings a drag changed are written.
void input_pointer_release();
// A finger touched, moved or left (or was cancelled). The first finger down is
// the pointer; while the digital touch pad steers, any other finger steers too.
void input_finger_down(uint64_t id, float x, float y);
void input_finger_motion(uint64_t id, float x, float y);
void input_finger_up(uint64_t id);
// A game starts: the steering starts from rest (no ramp, no touch direction).
void input_steer_reset();

struct SteerInput {
    int left, right;        // direction held (keys, pad, stick, digital touch)
    int snappy;             // faster rates
    int drag_active, drag_on_bar;
    double drag_origin_x, drag_origin_y, drag_x, drag_y;
};
// One tick of steering: returns the tilt, updates *steer and the drag origin.
double input_steer(double *steer, SteerInput *in);
// The steering of one game tick from g_input (a free drag's origin follows
// the finger); returns the tilt.
double input_steer_tick();
// Re-derives what follows from the save record's options: the mixer's inputs
// and the input state's copies of the pad switches.
void ui_settings_changed();

void draw_frame(SDL_Renderer *renderer);
// The game scene with its HUD (and the pause overlay while paused), and the menu screens.
void draw_game_frame();
void draw_menu_frame();

// Screens drawn without game data (built-in pixel font).
void pixel_text(const char *text, float y, int scale, int colour);
void draw_drop_prompt();
void draw_import_screen();
// One frame of the import screen's easing of `shown` toward `progress`.
float import_screen_smooth(float shown, int progress);

// Input operations of the menus and touch controls.
void menu_move(int dx, int dy);
void menu_activate();
void menu_press_button(int index);
void ui_tap(float x, float y);
void pointer_down(float x, float y);
void pointer_move(float x, float y);
void pad_stick_button(int button, int down);

// ---------------------------------------------------------------- box ids

// What a HitBox does when it is pressed.
enum BoxId {
    BOX_TITLE = 1,
    BOX_PLAY = 2,
    BOX_RECORD = 3,
    BOX_OPTION = 4,
    BOX_BACK = 5,
    BOX_PREV = 6,
    BOX_NEXT = 7,
    BOX_START = 8,
    BOX_SFX_SWITCH = 9,
    BOX_MUSIC_SWITCH = 10,
    BOX_SFX_SLIDER = 11,
    BOX_MUSIC_SLIDER = 12,
    BOX_PAD_STYLE = 13,
    BOX_SNAPPY = 14,
    BOX_PAUSE_OPTION = 15,
    BOX_PAUSE_EXIT = 16,
    BOX_RESUME = 17,
    BOX_GAME_OVER = 18,
    BOX_MENU_HELP = 19,
    BOX_ACHIEVEMENTS = 20,
    BOX_PAUSE_HELP = 21,
    BOX_MENU_QUIT = 22,
    BOX_PAUSE_QUIT = 23,
    BOX_ROTATION = 24,
    BOX_KEYS = 25,
    BOX_DEFAULTS = 26,
    BOX_MATCH_SCREEN = 27,
    BOX_TOUCH_UI = 28,
    BOX_SCALE = 29,
    BOX_HDR = 30,
    BOX_SOUND = 31,
    BOX_VIDEO = 32,
    BOX_CONTROLS = 33,
    BOX_FULLSCREEN = 34,
    BOX_KEY_FIRST = 36,  // 36 + action * 3 + column, up to 56
    BOX_KEY_LAST = 56,
    BOX_CHOOSE_FILE = 57,
    BOX_MOTION = 58,       // the VIDEO page's MOTION: SMOOTH or CLASSIC  // the drop screen's button that opens the file picker
    BOX_BEST_LINE = 59,    // the VIDEO page's BEST LINE: the best height as a line in the game
    BOX_WATCH = 60,        // records and results: watch the kept run
    BOX_REPLAY_PAUSE = 61, // a playback's controls
    BOX_REPLAY_SPEED = 62,
    BOX_REPLAY_EXIT = 63,
    BOX_DAILY = 64,        // the stage select's DAILY: the day's column
};

// Colours shared by the screens.
#define UI_COLOUR_HIGHLIGHT 0xFFE07A
#define UI_COLOUR_BUTTON 0xB4B4D2
#define UI_COLOUR_CAPTION 0xAAAAAA
#define UI_COLOUR_WHITE 0xFFFFFF

// ---------------------------------------------------------------- drawing
// Every drawing operation draws with g_renderer into its current target, in
// logical units of the UI_SCREEN_W x UI_SCREEN_H screen. Missing rows or sheets draw nothing.

// Source (sheet pixels) and destination (logical units) of one sprite frame.
// Returns 0 when the row cannot be drawn (bad reference width).
struct SpriteRow;
int sprite_rects(const SpriteRow *row, int sheet_width, int column, int frame_row, int row_offset, double cx,
                 double cy, double scale, SDL_FRect *src, SDL_FRect *dst);
// Left pen position of the first glyph of a sheet-font text.
double text_pen_start(const char *text, double x, double size, int align);

void draw_sprite(int row, int column, double x, double y, double angle, double scale, double alpha);
void draw_sprite_ex(int row, int column, int frame_row, int row_offset, double x, double y, double angle,
                    double scale, double alpha, int additive, double red, double green, double blue);
void draw_sprite_stretched(int row, double left, double top, double width, int colour);
void draw_text(const char *text, double x, double y, double size, int colour, int align);
void draw_text_pulse(const char *text, double y, double size);
void draw_number(int value, double right_x, double y);
void draw_button(const char *label, double left, double top, double width, int id, int colour, double size);
void draw_wide_button(const char *label, double top, double band_height, int id, int colour, double size);
void draw_back_button();
void draw_volume_slider(double y, double value, int enabled, int id);
// Resting left edges of the logo's ten letters (from SPRITE_LOGO_LETTER_FIRST, drawn with their top at 36).
extern const int UI_LOGO_LEFT[10];
void draw_logo(int elapsed, int still);
void draw_background();
// A filled rectangle in (r, g, b, a) with blend mode BLEND.
void draw_fill_rect(double x, double y, double w, double h, int r, int g, int b, int a);
// A black rectangle over the whole screen.
void draw_veil(int alpha);

void draw_item(const DrawItem *item);
// The theme background for a camera position (draw_background uses the game's).
void draw_background_at(double cam_y);

// ---------------------------------------------------------------- smooth motion

// One step's picture: its draw list, the identity of every item and the camera.
struct MotionFrame {
    int step = -1;
    double cam_y = 0;
    int count = 0;
    DrawItem items[GAME_MAX_DRAW_ITEMS];
    uint32_t keys[GAME_MAX_DRAW_ITEMS];
};

// The scene a fraction f (0..1) of a step after `prev`, on the way to `cur`:
// positions, turns, sizes and fades of the items both lists hold are blended,
// everything else (sprite, frame, colour) is `cur`'s. Items only `cur` holds
// are drawn as they are (world items against the blended camera); items only
// `prev` holds are gone. Without `prev` the result is `cur`. Writes cur->count
// items to `out` and the camera to *cam; returns the count. Depends on nothing
// but its arguments.
int motion_blend(const MotionFrame *prev, const MotionFrame *cur, double f, DrawItem *out, double *cam);

// The last two steps of the game on screen, kept by the loop.
struct MotionState {
    MotionFrame frames[2];
    int cur = 0;          // index of the newer frame
    int have = 0;         // consecutive steps kept: 0, 1 or 2
    double fraction = 1;  // part of a step since the newer frame, set by the loop before drawing
    DrawItem out[GAME_MAX_DRAW_ITEMS];
};
extern MotionState g_motion;

// After a step: builds the game's draw list with identities and keeps it as the newer frame.
void motion_capture(GameState *s);
// Drops the older frame: the game is drawn as its newest step until the next one.
void motion_hold();
void motion_forget();
// With MOTION SMOOTH and the newest kept step being the game's state: the
// blended list (in g_motion.out) and its camera; returns the count, or -1
// when the game is to be drawn from its own draw list.
int motion_game_list(const GameState *s, const DrawItem **items, double *cam);

// What the last game frame drew, for measurements: its items and camera.
struct DrawnFrame {
    const DrawItem *items = nullptr;
    int count = 0;
    double cam_y = 0;
};
extern DrawnFrame g_drawn;

// Registers a touch/click box of the current frame (dropped beyond 40).
void ui_add_box(int x, int y, int w, int h, int id);
void ui_clear_boxes();
// Index of the box hit by a logical point (exact hit, else the nearest within 14 units), or -1.
int ui_hit_test(float x, float y);
// Performs the action of a box id of the in-game screens; returns 0 for ids it does not know.
int ui_screen_action(int id);

int touch_controls_shown();
void draw_touch_controls();
void draw_pause_overlay();
void draw_game_over_screen();
void draw_help_screen();
// A playback: the game as it was played, the REPLAY mark and its controls.
void draw_replay_frame();
// A playback's controls (BOX_REPLAY_PAUSE, BOX_REPLAY_SPEED, BOX_REPLAY_EXIT),
// and the speed one step down (-1) or up (+1).
void replay_control(int id);
void replay_speed_step(int d);
void ui_end_frame();
void draw_frame_overlay();
// While set, ui_end_frame draws no hit-box overlay (a frame drawn under another screen).
void ui_set_underlay(int on);

// ---------------------------------------------------------------- menus, focus and bindings

struct SaveData;
// Draws the menu scene of g_ui.scene (title, main menu, stage select, records,
// achievements, option pages and the keys page); the frame around it is draw_menu_frame's.
void draw_menu_scene();
void draw_keys_page();
// Performs the action of a menu, option or keys-page box; returns 0 for ids it does not know.
int ui_menu_action(int id);
int keys_page_action(int id);
// List index of the box that takes the focus first, or -1.
int default_focus();
int focus_box_focusable(int index);
// Sets the effects (11) or music (12) volume from a logical x on the dragged slider's track.
void set_volume_from_x(int id, float x);
// Achievements reached by a save record (0..90).
int achievements_reached_count(const SaveData *s);
// Key name as the keys page shows it: upper case, "KP ", "L ", "R " prefixes, at most 9 characters.
void input_key_display_name(int32_t key, char *buf, size_t cap);
const char *input_pad_button_name(int button);
// The default key and pad bindings; MATCH SCREEN additionally turns the four
// direction actions with the screen's orientation.
void input_bindings_defaults(SaveData *s);
void input_bindings_match_screen(SaveData *s);

// ---------------------------------------------------------------- scenes

// The one way the scene changes: sets it and, for most scenes, resets the
// menus' backdrop (the title also restarts its logo).
void scene_switch(int n);
// Starts a game of a stage (0..7) with a fresh seed.
void ui_start_game(int stage);

// ---------------------------------------------------------------- window, file picker, message boxes

// The program's window and the renderer every drawing operation uses; the
// app makes and replaces them.
extern SDL_Window *g_window;
extern SDL_Renderer *g_renderer;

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


// A message box the user must see; also logged, and remembered for tests.
void ui_message_box(SDL_MessageBoxFlags flags, const char *title, const char *text);
const char *ui_last_message_box();
