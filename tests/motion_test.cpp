// Smooth motion: the blend of two steps' draw lists, the identities that pair
// their items, the loop's frames with MOTION CLASSIC and SMOOTH, and the option.
#include "draw_fixture.h"
#include "game_fixture.h"
#include "menu_fixture.h"

#include "app/app.h"
#include "data/data.h"
#include "game/game.h"
#include "ui/ui.h"

#include <cmath>
#include <cstring>
#include <new>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

DrawItem item_at(int sprite, double x, double y) {
    DrawItem it;
    memset(&it, 0, sizeof it);
    it.sprite = (int16_t)sprite;
    it.x = x;
    it.y = y;
    it.scale = 1;
    it.r = it.g = it.b = it.a = 255;
    it.layer = 2;
    return it;
}

// Two frames and an output list, too big for the stack.
struct Pair {
    MotionFrame prev, cur;
    DrawItem out[GAME_MAX_DRAW_ITEMS];
};

Pair *pair_buffer() {
    static Pair *p = new (std::nothrow) Pair;
    return p;
}

void add(MotionFrame *f, uint32_t key, const DrawItem &it) {
    f->items[f->count] = it;
    f->keys[f->count] = key;
    f->count++;
}

void keep_step(MotionFrame *f, GameState *s) {
    build_draw_list_keyed(s, f->keys);
    f->count = s->draw_count;
    memcpy(f->items, s->draw_items, sizeof(DrawItem) * (size_t)s->draw_count);
    f->cam_y = s->cam_y;
    f->step = s->step;
}

TEST(MotionBlend, FractionsZeroHalfAndOne) {
    Pair *p = pair_buffer();
    ASSERT_NE(p, nullptr);
    p->prev = MotionFrame();
    p->cur = MotionFrame();
    p->prev.cam_y = 0;
    p->cur.cam_y = -10;  // the camera climbed 10 units: the world slides down
    DrawItem moving_before = item_at(92, 10, 100), moving_after = item_at(92, 20, 90);
    moving_before.angle = 350;  // turns through 0 to 10, the short way
    moving_after.angle = 10;
    moving_before.scale = 1;
    moving_after.scale = 2;
    moving_before.a = 200;
    moving_after.a = 220;
    moving_after.frame_x = 3;  // frames are the newer step's
    add(&p->prev, DRAW_KEY_HERO | 1, moving_before);
    add(&p->prev, DRAW_KEY_DOT | 7, item_at(105, 40, 40));  // gone in the newer step
    add(&p->cur, DRAW_KEY_HERO | 1, moving_after);
    add(&p->cur, DRAW_KEY_PARTICLE | 5, item_at(82, 50, 50));  // new, in the world
    add(&p->cur, DRAW_KEY_BANNER | 0, item_at(40, 70, 70));    // new, on the screen

    struct Case {
        double f, x, y, angle, scale, cam;
        int a;
    } cases[] = {
        {0, 10, 100, 350, 1, 0, 200},
        {0.5, 15, 95, 360, 1.5, -5, 210},
        {1, 20, 90, 10, 2, -10, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.f);
        double cam = 99;
        ASSERT_EQ(motion_blend(&p->prev, &p->cur, c.f, p->out, &cam), 3);
        EXPECT_DOUBLE_EQ(cam, c.cam);
        EXPECT_DOUBLE_EQ(p->out[0].x, c.x);
        EXPECT_DOUBLE_EQ(p->out[0].y, c.y);
        EXPECT_NEAR(fmod(p->out[0].angle + 720, 360), fmod(c.angle, 360), 1e-9);
        EXPECT_DOUBLE_EQ(p->out[0].scale, c.scale);
        EXPECT_EQ(p->out[0].a, c.a);
        EXPECT_EQ(p->out[0].frame_x, 3);
        // The new world item keeps its place in the world under the blended
        // camera; the new screen item stays where it is.
        EXPECT_DOUBLE_EQ(p->out[1].x, 50);
        EXPECT_DOUBLE_EQ(p->out[1].y, 50 + (-10 - c.cam));
        EXPECT_DOUBLE_EQ(p->out[2].y, 70);
    }
    // At 1 the result is the newer step to the byte.
    double cam;
    motion_blend(&p->prev, &p->cur, 1, p->out, &cam);
    EXPECT_EQ(memcmp(p->out, p->cur.items, sizeof(DrawItem) * 3), 0);
    // Without an older step: the newer one, whatever the fraction.
    motion_blend(nullptr, &p->cur, 0.3, p->out, &cam);
    EXPECT_EQ(memcmp(p->out, p->cur.items, sizeof(DrawItem) * 3), 0);
    EXPECT_EQ(cam, -10);
}

