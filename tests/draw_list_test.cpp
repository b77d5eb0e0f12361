// The scene draw list built from constructed game states.
#include "game/game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One state shared by every test in this file; each test starts from empty_state, so no test
// depends on what an earlier one left in it.
GameState g_state;

// A fresh stage with nothing in it but the hero at the start (screen y 380).
GameState *empty_state(int stage) {
    GameState *s = &g_state;
    // The counts are zeroed after game_reset, so whatever it spawned is dropped without clearing
    // the arrays, and tests append new entries at index count.
    game_reset(s, 7, stage);
    s->platform_count = 0;
    s->dot_count = 0;
    s->enemy_count = 0;
    return s;
}

// Scans only the first draw_count items, so stale entries past the count from an earlier build are
// ignored; matches are returned as copies in list order.
std::vector<DrawItem> items_with_sprite(const GameState *s, int sprite) {
    std::vector<DrawItem> out;
    for (int i = 0; i < s->draw_count; i++)
        if (s->draw_items[i].sprite == sprite) out.push_back(s->draw_items[i]);
    return out;
}

Platform *add_platform(GameState *s, int kind, double x, double y, int timer) {
    Platform *p = &s->platforms[s->platform_count++];
    *p = Platform{};
    p->kind = kind;
    p->x = x;
    p->y = y;
    p->active = 1;
    p->timer = timer;
    p->link = LINK_NONE;
    return p;
}

TEST(DrawList, CrumblingPlatformFrames) {
    GameState *s = empty_state(2);
    // The timer maps straight to frame_row; the sprite is offset by twice the stage stride because
    // the state is stage 2.
    for (int t : {0, 2, 4, 6, 8, 10, 12}) {
        s->platform_count = 0;
        add_platform(s, PLAT_CRUMBLING, 100, -200, t);
        build_draw_list(s);
        auto v = items_with_sprite(s, SPRITE_CRUMBLING_FIRST + SPRITE_STAGE_STRIDE * 2);
        ASSERT_EQ(v.size(), 1u) << t;
        EXPECT_EQ(v[0].frame_row, t);
        EXPECT_EQ(v[0].frame_x, 0);
        EXPECT_EQ(v[0].layer, 1);
        // Screen y is world y + 480 - cam_y; for example, with cam_y 0, world y -200 lands at
        // screen y 280.
        EXPECT_DOUBLE_EQ(v[0].y, -200 + 480 - s->cam_y);
    }
}

TEST(DrawList, BlinkingPlatformWindows) {
    GameState *s = empty_state(0);
    struct Case {
        int timer;
        bool drawn;
    } cases[] = {{0, true},    {89, true},   {90, true},   {91, true},   {92, false},
                 {93, false},  {94, true},   {116, false}, {118, true},  {119, true},
                 {120, false}, {150, false}, {179, false}};
    for (const Case &c : cases) {
        s->platform_count = 0;
        add_platform(s, PLAT_BLINKING, 100, -200, c.timer);
        build_draw_list(s);
        // The table brackets the edges of the hidden windows, for example drawn at 91, hidden at
        // 92 and 93, drawn again at 94. Stage 0 adds no stride to the sprite.
        EXPECT_EQ(items_with_sprite(s, SPRITE_CRUMBLING_FIRST).size(), c.drawn ? 1u : 0u) << c.timer;
    }
}

TEST(DrawList, PlatformCullingAndStageFourTrampolines) {
    GameState *s = empty_state(4);
    // With cam_y 0, screen y is y + 480, which puts the cull edges at 540 (inclusive) below and
    // -60 (inclusive) above; each pair of platforms sits just inside and just outside an edge.
    s->cam_y = 0;
    add_platform(s, PLAT_TRAMPOLINE, 100, 60, 9);     // screen 540: kept
    add_platform(s, PLAT_TRAMPOLINE, 100, 60.5, 9);   // screen 540.5: culled
    add_platform(s, PLAT_PLAIN, 100, -540, 0)->angle = 12;  // screen -60: kept
    add_platform(s, PLAT_PLAIN, 100, -541, 0);        // culled
    build_draw_list(s);
    auto tr = items_with_sprite(s, SPRITE_TRAMPOLINE);
    ASSERT_EQ(tr.size(), 1u);
    // Trampolines always draw unturned, while plain platforms keep their own angle.
    EXPECT_EQ(tr[0].frame_x, 5);  // (0,1,2,3,4,3,2,1,0,5,...)[9]
    EXPECT_EQ(tr[0].angle, 0);
    auto plain = items_with_sprite(s, SPRITE_PLATFORM_FIRST + SPRITE_STAGE_STRIDE * 4);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].angle, 12);
    // Platforms come first, from the last entry to the first.
    EXPECT_EQ(s->draw_items[0].sprite, SPRITE_PLATFORM_FIRST + SPRITE_STAGE_STRIDE * 4);
    EXPECT_EQ(s->draw_items[1].sprite, SPRITE_TRAMPOLINE);
}

