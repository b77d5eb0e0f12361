// Frames per second of the game frame: build the scene draw list and draw it
// with the HUD, with the software renderer at 320 x 480.
//
//   bench_draw [PACK] [SECONDS]
//
// Frames per wall-clock second and per CPU second (the second stays honest on
// a busy machine) are printed for smooth and for nearest texture filtering.
// Without a pack a synthetic one is made: every sheet a 1024-pixel picture and
// a sprite table of 30-unit cells spread over all sheets.
#include "app/app.h"
#include "data/data.h"
#include "game/game.h"
#include "ui/ui.h"

#include "../tests/test_images.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// RGBA picture with soft round blobs in 32-pixel cells, stored without compression.
Bytes sheet_png(int n, int seed) {
    std::vector<uint32_t> px((size_t)n * n);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            int cx = x % 64 - 32, cy = y % 64 - 32;
            int d = cx * cx + cy * cy;
            uint32_t alpha = d < 900 ? 255 : (d < 1100 ? 128 : 0);
            uint32_t r = (uint8_t)(x * 7 + seed * 40), g = (uint8_t)(y * 5 + seed * 13), b = (uint8_t)((x ^ y) + seed);
            px[(size_t)y * n + x] = r << 24 | g << 16 | b << 8 | alpha;
        }
    }
    return testimg::png_encode(n, n, px);
}

std::string synthetic_pack() {
    std::vector<std::pair<std::string, Bytes>> entries;
    Bytes sheet = sheet_png(1024, 1);
    for (int i = 0; i < SHEET_COUNT; i++) entries.push_back({std::string("tex/") + sheet_name(i) + ".png", sheet});
    std::string atlas;
    char line[64];
    for (int id = 0; id < 224; id++) {
        int cell = id % 256;
        // The background rows are tall, like real theme backgrounds.
        int bg = id >= 128 && id < 152 && (id - 128) % 3 == 0;
        snprintf(line, sizeof line, "%d %d %d %d %d 512\n", 2 + id % 19, (cell % 16) * 32, bg ? 0 : (cell / 16) * 32,
                 bg ? 320 : 30, bg ? 480 : 30);
        atlas += line;
    }
    entries.push_back({"meta/atlas.txt", Bytes(atlas.begin(), atlas.end())});

    std::string path = "bench_draw.pack";
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto &e : entries) named.push_back({e.first, std::string(e.second.begin(), e.second.end())});
    std::string out = testimg::pack_image(named);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
    return path;
}

// A late game crowded with everything the list can hold: about 1,000 items.
void busy_state(GameState *s) {
    game_reset(s, 99, 0);
    for (int i = 0; i < 400; i++) game_step(s, sin(i * 0.07) * 0.5);
    s->dead = 0;
    s->platform_count = 0;
    s->dot_count = 0;
    s->enemy_count = 0;
    const double top = s->cam_y - 480;
    for (int i = 0; i < 120 && s->platform_count < GAME_MAX_PLATFORMS; i++)
        platform_add(s, i % 11 == 9 ? 0 : i % 11, 20 + (i * 53) % 280, top + (i * 37) % 480, 0);
    for (int i = 0; i < 640; i++) dot_add(s, i % 14, 10 + (i * 29) % 300, top + (i * 17) % 480);
    for (int i = 0; i < 40; i++) {
        Enemy *e = &s->enemies[s->enemy_count++];
        *e = Enemy{};
        e->kind = i % 4;
        e->alive = 1;
        e->harmful = 1;
        e->enemy_link = -1;
        e->platform_link = -1;
        e->x = 20 + (i * 71) % 280;
        e->prev_x = e->x - 1;
        e->y = e->prev_y = top + (i * 43) % 480;
    }
    for (int g = 0; g < 61; g++) spawn_burst(s, g < 60 ? g / 10 : 6, 40 + (g * 37) % 240, top + (g * 61) % 480);
    for (int i = 0; i < 2; i++) effects_update(s);
    s->banner_active = 1;
    s->banner_stage = 12;
    s->banner_x = 100;
}

}  // namespace

int main(int argc, char **argv) {
    const char *pack = argc > 1 ? argv[1] : nullptr;
    double seconds = argc > 2 ? atof(argv[2]) : 3;
    if (seconds <= 0) seconds = 3;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetLogPriorities(SDL_LOG_PRIORITY_WARN);
    std::string made;
    if (!pack) {
        made = synthetic_pack();
        pack = made.c_str();
    }
    if (!pack_open(pack)) {
        fprintf(stderr, "bench_draw: cannot open the pack %s\n", pack);
        return 1;
    }
    atlas_load();
    SDL_Window *window = SDL_CreateWindow("bench", 320, 480, SDL_WINDOW_HIDDEN);
    // KBL_BENCH_RENDERER names another renderer for comparison ("opengl", ...).
    const char *driver = SDL_getenv("KBL_BENCH_RENDERER");
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, driver ? driver : "software") : nullptr;
    if (!renderer) {
        fprintf(stderr, "bench_draw: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderLogicalPresentation(renderer, 320, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    g_renderer = renderer;
    g_window = window;
    g_ui.no_data = 0;
    g_ui.scene = SCENE_GAME;
    g_save.touch_ui = 1;
    g_input.analog_pad = 1;

    static GameState state;
    busy_state(&state);
    g_game = state;
    build_draw_list(&g_game);
    int items = g_game.draw_count, turned = 0, additive = 0;
    for (int i = 0; i < items; i++) {
        turned += fmod(g_game.draw_items[i].angle, 360.0) != 0;
        additive += g_game.draw_items[i].additive;
    }

    int worst = 0;
    for (int nearest = 0; nearest <= 1; nearest++) {
        // Smooth scaling first, then the integer-scale setting's nearest filtering.
        texture_cache_clear(1);
        g_texture_nearest = nearest;
        // Warm-up: the first frame loads the sheets.
        draw_frame(renderer);
        SDL_RenderPresent(renderer);

        // CPU time too: on a shared machine the wall clock also counts other programs.
        clock_t c0 = clock();
        uint64_t freq = SDL_GetPerformanceFrequency(), t0 = SDL_GetPerformanceCounter();
        uint64_t build_ticks = 0;
        int frames = 0;
        double elapsed = 0;
        while (elapsed < seconds) {
            uint64_t b0 = SDL_GetPerformanceCounter();
            build_draw_list(&g_game);
            build_ticks += SDL_GetPerformanceCounter() - b0;
            draw_frame(renderer);  // builds the list again, as every real frame does
            SDL_RenderPresent(renderer);
            frames++;
            elapsed = (double)(SDL_GetPerformanceCounter() - t0) / (double)freq;
        }
        double cpu = (double)(clock() - c0) / CLOCKS_PER_SEC;
        double fps = frames / elapsed, cpu_fps = cpu > 0 ? frames / cpu : 0;
        double build_us = (double)build_ticks / (double)freq / frames * 1e6;
        printf("bench_draw %s: %d items (%d turned, %d additive), %d frames in %.2f s: %.1f frames/s "
               "(%.2f ms per frame; build_draw_list %.1f us); per CPU second %.1f frames/s\n",
               nearest ? "nearest" : "linear ", items, turned, additive, frames, elapsed, fps, 1000.0 / fps,
               build_us, cpu_fps);
        if (nearest == 0 || fps < worst) worst = (int)fps;
    }
    printf("goal 240 frames/s: %s\n", worst >= 240 ? "met" : "NOT met");
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
