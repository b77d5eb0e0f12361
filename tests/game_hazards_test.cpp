// Screen-space stage hazards of stages 3, 4, 5 and 7.
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game_fixture;

namespace {

// A hazard stage with the hero far below the screen (screen y 1000), so no
// hazard touches it unless a test moves it, and a chosen height score.
GameState *hazard_world(int stage, int height, int level = 0) {
    // Screen y is world y plus 480 minus cam_y, so world y 520 is screen y 1000. Height is counted
    // from y -100, as best_y is set to -100 - height.
    GameState *s = empty_world(stage, 4242);
    s->level = level;
    place_hero(s, 160, 520, 0, -100);
    s->best_y = -100 - height;
    return s;
}

int active_count(const StageActor *a, int n) {
    int c = 0;
    for (int i = 0; i < n; i++) c += a[i].active;
    return c;
}

}  // namespace

// Divers start at a height of 10000. A height of 9999 brings none, even over 50 updates with
// moderate input 0.5; 10000 brings one at x 160, and 50000 brings all five at once.
TEST(GameHazards, DiversNeedHeightUnlessRushing) {
    GameState *s = hazard_world(3, 9999);
    for (int i = 0; i < 50; i++) divers_update(s, 0.5);
    EXPECT_EQ(active_count(s->raiders, 5), 0);

    s = hazard_world(3, 10000);
    divers_update(s, 0);
    EXPECT_EQ(active_count(s->raiders, 5), 1);
    EXPECT_DOUBLE_EQ(s->raiders[0].x, 160);

    s = hazard_world(3, 50000);
    divers_update(s, 0);
    EXPECT_EQ(active_count(s->raiders, 5), 5);
}

// The rush counts updates with hard input of either sign. 99 updates at 0.95 leave it off, and the
// 100th, at -0.95, starts it and brings all five divers.
TEST(GameHazards, RushAfterHundredHardStepsSendsAllFiveAtOnce) {
    GameState *s = hazard_world(3, 0);
    for (int i = 0; i < 99; i++) divers_update(s, 0.95);
    EXPECT_EQ(s->rush, 0);
    divers_update(s, -0.95);
    EXPECT_EQ(s->rush, 1);
    EXPECT_EQ(s->rush_ticks, 100);
    EXPECT_EQ(active_count(s->raiders, 5), 5);
    // A short let-go does not end the rush.
    divers_update(s, 0);
    // The release clears rush_ticks, but the rush itself stays on.
    EXPECT_EQ(s->rush_ticks, 0);
    EXPECT_EQ(s->rush, 1);

    // Each one turns to dive in the very step after it has entered.
    int held[5] = {0, 0, 0, 0, 0};
    for (int step = 0; step < 60; step++) {
        divers_update(s, 0);
        for (int i = 0; i < 5; i++) held[i] += s->raiders[i].phase == 1;
    }
    // Over 60 updates each diver spends exactly one in phase 1 and ends in phase 2 or later.
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(held[i], 1) << "diver " << i;
        EXPECT_GE(s->raiders[i].phase, 2);
    }
}

// While a rush is on, twenty chunks of stage 3 add nothing but plain dots.
TEST(GameHazards, RushChunksHoldOnlyPlainDots) {
    GameState *s = state_buffer();
    game_reset(s, 9, 3);
    s->rush = 1;
    for (int c = 0; c < 20; c++) generate_chunk(s);
    for (int i = 0; i < s->dot_count; i++) ASSERT_EQ(s->dots[i].kind, DOT_PLAIN) << i;
}

