// Decides what the game needs from the APK and under which pack names:
// sheets, level maps, sounds, language texts and the sprite table.
#include "import/import_internal.h"

#include "data/data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const IMPORT_REQUIRED_SOUNDS[IMPORT_SOUND_COUNT] = {
    "balloon", "bound",   "cancel",  "candle",    "decide",   "eat01",   "eat02",    "eat03",
    "eat04",   "eat05",   "eat06",   "eat07",     "eat08",    "eat_enemy", "eat_item", "eat_pow",
    "gameover", "hat",    "hiscore", "jump",      "zindle_jump", "miss", "select",   "st8_warning",
};

namespace {

const char RAW_PREFIX[] = "res/raw/";
const char LANG_PREFIX[] = "assets/language.";
const char SPRITE_TABLE_FAILED[] = "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)";
constexpr size_t RAW_PREFIX_LEN = sizeof RAW_PREFIX - 1;
constexpr size_t SOUND_STEM_MAX = 63;
// The optional logo sheets come first in the sheet list.
constexpr int IMPORT_OPTIONAL_SHEETS = 2;

bool has_prefix(const ZipEntry *e, const char *prefix) {
    size_t n = strlen(prefix);
    return e->name_len >= n && memcmp(e->name, prefix, n) == 0;
}

bool has_suffix(const ZipEntry *e, const char *suffix) {
    size_t n = strlen(suffix);
    return e->name_len >= n && memcmp(e->name + e->name_len - n, suffix, n) == 0;
}

int add_out_of_memory() {
    import_fail("out of memory");
    return 0;
}

// Step 3: the 21 sheets; sheets from 2 on must be present and 1024 px wide.
int extract_sheets(const ZipArchive *zip, PackItemList *list) {
    for (int v = 0; v < SHEET_COUNT; v++) {
        import_progress(40 + v * 160 / SHEET_COUNT, IMPORT_STAGE_UNPACKING);
        char apk_name[96], pack_name[96];
        snprintf(apk_name, sizeof apk_name, "res/drawable-hdpi/%s.png", sheet_name(v));
        snprintf(pack_name, sizeof pack_name, "tex/%s.png", sheet_name(v));
        bool optional = v < IMPORT_OPTIONAL_SHEETS;
        int index = zip_find(zip, apk_name);
        if (index < 0) {
            if (optional) continue;
            import_fail("missing %s", apk_name);
            return 0;
        }
        int added = pack_items_add_entry(list, pack_name, zip, index);
        if (added < 0) return add_out_of_memory();
        if (added == 0) {
            // A logo sheet that cannot be unpacked is as good as absent.
            if (optional) continue;
            import_fail("could not unpack %s", apk_name);
            return 0;
        }
        if (!optional) {
            static const uint8_t width_1024[4] = {0x00, 0x00, 0x04, 0x00};
            const PackItem *sheet = &list->items[list->count - 1];
            if (sheet->size < 24 || memcmp(sheet->data + 16, width_1024, 4) != 0) {
                import_fail("%s is not the expected 1024 px sheet", apk_name);
                return 0;
            }
        }
    }
    return 1;
}

// Step 4's rule: the pack name of a "res/raw/" map or sound or a language
// text, or false for an entry the import does not take.
bool loose_pack_name(const ZipEntry *e, char *pack_name, size_t cap, bool *is_map) {
    *is_map = false;
    if (has_prefix(e, RAW_PREFIX) && e->name_len > 12) {
        const char *stem = e->name + RAW_PREFIX_LEN;
        size_t stem_len = e->name_len - RAW_PREFIX_LEN - 4;
        if (has_suffix(e, ".map")) {
            snprintf(pack_name, cap, "maps/%.*s.map", (int)stem_len, stem);
            *is_map = true;
            return true;
        }
        if (has_suffix(e, ".ogg")) {
            char sound[SOUND_STEM_MAX + 1];
            import_sound_name(stem, stem_len, sound, sizeof sound);
            snprintf(pack_name, cap, "audio/%s.ogg", sound);
            return true;
        }
        return false;
    }
    if (has_prefix(e, LANG_PREFIX)) {
        snprintf(pack_name, cap, "lang/%s", e->name + strlen("assets/"));
        return true;
    }
    return false;
}

// Step 4: every "res/raw/" map and sound and every language text.
int extract_loose_files(const ZipArchive *zip, PackItemList *list, int *maps) {
    *maps = 0;
    for (int i = 0; i < zip->count; i++) {
        if (i % 16 == 0) import_progress(200 + (int)((int64_t)i * 400 / zip->count), IMPORT_STAGE_UNPACKING);
        char pack_name[128];  // cut to 63 bytes when added
        bool is_map = false;
        if (!loose_pack_name(&zip->entries[i], pack_name, sizeof pack_name, &is_map)) continue;
        int added = pack_items_add_entry(list, pack_name, zip, i);
        if (added < 0) return add_out_of_memory();
        if (added > 0 && is_map) (*maps)++;
    }
    return 1;
}

// Step 5: the sprite table out of classes.dex.
int extract_sprite_table(const ZipArchive *zip, PackItemList *list) {
    import_progress(600, IMPORT_STAGE_SPRITES);
    int index = zip_find(zip, "classes.dex");
    uint64_t size = 0;
    uint8_t *dex = index >= 0 ? zip_extract(zip, index, &size) : nullptr;
    if (!dex) {
        import_fail("%s", SPRITE_TABLE_FAILED);
        return 0;
    }
    SpriteTable *table = (SpriteTable *)malloc(sizeof(SpriteTable));
    if (!table) {
        free(dex);
        return add_out_of_memory();
    }
    int ok = dex_sprite_table(dex, (size_t)size, table);
    free(dex);
    if (!ok) {
        free(table);
        import_fail("%s", SPRITE_TABLE_FAILED);
        return 0;
    }
    uint64_t text_size = 0;
    uint8_t *text = sprite_table_text(table, &text_size);
    free(table);
    if (!text || !pack_items_add(list, "meta/atlas.txt", text, text_size)) return add_out_of_memory();
    return 1;
}

struct DataRange {
    uint64_t start, end;
};

int range_compare(const void *a, const void *b) {
    const DataRange *x = (const DataRange *)a, *y = (const DataRange *)b;
    return x->start < y->start ? -1 : x->start > y->start ? 1 : 0;
}

// Before anything is unpacked: the entries the steps below will take, found
// by their rules, must not share data (one stream named many times unpacks
// many times over) and must fit the budget by their stated sizes. An entry
// read from the file is unpacked from a copy of its packed bytes, so the
// largest of those counts too, and so does an APK unpacked from a bundle.
int check_taken_entries(const ZipArchive *zip) {
    int *taken = (int *)malloc((size_t)zip->count * sizeof(int) + SHEET_COUNT * sizeof(int) + 2 * sizeof(int));
    DataRange *ranges = (DataRange *)malloc(((size_t)zip->count + SHEET_COUNT + 2) * sizeof(DataRange));
    if (!taken || !ranges) {
        free(taken);
        free(ranges);
        return add_out_of_memory();
    }
    int n = 0;
    for (int v = 0; v < SHEET_COUNT; v++) {
        char apk_name[96];
        snprintf(apk_name, sizeof apk_name, "res/drawable-hdpi/%s.png", sheet_name(v));
        int index = zip_find(zip, apk_name);
        if (index >= 0) taken[n++] = index;
    }
    for (int i = 0; i < zip->count; i++) {
        char pack_name[128];
        bool is_map;
        if (loose_pack_name(&zip->entries[i], pack_name, sizeof pack_name, &is_map)) taken[n++] = i;
    }
    for (const char *name : {"classes.dex", JINGLE_SOURCE_NAME}) {
        int index = zip_find(zip, name);
        if (index >= 0) taken[n++] = index;
    }

    uint64_t need = 0, largest_packed = 0;
    int range_count = 0;
    for (int k = 0; k < n; k++) {
        const ZipEntry *e = &zip->entries[taken[k]];
        uint64_t start = zip_entry_start(zip, taken[k]);
        if (start == 0) continue;  // cannot unpack: never taken
        need += e->uncompressed_size;
        if (e->method == 8 && e->compressed_size > largest_packed) largest_packed = e->compressed_size;
        if (e->compressed_size > 0) ranges[range_count++] = DataRange{start, start + e->compressed_size};
    }
    free(taken);
    qsort(ranges, (size_t)range_count, sizeof(DataRange), range_compare);
    bool overlap = false;
    for (int k = 1; k < range_count && !overlap; k++) overlap = ranges[k].start < ranges[k - 1].end;
    free(ranges);
    if (overlap) {
        import_fail("the APK has files that share their data");
        return 0;
    }
    if (need + largest_packed + zip->held > IMPORT_BUDGET) {
        import_fail("the APK's files unpack to more than 1 GiB");
        return 0;
    }
    return 1;
}

}  // namespace

