// The importer's item list and the writing of the pack: directory in memory,
// data back to back, through a temporary file renamed over the pack.
#include "import/import.h"

#include "data/data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t PACK_WRITE_PIECE = 65536;
constexpr char PACK_FILE_MAGIC[8] = {'K', 'B', 'L', 'P', 'A', 'C', 'K', '1'};

void put_u16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Pushes the file's bytes to the disk, so that the rename below can only ever
// expose a complete pack, even after a power loss.
bool file_sync(SDL_IOStream *io) {
    if (!SDL_FlushIO(io)) return false;
    SDL_PropertiesID props = SDL_GetIOProperties(io);
#ifdef _WIN32
    HANDLE h = (HANDLE)SDL_GetPointerProperty(props, SDL_PROP_IOSTREAM_WINDOWS_HANDLE_POINTER, nullptr);
    return !h || FlushFileBuffers(h);
#else
    FILE *f = (FILE *)SDL_GetPointerProperty(props, SDL_PROP_IOSTREAM_STDIO_FILE_POINTER, nullptr);
    return !f || (fflush(f) == 0 && fsync(fileno(f)) == 0);
#endif
}

// Makes the rename itself durable (POSIX only: Windows has no directory handle).
void dir_sync(const char *path) {
#ifndef _WIN32
    char dir[720];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (slash == dir) slash[1] = 0;
    else if (slash) *slash = 0;
    else snprintf(dir, sizeof dir, ".");
    int fd = open(dir, O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#else
    (void)path;
#endif
}

int write_fail_oom() {
    import_fail("out of memory");
    return 0;
}

// The pack reader's limits, checked before the temporary file exists so
// that a pack the reader would refuse or misread never replaces a good one:
// the entry count, names it keeps whole, and 32-bit offsets and sizes.
int pack_check_limits(const PackItemList *list, uint64_t file_size) {
    if (list->count > PACK_MAX_ENTRIES) {
        import_fail("the pack would hold %d files, more than %d", list->count, PACK_MAX_ENTRIES);
        return 0;
    }
    for (int i = 0; i < list->count; i++) {
        if (strlen(list->items[i].name) > PACK_NAME_MAX) {
            import_fail("the name %s is too long for the pack", list->items[i].name);
            return 0;
        }
    }
    if (file_size > UINT32_MAX) {
        import_fail("the pack would be 4 GiB or larger");
        return 0;
    }
    return 1;
}

}  // namespace

namespace {

bool pack_items_grow(PackItemList *list) {
    if (list->count < list->capacity) return true;
    int cap = list->capacity ? list->capacity * 2 : PACK_ITEMS_INITIAL;
    PackItem *grown = (PackItem *)realloc(list->items, (size_t)cap * sizeof(PackItem));
    if (!grown) return false;
    list->items = grown;
    list->capacity = cap;
    return true;
}

void pack_items_append(PackItemList *list, const char *name, uint8_t *data, uint64_t size, int in_arena) {
    PackItem *item = &list->items[list->count++];
    snprintf(item->name, sizeof item->name, "%s", name);
    item->data = data;
    item->size = size;
    item->in_arena = in_arena;
}

}  // namespace

int pack_items_add(PackItemList *list, const char *name, uint8_t *data, uint64_t size) {
    if (!pack_items_grow(list)) {
        free(data);
        return 0;
    }
    pack_items_append(list, name, data, size, 0);
    return 1;
}

int pack_items_add_entry(PackItemList *list, const char *name, const ZipArchive *zip, int index) {
    if (zip_entry_start(zip, index) == 0) return 0;
    uint64_t size = zip->entries[index].uncompressed_size;
    if (!pack_items_grow(list)) return -1;
    uint8_t *dest = import_arena_reserve(&list->arena, size);
    if (!dest) {
        // A size the arena cannot hold: the entry gets a block of its own.
        uint8_t *data = zip_extract(zip, index, &size);
        if (!data) return 0;
        pack_items_append(list, name, data, size, 0);
        return 1;
    }
    if (!zip_extract_into(zip, index, dest)) return 0;
    import_arena_commit(&list->arena, size);
    pack_items_append(list, name, dest, size, 1);
    return 1;
}

int pack_items_find(const PackItemList *list, const char *name) {
    for (int i = 0; i < list->count; i++)
        if (strcmp(list->items[i].name, name) == 0) return i;
    return -1;
}

void pack_items_free(PackItemList *list) {
    for (int i = 0; i < list->count; i++)
        if (!list->items[i].in_arena) free(list->items[i].data);
    free(list->items);
    import_arena_free(&list->arena);
    memset(list, 0, sizeof *list);
}

