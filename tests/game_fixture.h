// Small constructed game states for the simulation tests.
#pragma once

#include "game/game_internal.h"

#include <cstdlib>
#include <cstring>

namespace game_fixture {

// One record per test file is enough; tests run one after another.
inline GameState *state_buffer() {
    static GameState *s = (GameState *)calloc(1, sizeof(GameState));
    return s;
}

// A reset game with an empty world: no platforms, dots or enemies, and a
// generation frontier far away so that no chunk is built while stepping.
inline GameState *empty_world(int stage, uint32_t seed = 1) {
    GameState *s = state_buffer();
    game_reset(s, seed, stage);
    s->platform_count = 0;
    s->gen_y = -1e9;
    return s;
}

inline Platform *add_platform(GameState *s, int kind, double x, double y, double param = 0) {
    int i = platform_add(s, kind, x, y, param);
    return i >= 0 ? &s->platforms[i] : nullptr;
}

inline Enemy *add_enemy(GameState *s, int kind, double x, double y, int phase = 0) {
    int i = spawn_enemy(s, kind, x, y, phase);
    return i >= 0 ? &s->enemies[i] : nullptr;
}

// The hero at rest at (x, y), both this step's and last step's position.
inline void place_hero(GameState *s, double x, double y, double vx = 0, double vy = 0) {
    s->x = s->prev_x = x;
    s->y = s->prev_y = y;
    s->vx = vx;
    s->vy = vy;
}

inline int count_events(const GameState *s, int code) {
    int n = 0;
    for (int i = 0; i < s->event_count; i++) n += s->events[i] == code;
    return n;
}

}  // namespace game_fixture