void import_sound_name(const char *stem, size_t stem_len, char *out, size_t cap) {
    char cut[SOUND_STEM_MAX + 1];
    if (stem_len > SOUND_STEM_MAX) stem_len = SOUND_STEM_MAX;
    memcpy(cut, stem, stem_len);
    cut[stem_len] = 0;
    const char *name = cut;
    if (strncmp(cut, "brimtolvash_bgm", 15) == 0) name = cut + 12;
    else if (strcmp(cut, "breeak") == 0) name = "break";
    snprintf(out, cap, "%s", name);
}

int import_extract(const ZipArchive *zip, PackItemList *list) {
    if (zip_find(zip, "AndroidManifest.xml") < 0 || zip_find(zip, "res/drawable-hdpi/sysparts.png") < 0) {
        import_fail("this is not the Kobble Android APK");
        return 0;
    }
    if (!check_taken_entries(zip)) return 0;
    import_progress(40, IMPORT_STAGE_UNPACKING);
    if (!extract_sheets(zip, list)) return 0;
    int maps = 0;
    if (!extract_loose_files(zip, list, &maps)) return 0;
    if (!extract_sprite_table(zip, list)) return 0;
    import_progress(700, IMPORT_STAGE_AUDIO);
    if (!import_jingle(zip, list)) return 0;
    if (maps != IMPORT_MAP_COUNT) {
        import_fail("expected 42 level maps, found %d", maps);
        return 0;
    }
    for (int i = 0; i < IMPORT_SOUND_COUNT; i++) {
        char name[PACK_ITEM_NAME_MAX + 1];
        snprintf(name, sizeof name, "audio/%s.ogg", IMPORT_REQUIRED_SOUNDS[i]);
        if (pack_items_find(list, name) < 0) {
            import_fail("missing sound %s", name);
            return 0;
        }
    }
    return 1;
}
