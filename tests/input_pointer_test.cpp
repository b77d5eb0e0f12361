// Pointer presses and motion in a running game (pause button, hidden style
// toggles, digital arrows, analog bar and free drag), the paused game, the
// left stick's virtual d-pad, and the touch controls as drawn.
#include "menu_fixture.h"

#include <cmath>

namespace {

using menufx::MenuFixture;

class InputPointer : public MenuFixture {
protected:
    void start_game(int analog) {
        g_save.analog_pad = analog;
        ui_settings_changed();
        enter(SCENE_GAME);
    }
};

TEST_F(InputPointer, RunningGameZones) {
    struct Case {
        const char *name;
        int analog;
        float x, y;
        int paused, analog_after, snappy_after, touch_dir, drag_active, drag_on_bar;
        double origin_x, origin_y;
        bool saves;
    };
    const Case cases[] = {
        {"pause button", 0, 160, 40, 1, 0, 0, 0, 0, 0, 0, 0, false},
        {"pause button edge", 1, 192, 52, 1, 1, 0, 0, 0, 0, 0, 0, false},
        {"style toggle", 0, 40, 20, 0, 1, 0, 0, 0, 0, 0, 0, true},
        {"style toggle back", 1, 89, 31, 0, 0, 0, 0, 0, 0, 0, 0, true},
        {"snappy toggle", 0, 100, 50, 0, 0, 1, 0, 0, 0, 0, 0, true},
        {"digital left", 0, 159, 300, 0, 0, 0, -1, 0, 0, 0, 0, false},
        {"digital right", 0, 160, 300, 0, 0, 0, 1, 0, 0, 0, 0, false},
        {"analog off the bar, low", 1, 300, 440, 0, 1, 0, 0, 0, 0, 0, 0, false},
        {"analog on the bar", 1, 250, 440, 0, 1, 0, 0, 1, 1, 160, 432, false},
        {"analog free drag", 1, 80, 250, 0, 1, 0, 0, 1, 0, 80, 250, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_ui = UiState();
        g_ui.no_data = 0;
        g_input = InputState();
        save_defaults(&g_save);
        remove((save_dir + SAVE_FILE_NAME).c_str());
        start_game(c.analog);
        g_ui.nav_active = 1;
        pointer_down(c.x, c.y);
        EXPECT_EQ(g_ui.nav_active, 0);
        EXPECT_EQ(g_ui.tap_x, c.x);
        EXPECT_EQ(g_ui.paused, c.paused);
        EXPECT_EQ(g_save.analog_pad, c.analog_after);
        EXPECT_EQ(g_input.analog_pad, c.analog_after);
        EXPECT_EQ(g_save.snappy, c.snappy_after);
        EXPECT_EQ(g_input.snappy, c.snappy_after);
        EXPECT_EQ(g_input.touch_dir, c.touch_dir);
        EXPECT_EQ(g_input.drag_active, c.drag_active);
        if (c.drag_active) {
            EXPECT_EQ(g_input.drag_on_bar, c.drag_on_bar);
            EXPECT_EQ(g_input.drag_origin_x, c.origin_x);
            EXPECT_EQ(g_input.drag_origin_y, c.origin_y);
            EXPECT_EQ(g_input.drag_x, c.x);
            EXPECT_EQ(g_input.drag_y, c.y);
        }
        bool ok;
        SaveData s = saved(&ok);
        EXPECT_EQ(ok, c.saves);
        if (ok) {
            EXPECT_EQ(s.analog_pad, c.analog_after);
            EXPECT_EQ(s.snappy, c.snappy_after);
        }
    }
}

TEST_F(InputPointer, StyleToggleEndsTheDrag) {
    start_game(1);
    pointer_down(100, 200);
    ASSERT_EQ(g_input.drag_active, 1);
    // A second finger's press would not reach here; a new primary press does.
    pointer_down(40, 20);
    EXPECT_EQ(g_input.drag_active, 0);
    EXPECT_EQ(g_input.analog_pad, 0);
}

TEST_F(InputPointer, MotionInTheGame) {
    start_game(0);
    pointer_move(10, 300);  // no press yet: no direction
    EXPECT_EQ(g_input.touch_dir, 0);
    pointer_down(100, 300);
    ASSERT_EQ(g_input.touch_dir, -1);
    pointer_move(200, 300);  // sliding across the middle changes sides
    EXPECT_EQ(g_input.touch_dir, 1);
    pointer_move(159.5f, 300);
    EXPECT_EQ(g_input.touch_dir, -1);

    start_game(1);
    pointer_down(100, 200);
    pointer_move(130, 180);
    EXPECT_EQ(g_input.drag_x, 130);
    EXPECT_EQ(g_input.drag_y, 180);
    EXPECT_EQ(g_input.drag_origin_x, 100);
    g_input.drag_active = 0;  // released
    pointer_move(10, 10);
    EXPECT_EQ(g_input.drag_x, 130);
}

TEST_F(InputPointer, PausedGame) {
    start_game(0);
    g_ui.paused = 1;
    frame();
    pointer_down(300, 20);  // no box there: the pause stays
    EXPECT_EQ(g_ui.paused, 1);
    pointer_down(140, 10);  // the pause button closes it
    EXPECT_EQ(g_ui.paused, 0);
    EXPECT_EQ(g_input.touch_dir, 0);

    g_ui.paused = 1;
    frame();
    pointer_down(160, 340);  // RESUME
    EXPECT_EQ(g_ui.paused, 0);

    g_ui.paused = 1;
    frame();
    pointer_down(160, 220);  // OPTION; the option pages then lie over the paused game
    EXPECT_EQ(g_ui.scene, SCENE_OPTION);
    EXPECT_EQ(g_ui.paused, 1);
}

TEST_F(InputPointer, TapHitsTheLaterOfOverlappingBoxes) {
    enter(SCENE_CONTROLS);
    g_ui.box_count = 0;
    ui_add_box(100, 100, 50, 50, BOX_SCALE);
    ui_add_box(120, 120, 50, 50, BOX_HDR);
    ui_tap(130, 130);
    EXPECT_EQ(g_save.hdr, 1);
    EXPECT_EQ(g_save.int_scale, 0);
    ui_tap(105, 105);
    EXPECT_EQ(g_save.int_scale, 1);
}

TEST_F(InputPointer, TapCancelsABindingWait) {
    enter(SCENE_KEYS);
    press(BOX_KEY_FIRST + 4);
    EXPECT_EQ(g_ui.binding_wait, 4);
    ui_tap(5, 5);  // nothing there, but the wait ends
    EXPECT_EQ(g_ui.binding_wait, -1);
}

TEST_F(InputPointer, StickButtonsMoveTheFocusOnceAndSteer) {
    enter(SCENE_MENU);
    pad_stick_button(12, 1);  // down
    frame();
    EXPECT_EQ(focused(), BOX_RECORD);
    pad_stick_button(12, 1);  // still held: no second step
    frame();
    EXPECT_EQ(focused(), BOX_RECORD);
    pad_stick_button(12, 0);
    pad_stick_button(12, 1);
    frame();
    EXPECT_EQ(focused(), BOX_OPTION);
    pad_stick_button(12, 0);

    // In a running game the stick steers instead.
    enter(SCENE_GAME);
    pad_stick_button(13, 1);
    EXPECT_EQ(g_input.stick_left_held, 1);
    EXPECT_EQ(g_input.stick_right_held, 0);
    pad_stick_button(14, 1);
    EXPECT_EQ(g_input.stick_right_held, 1);
    pad_stick_button(13, 0);
    EXPECT_EQ(g_input.stick_left_held, 0);
    pad_stick_button(14, 0);
    EXPECT_EQ(g_input.stick_right_held, 0);

    // The stick follows the pad bindings: with LEFT on d-pad down, pushing down steers left.
    g_save.pad[ACTION_LEFT] = 12;
    g_save.pad[ACTION_MENU_DOWN] = 13;
    pad_stick_button(12, 1);
    EXPECT_EQ(g_input.stick_left_held, 1);
    pad_stick_button(12, 0);
    EXPECT_EQ(g_input.stick_left_held, 0);
    pad_stick_button(5, 1);  // not a stick direction
    EXPECT_EQ(g_input.stick_left_held, 0);
}

// The touch controls as drawn, with every sprite a flat-coloured cell.
class InputTouchControls : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        using namespace drawfx;
        std::string file = std::string("input_touch_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pack";
        std::string path = pack_write(file.c_str(), {{"tex/sysparts.png", cell_sheet(1)},
                                                     {"meta/atlas.txt", text_bytes(cell_atlas())}});
        ASSERT_EQ(pack_open(path.c_str()), 1);
        atlas_load();
        texture_cache_clear(1);
        g_save.touch_ui = 1;
        g_ui.selected_stage = 1;
        game_reset(&g_game, 1, 1);
    }
    void TearDown() override {
        MenuFixture::TearDown();
        pack_close();
    }
    uint32_t pixel(int x, int y) {
        std::vector<uint32_t> px = screen.read();
        return px[(size_t)y * screen.width + x];
    }
    static int blue(uint32_t rgb) { return (int)(rgb & 255); }
    static int red(uint32_t rgb) { return (int)(rgb >> 16); }
};

TEST_F(InputTouchControls, DigitalArrowLightsWhilePressed) {
    g_save.analog_pad = 0;
    ui_settings_changed();
    enter(SCENE_GAME);
    // Unlit arrows are tinted blue, a lit one yellow.
    uint32_t left_unlit = pixel(70, 430);
    pointer_down(40, 300);
    frame();
    uint32_t left_lit = pixel(70, 430);
    EXPECT_GT(red(left_lit), red(left_unlit));
    EXPECT_LT(blue(left_lit), blue(left_unlit));
    g_input.touch_dir = 0;  // released
    frame();
    EXPECT_EQ(pixel(70, 430), left_unlit);
    g_input.key_left_held = 1;  // a held key lights it too
    frame();
    EXPECT_EQ(pixel(70, 430), left_lit);
}

TEST_F(InputTouchControls, AnalogKnobFollowsTheBarDragWithinItsEnds) {
    g_save.analog_pad = 1;
    ui_settings_changed();
    enter(SCENE_GAME);
    uint32_t before_at_260 = pixel(262, 432);
    pointer_down(250, 432);
    pointer_move(300, 432);  // beyond the bar's end: the knob stops at 260
    frame();
    EXPECT_NE(pixel(262, 432), before_at_260);
    uint32_t bar_only = pixel(160, 432);
    pointer_move(170, 432);
    frame();
    EXPECT_NE(pixel(160, 432), bar_only);  // the knob is back over the middle
}

}  // namespace
