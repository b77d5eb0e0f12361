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

#include <SDL3/SDL.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32be(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

uint32_t crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void png_chunk(Bytes &out, const char *type, const Bytes &data) {
    put32be(out, (uint32_t)data.size());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32be(out, crc32(body.data(), body.size()));
}

// RGBA picture with soft round blobs in 32-pixel cells, stored without compression.
Bytes sheet_png(int n, int seed) {
    Bytes raw;
    for (int y = 0; y < n; y++) {
        raw.push_back(0);
        for (int x = 0; x < n; x++) {
            int cx = x % 64 - 32, cy = y % 64 - 32;
            int d = cx * cx + cy * cy;
            uint8_t alpha = d < 900 ? 255 : (d < 1100 ? 128 : 0);
            raw.push_back((uint8_t)(x * 7 + seed * 40));
            raw.push_back((uint8_t)(y * 5 + seed * 13));
            raw.push_back((uint8_t)((x ^ y) + seed));
            raw.push_back(alpha);
        }
    }
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t len = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + len == raw.size() ? 1 : 0);
        z.push_back((uint8_t)len);
        z.push_back((uint8_t)(len >> 8));
        z.push_back((uint8_t)~len);
        z.push_back((uint8_t)(~len >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + len));
        pos += len;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32be(ihdr, (uint32_t)n);
    put32be(ihdr, (uint32_t)n);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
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
    Bytes out = {'K', 'B', 'L', 'P', 'A', 'C', 'K', '1'};
    auto put32 = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8) out.push_back((uint8_t)(v >> s));
    };
    put32((uint32_t)entries.size());
    size_t dir = 12;
    for (auto &e : entries) dir += 2 + e.first.size() + 8;
    uint32_t off = (uint32_t)dir;
    for (auto &e : entries) {
        out.push_back((uint8_t)e.first.size());
        out.push_back(0);
        out.insert(out.end(), e.first.begin(), e.first.end());
        put32(off);
        put32((uint32_t)e.second.size());
        off += (uint32_t)e.second.size();
    }
    for (auto &e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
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
    g_shell.no_data = 0;
    g_ui.scene = SCENE_GAME;
    g_save.touch_ui = 1;
    g_ui.analog_pad = 1;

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
