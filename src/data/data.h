// Game data: the pack reader, asset lookup and the map index.
#pragma once

#include <cstddef>
#include <cstdint>

#define PACK_MAGIC "KBLPACK1"
#define PACK_MAX_ENTRIES 4096
#define PACK_NAME_MAX 55

struct PackEntry {
    char name[PACK_NAME_MAX + 1];
    uint32_t offset;
    uint32_t size;
};

struct SDL_IOStream;

struct Pack {
    char path[512];
    int entry_count;
    PackEntry *entries;
    SDL_IOStream *stream;
};

extern Pack g_pack;

// Level map handed to the simulation by name.
struct MapEntry {
    char name[32];
    uint32_t size;
    uint8_t *bytes;
};

int pack_open(const char *path);
// Same as pack_open on an already open stream, which the pack takes over (closed on failure).
int pack_open_stream(SDL_IOStream *io, const char *path);
void pack_close();
const PackEntry *pack_find(const char *name);
uint8_t *pack_read(const char *name, size_t *out_size);
uint8_t *asset_read(const char *name, size_t *out_size);
void maps_index_build();
int maps_count();
const MapEntry *maps_table();

// ---------------------------------------------------------------- sheets, atlas, help

#define SHEET_COUNT 21

struct SDL_Renderer;
struct SDL_Texture;

// One sprite rectangle on a sheet, in the sheet's reference pixels.
struct SpriteRow {
    int16_t sheet, x, y, w, h, ref_w;
};

struct SpriteAtlas {
    SpriteRow *rows;
    int count;
};

extern SpriteAtlas g_atlas;

#define HELP_PAGE_COUNT 9
#define HELP_TITLE_MAX 47
#define HELP_BODY_MAX 255

struct HelpPage {
    char title[HELP_TITLE_MAX + 1];
    char body[HELP_BODY_MAX + 1];
    int picture;
};

extern HelpPage g_help[HELP_PAGE_COUNT];

// Name of sheet 0..20 ("tovlogo", "sysparts", ...), or "" outside the range.
const char *sheet_name(int sheet);

// Textures made from now on use nearest filtering (integer scaling) when set.
extern int g_texture_nearest;

// The cached texture of a sheet, loaded on first use; none when it cannot be had.
SDL_Texture *texture_get(SDL_Renderer *renderer, int sheet);
// Recorded width of a sheet: pixels after a load, -1 after a failed one, 0 never tried.
int texture_width(int sheet);

// Parses atlas text into a freshly allocated table (rows may be null when count is 0).
// Returns 1 on success, 0 when memory ran out (nothing allocated then).
int atlas_parse(const char *text, size_t len, SpriteAtlas *out);
// Reads "meta/atlas.txt" into g_atlas, then reloads the help pages.
void atlas_load();
// Row of a sprite id, or none outside the table.
const SpriteRow *atlas_row(int id);

void help_defaults(HelpPage pages[HELP_PAGE_COUNT]);
// Fills the pages from language text (pages keep the defaults without a usable block).
void help_parse(const char *text, size_t len, HelpPage pages[HELP_PAGE_COUNT]);
void help_load();
