// A game tick in the shell: the end of a game reaches the records, the save
// file and the scene, and queued sound events are consumed.
#include "app/app.h"
#include "game/game.h"
#include "ui/ui.h"
#include "ui/input_internal.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ShellTick : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = testdir::make("tick") + "/";
        ASSERT_NE(dir, "/");
        data_dir_override(dir.c_str());
        save_defaults(&g_save);
        g_shell = ShellState{};
        g_ui = UiState{};
        g_input = InputState{};
        g_ui.scene = SCENE_GAME;
    }
    void TearDown() override {
        data_dir_override(nullptr);
        testdir::remove_tree(dir);
    }
    long save_size() {
        FILE *f = fopen((dir + "kbl.sav").c_str(), "rb");
        if (!f) return -1;
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fclose(f);
        return n;
    }
};

TEST_F(ShellTick, GameEndingWithHeightZeroSavesAndKeepsRecords) {
    g_ui.current_stage = 2;
    game_reset(&g_game, 9, 2);
    g_game.dead = 1;
    g_game.death_timer = 1;  // the countdown ends in the next step
    g_game.y = g_game.prev_y = 300;  // falling, below the start line
    g_game.vy = 0;
    shell_tick();
    ASSERT_EQ(g_game.game_over, 1);
    EXPECT_EQ(g_ui.scene, SCENE_GAME_OVER);
    EXPECT_EQ(g_ui.selected_stage, 2);
    EXPECT_EQ(g_ui.result_height, 0);
    EXPECT_EQ(g_ui.result_new_best, 0);
    EXPECT_EQ(g_save.best[2][0], 0);
    EXPECT_EQ(save_size(), SAVE_SIZE);
}

TEST_F(ShellTick, GameEndingRecordsTheHeight) {
    g_ui.current_stage = 5;
    g_save.best[5][0] = 9000;
    game_reset(&g_game, 9, 5);
    g_game.dead = 1;
    g_game.death_timer = 1;
    g_game.best_y = -100 - 25000.5;
    shell_tick();
    ASSERT_EQ(g_ui.scene, SCENE_GAME_OVER);
    EXPECT_EQ(g_ui.result_height, 25000);
    EXPECT_EQ(g_ui.result_new_best, 1);
    ASSERT_EQ(g_ui.result_achievement_count, 2);
    EXPECT_EQ(g_ui.result_achievements[0], 50);
    EXPECT_EQ(g_ui.result_achievements[1], 51);
    EXPECT_EQ(g_save.best[5][0], 25000);
    EXPECT_EQ(g_save.best[5][1], 9000);
    EXPECT_EQ(g_save.lifetime_total, 25000);
}

TEST_F(ShellTick, SteeringFromHeldKeysAndSoundQueueIsEmptied) {
    game_reset(&g_game, 3, 0);
    g_input.key_right_held = 1;
    for (int i = 0; i < 3; i++) shell_tick();
    EXPECT_NEAR(g_input.steer, 3 * 0.0125, 1e-12);
    EXPECT_EQ(g_game.event_count, 0);

    // Digital touch steers; in the analog style the touch direction is ignored.
    g_input.key_right_held = 0;
    g_input.steer = 0;
    g_input.touch_dir = -1;
    shell_tick();
    EXPECT_NEAR(g_input.steer, -0.0125, 1e-12);
    g_input.analog_pad = 1;
    shell_tick();
    EXPECT_NEAR(g_input.steer, 0.0, 1e-12);
}

}  // namespace
