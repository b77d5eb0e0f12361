// Frame pacing: the loop's clock, a steady frame rate when the renderer gives
// no vertical sync, and no drawing at all while the window is not shown.
#include "app/app.h"
#include "game/game.h"
#include "import/import.h"
#include "ui/ui.h"

PaceState g_pace;

uint64_t shell_now() { return g_shell.clock ? g_shell.clock() : SDL_GetPerformanceCounter(); }

uint64_t shell_frequency() { return g_shell.clock ? g_shell.clock_frequency : SDL_GetPerformanceFrequency(); }

double pace_period_ms(SDL_Window *window) {
    const SDL_DisplayMode *mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
    float hz = mode ? mode->refresh_rate : 0;
    return hz >= 20 && hz <= 1000 ? 1000.0 / hz : 1000.0 / 60;
}

// Sleeps until the performance counter reaches `target`: whole milliseconds
// asleep, the last one spun (SDL_DelayPrecise), so the frame starts on time.
static void pace_sleep_until(uint64_t target) {
    uint64_t now = SDL_GetPerformanceCounter();
    if (now >= target) return;
    uint64_t ns = (uint64_t)((double)(target - now) * 1e9 / (double)SDL_GetPerformanceFrequency());
    SDL_DelayPrecise(ns);
}

int pace_needed(const PaceState *p, int vsync) {
    return !vsync || p->fast_frames >= PACE_FAST_FRAMES;
}

void pace_frame_start(SDL_Window *window, SDL_Renderer *renderer) {
    PaceState *p = &g_pace;
    uint64_t now = SDL_GetPerformanceCounter();
    double freq = (double)SDL_GetPerformanceFrequency();
    if (p->renderer != renderer) {
        // A new renderer: ask again whether it waits for the display.
        SDL_WindowID seen = p->window_id;
        int shown = p->shown_once;
        *p = PaceState{};
        p->renderer = renderer;
        p->window_id = seen;
        p->shown_once = shown;
        int vsync = 0;
        p->vsync = renderer && SDL_GetRenderVSync(renderer, &vsync) && vsync != 0;
        const char *name = renderer ? SDL_GetRendererName(renderer) : nullptr;
        SDL_strlcpy(g_ui.renderer_name, name ? name : "", sizeof g_ui.renderer_name);
    }
    double period = pace_period_ms(window);
    // Only a window on the screen is paced: one never shown is driven by tests.
    if (!g_shell.clock && p->shown_once && pace_needed(p, p->vsync)) {
        uint64_t step = (uint64_t)(period * freq / 1000.0);
        if (p->deadline == 0 || now > p->deadline + step) p->deadline = now;  // a stall: start afresh
        pace_sleep_until(p->deadline);
        p->deadline += step;
        now = SDL_GetPerformanceCounter();
    }
    if (p->last_start) {
        double ms = (double)(now - p->last_start) * 1000.0 / freq;
        g_ui.frame_ms = ms;
        // A renderer that says it waits for the display but returns at once
        // (some drivers, a window the compositor does not show) is paced too.
        if (p->vsync) p->fast_frames = ms < period * 0.5 ? p->fast_frames + 1 : 0;
    }
    p->last_start = now;
}

int pace_idle(SDL_Window *window) {
    SDL_WindowFlags flags = SDL_GetWindowFlags(window);
    // A window that never was shown is one the tests drive without a screen.
    SDL_WindowID id = SDL_GetWindowID(window);
    if (g_pace.window_id != id) {
        g_pace.window_id = id;
        g_pace.shown_once = 0;
    }
    if (!(flags & SDL_WINDOW_HIDDEN)) g_pace.shown_once = 1;
    int unseen = (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_OCCLUDED)) ||
                 ((flags & SDL_WINDOW_HIDDEN) && g_pace.shown_once);
    if (!unseen || g_import.running || g_shell.clock) return 0;
    if (g_ui.scene == SCENE_GAME) g_ui.paused = 1;
    SDL_Event ev;
    // Sleeps until something happens (the window comes back, a quit), at
    // most a tenth of a second, so a finished import is still noticed.
    if (SDL_WaitEventTimeout(&ev, 100)) {
        dispatch_event(&ev);
        while (SDL_PollEvent(&ev)) dispatch_event(&ev);
    }
    shell_restart_clock();
    g_pace.last_start = 0;
    g_pace.deadline = 0;
    return 1;
}