TEST(DrawList, GhostFramesInPowerMode) {
    GameState *s = empty_state(0);
    Enemy *e = &s->enemies[s->enemy_count++];
    *e = Enemy{};
    e->kind = ENEMY_GHOST_FIRST;
    e->alive = 1;
    e->harmful = 1;
    // Setting prev equal to the position means no horizontal movement, so the base frames in the
    // table carry no direction offset.
    e->x = e->prev_x = 160;
    e->y = e->prev_y = -300;
    s->power = 1;
    struct Case {
        int power_secs, step, frame;
    } cases[] = {
        {5, 0, 4}, {5, 2, 5}, {5, 4, 4}, {5, 6, 5},  // frames 4/5 with the two-step bob
        {2, 0, 6}, {2, 2, 7}, {2, 4, 4}, {2, 6, 5},  // last two seconds: 6/7 on flashing steps
        {2, 8, 6}, {3, 0, 4},
    };
    for (const Case &c : cases) {
        s->power_secs = c.power_secs;
        s->step = c.step;
        build_draw_list(s);
        auto body = items_with_sprite(s, SPRITE_GHOST_FIRST);
        ASSERT_EQ(body.size(), 1u);
        EXPECT_EQ(body[0].frame_x, c.frame) << "secs " << c.power_secs << " step " << c.step;
        // The ghosts keep their own glow colour in power mode.
        auto glow = items_with_sprite(s, SPRITE_GLOW);
        ASSERT_EQ(glow.size(), 1u);
        EXPECT_EQ(glow[0].r, 255);
        EXPECT_EQ(glow[0].g, 66);
        EXPECT_EQ(glow[0].additive, 1);
    }
    // Without power: moving right adds 2; eaten shows frame 8 turning, without glow.
    s->power = 0;
    s->step = 0;
    // The ghost moves from prev_x 160 to x 161, rightward, so frame 0 becomes 2.
    e->x = 161;
    build_draw_list(s);
    EXPECT_EQ(items_with_sprite(s, SPRITE_GHOST_FIRST)[0].frame_x, 2);
    // Once eaten, the glow pair is gone and the body shows frame 8 turned 45 degrees at step 3.
    e->knock = KNOCK_EATEN;
    s->step = 3;
    build_draw_list(s);
    EXPECT_EQ(items_with_sprite(s, SPRITE_GLOW).size(), 0u);
    EXPECT_EQ(items_with_sprite(s, SPRITE_GHOST_FIRST)[0].frame_x, 8);
    EXPECT_EQ(items_with_sprite(s, SPRITE_GHOST_FIRST)[0].angle, 45);
}

TEST(DrawList, StageBannerText) {
    // Stages 2 and 5 fall on either side of the stage <= 3 test that picks the banner's alpha and
    // red values.
    for (int stage : {2, 5}) {
        GameState *s = empty_state(stage);
        s->banner_active = 1;
        s->banner_stage = 3;
        s->banner_x = 326;
        s->step = 9;  // cos(90 degrees) = 0
        build_draw_list(s);
        ASSERT_GE(s->draw_count, 6);
        // The banner is the last six items: five digits reading 30000, then the metres label.
        const DrawItem *b = &s->draw_items[s->draw_count - 6];
        const int sprites[6] = {SPRITE_DIGIT_0 + 3, SPRITE_DIGIT_0, SPRITE_DIGIT_0, SPRITE_DIGIT_0, SPRITE_DIGIT_0,
                                SPRITE_LABEL_METRES};
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(b[i].sprite, sprites[i]) << i;
            EXPECT_EQ(b[i].additive, 1);
            EXPECT_EQ(b[i].layer, 4);
            EXPECT_EQ(b[i].a, stage <= 3 ? 178 : 230);
            EXPECT_EQ(b[i].r, stage <= 3 ? 255 : 140);
        }
        for (int i = 0; i < 5; i++) {
            // Digits are spaced 20 apart from banner_x + 12; the label sits at banner_x + 128, 3.5
            // lower.
            EXPECT_DOUBLE_EQ(b[i].x, 326 + 12 + 20 * i);
            EXPECT_NEAR(b[i].y, 44, 1e-9);
        }
        EXPECT_DOUBLE_EQ(b[5].x, 326 + 100 + 28);
        EXPECT_NEAR(b[5].y, 47.5, 1e-9);
    }
}

TEST(DrawList, FullListSkipsAGlowPairButKeepsSingles) {
    GameState *s = empty_state(0);
    s->cam_y = 0;
    // The 1023 dots fill slots 0 to 1022, leaving one slot. The swing enemy needs two (body and
    // glow), so it is skipped whole, and the single hero item still fits in slot 1023.
    for (int i = 0; i < 1023; i++) {
        Dot *d = &s->dots[s->dot_count++];
        *d = Dot{0, 10.0 + i % 300, -300, 1};
    }
    Enemy *e = &s->enemies[s->enemy_count++];
    *e = Enemy{};
    e->kind = ENEMY_SWING;
    e->alive = 1;
    e->y = e->prev_y = -200;
    build_draw_list(s);
    EXPECT_EQ(s->draw_count, 1024);
    EXPECT_EQ(items_with_sprite(s, SPRITE_SWING).size(), 0u);  // the pair did not fit
    EXPECT_EQ(items_with_sprite(s, SPRITE_GLOW).size(), 0u);
    EXPECT_EQ(s->draw_items[1023].sprite, SPRITE_HERO);        // the hero took the last slot
}

TEST(DrawList, HeroFacingAndDeath) {
    GameState *s = empty_state(0);
    // dx is +10 and dy is -10 (screen up), which gives a facing angle of 45 degrees.
    s->prev_x = s->x - 10;
    s->prev_y = s->y + 10;  // moved up and right
    build_draw_list(s);
    auto hero = items_with_sprite(s, SPRITE_HERO);
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_NEAR(hero[0].angle, 45, 1e-9);
    s->dead = 1;
    s->death_y = s->y;
    struct Case {
        int timer, sprite;
    } cases[] = {{41, SPRITE_HERO},
                 {40, SPRITE_DEATH_FIRST},
                 {36, SPRITE_DEATH_FIRST},
                 {35, SPRITE_DEATH_FIRST + 1},
                 {8, SPRITE_DEATH_FIRST + 7},
                 {3, SPRITE_POPUP}};
    for (const Case &c : cases) {
        s->death_timer = c.timer;
        build_draw_list(s);
        EXPECT_EQ(s->draw_items[s->draw_count - 1].sprite, c.sprite) << c.timer;
    }
}

}  // namespace
