// Shared set-up of the menu and input tests: an offscreen software renderer, a
// fresh UI, shell and save record, and a save folder of the test's own.
#pragma once

#include "draw_fixture.h"
#include "test_scratch.h"

#include "app/app.h"
#include "data/data.h"
#include "game/game.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace menufx {

class MenuFixture : public ::testing::Test {
protected:
    drawfx::Screen screen;
    std::string save_dir;

    void SetUp() override {
        ASSERT_TRUE(screen.open()) << SDL_GetError();
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        save_dir = testdir::scratch_dir() + "/menu_save_" + info->test_suite_name() + "_" + info->name() + "/";
        SDL_CreateDirectory(save_dir.c_str());
        remove((save_dir + SAVE_FILE_NAME).c_str());
        data_dir_override(save_dir.c_str());
        progfx::state_reset(true);
        save_defaults(&g_save);
        ui_settings_changed();
        game_reset(&g_game, 1, 0);
    }
    void TearDown() override {
        data_dir_override(nullptr);
        screen.close();
        SDL_FlushEvent(SDL_EVENT_QUIT);
        std::error_code ignored;
        std::filesystem::remove_all(save_dir, ignored);
    }

    // Draws one frame, which registers the boxes the next input is tested against.
    void frame() { draw_frame(g_renderer); }
    // A key pressed and released through the event dispatch, then a frame.
    void key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_EVENT_KEY_DOWN;
        ev.key.key = k;
        ev.key.mod = mod;
        ev.key.down = true;
        dispatch_event(&ev);
        ev.type = SDL_EVENT_KEY_UP;
        ev.key.down = false;
        dispatch_event(&ev);
        frame();
    }
    // A gamepad button pressed and released, then a frame.
    void button(int b) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        ev.gbutton.button = (Uint8)b;
        ev.gbutton.down = true;
        dispatch_event(&ev);
        ev.type = SDL_EVENT_GAMEPAD_BUTTON_UP;
        ev.gbutton.down = false;
        dispatch_event(&ev);
        frame();
    }

    void enter(int scene, int paused = 0) {
        g_ui.scene = scene;
        g_ui.paused = paused;
        frame();
    }

    int index_of(int id) const {
        for (int i = 0; i < g_ui.box_count; i++)
            if (g_ui.boxes[i].id == id) return i;
        return -1;
    }

    // Taps the centre of the first box with this id, then draws the next frame.
    void press(int id) {
        int i = index_of(id);
        ASSERT_GE(i, 0) << "no box " << id << " on scene " << g_ui.scene;
        const HitBox &b = g_ui.boxes[i];
        ui_tap(b.x + b.w / 2.0f, b.y + b.h / 2.0f);
        frame();
    }

    // Id of the focused box, or -1.
    int focused() const {
        int i = g_ui.focus_index;
        return (i >= 0 && i < g_ui.box_count) ? g_ui.boxes[i].id : -1;
    }

    void move(int dx, int dy) {
        menu_move(dx, dy);
        frame();
    }

    void activate() {
        menu_activate();
        frame();
    }

    // The save file as it is on disk; `ok` is false when there is none.
    SaveData saved(bool *ok) const { return progfx::save_on_disk(save_dir, ok); }

    bool quit_pushed() const { return SDL_HasEvent(SDL_EVENT_QUIT); }
};

}  // namespace menufx