TEST(MotionBlend, FlipsBlinksAndJumpsAreShownAsTheyAre) {
    Pair *p = pair_buffer();
    p->prev = MotionFrame();
    p->cur = MotionFrame();
    DrawItem flip_a = item_at(155, 100, 100), flip_b = flip_a;
    flip_b.angle = 180;  // a swinging enemy hanging below its platform
    DrawItem blink_a = item_at(SPRITE_GLOW, 100, 200), blink_b = blink_a;
    blink_a.a = 255;
    blink_b.a = 0;  // a glow blinking every step
    DrawItem wrap_a = item_at(170, 318, 300), wrap_b = item_at(170, 2, 300);  // round the screen's edge
    add(&p->prev, DRAW_KEY_ENEMY | 3, flip_a);
    add(&p->prev, DRAW_KEY_ENEMY | 4, blink_a);
    add(&p->prev, DRAW_KEY_ENEMY | 5, wrap_a);
    add(&p->cur, DRAW_KEY_ENEMY | 3, flip_b);
    add(&p->cur, DRAW_KEY_ENEMY | 4, blink_b);
    add(&p->cur, DRAW_KEY_ENEMY | 5, wrap_b);
    double cam;
    motion_blend(&p->prev, &p->cur, 0.5, p->out, &cam);
    EXPECT_EQ(p->out[0].angle, 180);
    EXPECT_EQ(p->out[1].a, 0);
    EXPECT_EQ(p->out[2].x, 2);

    // Two items claiming one identity in the older list pair with neither.
    p->prev.count = 0;
    add(&p->prev, DRAW_KEY_BULLET | 9, item_at(200, 10, 10));
    add(&p->prev, DRAW_KEY_BULLET | 9, item_at(200, 30, 10));
    p->cur.count = 0;
    add(&p->cur, DRAW_KEY_BULLET | 9, item_at(200, 20, 10));
    motion_blend(&p->prev, &p->cur, 0.5, p->out, &cam);
    EXPECT_EQ(p->out[0].x, 20);
}

// A game climbing steadily: the camera moved in the last step.
GameState *climbing_game() {
    GameState *s = game_fixture::state_buffer();
    game_reset(s, 7, 0);
    double last = s->cam_y;
    for (int i = 0; i < 400; i++) {
        game_step(s, 0);
        if (s->step > 40 && s->cam_y < last && !s->dead) break;
        last = s->cam_y;
    }
    return s;
}

// A new burst of particles appears in the step that spawned it: drawn as it
// is, while the hero and everything else blends.
TEST(MotionBlend, ItemSpawnedInTheLastStep) {
    GameState *s = climbing_game();
    Pair *p = pair_buffer();
    keep_step(&p->prev, s);
    spawn_burst(s, BURST_GROUP_EAT, 120, s->y + 30);
    game_step(s, 0);
    keep_step(&p->cur, s);
    ASSERT_NE(p->cur.cam_y, p->prev.cam_y) << "the camera must climb for this case";

    double cam;
    int n = motion_blend(&p->prev, &p->cur, 0.5, p->out, &cam);
    ASSERT_EQ(n, p->cur.count);
    EXPECT_DOUBLE_EQ(cam, (p->prev.cam_y + p->cur.cam_y) / 2);
    int particles = 0, hero = 0;
    for (int i = 0; i < n; i++) {
        const DrawItem &now = p->cur.items[i], &drawn = p->out[i];
        const uint32_t key = p->cur.keys[i];
        if ((key & DRAW_KEY_CLASS) == DRAW_KEY_PARTICLE && ((key >> 5) & 63) == 10) {  // group 1's first slot
            particles++;
            EXPECT_DOUBLE_EQ(drawn.x, now.x);
            EXPECT_DOUBLE_EQ(drawn.y, now.y + (p->cur.cam_y - cam));
            EXPECT_EQ(drawn.a, now.a);
        }
        if (key == (DRAW_KEY_HERO | 1)) {
            hero++;
            const DrawItem *was = nullptr;
            for (int j = 0; j < p->prev.count; j++)
                if (p->prev.keys[j] == key) was = &p->prev.items[j];
            ASSERT_NE(was, nullptr);
            EXPECT_DOUBLE_EQ(drawn.x, (was->x + now.x) / 2);
            EXPECT_DOUBLE_EQ(drawn.y, (was->y + now.y) / 2);
        }
    }
    EXPECT_EQ(particles, 10);
    EXPECT_EQ(hero, 1);
}

