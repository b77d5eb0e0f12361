// What each menu box does when pressed: scene changes, option switches and
// whether they reach the save file, the volume sliders, and the achievements count.
#include "menu_fixture.h"

namespace {

using menufx::MenuFixture;

class MenuActions : public MenuFixture {};

TEST_F(MenuActions, SceneChangesOfTheMenus) {
    struct Case {
        const char *name;
        int from;
        int option_return;
        int id;
        int to;
    };
    const Case cases[] = {
        {"title", SCENE_TITLE, SCENE_MENU, BOX_TITLE, SCENE_MENU},
        {"play", SCENE_MENU, SCENE_MENU, BOX_PLAY, SCENE_STAGE_SELECT},
        {"record", SCENE_MENU, SCENE_MENU, BOX_RECORD, SCENE_RECORD},
        {"option", SCENE_MENU, SCENE_GAME, BOX_OPTION, SCENE_OPTION},
        {"help", SCENE_MENU, SCENE_MENU, BOX_MENU_HELP, SCENE_HELP},
        {"achievements", SCENE_MENU, SCENE_MENU, BOX_ACHIEVEMENTS, SCENE_ACHIEVEMENTS},
        {"sound", SCENE_OPTION, SCENE_MENU, BOX_SOUND, SCENE_SOUND},
        {"video", SCENE_OPTION, SCENE_MENU, BOX_VIDEO, SCENE_VIDEO},
        {"controls", SCENE_OPTION, SCENE_MENU, BOX_CONTROLS, SCENE_CONTROLS},
        {"keys", SCENE_CONTROLS, SCENE_MENU, BOX_KEYS, SCENE_KEYS},
        {"back from keys", SCENE_KEYS, SCENE_MENU, BOX_BACK, SCENE_CONTROLS},
        {"back from sound", SCENE_SOUND, SCENE_MENU, BOX_BACK, SCENE_OPTION},
        {"back from video", SCENE_VIDEO, SCENE_MENU, BOX_BACK, SCENE_OPTION},
        {"back from controls", SCENE_CONTROLS, SCENE_MENU, BOX_BACK, SCENE_OPTION},
        {"back from option", SCENE_OPTION, SCENE_MENU, BOX_BACK, SCENE_MENU},
        {"back from stage select", SCENE_STAGE_SELECT, SCENE_MENU, BOX_BACK, SCENE_MENU},
        {"back from records", SCENE_RECORD, SCENE_MENU, BOX_BACK, SCENE_MENU},
        {"back from achievements", SCENE_ACHIEVEMENTS, SCENE_MENU, BOX_BACK, SCENE_MENU},
        {"back from help", SCENE_HELP, SCENE_MENU, BOX_BACK, SCENE_MENU},
        {"start", SCENE_STAGE_SELECT, SCENE_MENU, BOX_START, SCENE_GAME},
    };
    game_reset(&g_game, 1, 3);
    const double fresh_x = g_game.x, fresh_vy = g_game.vy;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_ui = UiState();
        g_ui.no_data = 0;
        g_input = InputState();
        g_ui.option_return = c.option_return;
        g_ui.help_page = 4;
        g_ui.achievement_page = 5;
        g_ui.selected_stage = 3;
        game_reset(&g_game, 1, 0);
        for (int i = 0; i < 30; i++) game_step(&g_game, 0.3);
        enter(c.from);
        g_ui.paused = 1;  // the PAUSE key may have set it outside the game
        press(c.id);
        EXPECT_EQ(g_ui.scene, c.to);
        if (c.to != SCENE_GAME) {
            // A fresh backdrop game of the selected theme behind every menu page.
            EXPECT_EQ(g_ui.paused, 0);
            EXPECT_EQ(g_game.x, fresh_x);
            EXPECT_EQ(g_game.vy, fresh_vy);
        }
        if (c.to == SCENE_RECORD) {
            EXPECT_EQ(g_ui.record_page, 3);
        }
        if (c.to == SCENE_OPTION && c.from == SCENE_MENU) {
            EXPECT_EQ(g_ui.option_return, SCENE_MENU);
        }
        if (c.to == SCENE_HELP) {
            EXPECT_EQ(g_ui.help_page, 0);
            EXPECT_EQ(g_ui.help_return, SCENE_MENU);
        }
        if (c.to == SCENE_ACHIEVEMENTS) {
            EXPECT_EQ(g_ui.achievement_page, 0);
        }
        if (c.to == SCENE_GAME) {
            EXPECT_EQ(g_ui.current_stage, 3);
            EXPECT_EQ(g_ui.paused, 0);
            EXPECT_EQ(g_game.step, 0);  // a new game
        }
    }
}

