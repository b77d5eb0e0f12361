// Hero motion, platform landing, the camera and the fall.
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game_fixture;

TEST(GameMotion, FirstStepAfterResetRisesFromLaunch) {
    GameState *s = state_buffer();
    game_reset(s, 7, 0);
    game_step(s, 0);
    EXPECT_EQ(s->step, 1);
    EXPECT_DOUBLE_EQ(s->vy, -1560);
    EXPECT_DOUBLE_EQ(s->y, -139);
    EXPECT_DOUBLE_EQ(s->prev_y, -100);
    EXPECT_FALSE(s->dead);
}

TEST(GameMotion, HeldTiltApproachesTopSpeed) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -100, 0, -1600);
    const double expected[] = {250, 400, 490, 544, 576.4};
    for (double v : expected) {
        hero_motion(s, 0.5);
        EXPECT_NEAR(s->vx, v, 1e-9);
    }
    for (int i = 0; i < 100; i++) hero_motion(s, 0.5);
    EXPECT_NEAR(s->vx, 625, 1e-6);

    // An oversized input is still clamped.
    for (int i = 0; i < 20; i++) hero_motion(s, 5);
    EXPECT_DOUBLE_EQ(s->vx, 1200);
}

TEST(GameMotion, ReversedTiltDampsBeforeTurning) {
    struct Case {
        double vx, tilt, expect;
    } cases[] = {
        {400, -0.5, 0.3 * 400 - 250},  // opposing input
        {400, 0.5, 0.6 * 400 + 250},   // same direction
        {-400, 0.5, 0.3 * -400 + 250},
        {400, 0, 240},  // no input: plain decay
    };
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        place_hero(s, 160, -100, c.vx, -800);
        hero_motion(s, c.tilt);
        EXPECT_DOUBLE_EQ(s->vx, c.expect) << c.vx << " " << c.tilt;
    }
}

TEST(GameMotion, DeadHeroIgnoresTilt) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -100, 100, 0);
    s->dead = 1;
    hero_motion(s, 0.5);
    EXPECT_DOUBLE_EQ(s->vx, 60);
}

TEST(GameMotion, WrapsAtTheEdges) {
    // x advances by 0.6 * vx * 0.025 with no input.
    struct Case {
        double x, vx, expect;
    } cases[] = {
        {0.05, -10, 320},       // reaches -0.1
        {319.95, 10, 0},        // reaches 320.1
        {160, 100, 161.5},
    };
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        place_hero(s, c.x, -100, c.vx, -800);
        hero_motion(s, 0);
        EXPECT_NEAR(s->x, c.expect, 1e-9) << c.x;
    }
}

// A hero falling onto a platform at (160, -100) whose surface is at y -112.
static void drop_onto(GameState *s, double vy = 400) {
    s->prev_x = s->x = 160;
    s->prev_y = -140;  // feet at -120, above the surface
    s->y = -128;       // feet at -108, below it
    s->vy = vy;
}

