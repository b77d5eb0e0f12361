// The per-stage platform deck used by the level generator.
#pragma once

#if !defined(KBL_INSIDE_GAME) && !defined(KBL_INSIDE_TESTS)
#error "game/deck.h: other libraries may not use src/game/ internal headers"
#endif

#include <cstdint>

// [stage][difficulty row k 0..9][12 kinds]
extern const int8_t PLATFORM_DECK[8][10][12];
