// Game data: the pack reader and writer, asset lookup, the map index, sprite
// sheets, atlas and help texts, the data folder and the save file.
//
// Usage: data_load(path) opens a pack and derives the map index, the sprite
// atlas and the help texts from it (0 when the pack cannot be opened, and
// nothing changes). Then pack_read / asset_read give entries as malloc'ed
// bytes the caller frees (null when missing or unreadable), maps_table gives
// the level maps (owned here, freed by the next maps_index_build), and
// texture_get gives a sheet's texture, decoded on first use and cached until
// texture_cache_clear. save_load reads the options and records into g_save;
// whoever changes g_save calls save_write (or save_write_if_changed). Paths
// are UTF-8 everywhere (file_open). One process-wide pack (g_pack) is open at
// a time, used from the main thread; pack_write_file and the parsers
// (atlas_parse, help_parse, save_load_from) touch no shared state and may run
// on any thread. Nothing here reads outside the pack without bounds checks:
// every length and offset comes from an untrusted file.
#pragma once

#ifndef KBL_LAYER_DATA
#error "data/data.h: this library may not use src/data/ (the layer rules are in CMakeLists.txt)"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// A level map file of the loaded pack: its name without "maps/" and without
// the extension, and its bytes (owned by the map index).
struct PackMap {
    char name[32];
    uint32_t size;
    uint8_t *bytes;
};

// Loose asset files ("assets/...") are not looked for when set (KBL_NO_BUNDLE).
extern int g_no_bundle;

int pack_open(const char *path);
// Same as pack_open on an already open stream, which the pack takes over (closed on failure).
int pack_open_stream(SDL_IOStream *io, const char *path);
void pack_close();
const PackEntry *pack_find(const char *name);
uint8_t *pack_read(const char *name, size_t *out_size);
uint8_t *asset_read(const char *name, size_t *out_size);
// Rebuilds the map index from the loaded pack; the previous index and its
// bytes are freed, so whoever was handed the old table must be handed the new one.
void maps_index_build();
int maps_count();
const PackMap *maps_table();
// Opens a pack and derives what the program reads from it: the map index, then
// the sprite atlas and the help texts. Returns 0, changing nothing, when the
// pack cannot be opened.
int data_load(const char *path);

// ---------------------------------------------------------------- writing a pack

// One entry of a pack being written: its name (at most PACK_NAME_MAX bytes)
// and its bytes.
struct PackWriteEntry {
    const char *name;
    const uint8_t *data;
    uint64_t size;
};

enum PackWriteStatus {
    PACK_WRITE_NO_MEMORY = -1,
    PACK_WRITE_FAILED = 0,
    PACK_WRITE_OK = 1,
};

// Told while a pack is written: bytes written so far, of `total`.
typedef void (*PackWriteProgress)(void *ctx, uint64_t written, uint64_t total);

// Writes a pack holding the entries in the given order to `tmp_path`: checked
// against the reader's limits first, every write checked, then flushed and
// synced to the disk. On failure the file is removed and `error` (cap bytes)
// says why. Returns a PackWriteStatus. Runs on any one thread.
int pack_write_file(const PackWriteEntry *entries, int count, const char *tmp_path, PackWriteProgress progress,
                    void *ctx, char *error, size_t cap);
// The reader's limits alone (entry count, name lengths, 4 GiB): 1 when such a
// pack could be written, else 0 with `error` set. Writes nothing.
int pack_write_check(const PackWriteEntry *entries, int count, char *error, size_t cap);
// Renames the written file over `path` in one step and makes the rename
// durable; on failure the written file is removed. Returns 1 or 0. Windows
// cannot replace a file that is held open: close the pack at `path` first.
int pack_write_rename(const char *tmp_path, const char *path);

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
// Drops every cached sheet texture (import, scale change, renderer rebuild);
// with destroy 0 the textures are only forgotten (their renderer is going away).
void texture_cache_clear(int destroy);
// Destroys the textures of stage sheets (the two of each stage) of every
// stage but the one last asked for, once no texture_get asked for them in the
// last TEXTURE_IDLE_MS before now_ms: a session that visits every stage would
// otherwise keep all sixteen, some 64 MiB of pixels. They load again on their
// next use. Returns how many were dropped.
#define TEXTURE_IDLE_MS 2000
int texture_cache_sweep(uint64_t now_ms);
int texture_loaded_count();

