// The game scene's frame: background, the scene draw list, the HUD, the touch
// controls and the pause overlay.
#include "ui/ui.h"
#include "ui/input_internal.h"

#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

int touch_controls_shown() {
    int mode = g_save.touch_ui;
    if (mode == 1) return 1;
    return mode == 0 && (g_input.last_input_device == INPUT_DEVICE_TOUCH || g_input.last_input_device == INPUT_DEVICE_MOUSE);
}

void draw_touch_controls() {
    draw_sprite(SPRITE_PAUSE, 0, 160, 19, 0, 1, 1);
    if (g_input.analog_pad) {
        draw_sprite_ex(SPRITE_SLIDE_BAR, 0, 0, 0, 160, 432, 0, 1, 0.4, 1, 1, 0.9, 0.4);
        double x = 160, green = 0.8;
        if (g_input.drag_active && g_input.drag_on_bar) {
            x = g_input.drag_x < 60 ? 60 : (g_input.drag_x > 260 ? 260 : g_input.drag_x);
            green = 0.6;
        } else if (g_input.drag_active) {
            double dx = g_input.drag_x - g_input.drag_origin_x, dy = g_input.drag_y - g_input.drag_origin_y;
            double len = sqrt(dx * dx + dy * dy);
            if (len > 90) {
                dx = dx * 90 / len;
                dy = dy * 90 / len;
            }
            draw_sprite_ex(SPRITE_SLIDE_KNOB, 0, 0, 0, g_input.drag_origin_x + dx, g_input.drag_origin_y + dy, 0, 1, 0.4, 1, 1, 1, 1);
            x = 160 + dx;
            green = 0.6;
        }
        draw_sprite_ex(SPRITE_SLIDE_KNOB, 0, 0, 0, x, 432, 0, 1, 0.9, 1, 1, green, 0.4);
    } else {
        int left = g_input.key_left_held || g_input.touch_dir < 0;
        int right = g_input.key_right_held || g_input.touch_dir > 0;
        draw_sprite_ex(SPRITE_TOUCH_LEFT, 0, 0, 0, 70, 430, 0, 1.2, 0.8, 1, left ? 1 : 0.7, left ? 1 : 0.7, left ? 0.7 : 1);
        draw_sprite_ex(SPRITE_TOUCH_RIGHT, 0, 0, 0, 250, 430, 0, 1.2, 0.8, 1, right ? 1 : 0.7, right ? 1 : 0.7, right ? 0.7 : 1);
    }
}

DrawnFrame g_drawn;

void draw_item(const DrawItem *it) {
    if (it->sprite < 0) return;
    // Half a step above each byte, so that truncating back to a byte gives the byte itself.
    draw_sprite_ex(it->sprite, it->frame_x, it->frame_y, it->frame_row, it->x, it->y, it->angle, it->scale,
                   (it->a + 0.5) / 255, it->additive, (it->r + 0.5) / 255, (it->g + 0.5) / 255, (it->b + 0.5) / 255);
}

// The stage's best height as a thin line across the column with its number,
// while a game or a playback runs and BEST LINE is on.
static void draw_best_line(double cam) {
    if (g_save.best_line_off || (g_ui.scene != SCENE_GAME && g_ui.scene != SCENE_REPLAY)) return;
    int stage = (g_game.stage >= 0 && g_game.stage < 8) ? g_game.stage : 0;
    int best = g_save.best[stage][0];
    if (best <= 0) return;
    // The height counts from the hero's start at world y -100.
    double y = -100.0 - best + UI_SCREEN_H - cam;
    if (y < 0 || y > UI_SCREEN_H) return;
    draw_fill_rect(0, y - 0.5, UI_SCREEN_W, 1, 255, 224, 122, 200);
    char text[16];
    SDL_snprintf(text, sizeof text, "%d", best);
    // Centred so that it ends 6 units from the right edge, just above the line.
    double size = 10, width = (double)strlen(text) * 0.7 * 1.15 * size;
    draw_text(text, 314 - width / 2, y - 5, size, UI_COLOUR_HIGHLIGHT, 0);
}

const GameState *g_ghost = nullptr;

// The ghost's hero, translucent, where its own camera puts it in this one's view.
static void draw_ghost(double cam) {
    static GameState *s_ghost_copy = nullptr;
    static uint32_t s_keys[GAME_MAX_DRAW_ITEMS];
    if (!g_ghost || g_ghost->game_over || g_ui.scene != SCENE_GAME) return;
    // The list is built on a copy: the ghost's own record belongs to the app.
    if (!s_ghost_copy) s_ghost_copy = new (std::nothrow) GameState;
    if (!s_ghost_copy) return;
    memcpy(s_ghost_copy, g_ghost, offsetof(GameState, draw_count));
    build_draw_list_keyed(s_ghost_copy, s_keys);
    double shift = s_ghost_copy->cam_y - cam;
    for (int i = 0; i < s_ghost_copy->draw_count; i++) {
        if ((s_keys[i] & DRAW_KEY_CLASS) != DRAW_KEY_HERO) continue;
        DrawItem it = s_ghost_copy->draw_items[i];
        it.y += shift;
        it.a = (uint8_t)(it.a * 0.4);
        draw_item(&it);
    }
}