// A touchable diver in phase 4 ends the update 1 px from the hero. With power the hero breaks it,
// bounces at -1200 and gets a popup; without power the hero dies.
TEST(GameHazards, DiverDestroyedByPowerOrKillsTheHero) {
    for (int power = 0; power <= 1; power++) {
        GameState *s = hazard_world(3, 20000);
        StageActor *d = &s->raiders[0];
        d->active = 1;
        d->phase = 4;
        d->touchable = 1;
        d->kind = 0;
        d->x = d->base_x = 160;
        d->y = 200;
        s->power = power;
        place_hero(s, 160, 200 + 3 - 480, 0, 100);  // screen y 203, the diver moves to 204
        divers_update(s, 0);
        if (power) {
            EXPECT_EQ(d->hit, 1);
            EXPECT_FALSE(s->dead);
            EXPECT_DOUBLE_EQ(s->vy, -1200);
            EXPECT_EQ(s->popup_count, 1);
        } else {
            EXPECT_TRUE(s->dead);
        }
    }
}

TEST(GameHazards, GiftIsTakenOnlyWhileFalling) {
    GameState *s = hazard_world(4, 25000);
    StageActor *v = &s->visitor;
    v->active = 1;
    v->kind = 8;
    v->x = 160;
    v->y = -130;
    // Put the hero where the gift hovers.
    place_hero(s, 160, 26 - 480, 0, -100);
    // Each update puts the hero back on the gift's x, 3 px past its screen y, where the gift moves
    // next. The gift is taken only in phase 2, gives a shield like a bonus item and leaves on the
    // following update.
    int taken_phase = -1;
    for (int i = 0; i < 200 && taken_phase < 0; i++) {
        s->prev_x = s->x = v->x;
        s->y = v->y + 3 - 480;  // on the gift's next position
        visitor_update(s);
        if (v->hit) taken_phase = v->phase;
    }
    EXPECT_EQ(taken_phase, 2);
    EXPECT_EQ(s->shield, 1);  // taken like a bonus item
    visitor_update(s);
    EXPECT_EQ(v->active, 0);
}

// On an odd lap, a leader starting at x 0 drops companions at 60, 160 and 260, and one starting at
// x 320 drops them at 240 and 120. A drop is noted when one of slots 1 to 3 turns active.
TEST(GameHazards, CrosserDropsCompanionsAtFixedSpots) {
    struct Case {
        double start_x;
        std::vector<double> drops;
    } cases[] = {{0, {60, 160, 260}}, {320, {240, 120}}};
    for (const Case &c : cases) {
        GameState *s = hazard_world(5, 0, 1);  // odd lap
        StageActor *leader = &s->flyers[0];
        leader->active = 1;
        leader->kind = 10;
        leader->x = leader->base_x = c.start_x;
        leader->y = -100;
        s->lone_flyer = 0;
        std::vector<double> drops;
        int was_active[4] = {1, 0, 0, 0};
        for (int i = 0; i < 600 && leader->active; i++) {
            flyers_update(s);
            for (int j = 1; j < 4; j++) {
                if (s->flyers[j].active && !was_active[j]) drops.push_back(s->flyers[j].base_x);
                was_active[j] = s->flyers[j].active;
            }
        }
        EXPECT_EQ(drops, c.drops) << "from " << c.start_x;
    }
}

// On an even lap the leader in phase 1 turns to phase -1 and rises 6 px at once. Within 20 more
// updates all four slots are inactive.
TEST(GameHazards, EvenLapSendsFlyersAway) {
    GameState *s = hazard_world(5, 0, 2);
    StageActor *leader = &s->flyers[0];
    leader->active = 1;
    leader->kind = 10;
    leader->phase = 1;
    leader->y = 50;
    leader->x = leader->base_x = 100;
    flyers_update(s);
    EXPECT_EQ(leader->phase, -1);
    EXPECT_DOUBLE_EQ(leader->y, 44);
    for (int i = 0; i < 20; i++) flyers_update(s);
    EXPECT_EQ(active_count(s->flyers, 4), 0);
}

