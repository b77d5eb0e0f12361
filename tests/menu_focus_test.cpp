// Keyboard and pad focus: first steps, walks through each page, paging screens,
// the volume and pad-style shortcuts, and SELECT.
#include "menu_fixture.h"

#include <vector>

namespace {

using menufx::MenuFixture;

class MenuFocus : public MenuFixture {};

TEST_F(MenuFocus, MainMenuFirstPressesAndSelect) {
    enter(SCENE_MENU);
    EXPECT_EQ(g_ui.highlight, -1);  // PLAY GAME is drawn lit without a focus
    move(0, 1);
    EXPECT_EQ(focused(), BOX_RECORD);
    EXPECT_EQ(g_ui.highlight, BOX_RECORD);

    g_ui.focus_index = -1;
    move(0, -1);
    EXPECT_EQ(focused(), BOX_PLAY);  // nothing above: stays on PLAY GAME

    activate();
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    EXPECT_EQ(g_ui.focus_index, -1);  // the press dropped the focus of the old screen
    EXPECT_EQ(g_ui.focus_owner, SCENE_STAGE_SELECT * 2);
}

TEST_F(MenuFocus, SelectWithoutFocusInTheMainMenuPressesPlay) {
    enter(SCENE_MENU);
    activate();
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
}

struct Walk {
    const char *name;
    int scene;
    int paused;
    int option_return;
    std::vector<std::pair<int, int>> moves;  // (dx, dy)
    std::vector<int> focus;                  // focused id after each move
};

TEST_F(MenuFocus, WalksThroughEachPage) {
    const Walk walks[] = {
        {"main menu", SCENE_MENU, 0, SCENE_MENU, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, -1}},
         {BOX_RECORD, BOX_OPTION, BOX_MENU_HELP, BOX_ACHIEVEMENTS, BOX_MENU_QUIT, BOX_MENU_QUIT, BOX_ACHIEVEMENTS}},
        {"option", SCENE_OPTION, 0, SCENE_MENU, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, -1}, {1, 0}},
         {BOX_SOUND, BOX_VIDEO, BOX_CONTROLS, BOX_BACK, BOX_CONTROLS, BOX_CONTROLS}},
        {"video", SCENE_VIDEO, 0, SCENE_MENU, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, -1}},
         {BOX_FULLSCREEN, BOX_ROTATION, BOX_SCALE, BOX_HDR, BOX_MOTION, BOX_BEST_LINE, BOX_BACK, BOX_BEST_LINE}},
        {"controls", SCENE_CONTROLS, 0, SCENE_MENU, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}},
         {BOX_TOUCH_UI, BOX_PAD_STYLE, BOX_SNAPPY, BOX_KEYS, BOX_BACK}},
        {"sound", SCENE_SOUND, 0, SCENE_MENU, {{0, 1}, {0, 1}, {0, 1}, {0, -1}, {0, -1}},
         {BOX_SFX_SWITCH, BOX_MUSIC_SWITCH, BOX_BACK, BOX_MUSIC_SWITCH, BOX_SFX_SWITCH}},
        // The nearest box in the direction of travel wins before alignment counts, so
        // "RIGHT" from the first key column lands on DEFAULTS, whose centre is 25 units on.
        {"keys", SCENE_KEYS, 0, SCENE_MENU, {{0, 1}, {0, 1}, {1, 0}, {1, 0}, {1, 0}, {0, -1}, {-1, 0}},
         {BOX_KEY_FIRST, BOX_KEY_FIRST + 3, BOX_DEFAULTS, BOX_KEY_FIRST + 19, BOX_KEY_FIRST + 20, BOX_KEY_FIRST + 17,
          BOX_MATCH_SCREEN}},
        {"pause menu", SCENE_GAME, 1, SCENE_MENU, {{0, -1}, {0, -1}, {0, 1}, {0, 1}},
         {BOX_PAUSE_QUIT, BOX_PAUSE_EXIT, BOX_PAUSE_QUIT, BOX_RESUME}},
        {"option over the paused game", SCENE_OPTION, 1, SCENE_GAME, {{0, 1}, {0, 1}},
         {BOX_SOUND, BOX_VIDEO}},
        {"stage select paused by the PAUSE key", SCENE_STAGE_SELECT, 1, SCENE_MENU, {{0, 1}, {0, 1}},
         {BOX_START, BOX_BACK}},
    };
    for (const Walk &w : walks) {
        SCOPED_TRACE(w.name);
        g_ui = UiState();
        g_ui.no_data = 0;
        g_input = InputState();
        g_ui.option_return = w.option_return;
        enter(w.scene, w.paused);
        ASSERT_EQ(w.moves.size(), w.focus.size());
        for (size_t i = 0; i < w.moves.size(); i++) {
            move(w.moves[i].first, w.moves[i].second);
            EXPECT_EQ(focused(), w.focus[i]) << "after move " << i;
            EXPECT_EQ(g_ui.highlight, w.focus[i]) << "after move " << i;
        }
        EXPECT_EQ(g_ui.scene, w.scene);
    }
}