// Over games of every stage, identities are unique within a list, nearly
// every item finds itself in the step before, and what pairs up has moved
// like the object it stands for: long moves only round the screen's edges,
// and dots slide exactly with the camera.
TEST(MotionBlend, IdentitiesHoldAcrossRealGames) {
    Pair *p = pair_buffer();
    for (int stage = 0; stage < 8; stage++) {
        SCOPED_TRACE(stage);
        GameState *s = game_fixture::state_buffer();
        game_reset(s, 11 + stage, stage);
        long paired = 0, total = 0, far = 0, dots = 0, dots_slid = 0;
        keep_step(&p->cur, s);
        for (int i = 0; i < 1500 && !s->game_over; i++) {
            p->prev = p->cur;
            // Steer toward the platform above, so the hero keeps climbing.
            game_step(s, sin(i * 0.05) * 0.35);
            keep_step(&p->cur, s);
            std::vector<uint32_t> keys(p->cur.keys, p->cur.keys + p->cur.count);
            std::sort(keys.begin(), keys.end());
            ASSERT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "step " << s->step;
            std::unordered_map<uint32_t, int> before;
            for (int k = 0; k < p->prev.count; k++) before[p->prev.keys[k]] = k;
            for (int k = 0; k < p->cur.count; k++) {
                total++;
                auto it = before.find(p->cur.keys[k]);
                if (it == before.end()) continue;
                paired++;
                const DrawItem &a = p->prev.items[it->second], &b = p->cur.items[k];
                // The only long moves: round the screen's side edges.
                if (fabs(a.x - b.x) > 160 || fabs(a.y - b.y) > 160) {
                    far++;
                    EXPECT_GT(fabs(a.x - b.x), 280) << "step " << s->step;
                    EXPECT_LT(fabs(a.y - b.y), 40) << "step " << s->step;
                }
                if ((p->cur.keys[k] & DRAW_KEY_CLASS) == DRAW_KEY_DOT) {
                    dots++;
                    dots_slid += a.x == b.x && fabs((a.y - b.y) - (p->cur.cam_y - p->prev.cam_y)) < 1e-6;
                }
            }
        }
        EXPECT_GT(s->step, 100);
        EXPECT_GT(paired, total * 9 / 10) << paired << " of " << total;
        EXPECT_LT(far, paired / 100 + 1);
        EXPECT_EQ(dots_slid, dots);
    }
}

// ---------------------------------------------------------------- the loop

uint64_t g_fake_ns = 0;
uint64_t fake_clock() { return g_fake_ns; }