TEST(GameMotion, LandingByPlatformKind) {
    struct Case {
        int kind;
        int timer;
        bool lands;
        double vy;
        int event;
    } cases[] = {
        {PLAT_PLAIN, 0, true, -800, SFX_JUMP},
        {PLAT_SLIDING, 0, true, -800, SFX_JUMP},
        {PLAT_LIFTING, 0, true, -800, SFX_JUMP},
        {PLAT_DIAGONAL, 0, true, -800, SFX_JUMP},
        {PLAT_COMPANION, 0, true, -800, SFX_JUMP},
        {PLAT_WHEEL_CW, 0, true, -800, SFX_JUMP},
        {PLAT_WHEEL_CCW, 0, true, -800, SFX_JUMP},
        {PLAT_SPINNER, 0, true, -800, SFX_JUMP},
        {PLAT_CRUMBLING, 0, true, -800, SFX_JUMP},
        {PLAT_TRAMPOLINE, 0, true, -1200, SFX_ZINDLE_JUMP},
        {PLAT_BLINKING, 118, true, -800, SFX_JUMP},   // timer becomes 119: solid
        {PLAT_BLINKING, 119, false, 400, 0},          // 120..179: passed through
        {PLAT_BLINKING, 178, false, 400, 0},
        {PLAT_BLINKING, 179, true, -800, SFX_JUMP},   // wraps to 0
    };
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        s->step = 120;  // every periodic motion is at its centre
        Platform *p = add_platform(s, c.kind, 160, -100, 0);
        p->timer = c.timer;
        drop_onto(s);
        platforms_update(s);
        EXPECT_DOUBLE_EQ(s->vy, c.vy) << "kind " << c.kind << " timer " << c.timer;
        if (c.lands) {
            // Wheels turned by one degree in this step: a hair off level.
            EXPECT_NEAR(s->y, -132, 0.01) << "kind " << c.kind;
            EXPECT_DOUBLE_EQ(s->prev_y, s->y);
            ASSERT_GE(s->event_count, 1);
            EXPECT_EQ(s->events[0], c.event);
        } else {
            EXPECT_EQ(s->event_count, 0);
            EXPECT_DOUBLE_EQ(s->y, -128);
        }
        // Armed by its landing test; an open blinking platform is not tested at all.
        bool tested = c.kind != PLAT_BLINKING || (c.timer + 1) % 180 < 120;
        EXPECT_EQ(p->armed, tested ? 1 : 0) << "kind " << c.kind << " timer " << c.timer;
        if (c.kind == PLAT_CRUMBLING) {
            EXPECT_EQ(count_events(s, SFX_BREAK), 1);
            EXPECT_EQ(p->spent, 1);
            EXPECT_EQ(p->timer, 2);
        }
        if (c.kind == PLAT_TRAMPOLINE) {
            EXPECT_EQ(p->timer, 1);
        }
    }
}

TEST(GameMotion, NoLandingWhileRisingFlyingOrDead) {
    for (int variant = 0; variant < 3; variant++) {
        GameState *s = empty_world(0);
        add_platform(s, PLAT_PLAIN, 160, -100);
        drop_onto(s, variant == 0 ? -10 : 400);
        if (variant == 1) s->flight = 1;
        if (variant == 2) s->dead = 1;
        platforms_update(s);
        EXPECT_EQ(s->event_count, 0) << variant;
    }
}

TEST(GameMotion, SweptTestCatchesARisingPlatformOnceArmed) {
    // A lifting platform at step 30 jumps from its base to base - 25 (param
    // -25, sin 90 deg = 1); its surface moves from -112 to -137 while the
    // hero's feet fall only from -117 to -107. Only the swept area contains
    // the crossing: the old surface line.
    for (int armed = 0; armed <= 1; armed++) {
        GameState *s = empty_world(0);
        s->step = 30;
        Platform *p = add_platform(s, PLAT_LIFTING, 160, -100, -25);
        p->armed = armed;
        s->prev_x = s->x = 160;
        s->prev_y = -137;
        s->y = -127;
        s->vy = 400;
        platforms_update(s);
        EXPECT_DOUBLE_EQ(p->y, -125);
        if (armed) {
            EXPECT_DOUBLE_EQ(s->vy, -800);
            EXPECT_DOUBLE_EQ(s->y, -132);  // put on the swept-over line
        } else {
            EXPECT_DOUBLE_EQ(s->vy, 400);
            EXPECT_EQ(p->armed, 1);  // armed by the first test
        }
    }
}

TEST(GameMotion, TiltedSurfaceUsesTheUpperSide) {
    // A spinner turned half round: the surface is still 12 px above the centre.
    GameState *s = empty_world(0);
    Platform *p = add_platform(s, PLAT_SPINNER, 160, -100, 0);
    p->angle = 180;
    drop_onto(s);
    platforms_update(s);
    EXPECT_DOUBLE_EQ(s->vy, -800);
    EXPECT_NEAR(s->y, -132, 1e-9);
}

