// The scene flow: the one place the scene changes, the menus' backdrop that
// most scenes reset, and starting a game.
#include "ui/ui.h"
#include "ui/input_internal.h"

#include "game/game.h"

#include <cstdlib>

static void scene_backdrop_reset() {
    game_backdrop_reset(&g_game, g_ui.selected_stage);
    g_ui.paused = 0;
    g_input.touch_dir = 0;
}

void scene_switch(int n) {
    g_ui.scene = n;
    switch (n) {
    case SCENE_OPTION:
    case SCENE_KEYS:
    case SCENE_SOUND:
    case SCENE_VIDEO:
    case SCENE_CONTROLS:
        // Opened from the pause menu, the page sits over the paused game.
        if (g_ui.option_return != SCENE_GAME) scene_backdrop_reset();
        break;
    case SCENE_GAME_OVER:
        break;
    case SCENE_HELP:
        if (g_ui.help_return != SCENE_GAME) scene_backdrop_reset();
        break;
    case SCENE_GAME:
        break;
    case SCENE_TITLE:
        g_ui.title_start_tick = g_ui.tick_count;
        for (double &off : g_ui.logo_offset) off = (rand() % 320) * 2 - 320;
        scene_backdrop_reset();
        break;
    default:
        scene_backdrop_reset();
        break;
    }
}

void ui_start_game(int stage) {
    g_ui.current_stage = (stage >= 0 && stage < 8) ? stage : 0;
    game_reset(&g_game, (uint32_t)(SDL_GetTicks() + 1), g_ui.current_stage);
    input_steer_reset();
    g_ui.paused = 0;
    scene_switch(SCENE_GAME);
}