TEST_F(MenuFocus, PagingScreensTurnPagesAndFocusOnlyTheirOwnButtons) {
    enter(SCENE_RECORD);
    g_ui.record_page = 6;
    move(1, 0);
    EXPECT_EQ(g_ui.record_page, 7);
    activate();  // SELECT shows the next stage; the eighth wraps to the first
    EXPECT_EQ(g_ui.record_page, 0);
    move(-1, 0);
    EXPECT_EQ(g_ui.record_page, 7);
    move(0, 1);  // up and down move onto the page's own buttons, never the arrows
    EXPECT_EQ(g_ui.record_page, 7);
    EXPECT_EQ(g_ui.highlight, BOX_BACK);
    move(0, -1);
    EXPECT_EQ(g_ui.highlight, BOX_BACK);
    move(1, 0);  // a page turn drops the focus
    EXPECT_EQ(g_ui.record_page, 0);
    EXPECT_EQ(g_ui.highlight, -1);
    move(-1, 0);

    enter(SCENE_ACHIEVEMENTS);
    g_ui.achievement_page = 0;
    move(-1, 0);
    EXPECT_EQ(g_ui.achievement_page, 8);

    g_ui.selected_stage = 7;
    enter(SCENE_STAGE_SELECT);
    move(1, 0);
    EXPECT_EQ(g_ui.selected_stage, 0);
    EXPECT_EQ(g_game.stage, 0);  // the backdrop shows the new theme
    move(-1, 0);
    EXPECT_EQ(g_ui.selected_stage, 7);
    activate();
    EXPECT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_ui.current_stage, 7);
    EXPECT_EQ(g_game.stage, 7);
}

TEST_F(MenuFocus, VolumeStepsFromTheSwitches) {
    struct Case {
        int switch_id;
        float start;
        int dx;
        float expect;
    };
    const Case cases[] = {
        {BOX_SFX_SWITCH, 0.98f, 1, 1.0f},
        {BOX_SFX_SWITCH, 0.03f, -1, 0.0f},
        {BOX_MUSIC_SWITCH, 0.5f, 1, 0.55f},
        {BOX_MUSIC_SWITCH, 0.5f, -1, 0.45f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switch_id * 100 + c.dx);
        g_save.sfx_on = g_save.music_on = 1;
        g_save.sfx_volume = g_save.music_volume = c.start;
        enter(SCENE_SOUND);
        g_ui.focus_owner = SCENE_SOUND * 2;
        g_ui.focus_index = index_of(c.switch_id);
        g_ui.nav_active = 1;
        move(c.dx, 0);
        float v = c.switch_id == BOX_SFX_SWITCH ? g_save.sfx_volume : g_save.music_volume;
        EXPECT_NEAR(v, c.expect, 1e-4);
        EXPECT_EQ(focused(), c.switch_id);  // the focus stays on the switch
    }
    // Turned down to nothing, the effects are silent but the switch stays on.
    EXPECT_EQ(g_save.sfx_on, 1);
}

TEST_F(MenuFocus, PadStyleArrowsFlipTheStyle) {
    enter(SCENE_CONTROLS);
    g_ui.focus_owner = SCENE_CONTROLS * 2;
    g_ui.focus_index = index_of(BOX_PAD_STYLE);
    g_ui.nav_active = 1;
    move(1, 0);
    EXPECT_EQ(g_save.analog_pad, 1);
    EXPECT_EQ(g_input.analog_pad, 1);
    // The analog page has no snappy switch; the focus stays on the arrows.
    EXPECT_EQ(focused(), BOX_PAD_STYLE);
    move(-1, 0);
    EXPECT_EQ(g_save.analog_pad, 0);
    EXPECT_EQ(index_of(BOX_SNAPPY) >= 0, true);

    // Either arrow by pointer.
    press(BOX_PAD_STYLE);
    EXPECT_EQ(g_save.analog_pad, 1);
    const HitBox right = g_ui.boxes[index_of(BOX_PAD_STYLE) + 1];
    ui_tap(right.x + 5.0f, right.y + 5.0f);
    EXPECT_EQ(g_save.analog_pad, 0);
}

TEST_F(MenuFocus, FirstSelectOnAPageOnlyShowsTheFocus) {
    enter(SCENE_VIDEO);
    int rotation = g_save.orientation;
    activate();
    EXPECT_EQ(focused(), BOX_FULLSCREEN);
    EXPECT_EQ(g_ui.fullscreen_request, 0);
    move(0, 1);
    activate();
    EXPECT_EQ(g_save.orientation, (rotation + 1) % 3);
}

TEST_F(MenuFocus, SelectOnTheTitleTapsTheScreen) {
    enter(SCENE_TITLE);
    EXPECT_EQ(default_focus(), -1);
    activate();
    EXPECT_EQ(g_ui.scene, SCENE_MENU);
}

TEST_F(MenuFocus, FocusOfAnotherScreenIsDropped) {
    enter(SCENE_MENU);
    move(0, 1);
    move(0, 1);
    ASSERT_EQ(focused(), BOX_OPTION);
    // The pause key toggles the pause flag outside the game too: another screen key.
    g_ui.paused = 1;
    frame();
    EXPECT_EQ(g_ui.highlight, -1);
    g_ui.paused = 0;
    frame();
    move(0, 1);  // the owner still matches: the walk goes on
    EXPECT_EQ(focused(), BOX_MENU_HELP);

    // A pointer press hides the highlight until the next navigation.
    pointer_down(5, 5);
    frame();
    EXPECT_EQ(g_ui.highlight, -1);
}

TEST_F(MenuFocus, BackActionPressesTheBackBox) {
    enter(SCENE_MENU);
    press(BOX_OPTION);
    press(BOX_SOUND);
    ASSERT_EQ(g_ui.scene, SCENE_SOUND);
    move(0, 1);
    int back = index_of(BOX_BACK);
    ASSERT_GE(back, 0);
    menu_press_button(back);
    frame();
    EXPECT_EQ(g_ui.scene, SCENE_OPTION);
    EXPECT_EQ(g_ui.focus_index, -1);
    EXPECT_EQ(g_ui.focus_owner, SCENE_OPTION * 2);
}

}  // namespace