TEST_F(MenuActions, OptionPagesOverThePausedGameKeepTheGame) {
    g_ui.selected_stage = 2;
    game_reset(&g_game, 77, 5);
    for (int i = 0; i < 40; i++) game_step(&g_game, 0.2);
    double hero_y = g_game.y;
    enter(SCENE_GAME, 1);
    press(BOX_PAUSE_OPTION);
    ASSERT_EQ(g_ui.scene, SCENE_OPTION);
    press(BOX_CONTROLS);
    press(BOX_KEYS);
    press(BOX_BACK);
    press(BOX_BACK);
    EXPECT_EQ(g_ui.scene, SCENE_OPTION);
    press(BOX_BACK);
    EXPECT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_ui.paused, 1);  // the pause menu shows again
    EXPECT_EQ(g_game.stage, 5);
    EXPECT_EQ(g_game.y, hero_y);
    bool ok;
    saved(&ok);
    EXPECT_TRUE(ok);
}

// The switches of the option pages, one press a row: the value the press
// gives the option, and whether it is in the save file at once (the sound
// page, and the controls page's response and pad style, are written when
// the page is left, with BACK).
TEST_F(MenuActions, OptionSwitchesAndWhenTheyAreSaved) {
    struct Press {
        int scene;
        int box;
        int32_t SaveData::*option;  // null: the press leaves the page
        int32_t value;
        bool saved_at_once;
    };
    const Press presses[] = {
        // touch controls: from AUTO to ON, OFF, AUTO and ON again
        {SCENE_CONTROLS, BOX_TOUCH_UI, &SaveData::touch_ui, 1, true},
        {SCENE_CONTROLS, BOX_TOUCH_UI, &SaveData::touch_ui, 2, true},
        {SCENE_CONTROLS, BOX_TOUCH_UI, &SaveData::touch_ui, 0, true},
        {SCENE_CONTROLS, BOX_TOUCH_UI, &SaveData::touch_ui, 1, true},
        {SCENE_CONTROLS, BOX_SNAPPY, &SaveData::snappy, 1, false},
        {SCENE_CONTROLS, BOX_PAD_STYLE, &SaveData::analog_pad, 1, false},
        {SCENE_CONTROLS, BOX_BACK, nullptr, 0, true},
        {SCENE_VIDEO, BOX_ROTATION, &SaveData::orientation, 1, true},
        {SCENE_VIDEO, BOX_ROTATION, &SaveData::orientation, 2, true},
        {SCENE_VIDEO, BOX_SCALE, &SaveData::int_scale, 1, true},
        {SCENE_VIDEO, BOX_HDR, &SaveData::hdr, 1, true},
        {SCENE_VIDEO, BOX_ROTATION, &SaveData::orientation, 0, true},
        {SCENE_SOUND, BOX_SFX_SWITCH, &SaveData::sfx_on, 0, false},
        {SCENE_SOUND, BOX_MUSIC_SWITCH, &SaveData::music_on, 0, false},
        {SCENE_SOUND, BOX_BACK, nullptr, 0, true},
    };
    g_ui.option_return = SCENE_MENU;
    std::vector<const Press *> pending;  // changed, not yet in the file
    int scene = -1;
    for (const Press &p : presses) {
        SCOPED_TRACE(testing::Message() << "scene " << p.scene << ", box " << p.box << ", value " << p.value);
        if (p.scene != scene) enter(scene = p.scene);
        SaveData before;
        bool had_file;
        before = saved(&had_file);
        press(p.box);
        if (p.option) {
            EXPECT_EQ(g_save.*p.option, p.value);
            pending.push_back(&p);
        }
        bool ok;
        SaveData on_disk = saved(&ok);
        if (p.saved_at_once) {
            ASSERT_TRUE(ok);
            for (const Press *q : pending) EXPECT_EQ(on_disk.*(q->option), q->value);
            pending.clear();
        } else {
            EXPECT_EQ(ok, had_file);
            if (ok) {
                EXPECT_EQ(on_disk.*p.option, before.*p.option) << "written before the page was left";
            }
        }
    }
}

