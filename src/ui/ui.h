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
