// The two waiting screens: the prompt to drop an APK and the import progress.
#include "import/import.h"
#include "ui/ui.h"

#include <cstdio>

namespace {

constexpr int PIXEL_GOLD = 0xFFE07A;
constexpr int PIXEL_GREY = 0xAAAABE;
constexpr int PIXEL_DIM = 0x78788C;
constexpr int PIXEL_WHITE = 0xFFFFFF;
constexpr float IMPORT_BAR_MAX = 234.0f;

void screen_clear() {
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_renderer);
}

}  // namespace

float import_screen_smooth(float s, int p) {
    if (p > 1000) return 1000.0f;
    if (p < 0) {
        s += (0.0f - s) * 0.1f;
        if (s < 12.0f) s += 0.25f;
        return s > 1000.0f ? 1000.0f : s;
    }
    s += ((float)p - s) * 0.1f;
    if (s < (float)p + 12.0f) {
        if (p >= 1000) return 1000.0f;
        s += 0.25f;
        return s > 1000.0f ? 1000.0f : s;
    }
    if (s > 1000.0f) s = 1000.0f;
    if (p >= 1000) s = 1000.0f;
    return s;
}

// The file-picker button under the prompt, and the line that names the
// command-line way; both say so when the system has no picker.
constexpr int CHOOSE_X = 80, CHOOSE_Y = 332, CHOOSE_W = 160, CHOOSE_H = 36;

void draw_drop_prompt() {
    if (!g_renderer) return;
    screen_clear();
    ui_clear_boxes();
    pixel_text("DROP YOUR", 170, 3, PIXEL_GOLD);
    pixel_text("KOBBLE APK", 204, 3, PIXEL_GOLD);
    pixel_text("ON THIS WINDOW", 238, 3, PIXEL_GOLD);
    pixel_text("THE ORIGINAL ANDROID FILE", 300, 1, PIXEL_GREY);

    int none = g_picker.unavailable;
    ui_add_box(CHOOSE_X, CHOOSE_Y, CHOOSE_W, CHOOSE_H, BOX_CHOOSE_FILE);
    SDL_FRect button = {CHOOSE_X, CHOOSE_Y, CHOOSE_W, CHOOSE_H};
    SDL_SetRenderDrawColor(g_renderer, 40, 40, 56, 255);
    SDL_RenderFillRect(g_renderer, &button);
    if (none) SDL_SetRenderDrawColor(g_renderer, 120, 120, 140, 255);
    else SDL_SetRenderDrawColor(g_renderer, 255, 224, 122, 255);
    SDL_RenderRect(g_renderer, &button);
    pixel_text(none ? "NO PICKER" : g_picker.open ? "CHOOSING..." : "CHOOSE FILE", CHOOSE_Y + 11, 2,
               none ? PIXEL_DIM : PIXEL_WHITE);
    pixel_text(none ? "NO FILE PICKER HERE: USE KBL --IMPORT FILE" : "OR IN A TERMINAL: KBL --IMPORT FILE",
               CHOOSE_Y + CHOOSE_H + 16, 1, PIXEL_GREY);
    ui_end_frame();
}

void draw_import_screen() {
    if (!g_renderer) return;
    screen_clear();
    // The stage first: the worker writes the progress before the stage, so a
    // frame that reads DONE also reads the full bar (read the other way round,
    // the last frame before "Game data ready" could show DONE over a bar that
    // stops short).
    int stage = g_import.stage.load(std::memory_order_acquire);
    float s = import_screen_smooth(g_import.shown_progress, g_import.progress.load(std::memory_order_relaxed));
    g_import.shown_progress = s;
    int i = (int)s;
    int percent = i / 10;
    int bar = i * 234 / 1000;

    pixel_text("IMPORTING", 110, 4, PIXEL_GOLD);
    pixel_text("GAME DATA", 150, 4, PIXEL_GOLD);
    // Which APK this is, once the worker has read its manifest: the app, and
    // under it the bundle's inner APK it came from. The font has capitals only.
    if (g_import.identity_ready.load(std::memory_order_acquire)) {
        char who[sizeof g_import.identity];
        size_t n = 0;
        for (; g_import.identity[n] && n + 1 < sizeof who; n++) who[n] = (char)SDL_toupper(g_import.identity[n]);
        who[n] = 0;
        char *from = SDL_strstr(who, ", ");
        if (from) *from = 0;
        // 52 characters fit across the screen at the smallest scale.
        if (SDL_strlen(who) > 52) who[52] = 0;
        pixel_text(who, 200, 1, PIXEL_GREY);
        if (from) {
            from += 2;
            if (SDL_strlen(from) > 52) from[52] = 0;
            pixel_text(from, 212, 1, PIXEL_GREY);
        }
    }

    SDL_SetRenderDrawColor(g_renderer, 200, 200, 210, 255);
    SDL_FRect frame = {40, 232, 240, 22};
    SDL_RenderRect(g_renderer, &frame);
    if (bar > 0) {
        SDL_SetRenderDrawColor(g_renderer, 255, 224, 122, 255);
        SDL_FRect fill = {43, 235, (float)(bar > IMPORT_BAR_MAX ? IMPORT_BAR_MAX : bar), 16};
        SDL_RenderFillRect(g_renderer, &fill);
    }

    char text[32];
    snprintf(text, sizeof text, "%d%%", percent);
    pixel_text(text, 268, 3, PIXEL_WHITE);
    pixel_text(import_stage_text(stage), 304, 2, PIXEL_GREY);

    uint64_t seconds = (SDL_GetTicks() - g_import.start_ticks) / 1000;
    snprintf(text, sizeof text, "%u:%02u", (unsigned)(seconds / 60), (unsigned)(seconds % 60));
    pixel_text(text, 336, 2, PIXEL_DIM);
}
