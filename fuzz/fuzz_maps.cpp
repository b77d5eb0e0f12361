// Fuzz target: level map files of any content are stamped into running games
// of every stage without reading outside the file or breaking the record.
#include "data/data.h"
#include "game/game.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

static GameState s_game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // Every opening and random map name of every stage points at the input.
    static char names[64][32];
    static MapEntry table[64];
    int count = 0;
    for (int d = 1; d <= 8; d++) {
        for (int v = 1; v <= 3; v++) {
            snprintf(names[count], sizeof names[count], "st0%d_m0%d", d, v);
            snprintf(names[count + 1], sizeof names[count + 1], "st0%d_r0%d", d, v);
            count += 2;
        }
    }
    uint8_t *copy = (uint8_t *)malloc(size - 1);
    if (!copy) return 0;
    memcpy(copy, data + 1, size - 1);
    for (int i = 0; i < count; i++) {
        memcpy(table[i].name, names[i], sizeof table[i].name);
        table[i].size = (uint32_t)(size - 1);
        table[i].bytes = copy;
    }
    maps_register(table, count);
    game_reset(&s_game, data[0], data[0] % 8);
    // The first step generates the column well above the screen, stamping the
    // maps; a second of play then collects what is near. A map is
    // read no further than its first 384 bytes, so inputs stay short.
    for (int i = 0; i < 40; i++) game_step(&s_game, sin(i * 0.05) * 0.5);
    if (!std::isfinite(s_game.y) || s_game.platform_count > 640 || s_game.dot_count > 1536) abort();
    maps_register(nullptr, 0);
    free(copy);
    return 0;
}
