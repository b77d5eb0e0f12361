// The self-test: a scripted game without a visible window, one result line
// and optionally a picture of the last frame.
#include "app/app.h"
#include "data/data.h"
#include "game/game.h"
#include "ui/ui.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// The level is set after game_reset, as replay_begin and ghost_load also do.
static void selftest_reset(uint32_t seed, int stage, int level) {
    g_ui.current_stage = stage;
    game_reset(&g_game, seed, stage);
    input_steer_reset();
    g_ui.paused = 0;
    g_game.level = level;
}

// Plays the tilts of a "KBL_TILTS" file; returns 0 when its header is unusable.
static int selftest_play_file(const char *path, int steps) {
    FILE *f = file_open(path, "r");
    if (!f) return 0;
    unsigned seed;
    int stage, ignored, level;
    // The header is seed, stage, a field that is read and dropped, and level. Anything else ends
    // the attempt before the game is reset.
    if (fscanf(f, "%u %d %d %d", &seed, &stage, &ignored, &level) != 4) {
        fclose(f);
        return 0;
    }
    selftest_reset(seed, stage, level);
    // At most steps tilts are played. A shorter file stops early and still counts as played.
    for (int i = 0; i < steps; i++) {
        double tilt;
        if (fscanf(f, "%lf", &tilt) != 1) break;
        game_step(&g_game, tilt);
    }
    fclose(f);
    return 1;
}

// Returns 2 when no hidden window or software renderer can be made, and 0 otherwise, whatever the
// game did.
int selftest_run(const LaunchOptions &o) {
    SDL_Window *window = SDL_CreateWindow("kbl", UI_SCREEN_W, UI_SCREEN_H, SDL_WINDOW_HIDDEN);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    if (!window || !renderer) {
        fprintf(stderr, "no renderer: %s\n", SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return 2;
    }
    g_window = window;
    g_renderer = renderer;

    int n = o.selftest_steps;
    // A seed of 0 becomes 1, as daily_column also does.
    uint32_t seed = o.seed ? o.seed : 1;
    save_load();
    ui_settings_changed();
    // The picture filters sprites as the player's SCALE setting does.
    g_texture_nearest = g_save.int_scale ? 1 : 0;
    // The best scores are fixed values, so every run's picture shows the same numbers.
    g_save.best[0][0] = 12345;
    g_save.best[0][1] = 9000;
    g_save.best[0][2] = 500;
    g_save.best[1][0] = 777;
    // The picture is the game's alone: no best line over it.
    g_save.best_line_off = 1;

    selftest_reset(seed, o.stage, o.level);
    const char *tilts = SDL_getenv("KBL_TILTS");
    if (!tilts || !selftest_play_file(tilts, n)) {
        // Without a usable tilt file, step i tilts by 0.5*sin(0.07*i + seed), staying within
        // -0.5..0.5. With seed 1, step 0 tilts by about 0.42.
        for (int i = 0; i < n; i++) game_step(&g_game, sin(i * 0.07 + seed) * 0.5);
    }

    const char *menu = SDL_getenv("KBL_MENU");
    // KBL_PAUSE wins over KBL_MENU.
    if (SDL_getenv("KBL_PAUSE")) {
        g_ui.paused = 1;
        scene_switch(SCENE_GAME);
        draw_game_frame();
    } else if (menu) {
        g_ui.selected_stage = o.stage;
        // KBL_MENU gives a scene number. The game-over page is filled with a sample height, a new
        // best and four achievements.
        int scene = atoi(menu);
        if (scene == SCENE_GAME_OVER) {
            g_ui.result_height = 4321;
            g_ui.result_new_best = 1;
            static const int sample[4] = {3, 12, 80, 81};
            for (int i = 0; i < 4; i++) g_ui.result_achievements[i] = sample[i];
            g_ui.result_achievement_count = 4;
        }
        scene_switch(scene);
        // tick_count is set to the step count so that menu drawing that depends on ticks has a
        // known value.
        g_ui.tick_count = n;
        draw_menu_frame();
    } else {
        scene_switch(SCENE_GAME);
        draw_game_frame();
    }

    SDL_Surface *shot = SDL_RenderReadPixels(renderer, nullptr);
    SDL_Surface *argb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    // The picture is saved only when a path was given.
    if (argb && o.bmp_path) SDL_SaveBMP(argb, o.bmp_path);

    // The result line is printed whether or not a picture was taken.
    printf("selftest steps=%d x=%.3f y=%.3f cam=%.3f height=%d draw=%d nplat=%d textures=%d\n", n, g_game.x,
           g_game.y, g_game.cam_y, game_height(&g_game), g_game.draw_count, g_game.platform_count,
           texture_loaded_count());
    fflush(stdout);

    SDL_DestroySurface(argb);
    SDL_DestroySurface(shot);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    g_renderer = nullptr;
    g_window = nullptr;
    SDL_Quit();
    return 0;
}
