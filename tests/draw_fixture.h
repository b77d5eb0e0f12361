// Shared helpers of the drawing tests: tiny PNG and pack writers, and an
// offscreen window with the software renderer.
#pragma once

#include "app/app.h"
#include "data/data.h"
#include "ui/ui.h"
#include "program_window.h"
#include "test_images.h"
#include "test_scratch.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace drawfx {

using Bytes = std::vector<uint8_t>;

using testimg::png_encode;

// Writes a pack with the given entries; returns its path.
inline std::string pack_write(const char *file, const std::vector<std::pair<std::string, Bytes>> &entries) {
    std::string path = testdir::scratch_dir() + "/" + file;
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto &e : entries) named.push_back({e.first, std::string(e.second.begin(), e.second.end())});
    std::string out = testimg::pack_image(named);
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
        window = progfx::window_open("kbl test", SDL_WINDOW_HIDDEN, w, h);
        renderer = g_renderer;
        return window != nullptr;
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
