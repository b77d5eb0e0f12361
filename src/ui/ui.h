// Presentation, UI and input: shared UI state, scenes and hit boxes.
#pragma once

#include <SDL3/SDL.h>
#include <cstdint>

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
};

struct HitBox {
    int32_t x, y, w, h;
    int32_t id;
};

#define UI_MAX_BOXES 40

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
    int32_t touch_dir = 0;
    int32_t drag_active = 0, drag_on_bar = 0;
    double drag_origin_x = 0, drag_origin_y = 0, drag_x = 0, drag_y = 0;
    int32_t analog_pad = 0, snappy = 0;
    float hdr_multiplier = 1.0f;
};

extern UiState g_ui;

void draw_frame(SDL_Renderer *renderer);
// The game scene with its HUD (and the pause overlay while paused), and the menu screens.
void draw_game_frame();
void draw_menu_frame();
// Drops every cached sheet texture (import, scale change, renderer rebuild).
void texture_cache_clear(int destroy);
int texture_loaded_count();

// Window, renderer and display modes.
SDL_Renderer *renderer_create(SDL_Window *window, int hdr);
void apply_display_mode(SDL_Window *window, SDL_Renderer *renderer);
void display_force_reapply();
void present_frame(SDL_Renderer *renderer);
void window_to_game(SDL_Window *window, SDL_Renderer *renderer, float wx, float wy, float *gx, float *gy);

// Screens drawn without game data (built-in pixel font).
void pixel_text(const char *text, float y, int scale, int colour);
void draw_drop_prompt();
void draw_import_screen();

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
    BOX_CHOOSE_FILE = 57,  // the drop screen's button that opens the file picker
};

// Colours shared by the screens.
#define UI_COLOUR_HIGHLIGHT 0xFFE07A
#define UI_COLOUR_BUTTON 0xB4B4D2
#define UI_COLOUR_CAPTION 0xAAAAAA
#define UI_COLOUR_WHITE 0xFFFFFF

// ---------------------------------------------------------------- display state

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

// Size of the off-screen target of the tate modes for an output of ow x oh pixels.
void display_target_size(int ow, int oh, int int_scale, int *tw, int *th);
// Turns an output pixel of a tate mode into game units around the given centre.
void display_tate_to_game(int orientation, double px, double py, double cx, double cy, double sx, double sy,
                          float *gx, float *gy);
// Drops the rotation target without destroying it (the renderer is going away).
void display_forget_target();
// The HDR test pattern of "--hdrtest".
void draw_hdr_test();

// ---------------------------------------------------------------- drawing
// Every drawing operation draws with g_renderer into its current target, in
// logical units of the 320 x 480 screen. Missing rows or sheets draw nothing.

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
void draw_logo(int elapsed, int still);
void draw_background();
// A filled rectangle in (r, g, b, a) with blend mode BLEND.
void draw_fill_rect(double x, double y, double w, double h, int r, int g, int b, int a);
// A black rectangle over the whole screen.
void draw_veil(int alpha);

struct DrawItem;
void draw_item(const DrawItem *item);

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
void ui_end_frame();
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
