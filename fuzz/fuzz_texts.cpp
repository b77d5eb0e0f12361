// Fuzz target: the text files of a pack (sprite atlas, language text) and the
// save file image parse within their bounds whatever they hold.
#include "app/app.h"
#include "data/data.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t *body = data + 1;
    size_t len = size - 1;
    switch (data[0] % 3) {
    case 0: {
        SpriteAtlas atlas = {};
        if (atlas_parse((const char *)body, len, &atlas)) free(atlas.rows);
        break;
    }
    case 1: {
        static HelpPage pages[HELP_PAGE_COUNT];
        help_parse((const char *)body, len, pages);
        break;
    }
    default: {
        SaveData save;
        save_load_from(&save, body, len);
        if ((uint32_t)save.orientation > 2) abort();
        break;
    }
    }
    return 0;
}
