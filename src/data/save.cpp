// The save file: one fixed 296-byte record holding options, bindings and records.
#include "data/data_internal.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

static_assert(sizeof(SaveData) == SAVE_SIZE, "the save record is 296 bytes");
static_assert(offsetof(SaveData, magic) == 0);
static_assert(offsetof(SaveData, sfx_on) == 4);
static_assert(offsetof(SaveData, music_on) == 8);
static_assert(offsetof(SaveData, sfx_volume) == 12);
static_assert(offsetof(SaveData, music_volume) == 16);
static_assert(offsetof(SaveData, analog_pad) == 20);
static_assert(offsetof(SaveData, snappy) == 24);
static_assert(offsetof(SaveData, best) == 28);
static_assert(offsetof(SaveData, lifetime_total) == 188);
static_assert(offsetof(SaveData, orientation) == 192);
static_assert(offsetof(SaveData, keys) == 196);
static_assert(offsetof(SaveData, pad) == 252);
static_assert(offsetof(SaveData, touch_ui) == 280);
static_assert(offsetof(SaveData, int_scale) == 284);
static_assert(offsetof(SaveData, hdr) == 288);
static_assert(offsetof(SaveData, motion) == 292);
static_assert(offsetof(SaveData, best_line_off) == 293);
static_assert(offsetof(SaveData, reserved) == 294);
static_assert(sizeof(float) == 4);

SaveData g_save;

// The record as the file last held it (loaded or written), to tell whether
// anything changed since.
static SaveData s_on_disk;

// The record is stored as the machine lays it out; the file format is little-endian.
static_assert(SDL_BYTEORDER == SDL_LIL_ENDIAN, "save file images assume a little-endian machine");

static const int32_t SAVE_DEFAULT_KEYS[ACTION_COUNT][2] = {
    {0x40000050, 0x61},  // LEFT: left arrow, a
    {0x4000004F, 0x64},  // RIGHT: right arrow, d
    {0x40000052, 0x77},  // MENU UP: up arrow, w
    {0x40000051, 0x73},  // MENU DOWN: down arrow, s
    {0x0D, 0x20},        // SELECT: return, space
    {0x1B, 0},           // BACK: escape
    {0x70, 0},           // PAUSE: p
};
static const int32_t SAVE_DEFAULT_PAD[ACTION_COUNT] = {13, 14, 11, 12, 0, 1, 6};

void save_defaults(SaveData *s) {
    memset(s, 0, sizeof *s);
    s->magic = SAVE_MAGIC;
    s->sfx_on = 1;
    s->music_on = 1;
    s->sfx_volume = 0.8f;
    s->music_volume = 0.7f;
    memcpy(s->keys, SAVE_DEFAULT_KEYS, sizeof s->keys);
    memcpy(s->pad, SAVE_DEFAULT_PAD, sizeof s->pad);
}

void save_load_from(SaveData *s, const uint8_t *bytes, size_t size) {
    save_defaults(s);
    if (bytes && size > 191) {
        uint32_t magic;
        memcpy(&magic, bytes, 4);
        if (magic == SAVE_MAGIC) {
            // A short file keeps the defaults for the bytes it lacks.
            memcpy(s, bytes, size < SAVE_SIZE ? size : SAVE_SIZE);
        }
    }
    if ((uint32_t)s->orientation > SAVE_ORIENT_TATE_RIGHT) s->orientation = SAVE_ORIENT_UPRIGHT;
    if (s->motion > SAVE_MOTION_CLASSIC) s->motion = SAVE_MOTION_SMOOTH;
    if (s->best_line_off > 1) s->best_line_off = 0;
}

int save_path(char *buf, size_t cap) {
    int n = SDL_snprintf(buf, cap, "%s%s", data_dir(), SAVE_FILE_NAME);
    return n > 0 && (size_t)n < cap;
}

void save_load() {
    char path[512];
    uint8_t image[SAVE_SIZE];
    size_t got = 0;
    save_path(path, sizeof path);
    FILE *f = file_open(path, "rb");
    if (f) {
        got = fread(image, 1, sizeof image, f);
        fclose(f);
    }
    save_load_from(&g_save, f ? image : nullptr, got);
    s_on_disk = g_save;
}

// The record goes through a temporary file that is renamed over the old one,
// so a crash or a full disk never leaves a cut-short file in place of the
// player's records.
int save_write() {
    char path[512];
    if (!save_path(path, sizeof path) || path[0] == 0) return 0;
    SaveData image = g_save;
    if (!file_write_atomic(path, &image, SAVE_SIZE)) return 0;
    s_on_disk = image;
    return 1;
}

int save_write_if_changed() {
    if (memcmp(&g_save, &s_on_disk, sizeof g_save) == 0) return 1;
    return save_write();
}