class MotionLoop : public ::testing::Test {
protected:
    drawfx::Screen screen;
    void SetUp() override {
        ASSERT_TRUE(screen.open()) << SDL_GetError();
        std::string file = std::string("motion_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pack";
        std::string path = drawfx::pack_write(file.c_str(), {{"tex/sysparts.png", drawfx::cell_sheet(1)},
                                                              {"meta/atlas.txt", drawfx::text_bytes(drawfx::cell_atlas())}});
        ASSERT_EQ(pack_open(path.c_str()), 1);
        atlas_load();
        texture_cache_clear(1);
        g_ui = UiState();
        g_input = InputState();
        g_shell = ShellState();
        g_ui.no_data = 0;
        save_defaults(&g_save);
        data_dir_override(testdir::scratch_dir().c_str());
        g_save.touch_ui = 2;
        motion_forget();
        g_fake_ns = 1000000000ull;
        g_shell.clock = fake_clock;
        g_shell.clock_frequency = 1000000000ull;
        g_ui.current_stage = 0;
        game_reset(&g_game, 7, 0);
        g_ui.scene = SCENE_GAME;
        main_loop_begin(g_renderer);
    }
    void TearDown() override {
        g_shell = ShellState();
        data_dir_override(nullptr);
        screen.close();
        pack_close();
    }
    double shown_cam = 0;
    // One frame of the loop at `hz`; then what it drew (and its camera), and the picture of the
    // state after the last step drawn the classic way.
    void frame(double hz, std::vector<uint32_t> *shown, std::vector<uint32_t> *classic) {
        g_fake_ns += (uint64_t)(1e9 / hz);
        main_loop_frame(screen.window);
        draw_frame(g_renderer);
        shown_cam = g_drawn.cam_y;
        *shown = screen.read();
        int kept = g_motion.have;
        motion_forget();
        draw_frame(g_renderer);
        *classic = screen.read();
        g_motion.have = kept;
    }
};

TEST_F(MotionLoop, ClassicFramesAreTheStepsThemselves) {
    g_save.motion = SAVE_MOTION_CLASSIC;
    std::vector<uint32_t> shown, classic;
    for (int i = 0; i < 45; i++) {
        frame(60, &shown, &classic);
        ASSERT_EQ(shown, classic) << "frame " << i;
    }
    EXPECT_GT(g_game.step, 25);
}

TEST_F(MotionLoop, SmoothFramesLieBetweenSteps) {
    std::vector<uint32_t> shown, classic;
    int between = 0, smooth_still = 0, classic_still = 0;
    std::vector<double> smooth_cams, classic_cams;
    for (int i = 0; i < 90; i++) {
        frame(60, &shown, &classic);
        between += shown != classic;
        smooth_cams.push_back(shown_cam);
    }
    game_reset(&g_game, 7, 0);
    motion_forget();
    g_save.motion = SAVE_MOTION_CLASSIC;
    main_loop_begin(g_renderer);
    for (int i = 0; i < 90; i++) {
        frame(60, &shown, &classic);
        classic_cams.push_back(shown_cam);
    }
    for (int i = 10; i < 55; i++) {  // while the column climbs
        smooth_still += smooth_cams[i] == smooth_cams[i - 1];
        classic_still += classic_cams[i] == classic_cams[i - 1];
    }
    // Most frames fall between two steps, and the frames that show no camera
    // movement at 60 Hz (a third, with steps alone) become rare.
    EXPECT_GT(between, 45);
    EXPECT_GT(classic_still, 10);
    EXPECT_LT(smooth_still, classic_still / 3) << smooth_still << " against " << classic_still;

    // Paused: the game stands at its newest step, exactly as drawn classically.
    g_save.motion = SAVE_MOTION_SMOOTH;
    for (int i = 0; i < 3; i++) frame(60, &shown, &classic);
    g_ui.paused = 1;
    frame(60, &shown, &classic);
    EXPECT_EQ(shown, classic);
}

TEST(MotionSave, OptionLivesInTheSpareByteAndOldFilesReadSmooth) {
    SaveData old;
    save_defaults(&old);
    uint8_t image[SAVE_SIZE];
    memcpy(image, &old, SAVE_SIZE);
    ASSERT_EQ(image[292] | image[293] | image[294] | image[295], 0) << "older files hold zero there";
    SaveData s;
    save_load_from(&s, image, SAVE_SIZE);
    EXPECT_EQ(s.motion, SAVE_MOTION_SMOOTH);
    image[292] = 1;
    image[294] = 0x5A;  // the rest of the spare field is kept as loaded
    save_load_from(&s, image, SAVE_SIZE);
    EXPECT_EQ(s.motion, SAVE_MOTION_CLASSIC);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&s)[294], 0x5A);
    image[292] = 9;  // not a mode this program knows
    save_load_from(&s, image, SAVE_SIZE);
    EXPECT_EQ(s.motion, SAVE_MOTION_SMOOTH);
    save_load_from(&s, image, 292);  // a file cut before it
    EXPECT_EQ(s.motion, SAVE_MOTION_SMOOTH);
}

class MotionOption : public menufx::MenuFixture {};

TEST_F(MotionOption, VideoPageSwitchesAndTheChoiceSurvivesARestart) {
    enter(SCENE_VIDEO);
    press(BOX_MOTION);
    EXPECT_EQ(g_save.motion, SAVE_MOTION_CLASSIC);
    bool ok;
    EXPECT_EQ(saved(&ok).motion, SAVE_MOTION_CLASSIC);
    EXPECT_TRUE(ok);
    // A new start reads it back.
    save_defaults(&g_save);
    save_load();
    EXPECT_EQ(g_save.motion, SAVE_MOTION_CLASSIC);
    press(BOX_MOTION);
    save_defaults(&g_save);
    save_load();
    EXPECT_EQ(g_save.motion, SAVE_MOTION_SMOOTH);
}

}  // namespace
