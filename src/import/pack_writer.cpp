// The importer's item list and its pack: "meta.json" added, the items sorted
// by name and handed to the pack writer, with the job's progress and errors.
#include "import/import_internal.h"

#include "data/data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reports the failure through import_fail and returns 0, so a caller can fail with one return
// statement.
int write_fail_oom() {
    import_fail("out of memory");
    return 0;
}

// A manifest's text as a JSON string's content: quotes and backslashes
// escaped (the text holds printable ASCII only).
void json_escape(const char *in, char *out, size_t cap) {
    // Each step writes at most two bytes, so the loop stops while three are still free: two for an
    // escaped character and one for the terminator. Text that would not fit is cut short.
    size_t n = 0;
    for (; *in && n + 3 < cap; in++) {
        if (*in == '"' || *in == '\\') out[n++] = '\\';
        out[n++] = *in;
    }
    out[n] = 0;
}

// Maps the writer's progress onto 800 to 990 of the job's scale, which ends at 1000. For example,
// 50 of 100 bytes written gives 800 + 95 = 895. The multiply comes before the divide so that
// integer division does not lose small fractions.
void pack_write_progress(void *, uint64_t written, uint64_t total) {
    import_progress(800 + (int)(written * 190 / total), IMPORT_STAGE_WRITING);
}

}  // namespace

namespace {

// Makes room for one more item, doubling the capacity from PACK_ITEMS_INITIAL. If realloc fails,
// the old array and count stay as they were, so the list can still be used and freed.
bool pack_items_grow(PackItemList *list) {
    if (list->count < list->capacity) return true;
    int cap = list->capacity ? list->capacity * 2 : PACK_ITEMS_INITIAL;
    PackItem *grown = (PackItem *)realloc(list->items, (size_t)cap * sizeof(PackItem));
    if (!grown) return false;
    list->items = grown;
    list->capacity = cap;
    return true;
}

// Fills the next slot without checking for room, so it must follow a successful pack_items_grow.
// The name is cut to the slot's buffer, and in_arena tells pack_items_free to skip the data.
void pack_items_append(PackItemList *list, const char *name, uint8_t *data, uint64_t size, int in_arena) {
    PackItem *item = &list->items[list->count++];
    snprintf(item->name, sizeof item->name, "%s", name);
    item->data = data;
    item->size = size;
    item->in_arena = in_arena;
}

}  // namespace

// Takes ownership of data whether or not it succeeds: on failure the block is freed here, so
// callers must not free it again.
int pack_items_add(PackItemList *list, const char *name, uint8_t *data, uint64_t size) {
    if (!pack_items_grow(list)) {
        free(data);
        return 0;
    }
    pack_items_append(list, name, data, size, 0);
    return 1;
}

// Returns 1 when the entry was added, 0 when it cannot be unpacked, and -1 when the list cannot
// grow. The entry goes into the list's arena when that has room, and otherwise into a block of its
// own.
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

// Items held in the arena are released together by import_arena_free, so only items with their own
// block are freed one by one. Zeroing the list afterwards leaves it with no items and no capacity.
void pack_items_free(PackItemList *list) {
    for (int i = 0; i < list->count; i++)
        if (!list->items[i].in_arena) free(list->items[i].data);
    free(list->items);
    import_arena_free(&list->arena);
    memset(list, 0, sizeof *list);
}

int pack_write_temp(PackItemList *list, uint32_t apk_size, const char *pack_path, const ApkIdentity *id) {
    // 1. "meta.json", counting itself; what the APK's manifest says it is
    // follows when it could be read.
    char json[512];
    // The file count includes meta.json, which is added only after this text is built. With 120
    // items it reads 121.
    int json_len = snprintf(json, sizeof json, "{\"importer\":\"kbl-import\",\"apk_size\":%u,\"files\":%d",
                            (unsigned)apk_size, list->count + 1);
    if (id && id->package[0]) {
        char package[2 * sizeof id->package], version[2 * sizeof id->version_name];
        json_escape(id->package, package, sizeof package);
        json_escape(id->version_name, version, sizeof version);
        json_len += snprintf(json + json_len, sizeof json - (size_t)json_len,
                             ",\"package\":\"%s\",\"version_name\":\"%s\"", package, version);
        // A negative version code means the manifest gave none, so the field is left out.
        if (id->version_code >= 0)
            json_len += snprintf(json + json_len, sizeof json - (size_t)json_len, ",\"version_code\":%u",
                                 (unsigned)id->version_code);
    }
    json_len += snprintf(json + json_len, sizeof json - (size_t)json_len, "}");
    // The text gets its own heap block because the list takes ownership and frees its data with
    // free. The terminating NUL is not stored.
    uint8_t *json_data = (uint8_t *)malloc((size_t)json_len);
    if (!json_data) return write_fail_oom();
    memcpy(json_data, json, (size_t)json_len);
    if (!pack_items_add(list, "meta.json", json_data, (uint64_t)json_len)) return write_fail_oom();

    // 2. Byte-wise order; a stable sort keeps the first-found of equal names first.
    std::stable_sort(list->items, list->items + list->count,
                     [](const PackItem &a, const PackItem &b) { return strcmp(a.name, b.name) < 0; });

    // 3. to 7. The pack, written beside its final place.
    import_progress(800, IMPORT_STAGE_WRITING);
    // The temporary path is the final path with IMPORT_TEMP_PACK appended. pack_move_into_place
    // builds the same name, so the two must stay in step.
    char tmp_path[sizeof g_import.pack_path + 32];
    SDL_snprintf(tmp_path, sizeof tmp_path, "%s" IMPORT_TEMP_PACK, pack_path);
    PackWriteEntry *entries = (PackWriteEntry *)malloc((size_t)(list->count > 0 ? list->count : 1) * sizeof *entries);
    if (!entries) return write_fail_oom();
    // The writer's entries point at the items' names and data, so the list must stay alive until
    // pack_write_file returns.
    for (int i = 0; i < list->count; i++) entries[i] = {list->items[i].name, list->items[i].data, list->items[i].size};
    char error[sizeof g_import.error];
    int status = pack_write_file(entries, list->count, tmp_path, pack_write_progress, nullptr, error, sizeof error);
    free(entries);
    if (status != PACK_WRITE_OK) {
        import_fail("%s", error);
        return 0;
    }
    return 1;
}

int pack_move_into_place(const char *pack_path) {
    // 8. One rename replaces the old pack.
    char tmp_path[sizeof g_import.pack_path + 32];
    SDL_snprintf(tmp_path, sizeof tmp_path, "%s" IMPORT_TEMP_PACK, pack_path);
    if (!pack_write_rename(tmp_path, pack_path)) {
        import_fail("could not move the pack into place");
        return 0;
    }
    return 1;
}

// The rename runs only after the write succeeded, and the final progress is reported only after
// both steps.
int pack_write_items(PackItemList *list, uint32_t apk_size, const char *pack_path) {
    if (!pack_write_temp(list, apk_size, pack_path) || !pack_move_into_place(pack_path)) return 0;
    // 9.
    import_progress(1000, IMPORT_STAGE_DONE);
    return 1;
}
