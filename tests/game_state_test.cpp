// The record as a whole: generators, reset, events, height, banner,
// compaction and determinism.
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game_fixture;

// rng_next must match the reference generator on 1000 outputs in a row, with each output's top bit
// cleared, and s->rng must end up holding the running counter a.
TEST(GameState, MainGeneratorMatchesMulberry32WithTopBitCleared) {
    GameState *s = empty_world(0);
    s->rng = 0;
    // The textbook form of the generator, written out independently.
    uint32_t a = 0;
    for (int i = 0; i < 1000; i++) {
        a += 0x6D2B79F5u;
        uint32_t t = a;
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        uint32_t want = (t ^ (t >> 14)) & 0x7FFFFFFFu;
        ASSERT_EQ(rng_next(s), want) << i;
    }
    EXPECT_EQ(s->rng, a);
}

TEST(GameState, FxGeneratorIsXorshiftAndNeverSticksAtZero) {
    GameState *s = empty_world(0);
    // A zero seed would leave xorshift stuck at 0 forever, so the first output must equal one
    // round computed from 1.
    s->fx_rng = 0;
    uint32_t x = 1;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(fx_next(s), x);
    EXPECT_EQ(s->fx_rng, x);
}

TEST(GameState, ResetSetsTheLaunch) {
    GameState *s = state_buffer();
    game_reset(s, 99, 2);
    EXPECT_EQ(s->rng, 99u);
    EXPECT_EQ(s->stage, 2);
    EXPECT_DOUBLE_EQ(s->vy, -1600);
    EXPECT_DOUBLE_EQ(s->best_y, -100);
    EXPECT_EQ(s->raid_phase, -1);
    // The effects seed is derived from the game seed with wrapping unsigned arithmetic.
    EXPECT_EQ(s->fx_rng, 12345u - 99u * 0x61C8864Fu);
    EXPECT_DOUBLE_EQ(s->gen_y, -40);
    EXPECT_EQ(s->next_id, 5);
    EXPECT_EQ(game_height(s), 0);
    // Every burst slot starts idle; group sizes 10 x 6 + 1.
    for (int i = 0; i < GAME_MAX_BURSTS; i++) EXPECT_EQ(s->bursts[i].age, s->bursts[i].lifetime);
    // Index 60 is the single slot after six groups of ten, and 41 and 51 fall in the fifth and
    // sixth groups.
    EXPECT_EQ(s->bursts[60].count, 20);
    EXPECT_DOUBLE_EQ(s->bursts[41].r, 0.2);
    EXPECT_DOUBLE_EQ(s->bursts[51].g, 0.5);
}

TEST(GameState, The33rdSoundEventIsDropped) {
    GameState *s = empty_world(0);
    // Event values cycle through 1..19, so the order of the stored events can be checked.
    for (int i = 0; i < 33; i++) game_event(s, 1 + i % 19);
    ASSERT_EQ(s->event_count, 32);
    for (int i = 0; i < 32; i++) EXPECT_EQ(s->events[i], 1 + i % 19);
    // Dropping the 33rd event does not set the overflow flag.
    EXPECT_EQ(s->overflow, 0);
}

// The cases fit a height equal to the whole pixels climbed above -100, never below 0, with the
// stage number equal to height / 10000; for example, -30100.5 gives 30000.5, which becomes height
// 30000 and stage 3.
TEST(GameState, HeightAndStageNumber) {
    struct Case {
        double best_y;
        int height, stage;
    } cases[] = {{-100, 0, 0}, {0, 0, 0}, {-99.5, 0, 0}, {-100.5, 0, 0}, {-101, 1, 0},
                 {-10099, 9999, 0}, {-10100, 10000, 1}, {-30100.5, 30000, 3}};
    GameState *s = empty_world(0);
    for (const Case &c : cases) {
        s->best_y = c.best_y;
        EXPECT_EQ(game_height(s), c.height) << c.best_y;
        EXPECT_EQ(game_stage_number(s), c.stage) << c.best_y;
    }
}

TEST(GameState, BannerScrollsAwayAfter159Steps) {
    GameState *s = empty_world(0);
    s->best_y = -10100;
    banner_update(s);
    EXPECT_EQ(s->banner_stage, 1);
    EXPECT_EQ(s->banner_active, 1);
    // The banner starts at x 326, stays active through 159 updates, and ends at x 330.
    EXPECT_DOUBLE_EQ(s->banner_x, 326);
    for (int i = 0; i < 158; i++) banner_update(s);
    EXPECT_EQ(s->banner_active, 1);
    banner_update(s);
    EXPECT_EQ(s->banner_active, 0);
    EXPECT_DOUBLE_EQ(s->banner_x, 330);

    // Two milestones at once announce only the higher one.
    s->best_y = -30100;
    // Jumping from stage 1 straight to 3 announces 3 and skips 2.
    banner_update(s);
    EXPECT_EQ(s->banner_stage, 3);
}

