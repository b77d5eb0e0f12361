// The game-data pack: a flat archive of named entries, opened once and read on demand.
#include "data/data_internal.h"

#include <SDL3/SDL.h>
#include <cstdlib>
#include <cstring>

// Keeps one open pack in g_pack: an 8-byte magic, an entry count from 1 to PACK_MAX_ENTRIES, then
// for each entry a length-prefixed name, an offset and a size, all little-endian. Entries are read
// on demand from the stream, which stays open. asset_read falls back to loose folders.
// maps_index_build copies every "maps/" entry into a table owned here. data_load runs the open,
// the map index and the atlas in that order.
Pack g_pack;
int g_no_bundle = 0;

static PackMap *s_maps = nullptr;
static int s_map_count = 0;

// Reads a little-endian field; a field past the end of the file counts as 0.
static uint16_t pack_read_u16(SDL_IOStream *io) {
    Uint16 v = 0;
    if (!SDL_ReadU16LE(io, &v)) v = 0;
    return v;
}

static uint32_t pack_read_u32(SDL_IOStream *io) {
    Uint32 v = 0;
    if (!SDL_ReadU32LE(io, &v)) v = 0;
    return v;
}

int pack_open_stream(SDL_IOStream *io, const char *path) {
    if (!io) return 0;
    char magic[8];
    if (SDL_ReadIO(io, magic, 8) != 8 || memcmp(magic, PACK_MAGIC, 8) != 0) {
        SDL_CloseIO(io);
        return 0;
    }
    uint32_t count = pack_read_u32(io);
    if (count < 1 || count > PACK_MAX_ENTRIES) {
        SDL_CloseIO(io);
        return 0;
    }
    PackEntry *entries = (PackEntry *)calloc(count, sizeof(PackEntry));
    if (!entries) {
        SDL_CloseIO(io);
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint16_t len = pack_read_u16(io);
        char name[256];
        // Names up to 255 bytes are accepted but kept to PACK_NAME_MAX bytes. A 60-byte name keeps
        // its first 55, so pack_find matches on those bytes alone.
        if (len > 255 || (len > 0 && SDL_ReadIO(io, name, len) != len)) {
            free(entries);
            SDL_CloseIO(io);
            return 0;
        }
        size_t keep = len < PACK_NAME_MAX ? len : PACK_NAME_MAX;
        memcpy(entries[i].name, name, keep);
        entries[i].name[keep] = 0;
        // Offsets and sizes are not checked here; pack_read checks them against the file size. A
        // table cut short reads these fields as 0.
        entries[i].offset = pack_read_u32(io);
        entries[i].size = pack_read_u32(io);
    }
    // The old pack is released only after the whole new table has been read, so a failed open
    // leaves g_pack as it was.
    if (g_pack.stream) SDL_CloseIO(g_pack.stream);
    free(g_pack.entries);
    g_pack.entries = entries;
    g_pack.entry_count = (int)count;
    g_pack.stream = io;
    SDL_snprintf(g_pack.path, sizeof g_pack.path, "%s", path ? path : "");
    return 1;
}

int pack_open(const char *path) {
    if (!path) return 0;
    return pack_open_stream(SDL_IOFromFile(path, "rb"), path);
}

void pack_close() {
    if (g_pack.stream) SDL_CloseIO(g_pack.stream);
    free(g_pack.entries);
    memset(&g_pack, 0, sizeof g_pack);
}

const PackEntry *pack_find(const char *name) {
    for (int i = 0; i < g_pack.entry_count; i++)
        if (!strcmp(g_pack.entries[i].name, name)) return &g_pack.entries[i];
    return nullptr;
}