// Level 1 gives a raid lap and level 2 a wave lap. Switching sends the swooper away, turns slot 0
// into kind 7 and sounds the warning once, and 400 more updates bring no second warning.
TEST(GameHazards, WaveLapSendsRaidersAwayAndWarnsOnce) {
    GameState *s = hazard_world(7, 20000, 1);  // raid lap
    raiders_update(s);
    EXPECT_EQ(s->raid_phase, 1);
    for (int i = 0; i < 5; i++) s->raiders[i].active = 0;
    // Put a swooper in play, then switch to a wave lap.
    StageActor *r = &s->raiders[1];
    r->active = 1;
    r->kind = 3;
    r->phase = 3;
    r->x = 100;
    r->y = 60;
    s->level = 2;
    s->event_count = 0;
    raiders_update(s);
    EXPECT_EQ(s->raid_phase, 0);
    EXPECT_EQ(r->phase, -1);
    EXPECT_EQ(s->raiders[0].kind, 7);
    EXPECT_EQ(count_events(s, SFX_ST8_WARNING), 1);
    for (int i = 0; i < 400; i++) raiders_update(s);
    EXPECT_EQ(count_events(s, SFX_ST8_WARNING), 1);
    EXPECT_EQ(s->raiders[0].phase, 1);
    EXPECT_DOUBLE_EQ(s->raiders[0].y, 70);
}

// Clearing slots 1 to 4 in each update means every new bullet comes from the shooter. It must fire
// once on its pass and then leave.
TEST(GameHazards, ShooterFiresOnePerPass) {
    GameState *s = hazard_world(7, 20000, 1);
    s->raid_phase = 1;
    StageActor *sh = &s->raiders[0];
    sh->active = 1;
    sh->kind = 5;
    sh->x = 40;
    sh->y = -150;
    int fired = 0;
    for (int i = 0; i < 300 && sh->active; i++) {
        int before = s->bullet_count;
        raiders_update(s);
        if (s->bullet_count > before) fired++;
        // Keep the other slots out of play.
        for (int j = 1; j < 5; j++) s->raiders[j].active = 0;
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sh->active, 0);
}

// Slot 0 is cleared before and after each update so no new dasher appears. The dasher must fire
// exactly once and leave within 2000 updates.
TEST(GameHazards, DasherFiresOnceAndVanishes) {
    GameState *s = hazard_world(7, 95000, 2);  // wave lap, tall enough to stop
    s->raid_phase = 0;
    StageActor *d = &s->raiders[1];
    d->active = 1;
    d->kind = 6;
    d->touchable = 1;
    d->x = 160;
    d->y = 50;
    int shots = 0, steps = 0;
    while (d->active && steps < 2000) {
        int before = s->bullet_count;
        s->raiders[0].active = 0;  // no mothership: no new dashers
        raiders_update(s);
        s->raiders[0].active = 0;
        for (int j = 2; j < 5; j++) s->raiders[j].active = 0;
        shots += s->bullet_count > before;
        steps++;
    }
    EXPECT_FALSE(d->active);
    EXPECT_EQ(shots, 1);
}

// The bullet starts 10 px above the hero's screen position, so one update brings them into
// contact. A plain hero dies; a shielded or powered one bursts it, and the powered hero also
// bounces at -1200.
TEST(GameHazards, BulletAgainstEachKindOfHero) {
    enum { PLAIN, SHIELDED, POWERED };
    for (int hero = PLAIN; hero <= POWERED; hero++) {
        GameState *s = hazard_world(7, 0);
        place_hero(s, 160, 300 - 480, 0, 100);  // screen y 300
        s->shield = hero == SHIELDED;
        s->power = hero == POWERED;
        s->bullet_count = 1;
        s->bullets[0] = Bullet{BULLET_FLYING, 160, 290, 0, 1};
        bullets_update(s);
        if (hero == PLAIN) {
            EXPECT_TRUE(s->dead);
            continue;
        }
        EXPECT_FALSE(s->dead);
        EXPECT_EQ(s->bullets[0].state, BULLET_BURST_FIRST);
        EXPECT_EQ(count_events(s, SFX_EAT_ENEMY), 1);
        EXPECT_DOUBLE_EQ(s->vy, hero == POWERED ? -1200 : 100);
        // The burst stays in the array for 13 more updates and goes on the 14th.
        for (int i = 0; i < 13; i++) bullets_update(s);
        EXPECT_EQ(s->bullet_count, 1);
        bullets_update(s);  // 14 steps after the hit
        EXPECT_EQ(s->bullet_count, 0);
    }
}

