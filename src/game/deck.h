// The per-stage platform deck used by the level generator.
#pragma once

#include <cstdint>

// [stage][difficulty row k 0..9][12 kinds]
extern const int8_t PLATFORM_DECK[8][10][12];
