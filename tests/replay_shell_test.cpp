// Replays in the real frame loop: games steered by a pad (a virtual
// joystick), a mouse drag and a finger, all as SDL events polled by
// main_loop_frame, are recorded; WATCH on the results page plays the game
// back and every step of the playback must leave the record exactly as the
// same step of the game did. Watching changes no record, and a new best run
// is kept in the data folder.
#include "program_window.h"
#include "temp_dir.h"

#include "app/app.h"
#include "data/data.h"
#include "game/game.h"
#include "game/replay.h"
#include "ui/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint64_t s_now_us = 0;
uint64_t test_clock() { return s_now_us; }

// The whole game record but its draw list, which drawing rebuilds.
uint64_t state_hash(const GameState *s) {
    const uint8_t *p = (const uint8_t *)s;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < offsetof(GameState, draw_count); i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

enum Steer { STEER_PAD, STEER_MOUSE, STEER_TOUCH };

class ReplayShell : public ::testing::Test {
protected:
    std::string dir;
    SDL_Window *window = nullptr;
    SDL_Joystick *pad = nullptr;

    void SetUp() override {
        std::string made = testdir::make("replay");
        ASSERT_NE(made, "");
        dir = made + "/";
        data_dir_override(dir.c_str());
        // The hidden window never has the focus; the pad must still be heard.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        window = progfx::window_open("kbl replay");
        ASSERT_NE(window, nullptr) << SDL_GetError();
        progfx::state_reset(true);
        save_load();
        game_reset(&g_game, 1, 0);
        g_shell.clock = test_clock;
        g_shell.clock_frequency = 1000000;
        main_loop_begin(g_renderer);
    }
    void TearDown() override {
        if (pad) SDL_CloseJoystick(pad);
        g_shell.clock = nullptr;
        if (window) main_loop_end(window);
        data_dir_override(nullptr);
        testdir::remove_tree(dir);
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    }

    // One frame 25 ms after the last: exactly one tick.
    void frame() {
        s_now_us += 25000;
        main_loop_frame(window);
    }
    void push(SDL_Event ev) { ASSERT_TRUE(SDL_PushEvent(&ev)) << SDL_GetError(); }
    void mouse(Uint32 type, float x, float y) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        if (type == SDL_EVENT_MOUSE_MOTION) {
            ev.motion.x = x;
            ev.motion.y = y;
            ev.motion.which = 1;
        } else {
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
            ev.button.x = x;
            ev.button.y = y;
            ev.button.which = 1;
        }
        push(ev);
    }
    void finger(Uint32 type, float x, float y) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        ev.tfinger.touchID = 7;
        ev.tfinger.fingerID = 1;
        ev.tfinger.x = x / 320;
        ev.tfinger.y = y / 480;
        push(ev);
    }
    void attach_pad() {
        SDL_JoystickID id = progfx::virtual_pad_attach("kbl replay pad");
        ASSERT_NE(id, 0u) << SDL_GetError();
        pad = SDL_OpenJoystick(id);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        ASSERT_NE(SDL_OpenGamepad(id), nullptr) << SDL_GetError();
    }

    // The steering of tick i: hard one way, then the other, with pauses, so
    // that the hero leaves his platforms and the game ends within a minute.
    void steer(Steer how, int i) {
        int phase = (i / 60) % 4;  // right, let go, left, let go
        int side = phase == 0 ? 1 : (phase == 2 ? -1 : 0);
        int start = i % 60 == 0;
        if (how == STEER_PAD) {
            if (!start) return;
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, side > 0);
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, side < 0);
        } else if (how == STEER_MOUSE) {
            // A drag that never ends, wandering across the screen.
            if (i == 0) mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 160, 300);
            else mouse(SDL_EVENT_MOUSE_MOTION, 160 + 110 * side + (i % 7), 300 + (i % 13));
        } else {
            if (start && side != 0) finger(SDL_EVENT_FINGER_DOWN, side > 0 ? 260 : 60, 400);
            else if (start) finger(SDL_EVENT_FINGER_UP, 160, 400);
        }
    }

    // Plays a game steered `how` to its end; the record's hash after every tick.
    std::vector<uint64_t> play(Steer how, int stage) {
        std::vector<uint64_t> hashes;
        if (how == STEER_MOUSE) g_save.analog_pad = 1;
        ui_settings_changed();
        g_ui.selected_stage = stage;
        ui_start_game(stage);
        for (int i = 0; i < 8000 && g_ui.scene == SCENE_GAME; i++) {
            steer(how, i);
            int before = g_game.step;
            frame();
            if (g_game.step != before) hashes.push_back(state_hash(&g_game));
        }
        if (how == STEER_MOUSE) mouse(SDL_EVENT_MOUSE_BUTTON_UP, 160, 300);
        if (how == STEER_TOUCH) finger(SDL_EVENT_FINGER_UP, 160, 400);
        if (how == STEER_PAD) {
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
            SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
        }
        frame();
        return hashes;
    }

    // Watches a playback to its end; the record's hash after every step.
    std::vector<uint64_t> watch() {
        std::vector<uint64_t> hashes;
        for (int i = 0; i < 20000 && g_ui.scene == SCENE_REPLAY; i++) {
            int before = g_game.step;
            frame();
            if (g_game.step == before + 1) hashes.push_back(state_hash(&g_game));
        }
        return hashes;
    }

    std::vector<uint8_t> file(const std::string &name) {
        std::vector<uint8_t> bytes;
        FILE *f = fopen((dir + name).c_str(), "rb");
        if (!f) return bytes;
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
        fclose(f);
        return bytes;
    }
};