TEST(GameMotion, WheelSpokePastAFullTurnStillLandsOnItsUpperSide) {
    // Hub at 199 (200 after this step's turn), spoke offset 315: angle 515,
    // the same as 155 degrees, upside down.
    GameState *s = empty_world(0);
    Platform *hub = add_platform(s, PLAT_WHEEL_CW, 160, -400, 0);
    hub->angle = 199;
    Platform *spoke = add_platform(s, PLAT_WHEEL_CW, 160, -100, 0);
    spoke->link = 0;
    spoke->angle_offset = 315;
    drop_onto(s);
    s->prev_y = -150;
    platforms_update(s);
    EXPECT_DOUBLE_EQ(spoke->angle, 515);
    EXPECT_DOUBLE_EQ(s->vy, -800);
    // The surface centre sits 12 px above the platform centre.
    EXPECT_NEAR(s->y + 20, -100 - 12 / std::cos(25 * M_PI / 180), 0.5);
}

TEST(GameMotion, OverlappingPlatformsBounceOnceOnTheFirst) {
    GameState *s = empty_world(0);
    Platform *a = add_platform(s, PLAT_CRUMBLING, 160, -100);
    Platform *b = add_platform(s, PLAT_TRAMPOLINE, 160, -100);
    drop_onto(s);
    platforms_update(s);
    EXPECT_DOUBLE_EQ(s->vy, -800);
    EXPECT_EQ(a->spent, 1);
    EXPECT_EQ(b->timer, 0);
    EXPECT_EQ(count_events(s, SFX_JUMP), 1);
    EXPECT_EQ(count_events(s, SFX_ZINDLE_JUMP), 0);
}

TEST(GameMotion, CrumblingPlatformTakesOneLandingAndGoesAfterSixSteps) {
    GameState *s = empty_world(0);
    Platform *p = add_platform(s, PLAT_CRUMBLING, 160, -100);
    drop_onto(s);
    platforms_update(s);
    ASSERT_EQ(p->timer, 2);
    const int timers[] = {4, 6, 8, 10, 12};
    for (int t : timers) {
        drop_onto(s);  // it would land again if the platform accepted it
        s->event_count = 0;
        platforms_update(s);
        EXPECT_EQ(p->timer, t);
        EXPECT_EQ(p->active, 1);
        EXPECT_EQ(s->event_count, 0);
        EXPECT_DOUBLE_EQ(s->vy, 400);
    }
    platforms_update(s);
    EXPECT_EQ(p->active, 0);
    EXPECT_EQ(p->timer, 0);
}

TEST(GameMotion, FlightRisesAndNeverLands) {
    GameState *s = empty_world(0);
    for (int i = 0; i < 5; i++) add_platform(s, PLAT_PLAIN, 160, -100 - 10 * i);
    place_hero(s, 160, -130, 0, 300);
    s->flight = 1;
    s->flight_secs = 10;
    double y0 = s->y;
    for (int i = 0; i < 60; i++) {
        game_step(s, 0);
        EXPECT_LE(s->vy, 0);
        EXPECT_EQ(count_events(s, SFX_JUMP), 0);
        s->event_count = 0;
    }
    EXPECT_LT(s->y, y0 - 60 * 5);
    EXPECT_EQ(s->flight_ticks, 30);
}

TEST(GameMotion, PowerLastsExactly400Steps) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -100, 0, -100000);  // far above any fall line
    s->second_ticks = 17;
    Dot orb = {DOT_POWER, 160, -100, 1};
    collect_dot(s, &orb);
    ASSERT_EQ(s->power, 1);
    for (int i = 0; i < 399; i++) hero_timers(s);
    EXPECT_EQ(s->power, 1);
    EXPECT_EQ(s->power_secs, 1);
    hero_timers(s);
    EXPECT_EQ(s->power, 0);
    EXPECT_EQ(s->power_secs, 0);
}

