// The game's two pseudo-random generators.
#include "game/game_internal.h"

// Mulberry32 with the top bit cleared: every rule of the game draws from this
// one, so a seed and a tilt sequence reproduce a whole run.
uint32_t rng_next(GameState *s) {
    s->rng += 0x6D2B79F5u;
    uint32_t z = s->rng;
    z = (z ^ (z >> 15)) * (z | 1u);
    z = z ^ (z + (z ^ (z >> 7)) * (z | 61u));
    return (z ^ (z >> 14)) & 0x7FFFFFFFu;
}

// xorshift32 for particles and the flight exhaust only; it never touches the
// rules, so cosmetic changes cannot alter a game.
uint32_t fx_next(GameState *s) {
    uint32_t x = s->fx_rng;
    if (x == 0) x = 1;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s->fx_rng = x;
    return x;
}