TEST_F(ReplayShell, PlaybackRetracesEveryStepOfGamesSteeredByPadMouseAndFinger) {
    struct Case {
        Steer how;
        int stage;
        const char *name;
    };
    const Case cases[] = {{STEER_PAD, 0, "pad"}, {STEER_MOUSE, 3, "mouse drag"}, {STEER_TOUCH, 6, "finger"}};
    attach_pad();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> played = play(c.how, c.stage);
        ASSERT_EQ(g_ui.scene, SCENE_GAME_OVER) << "the game did not end";
        ASSERT_GT(played.size(), 100u);
        ASSERT_EQ(g_ui.replay_kept_last, 1);
        SaveData records = g_save;
        std::vector<uint8_t> sav = file(SAVE_FILE_NAME);
        std::vector<uint8_t> best = file("replays/best-stage" + std::to_string(c.stage + 1) + ".kblr");
        ASSERT_FALSE(best.empty()) << "the first game of a stage is its best run";

        // WATCH on the results page, clicked.
        frame();
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 160, 78);
        mouse(SDL_EVENT_MOUSE_BUTTON_UP, 160, 78);
        frame();
        ASSERT_EQ(g_ui.scene, SCENE_REPLAY);
        ASSERT_EQ(g_game.step, 1) << "the frame that took the click plays the first step";
        std::vector<uint64_t> watched = {state_hash(&g_game)};
        for (uint64_t h : watch()) watched.push_back(h);
        EXPECT_EQ(g_ui.scene, SCENE_GAME_OVER) << "the playback goes back to the results";
        ASSERT_EQ(watched.size(), played.size());
        for (size_t i = 0; i < played.size(); i++) ASSERT_EQ(watched[i], played[i]) << "step " << i + 1;
        EXPECT_EQ(memcmp(&records, &g_save, sizeof records), 0) << "watching changed the records";
        EXPECT_EQ(file(SAVE_FILE_NAME), sav);

        // The kept best run is the same game.
        ReplayInfo info;
        char error[128];
        ASSERT_TRUE(replay_parse(best.data(), best.size(), &info, error, sizeof error)) << error;
        GameState *check = new GameState;
        ReplayCheck rc = replay_check(check, best.data(), &info);
        delete check;
        EXPECT_TRUE(rc.same);
        EXPECT_EQ(info.steps, played.size());
        EXPECT_EQ(info.stage, c.stage);
        EXPECT_EQ(rc.height, g_save.best[c.stage][0]);
        frame();
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 160, 300);  // leaves the results page
        mouse(SDL_EVENT_MOUSE_BUTTON_UP, 160, 300);
        frame();
        g_save.analog_pad = 0;
    }
}

