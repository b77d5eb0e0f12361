// Fuzz target: the sprite-table decoder on any dex image.
#include "import/import_internal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SpriteTable table;
    int ok = dex_sprite_table(data, size, &table);
    // The count is checked even when the image is refused, so a partial decode must still leave it
    // between zero and IMPORT_SPRITE_MAX.
    if (table.count < 0 || table.count > IMPORT_SPRITE_MAX) abort();
    if (ok) {
        // An accepted table must hold exactly IMPORT_SPRITE_ROWS rows, and its text must then be
        // produced, so a null result aborts.
        if (table.count != IMPORT_SPRITE_ROWS) abort();
        uint64_t text_size = 0;
        uint8_t *text = sprite_table_text(&table, &text_size);
        if (!text) abort();
        free(text);
    }
    return 0;
}