// What the option switches do besides: full screen is asked for, and the
// touch-control style reaches the input at once.
TEST_F(MenuActions, SwitchesActOnTheRunningProgram) {
    enter(SCENE_VIDEO);
    press(BOX_FULLSCREEN);
    EXPECT_EQ(g_ui.fullscreen_request, 1);
    enter(SCENE_CONTROLS);
    press(BOX_SNAPPY);
    EXPECT_EQ(g_input.snappy, 1);
    g_input.drag_active = 1;
    g_input.touch_dir = 1;
    press(BOX_PAD_STYLE);
    EXPECT_EQ(g_input.analog_pad, 1);
    EXPECT_EQ(g_input.drag_active, 0);
    EXPECT_EQ(g_input.touch_dir, 0);
    EXPECT_LT(index_of(BOX_SNAPPY), 0);  // the analog page has no snappy switch
}

TEST_F(MenuActions, VolumeSliderFollowsThePointer) {
    g_save.sfx_on = 0;
    g_save.music_on = 0;
    enter(SCENE_SOUND);
    // The effects track runs from 110 to 290 (box 102..298 less 8 on each side).
    pointer_down(200, 145);
    EXPECT_EQ(g_ui.slider_id, BOX_SFX_SLIDER);
    EXPECT_EQ(g_ui.slider_x0, 110);
    EXPECT_EQ(g_ui.slider_width, 180);
    EXPECT_NEAR(g_save.sfx_volume, 0.5, 1e-6);
    EXPECT_EQ(g_save.sfx_on, 1);  // turning the volume up turns the effects on
    pointer_move(20, 300);        // dragged far left: 0, and the switch stays as it is
    EXPECT_EQ(g_save.sfx_volume, 0.0f);
    EXPECT_EQ(g_save.sfx_on, 1);
    pointer_move(400, 10);
    EXPECT_EQ(g_save.sfx_volume, 1.0f);
    EXPECT_EQ(g_save.music_volume, 0.7f);  // only the dragged slider changes

    // After the release (the event dispatch clears slider_id) motion changes nothing.
    g_ui.slider_id = 0;
    pointer_move(150, 145);
    EXPECT_EQ(g_save.sfx_volume, 1.0f);

    pointer_down(290, 235);  // the music slider's right end
    EXPECT_EQ(g_ui.slider_id, BOX_MUSIC_SLIDER);
    EXPECT_EQ(g_save.music_volume, 1.0f);
    EXPECT_EQ(g_save.music_on, 1);
}

TEST_F(MenuActions, QuitToDesktopPushesTheQuitEvent) {
    SDL_FlushEvent(SDL_EVENT_QUIT);
    enter(SCENE_MENU);
    press(BOX_MENU_QUIT);
    EXPECT_TRUE(quit_pushed());
}

TEST_F(MenuActions, AchievementsCount) {
    SaveData s;
    save_defaults(&s);
    s.lifetime_total = 99999;
    EXPECT_EQ(achievements_reached_count(&s), 0);
    s.lifetime_total = 100000;
    EXPECT_EQ(achievements_reached_count(&s), 1);
    s.best[2][0] = 25000;
    s.best[2][1] = 99999;  // only the best of each stage counts
    EXPECT_EQ(achievements_reached_count(&s), 3);
    for (auto &stage : s.best) stage[0] = 100000;
    s.lifetime_total = 999999999;
    EXPECT_EQ(achievements_reached_count(&s), 90);
}

TEST_F(MenuActions, EveryPageDrawsWithoutGameData) {
    // No atlas and no sheets: pictures are missing but every page keeps its boxes.
    // The option pages register their back box last.
    struct Page {
        int scene;
        int boxes;
        int last_id;
    };
    const Page pages[] = {
        {SCENE_TITLE, 1, BOX_TITLE},       {SCENE_MENU, 6, BOX_MENU_QUIT},   {SCENE_STAGE_SELECT, 5, BOX_BACK},
        {SCENE_RECORD, 3, BOX_BACK},       {SCENE_OPTION, 4, BOX_BACK},      {SCENE_ACHIEVEMENTS, 3, BOX_BACK},
        {SCENE_KEYS, 24, BOX_MATCH_SCREEN}, {SCENE_SOUND, 5, BOX_BACK},       {SCENE_VIDEO, 7, BOX_BACK},
        {SCENE_CONTROLS, 6, BOX_BACK},
    };
    for (const Page &p : pages) {
        SCOPED_TRACE(p.scene);
        enter(p.scene);
        ASSERT_EQ(g_ui.box_count, p.boxes);
        EXPECT_EQ(g_ui.boxes[g_ui.box_count - 1].id, p.last_id);
    }
}

}  // namespace