TEST_F(ReplayShell, PlaybackControlsPauseSpeedAndLeaveByKeyPadAndTap) {
    attach_pad();
    std::vector<uint64_t> played = play(STEER_PAD, 1);
    ASSERT_EQ(g_ui.scene, SCENE_GAME_OVER);
    SDL_Event ev;
    SDL_zero(ev);
    // P on the results page watches the game just played.
    ev.type = SDL_EVENT_KEY_DOWN;
    ev.key.key = SDLK_P;
    ev.key.down = true;
    push(ev);
    frame();
    ASSERT_EQ(g_ui.scene, SCENE_REPLAY);
    frame();
    int at = g_game.step;
    EXPECT_GT(at, 0);
    // P pauses: no step runs.
    push(ev);
    frame();
    frame();
    EXPECT_EQ(g_ui.replay_paused, 1);
    EXPECT_EQ(g_game.step, at);
    // The pad's start button plays on.
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_START, true);
    frame();
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_START, false);
    EXPECT_EQ(g_ui.replay_paused, 0);
    // Right twice: x4, four steps a tick; a tap on the speed button: back to x1.
    ev.key.key = SDLK_RIGHT;
    push(ev);
    push(ev);
    frame();
    at = g_game.step;
    frame();
    EXPECT_EQ(g_ui.replay_speed, 4);
    EXPECT_EQ(g_game.step, at + 4);
    finger(SDL_EVENT_FINGER_DOWN, 160, 450);
    finger(SDL_EVENT_FINGER_UP, 160, 450);
    frame();
    EXPECT_EQ(g_ui.replay_speed, 1);
    // Escape leaves for the results page.
    ev.key.key = SDLK_ESCAPE;
    push(ev);
    frame();
    EXPECT_EQ(g_ui.scene, SCENE_GAME_OVER);
}

// DAILY and WATCH sit on paging screens, whose left and right turn the page:
// up and down reach them, from the menu on, with keys only and with the pad only.
TEST_F(ReplayShell, DailyAndWatchAreReachedByKeysAndByThePad) {
    attach_pad();
    auto key = [this](SDL_Keycode k) {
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
    };
    auto button = [this](SDL_GamepadButton b) {
        SDL_SetJoystickVirtualButton(pad, b, true);
        frame();
        SDL_SetJoystickVirtualButton(pad, b, false);
        frame();
    };
    uint32_t day = daily_today();
    DailyColumn col = daily_column(day);

    // Keys: PLAY GAME, then down onto DAILY (a page turn in between drops the focus).
    scene_switch(SCENE_MENU);
    frame();
    key(SDLK_RETURN);
    ASSERT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    key(SDLK_DOWN);
    EXPECT_EQ(g_ui.highlight, BOX_DAILY) << "down moves on from START to DAILY";
    key(SDLK_RIGHT);
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    EXPECT_EQ(g_ui.highlight, -1);
    key(SDLK_DOWN);
    ASSERT_EQ(g_ui.highlight, BOX_DAILY);
    key(SDLK_RETURN);
    ASSERT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_game.stage, col.stage);
    for (int i = 0; i < 8000 && g_ui.scene == SCENE_GAME; i++) {
        steer(STEER_PAD, i);
        frame();
    }
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    ASSERT_EQ(g_ui.scene, SCENE_GAME_OVER);
    std::vector<uint8_t> daily = file("replays/daily-" + std::to_string(day) + ".kblr");
    ReplayInfo info;
    char error[128];
    ASSERT_TRUE(replay_parse(daily.data(), daily.size(), &info, error, sizeof error)) << "no daily game was played";
    EXPECT_EQ(info.seed, col.seed);

    // The pad: RECORD, the page of the stage with a kept run, down onto WATCH.
    int stage = g_ui.replay_kept_best[0] ? 0 : -1;
    if (stage < 0) {
        play(STEER_PAD, 0);
        stage = 0;
    }
    ASSERT_EQ(g_ui.replay_kept_best[stage], 1);
    g_ui.selected_stage = 7;
    scene_switch(SCENE_MENU);
    frame();
    button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    ASSERT_EQ(g_ui.scene, SCENE_RECORD);
    ASSERT_EQ(g_ui.record_page, 7);
    button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    ASSERT_EQ(g_ui.record_page, stage);
    button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    EXPECT_EQ(g_ui.highlight, BOX_WATCH);
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    ASSERT_EQ(g_ui.scene, SCENE_REPLAY);
    EXPECT_GT(watch().size(), 100u);
}

TEST(DailyColumn, OneSeedAndStageADayTheSameForEveryone) {
    const uint32_t days[] = {20261214, 20261215, 20270101, 20280229};
    int stages = 0;
    for (uint32_t day : days) {
        DailyColumn a = daily_column(day), b = daily_column(day);
        EXPECT_EQ(a.seed, b.seed);
        EXPECT_EQ(a.stage, b.stage);
        EXPECT_GE(a.stage, 0);
        EXPECT_LT(a.stage, 8);
        EXPECT_NE(a.seed, daily_column(day + 1).seed) << day;
        stages |= 1 << a.stage;
    }
    EXPECT_NE(stages & (stages - 1), 0) << "every day on the same stage";
    uint32_t today = daily_today();
    EXPECT_GT(today, 20260000u);
}

