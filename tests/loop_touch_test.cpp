// A touch screen played through SDL's event queue: finger events reach the
// running frame loop, which keeps the ten-finger table, steers, presses the
// on-screen controls and drags sliders, upright and in both turned modes.
#include "loop_fixture.h"

namespace {

class LoopTouch : public loopfx::ProgramLoop {
protected:
    // A running game of stage 1 in the given orientation and pad style.
    void start_game(int orientation, int analog) {
        g_save.orientation = orientation;
        g_save.analog_pad = analog;
        ui_settings_changed();
        frame();  // the display mode turns the window
        SDL_SyncWindow(window);
        frame();
        ui_start_game(0);
        frame();
    }
    int active_fingers() const {
        int n = 0;
        for (const FingerSlot &s : g_input.fingers) n += s.active ? 1 : 0;
        return n;
    }
};

const int ORIENTATIONS[] = {0, 1, 2};

TEST_F(LoopTouch, SecondFingerSteersAndTakesOverWhenTheFirstLifts) {
    for (int o : ORIENTATIONS) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        start_game(o, 0);
        finger(SDL_EVENT_FINGER_DOWN, 1, 60, 300);
        frames(4);
        EXPECT_EQ(g_input.last_input_device, INPUT_DEVICE_TOUCH);
        EXPECT_EQ(g_input.primary_finger, 0);
        EXPECT_EQ(g_input.touch_dir, -1);
        EXPECT_NEAR(g_input.steer, -0.05, 1e-9) << "four ticks steering left";

        finger(SDL_EVENT_FINGER_DOWN, 2, 260, 300);
        frame();
        EXPECT_EQ(g_input.primary_finger, 0) << "the first finger keeps the pointer";
        EXPECT_EQ(g_input.touch_dir, 1);
        EXPECT_GT(g_input.steer, 0);

        finger(SDL_EVENT_FINGER_UP, 1, 60, 300);
        frame();
        EXPECT_EQ(g_input.primary_finger, 1) << "the second finger takes the pointer";
        EXPECT_EQ(g_input.touch_dir, 1);
        EXPECT_EQ(active_fingers(), 1);

        // Now primary: sliding it across the middle changes sides.
        finger(SDL_EVENT_FINGER_MOTION, 2, 100, 300);
        frame();
        EXPECT_EQ(g_input.touch_dir, -1);

        // The last finger up ends the touch and writes the save file.
        remove(save_path().c_str());
        finger(SDL_EVENT_FINGER_UP, 2, 100, 300);
        frame();
        EXPECT_EQ(g_input.primary_finger, -1);
        EXPECT_EQ(g_input.touch_dir, 0);
        EXPECT_EQ(active_fingers(), 0);
        EXPECT_TRUE(save_exists()) << "releasing the finger saves";
        frames(40);
        EXPECT_EQ(g_input.steer, 0) << "nothing steers after the release";
    }
}

TEST_F(LoopTouch, EleventhFingerIsIgnored) {
    start_game(0, 0);
    for (int id = 1; id <= 10; id++) finger(SDL_EVENT_FINGER_DOWN, (SDL_FingerID)id, 20.0f + id, 300);
    frame();
    ASSERT_EQ(active_fingers(), 10);
    ASSERT_EQ(g_input.touch_dir, -1);
    // An eleventh finger on the right half would steer right if it were tracked.
    finger(SDL_EVENT_FINGER_DOWN, 11, 280, 300);
    finger(SDL_EVENT_FINGER_MOTION, 11, 290, 310);
    frame();
    EXPECT_EQ(g_input.touch_dir, -1);
    for (const FingerSlot &s : g_input.fingers) EXPECT_NE(s.id, (SDL_FingerID)11);
    finger(SDL_EVENT_FINGER_UP, 11, 290, 310);
    frame();
    EXPECT_EQ(active_fingers(), 10);
    EXPECT_EQ(g_input.primary_finger, 0);
}

