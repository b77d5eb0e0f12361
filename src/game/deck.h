// The per-stage platform deck used by the level generator.
#pragma once

#ifndef KBL_LAYER_GAME
#error "game/deck.h: this library may not use src/game/ (the layer rules are in CMakeLists.txt)"
#endif

#include <cstdint>

// [stage][difficulty row k 0..9][12 kinds]
extern const int8_t PLATFORM_DECK[8][10][12];
