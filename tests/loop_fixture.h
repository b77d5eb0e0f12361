// The program running in the test's process the way a player starts it: a
// hidden window, a renderer, default settings and a data folder of its own,
// driven frame by frame through main_loop_frame while the test pushes SDL
// events (fingers, mouse, window events) on the queue or works a virtual
// gamepad that the program opens by itself. The loop's clock is a stand-in
// that moves only when a frame is run, so every frame of 25 ms runs exactly
// one game tick whatever the machine's load.
#pragma once

#include "program_window.h"
#include "temp_dir.h"

#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "ui/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace loopfx {

// The stand-in clock, in milliseconds (its frequency is 1000).
inline uint64_t &clock_ms() {
    static uint64_t ms = 1000;
    return ms;
}
inline uint64_t stand_in_clock() { return clock_ms(); }

class ProgramLoop : public ::testing::Test {
protected:
    std::string dir;
    SDL_Window *window = nullptr;

    void SetUp() override {
        std::string made = testdir::make("loop");
        ASSERT_NE(made, "");
        dir = made + "/";
        data_dir_override(dir.c_str());
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        g_display = DisplayState();
        // No game data unless the test brings its own.
        pack_close();
        texture_cache_clear(0);
        window = progfx::window_open("kbl loop", SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        progfx::state_reset(true);
        g_shell.clock = stand_in_clock;
        g_shell.clock_frequency = 1000;
        save_load();  // no file yet: the defaults
        ui_settings_changed();
        game_reset(&g_game, 1, 0);
        scene_switch(SCENE_TITLE);
        main_loop_begin(g_renderer);
        frame();
    }
    void TearDown() override {
        if (window) main_loop_end(window);  // also quits SDL
        window = nullptr;
        g_display = DisplayState();
        g_shell = ShellState();
        data_dir_override(nullptr);
        testdir::remove_tree(dir);
    }

    void push(SDL_Event ev) {
        ev.common.timestamp = SDL_GetTicksNS();
        ASSERT_TRUE(SDL_PushEvent(&ev)) << SDL_GetError();
    }
    // One frame after `ms` milliseconds on the loop's clock.
    void frame(int ms = 25) {
        clock_ms() += (uint64_t)ms;
        main_loop_frame(window);
    }
    void frames(int n, int ms = 25) {
        for (int i = 0; i < n; i++) frame(ms);
    }
    void window_event(Uint32 type) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        ev.window.windowID = SDL_GetWindowID(window);
        push(ev);
    }
    void key(SDL_Keycode k) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_EVENT_KEY_DOWN;
        ev.key.key = k;
        ev.key.down = true;
        ev.key.windowID = SDL_GetWindowID(window);
        push(ev);
        ev.type = SDL_EVENT_KEY_UP;
        ev.key.down = false;
        push(ev);
    }

    // Where the program shows game point (gx, gy), in window coordinates,
    // worked out from the picture's geometry: letterboxed and upright, or the
    // logical screen scaled by r and turned a quarter turn about the
    // output's centre (TATE LEFT counter-clockwise, so the game's top faces
    // the display's left; TATE RIGHT clockwise, the game's top to the right).
    void game_to_window(float gx, float gy, float *wx, float *wy) {
        int w = 1, h = 1, ow = 1, oh = 1;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetCurrentRenderOutputSize(g_renderer, &ow, &oh);
        double px, py;
        int o = g_save.orientation;
        if (o == 1 || o == 2) {
            const int W = UI_SCREEN_W, H = UI_SCREEN_H;
            double r = oh / (double)W < ow / (double)H ? oh / (double)W : ow / (double)H;
            double s = (double)((int)(W * r) & ~1) / W;
            double cx = (ow - (int)(W * s)) / 2 + (int)(W * s) / 2;
            double cy = (oh - (int)(H * s)) / 2 + (int)(H * s) / 2;
            if (o == 1) {
                px = cx + (gy - H / 2) * s;
                py = cy + (W / 2 - gx) * s;
            } else {
                px = cx + (H / 2 - gy) * s;
                py = cy + (gx - W / 2) * s;
            }
        } else {
            const int W = UI_SCREEN_W, H = UI_SCREEN_H;
            double s = oh / (double)H < ow / (double)W ? oh / (double)H : ow / (double)W;
            px = (ow - W * s) / 2 + gx * s;
            py = (oh - H * s) / 2 + gy * s;
        }
        *wx = (float)(px * w / ow);
        *wy = (float)(py * h / oh);
    }

    // A finger event at game point (gx, gy), as a touch screen sends it
    // (position normalised to the window).
    void finger(Uint32 type, SDL_FingerID id, float gx, float gy) {
        float wx = 0, wy = 0;
        game_to_window(gx, gy, &wx, &wy);
        int w = 1, h = 1;
        SDL_GetWindowSize(window, &w, &h);
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        ev.tfinger.touchID = 77;
        ev.tfinger.fingerID = id;
        ev.tfinger.x = wx / w;
        ev.tfinger.y = wy / h;
        ev.tfinger.pressure = type == SDL_EVENT_FINGER_UP ? 0.0f : 1.0f;
        ev.tfinger.windowID = SDL_GetWindowID(window);
        push(ev);
    }
    // A short touch at game point (gx, gy), then the frame that polls it.
    void tap(SDL_FingerID id, float gx, float gy) {
        finger(SDL_EVENT_FINGER_DOWN, id, gx, gy);
        finger(SDL_EVENT_FINGER_UP, id, gx, gy);
        frame();
    }
    // A mouse event at game point (gx, gy).
    void mouse(Uint32 type, float gx, float gy) {
        float wx = 0, wy = 0;
        game_to_window(gx, gy, &wx, &wy);
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        if (type == SDL_EVENT_MOUSE_MOTION) {
            ev.motion.x = wx;
            ev.motion.y = wy;
            ev.motion.windowID = SDL_GetWindowID(window);
        } else {
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
            ev.button.clicks = 1;
            ev.button.x = wx;
            ev.button.y = wy;
            ev.button.windowID = SDL_GetWindowID(window);
        }
        push(ev);
    }
    // The centre of the first box with this id drawn by the last frame.
    bool box_centre(int id, float *x, float *y) const {
        for (int i = 0; i < g_ui.box_count && i < UI_MAX_BOXES; i++) {
            const HitBox &b = g_ui.boxes[i];
            if (b.id != id) continue;
            *x = b.x + b.w / 2.0f;
            *y = b.y + b.h / 2.0f;
            return true;
        }
        return false;
    }
    // A mouse click on a box, then the frame that polls it.
    void click(int id) {
        float x = 0, y = 0;
        ASSERT_TRUE(box_centre(id, &x, &y)) << "no box " << id << " on scene " << g_ui.scene;
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y);
        mouse(SDL_EVENT_MOUSE_BUTTON_UP, x, y);
        frame();
    }

    std::string save_path() const { return dir + SAVE_FILE_NAME; }
    bool save_exists() const {
        FILE *f = fopen(save_path().c_str(), "rb");
        if (f) fclose(f);
        return f != nullptr;
    }
    SaveData on_disk(bool *ok) const {
        SaveData s;
        save_defaults(&s);
        *ok = false;
        FILE *f = fopen(save_path().c_str(), "rb");
        if (!f) return s;
        *ok = fread(&s, 1, sizeof s, f) == sizeof s;
        fclose(f);
        return s;
    }
};

}  // namespace loopfx