TEST_F(LoopTouch, LiftingThePrimaryOutsideADigitalGameForgetsEveryFinger) {
    start_game(0, 1);  // analog style
    finger(SDL_EVENT_FINGER_DOWN, 1, 100, 300);  // a free drag
    finger(SDL_EVENT_FINGER_DOWN, 2, 250, 300);  // a thumb resting on the right
    frame();
    ASSERT_EQ(g_input.drag_active, 1);
    finger(SDL_EVENT_FINGER_UP, 1, 100, 300);
    frame();
    EXPECT_EQ(g_input.drag_active, 0);
    EXPECT_EQ(active_fingers(), 0) << "the resting finger is forgotten too";
    // A third finger switches to the digital style; the resting thumb then
    // slides to the left half: it is no longer tracked, so nothing steers.
    tap(3, 40, 20);
    ASSERT_EQ(g_save.analog_pad, 0);
    finger(SDL_EVENT_FINGER_MOTION, 2, 60, 300);
    frame();
    EXPECT_EQ(g_input.touch_dir, 0);
}

TEST_F(LoopTouch, OnScreenControlsAnswerWhereTheyAreDrawn) {
    for (int o : ORIENTATIONS) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        start_game(o, 1);
        // The pause button pauses and, pressed again, resumes.
        tap(1, 160, 20);
        EXPECT_EQ(g_ui.paused, 1);
        int ticks = g_ui.tick_count;
        frames(5);
        EXPECT_EQ(g_ui.tick_count, ticks) << "no ticks while paused";
        tap(1, 160, 20);
        EXPECT_EQ(g_ui.paused, 0);

        // The slide bar: a press on it drags from its centre.
        finger(SDL_EVENT_FINGER_DOWN, 1, 250, 440);
        frame();
        EXPECT_EQ(g_input.drag_active, 1);
        EXPECT_EQ(g_input.drag_on_bar, 1);
        EXPECT_NEAR(g_input.drag_x, 250, 1.0);
        finger(SDL_EVENT_FINGER_MOTION, 1, 100, 440);
        frame();
        EXPECT_NEAR(g_input.drag_x, 100, 1.0);
        EXPECT_NEAR(g_input.drag_y, 440, 1.0);
        finger(SDL_EVENT_FINGER_UP, 1, 100, 440);
        frame();
        EXPECT_EQ(g_input.drag_active, 0);

        // Below the play area but off the bar: nothing.
        finger(SDL_EVENT_FINGER_DOWN, 1, 300, 440);
        frame();
        EXPECT_EQ(g_input.drag_active, 0);
        finger(SDL_EVENT_FINGER_UP, 1, 300, 440);

        // The style switch in the corner: digital, and saved.
        tap(1, 40, 20);
        bool ok = false;
        SaveData s = on_disk(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(s.analog_pad, 0);
        EXPECT_EQ(g_input.analog_pad, 0);
    }
}

TEST_F(LoopTouch, FingerDragsAVolumeSliderAndItsReleaseSaves) {
    for (int o : ORIENTATIONS) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        g_save.orientation = o;
        g_save.music_volume = 0.7f;
        frame();
        SDL_SyncWindow(window);
        g_ui.option_return = SCENE_MENU;
        scene_switch(SCENE_SOUND);
        frame();
        // The music track runs from x 110 to 290 at y 235.
        finger(SDL_EVENT_FINGER_DOWN, 5, 200, 235);
        frame();
        ASSERT_EQ(g_ui.slider_id, BOX_MUSIC_SLIDER);
        finger(SDL_EVENT_FINGER_MOTION, 5, 146, 235);
        frame();
        EXPECT_NEAR(g_save.music_volume, 0.2, 0.01);
        bool ok = false;
        EXPECT_NEAR(on_disk(&ok).music_volume, 0.7, 1e-4) << "not written while the finger is down";
        finger(SDL_EVENT_FINGER_UP, 5, 146, 235);
        frame();
        EXPECT_EQ(g_ui.slider_id, 0);
        SaveData s = on_disk(&ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(s.music_volume, 0.2, 0.01);
        // The lifted finger no longer moves anything.
        finger(SDL_EVENT_FINGER_MOTION, 5, 280, 235);
        frame();
        EXPECT_NEAR(g_save.music_volume, 0.2, 0.01);
    }
}

}  // namespace
