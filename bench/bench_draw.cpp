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
#include "ui/input_internal.h"

#include "bench_scene.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using benchscene::busy_state;

int main(int argc, char **argv) {
    const char *pack = argc > 1 ? argv[1] : nullptr;
    double seconds = argc > 2 ? atof(argv[2]) : 3;
    if (seconds <= 0) seconds = 3;
    std::string made;
    if (!benchscene::bench_open("bench_draw", pack, "bench_draw.pack", &made, SDL_WINDOW_HIDDEN)) return 1;
    SDL_Window *window = g_window;
    SDL_Renderer *renderer = g_renderer;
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
