// Steps per second of game_step for every stage over long runs, beside the
// 40 steps per second the game runs at in real time.
//
//   bench_game_step [steps per stage, default 2000000]
//
// Two kinds of run per stage: "plain" games with a wandering tilt that end
// and restart as a player's would, and "climb" games that are given flight
// and power now and then so that they reach the tall, busy part of the
// column where every hazard is active.
#include "game/game.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

static GameState g_state;

static double run(int stage, long steps, bool climb, int *games, int *best) {
    GameState *s = &g_state;
    uint32_t r = 1234567u + (uint32_t)stage;
    game_reset(s, r, stage);
    double tilt = 0;
    *games = 0;
    *best = 0;
    Uint64 t0 = SDL_GetPerformanceCounter();
    for (long i = 0; i < steps; i++) {
        r = r * 1664525u + 1013904223u;
        if ((r >> 24) < 8) tilt = ((int)((r >> 8) % 101) - 50) / 100.0;
        if (climb && s->step % 400 == 1 && !s->dead) {
            s->flight = 1;
            s->flight_secs = 10;
            s->power = 1;
            s->power_secs = 10;
        }
        game_step(s, tilt);
        s->event_count = 0;
        if (s->game_over) {
            int h = game_height(s);
            if (h > *best) *best = h;
            (*games)++;
            game_reset(s, r, stage);
        }
    }
    Uint64 t1 = SDL_GetPerformanceCounter();
    int h = game_height(s);
    if (h > *best) *best = h;
    return (double)(t1 - t0) / (double)SDL_GetPerformanceFrequency();
}

int main(int argc, char **argv) {
    long steps = argc > 1 ? atol(argv[1]) : 2000000;
    if (steps < 1) steps = 1;
    printf("game_step: %ld steps per stage and mode; real time is 40 steps/s\n", steps);
    printf("%-6s %-6s %14s %14s %8s %10s\n", "stage", "mode", "steps/s", "x real time", "games", "best");
    double worst = 0;
    for (int stage = 0; stage < 8; stage++) {
        for (int climb = 0; climb <= 1; climb++) {
            int games, best;
            double secs = run(stage, steps, climb != 0, &games, &best);
            double rate = secs > 0 ? steps / secs : 0;
            if (worst == 0 || rate < worst) worst = rate;
            printf("%-6d %-6s %14.0f %14.0f %8d %10d\n", stage, climb ? "climb" : "plain", rate, rate / 40.0, games,
                   best);
        }
    }
    printf("slowest: %.0f steps/s (goal 200000)\n", worst);
    return 0;
}
