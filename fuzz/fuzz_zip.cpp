// Fuzz target: any archive image must be read or refused, every entry must
// unpack or fail cleanly, and the extraction steps must hold on what is kept.
#include "import/import_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A fuzz target starts no other program and writes no file: the jingle
    // is tried with the program's own decoder only.
    g_import_settings.outside_converters = 0;
    ZipArchive zip;
    if (!zip_open_memory(data, size, &zip)) return 0;
    for (int i = 0; i < zip.count; i++) {
        const ZipEntry *e = &zip.entries[i];
        if (e->name_len > ZIP_NAME_MAX || e->name[e->name_len] != 0) abort();
        // Kept names hold no NUL byte, so each finds itself or an earlier twin.
        if (strlen(e->name) != e->name_len) abort();
        int found = zip_find(&zip, e->name);
        if (found < 0 || found > i) abort();
        uint64_t got = 0;
        uint8_t *bytes = zip_extract(&zip, i, &got);
        if (bytes && got != e->uncompressed_size) abort();
        free(bytes);
    }
    PackItemList list = {};
    import_extract(&zip, &list);
    pack_items_free(&list);

    // The same image as a bundle: the APK inside it is chosen, read in place
    // or unpacked into memory, and extracted; read through a stream, as from
    // a file, the same APK is chosen with the same entries.
    ImportSource src = {}, streamed_src = {};
    if (zip_open_memory(data, size, &src.outer)) {
        PackItemList inner_list = {};
        int chosen = import_source_choose(&src);
        if (chosen) import_extract(import_source_archive(&src), &inner_list);
        pack_items_free(&inner_list);
        char line[sizeof g_import.identity];
        import_identity_text(&src, line, sizeof line);
        if (!zip_open_io(SDL_IOFromConstMem(data, size), &streamed_src.outer)) abort();
        if (import_source_choose(&streamed_src) != chosen || streamed_src.from_bundle != src.from_bundle) abort();
        const ZipArchive *a = import_source_archive(&src), *b = import_source_archive(&streamed_src);
        if (chosen && (a->count != b->count || memcmp(a->entries, b->entries, (size_t)a->count * sizeof(ZipEntry))))
            abort();
        import_source_close(&streamed_src);
        import_source_close(&src);
    }

    // Read through a stream, as from a file, the archive is the same.
    ZipArchive streamed;
    if (!zip_open_io(SDL_IOFromConstMem(data, size), &streamed) || streamed.count != zip.count) abort();
    for (int i = 0; i < zip.count; i++) {
        if (memcmp(&streamed.entries[i], &zip.entries[i], sizeof(ZipEntry)) != 0) abort();
        uint64_t a_size = 0, b_size = 0;
        uint8_t *a = zip_extract(&zip, i, &a_size);
        uint8_t *b = zip_extract(&streamed, i, &b_size);
        if (!a != !b || a_size != b_size || (a && memcmp(a, b, a_size) != 0)) abort();
        free(a);
        free(b);
    }
    zip_close(&streamed);
    zip_close(&zip);
    return 0;
}
