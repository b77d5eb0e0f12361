// A whole visit with keyboard and gamepad events through the event dispatch:
// title, main menu, stage select, a game with its pause menu and option pages,
// the end of the game and back to the menus.
#include "menu_fixture.h"

#include <vector>

namespace {

using menufx::MenuFixture;

class MenuFlow : public MenuFixture {
protected:
    void stick_y(int value) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        ev.gaxis.axis = SDL_GAMEPAD_AXIS_LEFTY;
        ev.gaxis.value = (Sint16)value;
        dispatch_event(&ev);
        frame();
    }
    void end_the_game() {
        g_game.dead = 1;
        g_game.death_timer = 1;
        g_game.y = g_game.prev_y = 300;
        g_game.vy = 0;
        shell_tick();
        frame();
    }
};

TEST_F(MenuFlow, KeyboardFromTitleToGameAndBack) {
    scene_switch(SCENE_TITLE);
    frame();
    key(SDLK_LSHIFT);  // modifiers are not "anything"
    EXPECT_EQ(g_ui.scene, SCENE_TITLE);
    key(SDLK_X);
    ASSERT_EQ(g_ui.scene, SCENE_MENU);

    key(SDLK_RETURN);  // PLAY GAME, drawn lit without a focus
    ASSERT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    key(SDLK_RIGHT);
    key(SDLK_RIGHT);
    EXPECT_EQ(g_ui.selected_stage, 2);
    key(SDLK_RETURN);
    ASSERT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_ui.current_stage, 2);

    // Escape pauses; the pause menu's options lie over the game and return to it.
    key(SDLK_ESCAPE);
    ASSERT_EQ(g_ui.paused, 1);
    key(SDLK_UP);  // from RESUME up to QUIT TO DESKTOP
    key(SDLK_UP);  // EXIT
    key(SDLK_UP);  // OPTION
    EXPECT_EQ(g_ui.highlight, BOX_PAUSE_OPTION);
    key(SDLK_RETURN);
    ASSERT_EQ(g_ui.scene, SCENE_OPTION);
    key(SDLK_DOWN);    // shows the focus on SOUND
    key(SDLK_RETURN);  // SOUND
    ASSERT_EQ(g_ui.scene, SCENE_SOUND);
    key(SDLK_DOWN);
    key(SDLK_LEFT);  // effects volume down a step
    EXPECT_NEAR(g_save.sfx_volume, 0.75, 1e-4);
    key(SDLK_ESCAPE);
    EXPECT_EQ(g_ui.scene, SCENE_OPTION);
    key(SDLK_ESCAPE);
    EXPECT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_ui.paused, 1);
    bool ok;
    EXPECT_NEAR(saved(&ok).sfx_volume, 0.75, 1e-4);  // leaving the page saved it
    EXPECT_TRUE(ok);
    key(SDLK_RETURN);  // the focus was dropped: SELECT presses RESUME
    EXPECT_EQ(g_ui.paused, 0);
    EXPECT_EQ(g_ui.scene, SCENE_GAME);

    end_the_game();
    ASSERT_EQ(g_ui.scene, SCENE_GAME_OVER);
    key(SDLK_SPACE);
    ASSERT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    EXPECT_EQ(g_ui.selected_stage, 2);
    key(SDLK_ESCAPE);
    EXPECT_EQ(g_ui.scene, SCENE_MENU);
}

TEST_F(MenuFlow, GamepadAndStick) {
    scene_switch(SCENE_TITLE);
    frame();
    button(SDL_GAMEPAD_BUTTON_EAST);  // any button on the title
    ASSERT_EQ(g_ui.scene, SCENE_MENU);
    stick_y(-12000);  // inside the dead zone
    EXPECT_EQ(g_ui.focus_index, -1);
    stick_y(20000);  // down: RECORD
    stick_y(0);
    stick_y(20000);  // down again: OPTION
    stick_y(0);
    EXPECT_EQ(g_ui.highlight, BOX_OPTION);
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    ASSERT_EQ(g_ui.scene, SCENE_OPTION);
    button(SDL_GAMEPAD_BUTTON_EAST);  // BACK
    EXPECT_EQ(g_ui.scene, SCENE_MENU);

    button(SDL_GAMEPAD_BUTTON_START);  // START outside a game acts as SELECT: PLAY GAME
    ASSERT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    button(SDL_GAMEPAD_BUTTON_START);
    ASSERT_EQ(g_ui.scene, SCENE_GAME);
    button(SDL_GAMEPAD_BUTTON_START);
    EXPECT_EQ(g_ui.paused, 1);
    button(SDL_GAMEPAD_BUTTON_DPAD_UP);
    button(SDL_GAMEPAD_BUTTON_DPAD_UP);  // EXIT
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    EXPECT_EQ(g_ui.paused, 0);
}

TEST_F(MenuFlow, PauseKeyOverThePausedGameLeavesItPaused) {
    // Each route opens a page from the pause menu; "p" there must not set the
    // game running behind it, and BACK then returns to the pause menu.
    struct Route {
        const char *name;
        std::vector<int> boxes;  // pressed after the pause menu shows
        int page;
    } routes[] = {
        {"option", {BOX_PAUSE_OPTION}, SCENE_OPTION},
        {"sound", {BOX_PAUSE_OPTION, BOX_SOUND}, SCENE_SOUND},
        {"video", {BOX_PAUSE_OPTION, BOX_VIDEO}, SCENE_VIDEO},
        {"keys", {BOX_PAUSE_OPTION, BOX_CONTROLS, BOX_KEYS}, SCENE_KEYS},
        {"help", {BOX_PAUSE_HELP}, SCENE_HELP},
    };
    for (const Route &r : routes) {
        g_ui = UiState();
        g_ui.no_data = 0;
        g_input = InputState();
        enter(SCENE_GAME);
        key(SDLK_P);
        ASSERT_EQ(g_ui.paused, 1) << r.name;
        for (int id : r.boxes) press(id);
        ASSERT_EQ(g_ui.scene, r.page) << r.name;
        key(SDLK_P);
        EXPECT_EQ(g_ui.paused, 1) << r.name;
        for (int i = 0; i < 4 && g_ui.scene != SCENE_GAME; i++) key(SDLK_ESCAPE);
        EXPECT_EQ(g_ui.scene, SCENE_GAME) << r.name;
        EXPECT_EQ(g_ui.paused, 1) << r.name << ": back in the pause menu, not in a running game";
    }
    // In the game itself "p" still toggles.
    key(SDLK_P);
    EXPECT_EQ(g_ui.paused, 0);
}

}  // namespace
