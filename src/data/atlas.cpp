// The sprite atlas: one row of six numbers per sprite, read from "meta/atlas.txt".
#include "data/data_internal.h"

#include <SDL3/SDL.h>
#include <cstdlib>
#include <cstring>

SpriteAtlas g_atlas = {nullptr, 0};

const SpriteRow *atlas_row(int id) {
    if (id < 0 || id >= g_atlas.count || !g_atlas.rows) return nullptr;
    return &g_atlas.rows[id];
}

// Reads up to six decimal numbers (optional sign) separated by blanks or tabs
// from one line. Returns how many were read. Works on the bytes in place: the
// text need not end with a zero.
static int atlas_line_numbers(const char *s, const char *end, long long out[6]) {
    int got = 0;
    while (got < 6) {
        while (s < end && (*s == ' ' || *s == '\t')) s++;
        if (s >= end) break;
        const char *p = s;
        int neg = 0;
        if (*p == '-' || *p == '+') {
            neg = *p == '-';
            p++;
        }
        if (p >= end || *p < '0' || *p > '9') break;
        long long v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (v < 1000000000000LL) v = v * 10 + (*p - '0');  // saturates far beyond any 16-bit value
            p++;
        }
        out[got++] = neg ? -v : v;
        s = p;
    }
    return got;
}

int atlas_parse(const char *text, size_t len, SpriteAtlas *out) {
    out->rows = nullptr;
    out->count = 0;
    int cap = 256;
    SpriteRow *rows = (SpriteRow *)malloc(sizeof(SpriteRow) * (size_t)cap);
    if (!rows) return 0;
    int count = 0;
    size_t pos = 0;
    while (pos < len) {
        const char *line = text + pos;
        const char *nl = (const char *)memchr(line, '\n', len - pos);
        const char *end = nl ? nl : text + len;
        long long v[6];
        int got = atlas_line_numbers(line, end, v);
        if (got < 6) {
            // An incomplete last line ends the text; elsewhere it is just skipped.
            if (!nl) break;
        } else if (v[0] >= 0 && v[0] <= 20 && v[5] > 0) {
            if (count == cap) {
                SpriteRow *bigger = (cap <= (1 << 24)) ? (SpriteRow *)realloc(rows, sizeof(SpriteRow) * (size_t)cap * 2) : nullptr;
                if (!bigger) {
                    free(rows);
                    return 0;
                }
                rows = bigger;
                cap *= 2;
            }
            SpriteRow *r = &rows[count++];
            r->sheet = (int16_t)v[0];
            r->x = (int16_t)v[1];
            r->y = (int16_t)v[2];
            r->w = (int16_t)v[3];
            r->h = (int16_t)v[4];
            r->ref_w = (int16_t)v[5];
        }
        if (!nl) break;
        pos = (size_t)(nl - text) + 1;
    }
    out->rows = rows;
    out->count = count;
    return 1;
}

void atlas_load() {
    size_t size = 0;
    uint8_t *data = asset_read("meta/atlas.txt", &size);
    if (data) {
        SpriteAtlas fresh;
        if (atlas_parse((const char *)data, size, &fresh)) {
            free(g_atlas.rows);
            g_atlas = fresh;
            SDL_Log("atlas: %d sprites", g_atlas.count);
        } else {
            SDL_Log("atlas: %d sprites", 0);
        }
        SDL_free(data);
    }
    help_load();
}
