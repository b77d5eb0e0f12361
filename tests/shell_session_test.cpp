// A short session in the real frame loop: SDL events pushed on the queue are
// polled by main_loop_frame, and the program closes through main_loop_end as
// it does when the player closes the window.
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
        char tmpl[] = "/tmp/kbl-session-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        data_dir_override(dir.c_str());
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        window = SDL_CreateWindow("kbl session", 320, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        g_window = window;
        g_renderer = SDL_CreateRenderer(window, "software");
        ASSERT_NE(g_renderer, nullptr) << SDL_GetError();
        SDL_SetRenderLogicalPresentation(g_renderer, 320, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        g_ui = UiState();
        g_input = InputState();
        g_shell = ShellState();
        g_ui.no_data = 0;
        save_load();  // no file yet: the defaults, and nothing to write
        game_reset(&g_game, 1, 0);
        main_loop_begin(g_renderer);
    }
    void TearDown() override {
        if (window) main_loop_end(window);
        window = nullptr;
        data_dir_override(nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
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
    SaveData on_disk(bool *ok) const {
        SaveData s;
        save_defaults(&s);
        *ok = false;
        FILE *f = fopen((dir + SAVE_FILE_NAME).c_str(), "rb");
        if (!f) return s;
        *ok = fread(&s, 1, sizeof s, f) == sizeof s;
        fclose(f);
        return s;
    }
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
