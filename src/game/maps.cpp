// Hand-made dot patterns from the game data, stamped into the column.
#include "game/game_internal.h"

#include <cstring>

namespace {

// The shell's table, read only; it outlives every game.
const MapEntry *s_maps = nullptr;
int s_map_count = 0;

const MapEntry *map_find(const char *name) {
    for (int i = 0; i < s_map_count; i++)
        if (strncmp(s_maps[i].name, name, sizeof s_maps[i].name) == 0) return &s_maps[i];
    return nullptr;
}

}  // namespace

void maps_register(MapEntry *table, int count) {
    s_maps = (table && count > 0) ? table : nullptr;
    s_map_count = s_maps ? count : 0;
}

// Cells: 16 per row, rows bottom-up, first cell of a row at the right edge.
// 1 power orb, 2 dot, 3..11 bonus items 5..13; anything else is empty.
double map_stamp(GameState *s, double h, double base, const char *name) {
    const MapEntry *m = map_find(name);
    if (!m) return h;
    uint32_t size = m->bytes ? m->size : 0;
    if (size > 384) size = 384;
    double y = h - 10;
    uint32_t i = 0;
    for (int row = 0; row < 24; row++) {
        y -= 20;
        for (int col = 0; col < 16; col++, i++) {
            if (i >= size) return y - 10;
            int v = m->bytes[i];
            if (v >= 1 && v <= 11) {
                int kind = v == 1 ? DOT_POWER : v == 2 ? DOT_PLAIN : v + 2;
                dot_add(s, kind, 310 - 20 * col, base + y);
            }
        }
        if (i >= size) return y - 10;
    }
    return y - 10;
}