// The scene, the best line and the height counter: what a game and its playback share.
static void draw_game_scene() {
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);

    // Between two steps with MOTION SMOOTH, else the state after the last step.
    const DrawItem *items = nullptr;
    double cam = g_game.cam_y;
    int count = motion_game_list(&g_game, &items, &cam);
    if (count < 0) {
        build_draw_list(&g_game);
        items = g_game.draw_items;
        count = g_game.draw_count;
        cam = g_game.cam_y;
    }
    g_drawn.items = items;
    g_drawn.count = count;
    g_drawn.cam_y = cam;

    draw_background_at(cam);
    draw_ghost(cam);
    for (int i = 0; i < count; i++) draw_item(&items[i]);
    draw_best_line(cam);

    // HUD: the height climbed, with its unit sign after the last digit.
    draw_sprite(SPRITE_LABEL_HEIGHT, 0, 44, 24, 0, 1, 1);
    int h = game_height(&g_game);
    if (h < 0) h = 0;
    char digits[16];
    SDL_snprintf(digits, sizeof digits, "%d", h);
    int n = (int)strlen(digits);
    for (int k = 0; k < n; k++) draw_sprite(SPRITE_DIGIT_0 + (digits[k] - '0'), 0, 12 + 20 * k, 51, 0, 1, 1);
    draw_sprite(SPRITE_LABEL_METRES, 0, 28 + 20 * n, 54.5, 0, 1, 1);
}

void draw_game_frame() {
    ui_clear_boxes();
    draw_game_scene();
    if (touch_controls_shown()) draw_touch_controls();
    if (g_ui.paused) draw_pause_overlay();
    ui_end_frame();
}

// ---------------------------------------------------------------- playback

void replay_speed_step(int d) {
    int s = g_ui.replay_speed;
    s = d > 0 ? (s >= 4 ? 4 : s * 2) : (s <= 1 ? 1 : s / 2);
    g_ui.replay_speed = s;
}

void replay_control(int id) {
    switch (id) {
    case BOX_REPLAY_PAUSE:
        audio_play_key("select");
        g_ui.replay_paused = !g_ui.replay_paused;
        break;
    case BOX_REPLAY_SPEED:
        audio_play_key("select");
        g_ui.replay_speed = g_ui.replay_speed >= 4 ? 1 : g_ui.replay_speed * 2;
        break;
    case BOX_REPLAY_EXIT:
        audio_play_key("cancel");
        g_ui.replay_paused = 0;
        scene_switch(g_ui.replay_return);
        break;
    default: break;
    }
}

void draw_replay_frame() {
    ui_clear_boxes();
    draw_game_scene();
    // The mark: a playback is never mistaken for a game.
    draw_fill_rect(222, 8, 92, 26, 0, 0, 0, 150);
    draw_text("REPLAY", 268, 28, 15, 0xFF5050, 0);
    char speed[8];
    SDL_snprintf(speed, sizeof speed, "X%d", g_ui.replay_speed);
    if (g_ui.replay_paused) draw_text("PAUSED", 268, 48, 10, UI_COLOUR_WHITE, 0);
    // How far the playback is, as a bar across the bottom.
    double done = g_ui.replay_steps > 0 ? (double)g_ui.replay_step / g_ui.replay_steps : 0;
    if (done > 1) done = 1;
    draw_fill_rect(0, UI_SCREEN_H - 4, UI_SCREEN_W, 4, 40, 40, 40, 200);
    draw_fill_rect(0, UI_SCREEN_H - 4, UI_SCREEN_W * done, 4, 255, 80, 80, 230);
    draw_button(g_ui.replay_paused ? "PLAY" : "PAUSE", 8, 432, 104, BOX_REPLAY_PAUSE,
                g_ui.highlight == BOX_REPLAY_PAUSE ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON, 12);
    draw_button(speed, 116, 432, 88, BOX_REPLAY_SPEED,
                g_ui.highlight == BOX_REPLAY_SPEED ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON, 12);
    draw_button("EXIT", 208, 432, 104, BOX_REPLAY_EXIT,
                g_ui.highlight == BOX_REPLAY_EXIT ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON, 12);
    ui_end_frame();
}