int pack_write_temp(PackItemList *list, uint32_t apk_size, const char *pack_path) {
    // 1. "meta.json", counting itself.
    char json[128];
    int json_len = snprintf(json, sizeof json, "{\"importer\":\"kbl-import\",\"apk_size\":%u,\"files\":%d}",
                            (unsigned)apk_size, list->count + 1);
    uint8_t *json_data = (uint8_t *)malloc((size_t)json_len);
    if (!json_data) return write_fail_oom();
    memcpy(json_data, json, (size_t)json_len);
    if (!pack_items_add(list, "meta.json", json_data, (uint64_t)json_len)) return write_fail_oom();

    // 2. Byte-wise order; a stable sort keeps the first-found of equal names first.
    std::stable_sort(list->items, list->items + list->count,
                     [](const PackItem &a, const PackItem &b) { return strcmp(a.name, b.name) < 0; });

    // 3. and 4. The directory, with the data back to back after it.
    import_progress(800, IMPORT_STAGE_WRITING);
    char tmp_path[sizeof g_import.pack_path + 32];
    SDL_snprintf(tmp_path, sizeof tmp_path, "%s" IMPORT_TEMP_PACK, pack_path);
    uint64_t dir_len = 12;
    uint64_t total = 0;
    for (int i = 0; i < list->count; i++) {
        dir_len += 10 + strlen(list->items[i].name);
        total += list->items[i].size;
    }
    if (!pack_check_limits(list, dir_len + total)) return 0;
    uint8_t *dir = (uint8_t *)malloc((size_t)dir_len);
    if (!dir) return write_fail_oom();
    memcpy(dir, PACK_FILE_MAGIC, 8);
    put_u32(dir + 8, (uint32_t)list->count);
    uint8_t *p = dir + 12;
    uint64_t offset = dir_len;
    for (int i = 0; i < list->count; i++) {
        const PackItem *item = &list->items[i];
        size_t n = strlen(item->name);
        put_u16(p, (uint32_t)n);
        memcpy(p + 2, item->name, n);
        put_u32(p + 2 + n, (uint32_t)offset);
        put_u32(p + 6 + n, (uint32_t)item->size);
        p += 10 + n;
        offset += item->size;
    }
    total += dir_len;

    // 5. and 6. The temporary file, in pieces with progress.
    SDL_IOStream *f = SDL_IOFromFile(tmp_path, "wb");
    if (!f) {
        free(dir);
        import_fail("cannot write %s", tmp_path);
        return 0;
    }
    // Every write is checked: a short write (a full disk, a size limit) that
    // went unnoticed would put a cut pack in place of a good one.
    uint64_t written = 0;
    bool failed = false;
    auto write_block = [&](const uint8_t *data, uint64_t size) {
        while (size > 0 && !failed) {
            size_t piece = size > PACK_WRITE_PIECE ? PACK_WRITE_PIECE : (size_t)size;
            if (SDL_WriteIO(f, data, piece) != piece) failed = true;
            data += piece;
            size -= piece;
            written += piece;
            import_progress(800 + (int)(written * 190 / total), IMPORT_STAGE_WRITING);
        }
    };
    write_block(dir, dir_len);
    free(dir);
    for (int i = 0; i < list->count; i++) write_block(list->items[i].data, list->items[i].size);

    // 7. Any error of the stream, the flush or the sync counts too.
    if (SDL_GetIOStatus(f) == SDL_IO_STATUS_ERROR) failed = true;
    if (!failed && !file_sync(f)) failed = true;
    if (!SDL_CloseIO(f)) failed = true;
    if (failed) {
        SDL_RemovePath(tmp_path);
        import_fail("write failed (disk full?)");
        return 0;
    }
    return 1;
}

int pack_move_into_place(const char *pack_path) {
    // 8. One rename replaces the old pack, so a crash leaves either the old
    // pack or the new one under the pack's name, never neither.
    char tmp_path[sizeof g_import.pack_path + 32];
    SDL_snprintf(tmp_path, sizeof tmp_path, "%s" IMPORT_TEMP_PACK, pack_path);
    if (!SDL_RenamePath(tmp_path, pack_path)) {
        SDL_RemovePath(tmp_path);
        import_fail("could not move the pack into place");
        return 0;
    }
    dir_sync(pack_path);
    return 1;
}

int pack_write_items(PackItemList *list, uint32_t apk_size, const char *pack_path) {
    if (!pack_write_temp(list, apk_size, pack_path) || !pack_move_into_place(pack_path)) return 0;
    // 9.
    import_progress(1000, IMPORT_STAGE_DONE);
    return 1;
}
