// The program as the drop and file-picker tests start it: a hidden window, a
// software renderer, default settings and no game data, so the drop screen
// shows; and the pixels of what it drew.
#pragma once

#include "app/app.h"
#include "data/data.h"
#include "program_window.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shellfx {

// `dir` becomes the data folder.
inline void open_program_without_data(const std::string &dir, SDL_Window **window) {
    *window = progfx::window_open("kbl");
    ASSERT_NE(*window, nullptr) << SDL_GetError();
    data_dir_override(dir.c_str());
    save_defaults(&g_save);
    progfx::state_reset(false);
}

inline void close_program(SDL_Window *window) {
    SDL_DestroyRenderer(g_renderer);
    SDL_DestroyWindow(window);
    g_renderer = nullptr;
    g_window = nullptr;
    data_dir_override(nullptr);
}

// The render target's pixels as ARGB, row by row; the whole of it when `rect` is null.
inline std::vector<uint32_t> grab_pixels(SDL_Renderer *r, const SDL_Rect *rect) {
    std::vector<uint32_t> px;
    SDL_Surface *s = SDL_RenderReadPixels(r, rect);
    SDL_Surface *c = s ? SDL_ConvertSurface(s, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    if (c) {
        for (int y = 0; y < c->h; y++) {
            const uint32_t *row = (const uint32_t *)((const uint8_t *)c->pixels + y * c->pitch);
            px.insert(px.end(), row, row + c->w);
        }
    }
    SDL_DestroySurface(c);
    SDL_DestroySurface(s);
    return px;
}

}  // namespace shellfx
