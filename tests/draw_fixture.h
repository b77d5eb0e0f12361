// Shared helpers of the drawing tests: tiny PNG and pack writers, and an
// offscreen window with the software renderer.
#pragma once

#include "app/app.h"
#include "data/data.h"
#include "ui/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace drawfx {

using Bytes = std::vector<uint8_t>;

inline void put32be(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

inline uint32_t crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

inline void png_chunk(Bytes &out, const char *type, const Bytes &data) {
    put32be(out, (uint32_t)data.size());
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32be(out, crc32(body.data(), body.size()));
}

// An RGBA PNG with stored (uncompressed) deflate blocks.
inline Bytes png_encode(int w, int h, const std::vector<uint32_t> &rgba) {
    Bytes raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t p = rgba[(size_t)y * w + x];
            raw.push_back((uint8_t)(p >> 24));
            raw.push_back((uint8_t)(p >> 16));
            raw.push_back((uint8_t)(p >> 8));
            raw.push_back((uint8_t)p);
        }
    }
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back((uint8_t)n);
        z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n);
        z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put32be(ihdr, (uint32_t)w);
    put32be(ihdr, (uint32_t)h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

// Writes a pack with the given entries; returns its path.
inline std::string pack_write(const char *file, const std::vector<std::pair<std::string, Bytes>> &entries) {
    std::string path = std::string(KBL_BINARY_DIR) + "/" + file;
    Bytes out = {'K', 'B', 'L', 'P', 'A', 'C', 'K', '1'};
    auto put32 = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8) out.push_back((uint8_t)(v >> s));
    };
    put32((uint32_t)entries.size());
    size_t dir = 12;
    for (auto &e : entries) dir += 2 + e.first.size() + 8;
    uint32_t off = (uint32_t)dir;
    for (auto &e : entries) {
        out.push_back((uint8_t)e.first.size());
        out.push_back(0);
        out.insert(out.end(), e.first.begin(), e.first.end());
        put32(off);
        put32((uint32_t)e.second.size());
        off += (uint32_t)e.second.size();
    }
    for (auto &e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(out.data(), 1, out.size(), f);
        fclose(f);
    }
    return path;
}

inline Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The colour of cell `id` of the test sheet (opaque, never black).
inline uint32_t cell_colour(int id) {
    uint32_t r = (uint32_t)(40 + (id * 37) % 200), g = (uint32_t)(40 + (id * 91) % 200),
             b = (uint32_t)(40 + (id * 53) % 200);
    return (r << 24) | (g << 16) | (b << 8) | 0xFF;
}

// A 512 x 512 sheet of 16 x 16 cells of 32 units, each one flat colour; with
// `scale` 2 it is drawn at 1024 pixels (a sheet at twice the reference width).
inline Bytes cell_sheet(int scale) {
    int n = 512 * scale;
    std::vector<uint32_t> px((size_t)n * n);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) px[(size_t)y * n + x] = cell_colour((y / (32 * scale)) * 16 + x / (32 * scale));
    return png_encode(n, n, px);
}

// Every sprite id 0..255 is cell id of sheet 2 (30 x 30 units) with reference width 512.
inline std::string cell_atlas() {
    std::string s;
    char line[64];
    for (int id = 0; id < 256; id++) {
        snprintf(line, sizeof line, "2 %d %d 30 30 512\n", (id % 16) * 32, (id / 16) * 32);
        s += line;
    }
    return s;
}

// Offscreen window with the software renderer, installed as g_renderer.
struct Screen {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    bool open(int w = 320, int h = 480) {
        if (!SDL_Init(SDL_INIT_VIDEO)) return false;
        window = SDL_CreateWindow("kbl test", w, h, SDL_WINDOW_HIDDEN);
        if (!window) return false;
        renderer = SDL_CreateRenderer(window, "software");
        if (!renderer) return false;
        SDL_SetRenderLogicalPresentation(renderer, 320, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        g_renderer = renderer;
        g_window = window;
        return true;
    }
    void close() {
        texture_cache_clear(1);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        g_renderer = nullptr;
        g_window = nullptr;
        renderer = nullptr;
        window = nullptr;
    }
    // The drawn picture as 0xRRGGBB per pixel.
    std::vector<uint32_t> read() {
        std::vector<uint32_t> px;
        SDL_Surface *s = SDL_RenderReadPixels(renderer, nullptr);
        if (!s) return px;
        SDL_Surface *c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_ARGB8888);
        SDL_DestroySurface(s);
        if (!c) return px;
        px.resize((size_t)c->w * c->h);
        for (int y = 0; y < c->h; y++)
            for (int x = 0; x < c->w; x++)
                px[(size_t)y * c->w + x] = ((const uint32_t *)((const uint8_t *)c->pixels + y * c->pitch))[x] & 0xFFFFFF;
        width = c->w;
        SDL_DestroySurface(c);
        return px;
    }
    int width = 320;
};

inline uint32_t rgb_of(uint32_t rgba) { return rgba >> 8; }

}  // namespace drawfx
