// Shared by the drawing benchmarks: a synthetic pack when none is given, and
// a late game crowded with about 1,000 draw items.
#pragma once

#include "data/data.h"
#include "game/game_internal.h"
#include "app/app.h"
#include "ui/ui.h"

#include <SDL3/SDL.h>

#include "../tests/test_images.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace benchscene {

using Bytes = std::vector<uint8_t>;

// RGBA picture with soft round blobs in 32-pixel cells, stored without compression.
inline Bytes sheet_png(int n, int seed) {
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

inline std::string synthetic_pack(const char *path) {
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

    std::vector<std::pair<std::string, std::string>> named;
    for (const auto &e : entries) named.push_back({e.first, std::string(e.second.begin(), e.second.end())});
    std::string out = testimg::pack_image(named);
    FILE *f = fopen(path, "wb");
    if (!f) return "";
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
    return path;
}

// A late game crowded with everything the list can hold: about 1,000 items.
inline void busy_state(GameState *s) {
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

// SDL with the off-screen driver, the pack (a synthetic one written to
// `made_path` when `pack` is null; its path is kept in *made), the atlas, and
// a 320 x 480 window with the renderer KBL_BENCH_RENDERER names (software by
// default), installed as g_window and g_renderer. Returns 0 after saying why
// on standard error.
inline int bench_open(const char *name, const char *pack, const char *made_path, std::string *made,
                      SDL_WindowFlags flags) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 0;
    }
    SDL_SetLogPriorities(SDL_LOG_PRIORITY_WARN);
    if (!pack) {
        *made = synthetic_pack(made_path);
        pack = made->c_str();
    }
    if (!pack_open(pack)) {
        fprintf(stderr, "%s: cannot open the pack %s\n", name, pack);
        return 0;
    }
    atlas_load();
    SDL_Window *window = SDL_CreateWindow("bench", UI_SCREEN_W, UI_SCREEN_H, flags);
    // KBL_BENCH_RENDERER names another renderer for comparison ("opengl", ...).
    const char *driver = SDL_getenv("KBL_BENCH_RENDERER");
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, driver ? driver : "software") : nullptr;
    if (!renderer) {
        fprintf(stderr, "%s: %s\n", name, SDL_GetError());
        return 0;
    }
    display_present_logical(renderer, 0);
    g_renderer = renderer;
    g_window = window;
    return 1;
}

}  // namespace benchscene
