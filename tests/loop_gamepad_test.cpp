// A gamepad played through SDL: a virtual pad is plugged in, the program
// opens it on its own SDL_EVENT_GAMEPAD_ADDED, and the test works its buttons
// and stick while the frame loop runs.
#include "loop_fixture.h"

namespace {

class LoopGamepad : public loopfx::ProgramLoop {
protected:
    SDL_JoystickID pad_id = 0;
    SDL_Joystick *pad = nullptr;  // the test's own handle, to work the pad

    void SetUp() override {
        // SDL drops pad input while none of the program's windows has the
        // focus, and the test's window is never shown.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        loopfx::ProgramLoop::SetUp();
    }
    void TearDown() override {
        // The program sees the pad go, and lets go of whatever it held.
        unplug();
        if (window) frame();
        loopfx::ProgramLoop::TearDown();
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    }
    void plug() {
        pad_id = progfx::virtual_pad_attach("kbl test pad");
        ASSERT_NE(pad_id, 0u) << SDL_GetError();
        pad = SDL_OpenJoystick(pad_id);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        frame();
        ASSERT_NE(SDL_GetGamepadFromID(pad_id), nullptr) << "the program did not open the pad it was told about";
    }
    void unplug() {
        if (pad) SDL_CloseJoystick(pad);
        pad = nullptr;
        if (pad_id) SDL_DetachVirtualJoystick(pad_id);
        pad_id = 0;
    }
    void hold(SDL_GamepadButton b, bool down) {
        ASSERT_TRUE(SDL_SetJoystickVirtualButton(pad, b, down)) << SDL_GetError();
        frame();
    }
    void press(SDL_GamepadButton b) {
        hold(b, true);
        hold(b, false);
    }
    void stick(SDL_GamepadAxis axis, Sint16 value) {
        ASSERT_TRUE(SDL_SetJoystickVirtualAxis(pad, axis, value)) << SDL_GetError();
        frame();
    }
    int focused() const {
        int i = g_ui.focus_index;
        return i >= 0 && i < g_ui.box_count ? g_ui.boxes[i].id : -1;
    }
};

TEST_F(LoopGamepad, ButtonsFindTheirWayThroughTheMenus) {
    plug();
    ASSERT_EQ(g_ui.scene, SCENE_TITLE);
    press(SDL_GAMEPAD_BUTTON_EAST);  // any button on the title
    ASSERT_EQ(g_ui.scene, SCENE_MENU);
    EXPECT_EQ(g_input.last_input_device, 3);
    press(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    EXPECT_EQ(focused(), BOX_RECORD) << "the first push moves on from PLAY GAME";
    press(SDL_GAMEPAD_BUTTON_DPAD_UP);
    ASSERT_EQ(focused(), BOX_PLAY);
    press(SDL_GAMEPAD_BUTTON_SOUTH);  // SELECT on PLAY GAME: the stage select
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    press(SDL_GAMEPAD_BUTTON_EAST);  // BACK
    EXPECT_EQ(g_ui.scene, SCENE_MENU);
}

TEST_F(LoopGamepad, StickPressesOnlyBeyondItsThreshold) {
    plug();
    struct Case {
        Sint16 x;
        int held;  // -1 left, 0 nothing, +1 right
    } cases[] = {{-12000, 0}, {-12001, -1}, {12000, 0}, {12001, 1}, {-32768, -1}, {32767, 1}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("stick x " + std::to_string(c.x));
        ui_start_game(0);
        stick(SDL_GAMEPAD_AXIS_LEFTX, c.x);
        frames(8);
        EXPECT_EQ(g_input.stick_left_held, c.held < 0 ? 1 : 0);
        EXPECT_EQ(g_input.stick_right_held, c.held > 0 ? 1 : 0);
        EXPECT_NEAR(g_input.steer, c.held * 0.1125, 1e-9) << "nine ticks";
        stick(SDL_GAMEPAD_AXIS_LEFTX, 0);
    }
    // In a menu the stick moves the focus, once per push past the threshold.
    scene_switch(SCENE_MENU);
    frame();
    stick(SDL_GAMEPAD_AXIS_LEFTY, 12000);
    EXPECT_EQ(focused(), -1) << "12000 is not a push";
    stick(SDL_GAMEPAD_AXIS_LEFTY, 12001);
    EXPECT_EQ(focused(), BOX_RECORD);
    stick(SDL_GAMEPAD_AXIS_LEFTY, 20000);
    EXPECT_EQ(focused(), BOX_RECORD) << "held further: no second move";
}

TEST_F(LoopGamepad, DpadSteersAGameAndStartPausesIt) {
    plug();
    ui_start_game(0);
    frame();
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    frames(8);
    EXPECT_EQ(g_input.pad_right_held, 1);
    EXPECT_NEAR(g_input.steer, 0.1, 1e-9) << "eight ticks of 0.0125";
    hold(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    EXPECT_EQ(g_input.pad_right_held, 0);
    EXPECT_NEAR(g_input.steer, 0.1 - 0.015, 1e-9) << "one tick of release";

    press(SDL_GAMEPAD_BUTTON_START);
    ASSERT_EQ(g_ui.paused, 1);
    int ticks = g_ui.tick_count;
    frames(10);
    EXPECT_EQ(g_ui.tick_count, ticks);
    press(SDL_GAMEPAD_BUTTON_START);
    EXPECT_EQ(g_ui.paused, 0);
    EXPECT_GT(g_ui.tick_count, ticks);
}

TEST_F(LoopGamepad, PadButtonRebindsOnTheKeysPage) {
    plug();
    g_ui.option_return = SCENE_MENU;
    scene_switch(SCENE_KEYS);
    frame();
    const int select_pad_box = BOX_KEY_FIRST + ACTION_SELECT * 3 + 2;
    click(select_pad_box);
    ASSERT_EQ(g_ui.binding_wait, ACTION_SELECT * 3 + 2);
    press(SDL_GAMEPAD_BUTTON_GUIDE);
    EXPECT_EQ(g_ui.binding_wait, ACTION_SELECT * 3 + 2) << "the guide button cannot be bound";
    press(SDL_GAMEPAD_BUTTON_DPAD_LEFT);  // LEFT's button moves to SELECT
    EXPECT_EQ(g_ui.binding_wait, -1);
    EXPECT_EQ(g_save.pad[ACTION_SELECT], SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_EQ(g_save.pad[ACTION_LEFT], -1);
    bool ok = false;
    SaveData s = on_disk(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s.pad[ACTION_SELECT], SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_EQ(s.pad[ACTION_LEFT], -1);

    // The new binding at work: d-pad left now selects, south no longer does.
    scene_switch(SCENE_MENU);
    frame();
    press(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    press(SDL_GAMEPAD_BUTTON_DPAD_UP);
    ASSERT_EQ(focused(), BOX_PLAY);
    press(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(g_ui.scene, SCENE_MENU);
    press(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
}

TEST_F(LoopGamepad, UnpluggingMidGameLetsGoOfItsButtons) {
    plug();
    ui_start_game(0);
    frame();
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    SDL_SetJoystickVirtualAxis(pad, SDL_GAMEPAD_AXIS_LEFTX, -30000);
    frames(4);
    ASSERT_EQ(g_input.pad_left_held, 1);
    ASSERT_EQ(g_input.stick_left_held, 1);
    SDL_JoystickID gone = pad_id;
    unplug();
    frame();
    EXPECT_EQ(g_input.pad_left_held, 0) << "a pad that is gone holds nothing";
    EXPECT_EQ(g_input.stick_left_held, 0);
    EXPECT_EQ(SDL_GetGamepadFromID(gone), nullptr) << "the program still holds the pad that was pulled out";
    frames(40);
    EXPECT_EQ(g_input.steer, 0);
    EXPECT_EQ(g_ui.scene, SCENE_GAME);
    // Plugged in again, it works as before.
    plug();
    hold(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    frames(3);
    EXPECT_GT(g_input.steer, 0);
}

}  // namespace