TEST(GameMotion, FallEndsTheRunEightyStepsLater) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -10, 0, 400);  // falls below world y 0 at once
    int death_step = 0;
    for (int i = 0; i < 200 && !s->game_over; i++) {
        game_step(s, 0);
        if (s->dead && !death_step) {
            death_step = s->step;
            EXPECT_EQ(count_events(s, SFX_MISS), 1);
            EXPECT_EQ(s->death_timer, 80);
            EXPECT_GT(s->vy, 0);  // a fall keeps its speed
        }
        s->event_count = 0;
    }
    ASSERT_GT(death_step, 0);
    EXPECT_EQ(s->game_over, 1);
    EXPECT_EQ(s->step - death_step, 80);
    EXPECT_GT(s->death_y, 0);
}

TEST(GameMotion, CameraFollowsTheClimbAndKeepsTheRatchet) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -1000, 0, 0);
    hero_camera(s);
    EXPECT_DOUBLE_EQ(s->cam_target, -700);
    EXPECT_DOUBLE_EQ(s->floor_y, -700);
    EXPECT_DOUBLE_EQ(s->cam_y, -350);
    EXPECT_DOUBLE_EQ(s->best_y, -1000);
    for (int i = 0; i < 20; i++) hero_camera(s);
    EXPECT_DOUBLE_EQ(s->cam_y, -700);  // snapped once within 2 px

    // Falling: the camera follows down, the floor stays, 240 px is a miss.
    s->y = -701;
    hero_camera(s);
    EXPECT_DOUBLE_EQ(s->cam_target, -601);
    EXPECT_DOUBLE_EQ(s->floor_y, -700);
    EXPECT_FALSE(s->dead);
    s->y = -459;
    hero_camera(s);
    EXPECT_TRUE(s->dead);
    EXPECT_DOUBLE_EQ(s->best_y, -1000);
    EXPECT_EQ(game_height(s), 900);
}

TEST(GameMotion, OnlyARunLandingTestArmsThePlatform) {
    // The landing test is skipped while the hero rises, flies or is dead, on a
    // spent platform and on a blinking one in its open phase: none of these arms it.
    struct Case {
        const char *why;
        int kind, timer, spent, flight, dead;
        double vy;
        int armed;
    } cases[] = {
        {"falling onto a plain platform", PLAT_PLAIN, 0, 0, 0, 0, 400, 1},
        {"rising", PLAT_PLAIN, 0, 0, 0, 0, -10, 0},
        {"flying", PLAT_PLAIN, 0, 0, 1, 0, 400, 0},
        {"dead", PLAT_PLAIN, 0, 0, 0, 1, 400, 0},
        {"spent", PLAT_CRUMBLING, 0, 1, 0, 0, 400, 0},
        {"blinking, open", PLAT_BLINKING, 130, 0, 0, 0, 400, 0},
    };
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        Platform *p = add_platform(s, c.kind, 160, 100);  // well below the feet: no hit
        p->timer = c.timer;
        p->spent = c.spent;
        place_hero(s, 160, -140, 0, c.vy);
        s->flight = c.flight;
        s->dead = c.dead;
        platforms_update(s);
        EXPECT_EQ(p->armed, c.armed) << c.why;
    }
}

TEST(GameMotion, RisingPlatformUnarmedWhileTheHeroRoseLetsHimFallThrough) {
    // Step 1: the hero still rises, so the lifting platform is not tested and
    // stays unarmed. Step 2: it jumps up through his slowly falling feet; as
    // its first landing test it checks only its current surface, and misses.
    GameState *s = empty_world(0);
    s->step = 0;  // sin 0: the platform stays at its base
    Platform *p = add_platform(s, PLAT_LIFTING, 160, -100, -25);
    place_hero(s, 160, -160, 0, -40);
    platforms_update(s);
    ASSERT_EQ(p->armed, 0);
    s->step = 30;
    s->prev_x = s->x = 160;
    s->prev_y = -137;
    s->y = -127;
    s->vy = 400;
    platforms_update(s);
    EXPECT_DOUBLE_EQ(s->vy, 400) << "no bounce off the surface it had before it was ever tested";
    EXPECT_EQ(p->armed, 1);
}
