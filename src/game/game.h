// The game simulation: one plain record advanced in fixed 25 ms steps.
#pragma once

#include <cstdint>

struct MapEntry;

#define GAME_MAX_EVENTS 32

// Minimal record until the full simulation lands; field names are final.
struct GameState {
    uint32_t rng;
    int stage;
    int level;
    int step;
    double cam_y;
    double best_y;
    int game_over;
    uint8_t events[GAME_MAX_EVENTS];
    int event_count;
    double x, y;
    int dead;
    int power;
    int platform_count;
    int draw_count;
};

void game_reset(GameState *s, uint32_t seed, int stage);
void game_step(GameState *s, double tilt);
int game_height(const GameState *s);
int game_stage_number(const GameState *s);
void maps_register(MapEntry *table, int count);
void build_draw_list(GameState *s);