// Bullets move 5 px per update along their direction, so bullet 0 goes from y 100 to 105 and
// bullet 2 from x 200 to 205. The bullet that leaves is removed, and bullet 2 moves down into slot
// 1.
TEST(GameHazards, BulletsLeavingTheScreenAreDroppedInOrder) {
    GameState *s = hazard_world(7, 0);
    s->bullet_count = 3;
    s->bullets[0] = Bullet{BULLET_FLYING, 100, 100, 0, 1};
    s->bullets[1] = Bullet{BULLET_FLYING, 100, 528, 0, 1};  // leaves
    s->bullets[2] = Bullet{BULLET_FLYING, 200, 100, 1, 0};
    bullets_update(s);
    ASSERT_EQ(s->bullet_count, 2);
    EXPECT_DOUBLE_EQ(s->bullets[0].y, 105);
    EXPECT_DOUBLE_EQ(s->bullets[1].x, 205);
}

// With the array already full, raiders_update raises overflow and leaves the count at
// GAME_MAX_BULLETS.
TEST(GameHazards, FullBulletArrayOverflows) {
    GameState *s = hazard_world(7, 20000, 1);
    s->raid_phase = 1;
    s->bullet_count = GAME_MAX_BULLETS;
    for (int i = 0; i < GAME_MAX_BULLETS; i++) s->bullets[i] = Bullet{BULLET_FLYING, 100, 100, 0, 0};
    StageActor *d = &s->raiders[1];
    d->active = 1;
    d->kind = 6;
    d->phase = 7;
    d->x = 100;
    d->y = 100;
    raiders_update(s);
    EXPECT_EQ(s->overflow, 1);
    EXPECT_EQ(s->bullet_count, GAME_MAX_BULLETS);
}

// A riser in phase 2 chases for exactly 300 updates and then leaves in phase -1. The hero sits
// above it, out of reach, so nothing cuts the chase short.
TEST(GameHazards, RiserChasesForExactly300Steps) {
    GameState *s = hazard_world(5, 0, 1);  // odd lap
    place_hero(s, 160, -380);              // screen y 100: above the riser, out of reach
    StageActor *riser = &s->flyers[0];
    riser->active = 1;
    riser->kind = 12;
    riser->touchable = 1;
    riser->phase = 2;
    riser->x = riser->base_x = 100;
    riser->y = 430;
    s->lone_flyer = 1;
    int chased = 0;
    while (riser->phase == 2 && chased < 1000) {
        flyers_update(s);
        chased++;
    }
    EXPECT_EQ(chased, 300);
    EXPECT_EQ(riser->phase, -1);
}

TEST(GameHazards, DasherOnTheHeroAimsNowhere) {
    // Phase 0 aims at the hero every step; standing on the hero the unit
    // direction has no length, so the old aim must not linger.
    struct Case {
        double hero_dx;  // hero x minus the dasher's x
        double aim_x, aim_y;
    } cases[] = {{0, 0, 0}, {30, 1, 0}, {-30, -1, 0}};
    for (const Case &c : cases) {
        GameState *s = hazard_world(7, 20000, 2);  // wave lap
        s->raid_phase = 0;
        StageActor *d = &s->raiders[1];
        d->active = 1;
        d->kind = 6;
        d->x = 160;
        d->y = 50;
        d->aim_x = 0.6;  // left over from an earlier step
        d->aim_y = 0.8;
        // Adding cam_y keeps the hero at screen y 50, level with the dasher, so the aim has no
        // vertical part.
        place_hero(s, 160 + c.hero_dx, 50 - 480 + s->cam_y);  // screen y 50
        raiders_update(s);
        EXPECT_DOUBLE_EQ(d->aim_x, c.aim_x) << c.hero_dx;
        EXPECT_DOUBLE_EQ(d->aim_y, c.aim_y) << c.hero_dx;
    }
}
