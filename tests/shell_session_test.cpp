// A short session in the real frame loop: SDL events pushed on the queue are
// polled by main_loop_frame, and the program closes through main_loop_end as
// it does when the player closes the window.
#include "program_window.h"
#include "temp_dir.h"

#include "app/app.h"
#include "game/game.h"
#include "ui/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ShellSession : public ::testing::Test {
protected:
    std::string dir;
    SDL_Window *window = nullptr;

    void SetUp() override {
        std::string made = testdir::make("session");
        ASSERT_NE(made, "");
        dir = made + "/";
        data_dir_override(dir.c_str());
        window = progfx::window_open("kbl session");
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        progfx::state_reset(true);
        save_load();  // no file yet: the defaults, and nothing to write
        game_reset(&g_game, 1, 0);
        main_loop_begin(g_renderer);
    }
    void TearDown() override {
        if (window) main_loop_end(window);
        window = nullptr;
        data_dir_override(nullptr);
        testdir::remove_tree(dir);
    }

    void push(SDL_Event ev) { ASSERT_TRUE(SDL_PushEvent(&ev)) << SDL_GetError(); }
    void frame() { main_loop_frame(window); }

    // A key pressed and released, then the frame that polls both.
    void key(SDL_Keycode k) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_EVENT_KEY_DOWN;
        ev.key.key = k;
        ev.key.down = true;
        push(ev);
        ev.type = SDL_EVENT_KEY_UP;
        ev.key.down = false;
        push(ev);
        frame();
    }
    void mouse(Uint32 type, float x, float y) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        if (type == SDL_EVENT_MOUSE_MOTION) {
            ev.motion.x = x;
            ev.motion.y = y;
        } else {
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
            ev.button.x = x;
            ev.button.y = y;
        }
        push(ev);
        frame();
    }
    // The player closes the window: the quit event ends the loop, then the
    // program shuts down.
    void close_window() {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_EVENT_QUIT;
        push(ev);
        frame();
        ASSERT_EQ(g_shell.running, 0);
        main_loop_end(window);
        window = nullptr;
    }
    SaveData on_disk(bool *ok) const { return progfx::save_on_disk(dir, ok); }
};

TEST_F(ShellSession, SoundSettingsChangedByKeysSurviveClosingTheWindow) {
    g_ui.option_return = SCENE_MENU;
    scene_switch(SCENE_SOUND);
    frame();
    key(SDLK_DOWN);    // shows the focus on the effects switch
    key(SDLK_RETURN);  // effects off
    key(SDLK_DOWN);    // the music switch
    key(SDLK_LEFT);    // music volume down three steps
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    ASSERT_EQ(g_save.sfx_on, 0);
    ASSERT_NEAR(g_save.music_volume, 0.55, 1e-4);
    close_window();
    bool ok;
    SaveData s = on_disk(&ok);
    ASSERT_TRUE(ok) << "closing the window lost the settings shown on screen";
    EXPECT_EQ(s.sfx_on, 0);
    EXPECT_NEAR(s.music_volume, 0.55, 1e-4);
    EXPECT_EQ(s.music_on, 1);
}

TEST_F(ShellSession, VolumeHeldMidDragWhenTheWindowClosesIsKept) {
    g_ui.option_return = SCENE_MENU;
    scene_switch(SCENE_SOUND);
    frame();
    // The music track runs from x 110 to 290 at y 235.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 200, 235);
    mouse(SDL_EVENT_MOUSE_MOTION, 146, 235);
    ASSERT_EQ(g_ui.slider_id, BOX_MUSIC_SLIDER);
    ASSERT_NEAR(g_save.music_volume, 0.2, 1e-4);
    close_window();  // the button never comes up
    bool ok;
    SaveData s = on_disk(&ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(s.music_volume, 0.2, 1e-4);
}

}  // namespace