uint8_t *pack_read(const char *name, size_t *out_size) {
    if (g_pack.entry_count == 0 || !name) return nullptr;
    const PackEntry *e = pack_find(name);
    if (!e) return nullptr;
    // An entry that claims more bytes than the file holds would fail its read
    // anyway; refusing it first keeps a damaged pack from asking for gigabytes.
    Sint64 file_size = SDL_GetIOSize(g_pack.stream);
    // The sum is taken in 64 bits, so an offset of 0xFFFFFFF0 with a size of 0x20 cannot wrap past
    // the check. When the stream size is unknown (negative), the check is skipped.
    if (file_size >= 0 && (uint64_t)e->offset + e->size > (uint64_t)file_size) return nullptr;
    // A zero-size entry still gets a 1-byte buffer and no read, so the caller receives a non-null
    // result.
    uint8_t *buf = (uint8_t *)malloc(e->size ? e->size : 1);
    if (!buf) return nullptr;
    if (SDL_SeekIO(g_pack.stream, e->offset, SDL_IO_SEEK_SET) < 0) {
        free(buf);
        return nullptr;
    }
    size_t got = e->size ? SDL_ReadIO(g_pack.stream, buf, e->size) : 0;
    if (got != e->size) {
        free(buf);
        return nullptr;
    }
    if (out_size) *out_size = e->size;
    return buf;
}

static const char *const ASSET_FOLDERS[] = {"assets/", "../assets/", "native/assets/"};

uint8_t *asset_read(const char *name, size_t *out_size) {
    if (!name) return nullptr;
    if (g_pack.entry_count > 0) {
        char pack_name[96];
        size_t n = strlen(name);
        // A bare PNG name such as "x.png" is looked up as "tex/x.png". A name with a folder is
        // used as given. Names longer than 95 bytes are cut.
        if (n >= 5 && !strcmp(name + n - 4, ".png") && !strchr(name, '/'))
            SDL_snprintf(pack_name, sizeof pack_name, "tex/%s", name);
        else
            SDL_snprintf(pack_name, sizeof pack_name, "%s", name);
        uint8_t *data = pack_read(pack_name, out_size);
        if (data) return data;
    }
    if (g_no_bundle) return nullptr;
    // The folders are tried in order, relative to the working directory. Empty files are skipped,
    // and so are files too large for size_t.
    for (const char *folder : ASSET_FOLDERS) {
        char path[256];
        SDL_snprintf(path, sizeof path, "%s%s", folder, name);
        SDL_IOStream *io = SDL_IOFromFile(path, "rb");
        if (!io) continue;
        Sint64 size = SDL_GetIOSize(io);
        if (size > 0 && (uint64_t)size <= SIZE_MAX) {
            uint8_t *data = (uint8_t *)malloc((size_t)size);
            if (data && SDL_ReadIO(io, data, (size_t)size) == (size_t)size) {
                SDL_CloseIO(io);
                if (out_size) *out_size = (size_t)size;
                return data;
            }
            free(data);
        }
        SDL_CloseIO(io);
    }
    return nullptr;
}

void maps_index_build() {
    int n = 0;
    for (int i = 0; i < g_pack.entry_count; i++)
        if (!strncmp(g_pack.entries[i].name, "maps/", 5)) n++;
    // With no map entries, the previous index stays in place.
    if (n == 0) return;
    PackMap *table = (PackMap *)calloc((size_t)n, sizeof(PackMap));
    if (!table) return;
    int count = 0;
    for (int i = 0; i < g_pack.entry_count; i++) {
        const PackEntry *e = &g_pack.entries[i];
        if (strncmp(e->name, "maps/", 5) != 0) continue;
        size_t size = 0;
        uint8_t *bytes = pack_read(e->name, &size);
        // Map entries that cannot be read are skipped, so count may end below n.
        if (!bytes) continue;
        PackMap *m = &table[count++];
        // "maps/stage1.bin" becomes "stage1": the folder is dropped and so is everything from the
        // last dot. Names are cut to 31 bytes.
        SDL_strlcpy(m->name, e->name + 5, sizeof m->name);
        char *dot = strrchr(m->name, '.');
        if (dot) *dot = 0;
        m->size = (uint32_t)size;
        m->bytes = bytes;
    }
    PackMap *old = s_maps;
    int old_count = s_map_count;
    s_maps = table;
    s_map_count = count;
    for (int i = 0; i < old_count; i++) free(old[i].bytes);
    free(old);
}

int maps_count() { return s_map_count; }

const PackMap *maps_table() { return s_maps; }

int data_load(const char *path) {
    // A failed open returns before the index and the atlas are rebuilt, so the previous pack and
    // its derived data stay.
    if (!pack_open(path)) return 0;
    maps_index_build();
    SDL_Log("game data pack: %s (%d files, %d maps)", g_pack.path, g_pack.entry_count, maps_count());
    atlas_load();
    return 1;
}
