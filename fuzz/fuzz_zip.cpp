// Fuzz target: any archive image must be read or refused, every entry must
// unpack or fail cleanly, and the extraction steps must hold on what is kept.
#include "import/import.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ZipArchive zip;
    if (!zip_open_memory(data, size, &zip)) return 0;
    for (int i = 0; i < zip.count; i++) {
        const ZipEntry *e = &zip.entries[i];
        if (e->name_len > ZIP_NAME_MAX || e->name[e->name_len] != 0) abort();
        int found = zip_find(&zip, e->name);
        if (found < 0 || found > i) {
            // Only a name with a NUL byte inside can miss its own entry.
            if (strlen(e->name) == e->name_len) abort();
        }
        uint64_t got = 0;
        uint8_t *bytes = zip_extract(&zip, i, &got);
        if (bytes && got != e->uncompressed_size) abort();
        free(bytes);
    }
    PackItemList list = {};
    import_extract(&zip, &list);
    pack_items_free(&list);
    zip_close(&zip);
    return 0;
}