TEST(GameState, CompactionKeepsOnlyWhatIsAboveTheKeepLine) {
    GameState *s = empty_world(0);
    // The keep line is floor_y + 815, and only objects strictly above it (smaller y) survive.
    s->floor_y = -1000;  // keep line -185
    add_platform(s, PLAT_PLAIN, 10, -185);                      // 0: on the line: removed
    int hub_id = add_platform(s, PLAT_WHEEL_CW, 100, -190, 50)->id;  // 1: hub, kept -> 0
    Platform *spoke = add_platform(s, PLAT_WHEEL_CW, 100, -190, 50);  // 2 -> 1
    spoke->link = 1;
    Platform *hub2 = add_platform(s, PLAT_WHEEL_CCW, 200, 300, 50);  // 3: removed
    hub2->angle = 33;
    hub2->active = 0;
    Platform *orphan = add_platform(s, PLAT_WHEEL_CCW, 200, -300, 50);  // 4 -> 2
    // Index 3 is the removed hub, so this spoke loses its link, and the hub's angle 33 and
    // activity 0 are copied into kept_angle and kept_active.
    orphan->link = 3;
    Enemy *e1 = add_enemy(s, 5, 0, -500);  // kept -> 0
    e1->platform_link = 2;
    Enemy *e2 = add_enemy(s, 6, 0, 100);  // removed
    (void)e2;
    Enemy *e3 = add_enemy(s, 7, 0, -500);  // kept -> 1
    e3->enemy_link = 0;
    Enemy *e4 = add_enemy(s, 8, 0, -500);  // kept -> 2, its partner is gone
    // e4's partner e2 and its platform 0 are both removed, so both of its links must become
    // LINK_REMOVED.
    e4->enemy_link = 1;
    e4->platform_link = 0;
    dot_add(s, 0, 0, -185);
    dot_add(s, 0, 0, -186);

    game_compact(s);
    ASSERT_EQ(s->platform_count, 3);
    EXPECT_EQ(s->platforms[0].id, hub_id);
    EXPECT_EQ(s->platforms[1].link, 0);
    EXPECT_EQ(s->platforms[2].link, LINK_REMOVED);
    EXPECT_DOUBLE_EQ(s->platforms[2].kept_angle, 33);
    EXPECT_EQ(s->platforms[2].kept_active, 0);
    ASSERT_EQ(s->enemy_count, 3);
    // The enemy links are remapped to the new indices: platform 2 becomes 1, enemy 0 stays 0.
    EXPECT_EQ(s->enemies[0].platform_link, 1);
    EXPECT_EQ(s->enemies[1].enemy_link, 0);
    EXPECT_EQ(s->enemies[2].enemy_link, LINK_REMOVED);
    EXPECT_EQ(s->enemies[2].platform_link, LINK_REMOVED);
    ASSERT_EQ(s->dot_count, 1);
    EXPECT_DOUBLE_EQ(s->dots[0].y, -186);

    // An orphaned spoke keeps turning from the kept angle, and shows the
    // kept activity.
    platforms_update(s);
    // The orphan's angle and activity come from the kept values, not from a hub.
    EXPECT_DOUBLE_EQ(s->platforms[2].angle, 33);
    EXPECT_EQ(s->platforms[2].active, 0);
    // A removed link ends the dependent enemy.
    update_enemy(s, &s->enemies[2]);
    EXPECT_EQ(s->enemies[2].alive, 0);
}

TEST(GameState, CompactionRunsEvery400Steps) {
    GameState *s = state_buffer();
    game_reset(s, 4, 0);
    for (int i = 0; i < 399; i++) game_step(s, 0.1);
    place_hero(s, 160, s->floor_y - 300, 0, -800);
    // Below the keep line: will be removed at step 400.
    Platform *low = add_platform(s, PLAT_PLAIN, 10, s->floor_y + 900);
    ASSERT_NE(low, nullptr);
    int low_id = low->id;
    game_step(s, 0);
    EXPECT_EQ(s->step, 400);
    for (int i = 0; i < s->platform_count; i++) {
        EXPECT_LT(s->platforms[i].y, s->floor_y + 815);
        EXPECT_NE(s->platforms[i].id, low_id);
    }
}

namespace {

// The tilt is a pure hash of seed and step, giving -0.5..0.5 in steps of 0.01, so two runs with
// the same seed see the same tilts.
double tilt_at(uint32_t seed, int step) {
    uint32_t h = seed * 2654435761u ^ (uint32_t)step * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return ((int)(h % 101) - 50) / 100.0;
}

// Runs a game for `steps` steps with a deterministic tilt sequence and some
// pick-ups thrown in, so every stage's hazards come into play.
void run(GameState *s, uint32_t seed, int stage, int level, int steps) {
    game_reset(s, seed, stage);
    s->level = level;
    for (int i = 0; i < steps; i++) {
        // Every 300 steps the run grants flight and power, so the climb reaches the hazards higher
        // up.
        if (i % 300 == 0) {
            s->flight = 1;
            s->flight_secs = 10;
            s->power = 1;
            s->power_secs = 10;
        }
        game_step(s, tilt_at(seed, i));
        // Events are cleared each step; otherwise the list would fill at 32 and later events would
        // be dropped.
        s->event_count = 0;
        if (s->game_over) break;
    }
}

}  // namespace

TEST(GameState, SameSeedSameTiltsSameRecordInEveryStageAndLevel) {
    // calloc zeroes every byte of both records, so bytes the game never writes also compare equal
    // under memcmp.
    GameState *a = (GameState *)calloc(1, sizeof(GameState));
    GameState *b = (GameState *)calloc(1, sizeof(GameState));
    ASSERT_TRUE(a && b);
    for (int stage = 0; stage < 8; stage++) {
        for (int level = 0; level <= 12; level++) {
            uint32_t seed = 1000u * stage + level;
            run(a, seed, stage, level, 1500);
            run(b, seed, stage, level, 1500);
            ASSERT_EQ(memcmp(a, b, sizeof(GameState)), 0) << "stage " << stage << " level " << level;
        }
        // A different seed gives a different game.
        run(b, 1000u * stage + 77, stage, 0, 1500);
        EXPECT_NE(memcmp(a, b, sizeof(GameState)), 0);
    }
    free(a);
    free(b);
}