// Parses atlas text into a freshly allocated table (rows may be null when count is 0).
// Returns 1 on success, 0 when memory ran out (nothing allocated then).
int atlas_parse(const char *text, size_t len, SpriteAtlas *out);
// Reads "meta/atlas.txt" into g_atlas, then reloads the help pages.
void atlas_load();
// Row of a sprite id, or none outside the table.
const SpriteRow *atlas_row(int id);

// Fills the pages from language text (pages keep the defaults without a usable block).
void help_parse(const char *text, size_t len, HelpPage pages[HELP_PAGE_COUNT]);

// ---------------------------------------------------------------- data folder and files

// Data folder ending in a separator, or "" when none could be found. Cached.
const char *data_dir();
// Test and tool hook: pins the data folder; nullptr goes back to the normal search.
void data_dir_override(const char *dir);

// Files by UTF-8 path, the same on every system (wide-character calls on
// Windows).
FILE *file_open(const char *path, const char *mode);
// Writes `size` bytes to `path` through "<path>.new", synced to the disk and
// renamed over it, so the old file stays whole until the new one is. 1 on success.
int file_write_atomic(const char *path, const void *bytes, size_t size);
// Reads a whole regular file of at most `max_size` bytes into a malloc'ed
// buffer (one byte more, zero, so an empty file gives a buffer too). Null
// with a short reason in `error` when it is missing, not a file, too large
// or unreadable.
uint8_t *file_read_limited(const char *path, size_t max_size, size_t *out_size, char *error, size_t cap);

// ---------------------------------------------------------------- save file
// The options, key bindings and records: one record in memory that is also
// the file's image. Whoever changes it writes it (save_write), at once or when
// the page is left; the main loop also writes whatever changed after each frame.

#pragma pack(push, 1)
struct SaveData {
    uint32_t magic;
    int32_t sfx_on;
    int32_t music_on;
    float sfx_volume;
    float music_volume;
    int32_t analog_pad;
    int32_t snappy;
    int32_t best[8][5];
    int32_t lifetime_total;
    int32_t orientation;  // SAVE_ORIENT_*
    int32_t keys[7][2];
    int32_t pad[7];
    int32_t touch_ui;
    int32_t int_scale;
    int32_t hdr;
    // Once one spare 32-bit field, zero in every older file; its first byte
    // now holds MOTION, the second BEST LINE, the other two are kept as loaded.
    uint8_t motion;  // SAVE_MOTION_SMOOTH (0) or SAVE_MOTION_CLASSIC (1)
    uint8_t best_line_off;  // 0: the stage's best height is drawn as a line in the game
    uint8_t reserved[2];
};
#pragma pack(pop)

enum Action {
    ACTION_LEFT = 0,
    ACTION_RIGHT,
    ACTION_MENU_UP,
    ACTION_MENU_DOWN,
    ACTION_SELECT,
    ACTION_BACK,
    ACTION_PAUSE,
    ACTION_COUNT
};

#define SAVE_SIZE 296
#define SAVE_MOTION_SMOOTH 0
#define SAVE_MOTION_CLASSIC 1
// SaveData.orientation: the picture upright, or turned a quarter turn for a
// screen on its side (tate) one way or the other.
#define SAVE_ORIENT_UPRIGHT 0
#define SAVE_ORIENT_TATE_LEFT 1
#define SAVE_ORIENT_TATE_RIGHT 2
#define SAVE_ORIENT_COUNT 3
#define SAVE_FILE_NAME "kbl.sav"
#define SAVE_LIFETIME_CAP 999999999

extern SaveData g_save;

void save_defaults(SaveData *s);
// Applies the load rules to the first `size` bytes of a file image.
void save_load_from(SaveData *s, const uint8_t *bytes, size_t size);
// Reads the save file of the data folder into g_save (the defaults when it
// is missing or not a save file).
void save_load();
// Writes the whole record through a temporary file; returns 1 on success.
int save_write();
// Writes the record when it differs from what the file last held (as loaded
// or written); returns 1 when the file is up to date.
int save_write_if_changed();
int save_path(char *buf, size_t cap);