TEST_F(ReplayShell, DailyColumnKeepsTheDaysBestAndRacesItAsAGhost) {
    attach_pad();
    uint32_t day = daily_today();
    DailyColumn col = daily_column(day);
    // DAILY on the stage select, clicked.
    g_ui.selected_stage = 0;
    scene_switch(SCENE_STAGE_SELECT);
    frame();
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 276, 443);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 276, 443);
    frame();
    ASSERT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_game.stage, col.stage);
    EXPECT_EQ(g_ghost, nullptr) << "no run of the day is kept yet";
    // The day's first game, steered by the pad; every step's record kept
    // (the frame that took the click ran the first).
    ASSERT_EQ(g_game.step, 1);
    std::vector<uint64_t> first;
    first.push_back(state_hash(&g_game));
    for (int i = 0; i < 8000 && g_ui.scene == SCENE_GAME; i++) {
        steer(STEER_PAD, i);
        frame();
        if (g_ui.scene == SCENE_GAME) first.push_back(state_hash(&g_game));
    }
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    ASSERT_EQ(g_ui.scene, SCENE_GAME_OVER);
    std::string kept = "replays/daily-" + std::to_string(day) + ".kblr";
    std::vector<uint8_t> best = file(kept);
    ReplayInfo info;
    char error[128];
    ASSERT_TRUE(replay_parse(best.data(), best.size(), &info, error, sizeof error)) << error;
    EXPECT_EQ(info.day, day);
    EXPECT_EQ(info.seed, col.seed);
    EXPECT_EQ(info.stage, col.stage);

    // The second game of the day, steered by a finger: the ghost retraces
    // the first game step by step beside it.
    scene_switch(SCENE_STAGE_SELECT);
    frame();
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 276, 443);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 276, 443);
    frame();
    ASSERT_EQ(g_ui.scene, SCENE_GAME);
    ASSERT_NE(g_ghost, nullptr);
    size_t compared = 0;
    for (int i = 0; i < 8000 && g_ui.scene == SCENE_GAME; i++) {
        ASSERT_NE(g_ghost, nullptr);
        if (!g_ghost->game_over && (size_t)g_ghost->step <= first.size()) {
            ASSERT_EQ(g_ghost->step, g_game.step);
            ASSERT_EQ(state_hash(g_ghost), first[(size_t)g_ghost->step - 1]) << "step " << g_ghost->step;
            compared++;
        }
        steer(STEER_TOUCH, i + 30);
        frame();
    }
    EXPECT_GT(compared, 50u);
    finger(SDL_EVENT_FINGER_UP, 160, 400);
    frame();
    EXPECT_EQ(g_ghost, nullptr) << "the ghost goes with its game";

    // Someone else's run of the day, dropped on the window, becomes the ghost;
    // a run of an ordinary game does not.
    std::vector<uint8_t> other = file("replays/last.kblr");
    std::string theirs = dir + "theirs.kblr";
    FILE *f = fopen(theirs.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(best.data(), 1, best.size(), f);
    fclose(f);
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_EVENT_DROP_FILE;
    ev.drop.data = theirs.c_str();
    push(ev);
    frame();
    EXPECT_STREQ(ui_last_message_box(), "Ghost ready");
    EXPECT_EQ(file("replays/ghost-" + std::to_string(day) + ".kblr"), best);
    char message[512];
    std::string plain = dir + "plain.kblr";
    GameState *g = new GameState;
    game_reset(g, 5, 1);
    ReplayRecorder r = {};
    replay_record_begin(&r, 5, 1, 0, 0);
    for (int i = 0; i < 5000 && !g->game_over; i++) {
        replay_record_step(&r, 0.5);
        game_step(g, 0.5);
    }
    ASSERT_TRUE(replay_record_end(&r, game_height(g)));
    f = fopen(plain.c_str(), "wb");
    fwrite(r.bytes, 1, r.size, f);
    fclose(f);
    replay_record_free(&r);
    delete g;
    EXPECT_EQ(daily_import(plain.c_str(), message, sizeof message), 0);
    EXPECT_NE(std::string(message).find("not of a daily column"), std::string::npos) << message;
    (void)other;
}

}  // namespace
