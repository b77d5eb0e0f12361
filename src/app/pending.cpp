// Interim definitions of operations whose real versions live in other
// subsystems that are still being written. Each is weak, so the real
// definition replaces it at link time; delete an entry once its owner lands.
#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "import/import.h"
#include "ui/ui.h"

#include <cstring>

#define KBL_INTERIM __attribute__((weak))

// ---- simulation (game/)
KBL_INTERIM void build_draw_list(GameState *s) { s->draw_count = 0; }

// ---- sprite atlas and texts (data/)
KBL_INTERIM void atlas_load() {}
KBL_INTERIM void help_load() {}

// ---- drawing and display (ui/)
KBL_INTERIM UiState g_ui;
KBL_INTERIM void draw_frame(SDL_Renderer *renderer) {
    SDL_SetRenderDrawColor(renderer, 16, 16, 32, 255);
    SDL_RenderClear(renderer);
}
KBL_INTERIM void draw_game_frame() { draw_frame(g_renderer); }
KBL_INTERIM void draw_menu_frame() { draw_frame(g_renderer); }
KBL_INTERIM void texture_cache_clear(int) {}
KBL_INTERIM int texture_loaded_count() { return 0; }
KBL_INTERIM SDL_Renderer *renderer_create(SDL_Window *window, int) {
    SDL_Renderer *r = SDL_CreateRenderer(window, nullptr);
    if (r) SDL_SetRenderVSync(r, 1);
    else r = SDL_CreateRenderer(window, "software");
    return r;
}
KBL_INTERIM void apply_display_mode(SDL_Window *, SDL_Renderer *) {}
KBL_INTERIM void display_force_reapply() {}
KBL_INTERIM void present_frame(SDL_Renderer *renderer) {
    draw_frame(renderer);
    SDL_RenderPresent(renderer);
}
KBL_INTERIM void window_to_game(SDL_Window *, SDL_Renderer *renderer, float wx, float wy, float *gx, float *gy) {
    SDL_RenderCoordinatesFromWindow(renderer, wx, wy, gx, gy);
}
KBL_INTERIM void menu_move(int, int) {}
KBL_INTERIM void menu_activate() {}
KBL_INTERIM void menu_press_button(int) {}
KBL_INTERIM void ui_tap(float, float) {}
KBL_INTERIM void pointer_down(float, float) {}
KBL_INTERIM void pointer_move(float, float) {}
KBL_INTERIM void pad_stick_button(int, int) {}

// ---- import (import/)
// The jingle conversion: until it lands an import simply has no jingle.
KBL_INTERIM int import_jingle(const ZipArchive *, PackItemList *) { return 1; }
