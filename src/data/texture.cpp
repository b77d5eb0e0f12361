// Sprite-sheet textures: one slot per sheet, decoded from the pack on first use.
#include "data/data.h"

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

static const char *const SHEET_NAMES[SHEET_COUNT] = {
    "tovlogo",     "tovr_logo",   "sysparts",    "stages",      "charaparts",  "stage_1_map", "stage_1_cha",
    "stage_2_map", "stage_2_cha", "stage_3_map", "stage_3_cha", "stage_4_map", "stage_4_cha", "stage_5_map",
    "stage_5_cha", "stage_6_map", "stage_6_cha", "stage_7_map", "stage_7_cha", "stage_8_map", "stage_8_cha",
};

struct TextureSlot {
    SDL_Texture *texture;
    int width;           // pixels after a load, -1 after a failed one, 0 never tried
    uint64_t last_asked;  // SDL_GetTicks of the last texture_get
};

// The sheets before this one are shared by every screen; from it on they
// come in pairs, a map sheet and a character sheet per stage.
#define TEXTURE_FIRST_STAGE_SHEET 5

static TextureSlot s_slots[SHEET_COUNT];
static int s_last_stage = -1;  // stage of the stage sheet asked for last
int g_texture_nearest = 0;

const char *sheet_name(int sheet) {
    return (sheet >= 0 && sheet < SHEET_COUNT) ? SHEET_NAMES[sheet] : "";
}

int texture_width(int sheet) {
    return (sheet >= 0 && sheet < SHEET_COUNT) ? s_slots[sheet].width : -1;
}

// Gives every fully transparent pixel the colour of its visible neighbours
// (weighted by their alpha), or black when it has none. A smooth-scaled draw
// blends a sprite's edge with the transparent pixels around it; without this
// their colour, which no one sees in the sheet (Android's packaging tools
// write black there, image editors often white), would tint the edge: dark or
// light fringes. Visible pixels keep their colour and alpha, so whatever a
// draw at whole texels shows stays as it was.
static void texture_fill_transparent(uint8_t *rgba, int w, int h) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = rgba + ((size_t)y * w + x) * 4;
            if (p[3]) continue;
            // Most transparent pixels lie far from any sprite: one look at
            // the neighbours' alpha settles them.
            const uint8_t *above = y > 0 ? p - (size_t)w * 4 : p, *below = y + 1 < h ? p + (size_t)w * 4 : p;
            int l = x > 0 ? -4 : 0, r = x + 1 < w ? 4 : 0;
            if (!(above[l + 3] | above[3] | above[r + 3] | p[l + 3] | p[r + 3] | below[l + 3] | below[3] |
                  below[r + 3])) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            uint32_t sum[3] = {0, 0, 0}, weight = 0;
            for (int ny = y > 0 ? y - 1 : y; ny <= y + 1 && ny < h; ny++)
                for (int nx = x > 0 ? x - 1 : x; nx <= x + 1 && nx < w; nx++) {
                    const uint8_t *q = rgba + ((size_t)ny * w + nx) * 4;
                    for (int c = 0; c < 3; c++) sum[c] += (uint32_t)q[c] * q[3];
                    weight += q[3];
                }
            for (int c = 0; c < 3; c++) p[c] = weight ? (uint8_t)((sum[c] + weight / 2) / weight) : 0;
        }
}

SDL_Texture *texture_get(SDL_Renderer *renderer, int sheet) {
    if (sheet < 0 || sheet >= SHEET_COUNT) return nullptr;
    TextureSlot *slot = &s_slots[sheet];
    slot->last_asked = SDL_GetTicks();
    if (sheet >= TEXTURE_FIRST_STAGE_SHEET) s_last_stage = (sheet - TEXTURE_FIRST_STAGE_SHEET) / 2;
    if (slot->texture) return slot->texture;
    if (slot->width < 0 || !renderer) return nullptr;

    char name[64];
    SDL_snprintf(name, sizeof name, "%s.png", SHEET_NAMES[sheet]);
    size_t size = 0;
    uint8_t *data = asset_read(name, &size);
    int w = 0, h = 0, channels = 0;
    stbi_uc *pixels = nullptr;
    if (data && size > 0 && size <= 0x7FFFFFFF) pixels = stbi_load_from_memory(data, (int)size, &w, &h, &channels, 4);
    SDL_free(data);
    if (!pixels || w <= 0 || h <= 0) {
        if (pixels) stbi_image_free(pixels);
        slot->width = -1;
        SDL_Log("missing texture %s", name);
        return nullptr;
    }
    texture_fill_transparent(pixels, w, h);
    SDL_Texture *tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (tex) {
        SDL_UpdateTexture(tex, nullptr, pixels, w * 4);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(tex, g_texture_nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
    }
    stbi_image_free(pixels);
    slot->texture = tex;
    slot->width = w;
    return tex;
}

void texture_cache_clear(int destroy) {
    for (int i = 0; i < SHEET_COUNT; i++) {
        if (destroy && s_slots[i].texture) SDL_DestroyTexture(s_slots[i].texture);
        s_slots[i].texture = nullptr;
        s_slots[i].width = 0;
    }
}

int texture_cache_sweep(uint64_t now_ms) {
    int dropped = 0;
    for (int i = TEXTURE_FIRST_STAGE_SHEET; i < SHEET_COUNT; i++) {
        TextureSlot *slot = &s_slots[i];
        if (!slot->texture || (i - TEXTURE_FIRST_STAGE_SHEET) / 2 == s_last_stage ||
            now_ms < slot->last_asked + TEXTURE_IDLE_MS)
            continue;
        // The recorded width stays: the sheet is known to load.
        SDL_DestroyTexture(slot->texture);
        slot->texture = nullptr;
        dropped++;
    }
    return dropped;
}

int texture_loaded_count() {
    int n = 0;
    for (int i = 0; i < SHEET_COUNT; i++) n += s_slots[i].texture != nullptr;
    return n;
}
