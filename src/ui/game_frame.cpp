// The game scene's frame: background, the scene draw list, the HUD, the touch
// controls and the pause overlay.
#include "ui/ui.h"

#include "data/data.h"
#include "game/game.h"

#include <cmath>
#include <cstring>

int touch_controls_shown() {
    int mode = g_save.touch_ui;
    if (mode == 1) return 1;
    return mode == 0 && (g_input.last_input_device == 0 || g_input.last_input_device == 1);
}

void draw_touch_controls() {
    draw_sprite(65, 0, 160, 19, 0, 1, 1);
    if (g_input.analog_pad) {
        draw_sprite_ex(75, 0, 0, 0, 160, 432, 0, 1, 0.4, 1, 1, 0.9, 0.4);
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
            draw_sprite_ex(76, 0, 0, 0, g_input.drag_origin_x + dx, g_input.drag_origin_y + dy, 0, 1, 0.4, 1, 1, 1, 1);
            x = 160 + dx;
            green = 0.6;
        }
        draw_sprite_ex(76, 0, 0, 0, x, 432, 0, 1, 0.9, 1, 1, green, 0.4);
    } else {
        int left = g_input.key_left_held || g_input.touch_dir < 0;
        int right = g_input.key_right_held || g_input.touch_dir > 0;
        draw_sprite_ex(77, 0, 0, 0, 70, 430, 0, 1.2, 0.8, 1, left ? 1 : 0.7, left ? 1 : 0.7, left ? 0.7 : 1);
        draw_sprite_ex(78, 0, 0, 0, 250, 430, 0, 1.2, 0.8, 1, right ? 1 : 0.7, right ? 1 : 0.7, right ? 0.7 : 1);
    }
}

DrawnFrame g_drawn;

void draw_item(const DrawItem *it) {
    if (it->sprite < 0) return;
    // Half a step above each byte, so that truncating back to a byte gives the byte itself.
    draw_sprite_ex(it->sprite, it->frame_x, it->frame_y, it->frame_row, it->x, it->y, it->angle, it->scale,
                   (it->a + 0.5) / 255, it->additive, (it->r + 0.5) / 255, (it->g + 0.5) / 255, (it->b + 0.5) / 255);
}

void draw_game_frame() {
    ui_clear_boxes();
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
    for (int i = 0; i < count; i++) draw_item(&items[i]);

    // HUD: the height climbed, with its unit sign after the last digit.
    draw_sprite(58, 0, 44, 24, 0, 1, 1);
    int h = game_height(&g_game);
    if (h < 0) h = 0;
    char digits[16];
    SDL_snprintf(digits, sizeof digits, "%d", h);
    int n = (int)strlen(digits);
    for (int k = 0; k < n; k++) draw_sprite(digits[k] - 8, 0, 12 + 20 * k, 51, 0, 1, 1);
    draw_sprite(59, 0, 28 + 20 * n, 54.5, 0, 1, 1);

    if (touch_controls_shown()) draw_touch_controls();
    if (g_ui.paused) draw_pause_overlay();
    ui_end_frame();
}
