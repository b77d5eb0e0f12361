// Fuzz target: a pack image from anywhere must open or be refused, and every
// entry it lists must read back or fail cleanly.
#include "data/data.h"

#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SDL_IOStream *io = SDL_IOFromConstMem(data, size);
    if (pack_open_stream(io, "fuzz.pack")) {
        for (int i = 0; i < g_pack.entry_count; i++) {
            size_t got = 0;
            uint8_t *p = pack_read(g_pack.entries[i].name, &got);
            // Names may repeat; a read always returns the first entry of that name.
            if (p && got != pack_find(g_pack.entries[i].name)->size) abort();
            free(p);
        }
        free(asset_read("sysparts.png", nullptr));
        maps_index_build();
        pack_close();
    }
    return 0;
}
