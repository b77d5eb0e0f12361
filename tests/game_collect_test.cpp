// Collectibles, the combo, enemy motion and the contact classes.
#include "game_fixture.h"

#include <gtest/gtest.h>

using namespace game_fixture;

// One step as far as dots are concerned: the combo timer ticks in the hero
// phase, then a dot placed on the hero is taken.
static void step_and_take(GameState *s, int kind) {
    // Re-placing the hero before each take undoes the velocity the previous take gave it, so every
    // take starts from vy -900 and only the combo state carries over from call to call.
    s->step++;
    hero_motion(s, 0);
    place_hero(s, 160, -200, 0, -900);
    dot_add(s, kind, 160, -200);
    dots_update(s);
}

// The gap is the number of hero phases between the two takes. The first take leaves combo_timer at
// 20, so after 19 ticks the second take still counts as a combo of 1, while after 20 or more the
// combo starts over at 0. Either way the sound is SFX_EAT01 plus the combo.
TEST(GameCollect, ComboWindowIs19Steps) {
    struct Case {
        int gap;
        int combo;
    } cases[] = {{1, 1}, {19, 1}, {20, 0}, {30, 0}};
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        place_hero(s, 160, -200, 0, -900);
        step_and_take(s, DOT_PLAIN);
        // Only gap - 1 bare steps are run here, because the second step_and_take ticks the timer
        // once more before it takes the dot.
        for (int i = 1; i < c.gap; i++) {
            s->step++;
            hero_motion(s, 0);
        }
        // Cleared so that the check below sees only the sound of the second take.
        s->event_count = 0;
        step_and_take(s, DOT_PLAIN);
        EXPECT_EQ(s->combo, c.combo) << "gap " << c.gap;
        ASSERT_EQ(s->event_count, 1);
        EXPECT_EQ(s->events[0], SFX_EAT01 + c.combo);
    }
}

// Ten takes come one step apart. The sound code rises by one for each of the first eight and then
// holds at 11, while combo itself stops at 7.
TEST(GameCollect, LongComboStaysOnTheTopSound) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -200, 0, -900);
    const int expected[] = {4, 5, 6, 7, 8, 9, 10, 11, 11, 11};
    for (int code : expected) {
        s->event_count = 0;
        step_and_take(s, DOT_PLAIN);
        ASSERT_EQ(s->event_count, 1);
        EXPECT_EQ(s->events[0], code);
    }
    EXPECT_EQ(s->combo, 7);
}

TEST(GameCollect, BoostsByKindAndSpeed) {
    struct Case {
        int kind;
        double vy;
        int flight;
        double expect;
        int event;
    } cases[] = {
        {DOT_PLAIN, 0, 0, -800, SFX_EAT01},
        {DOT_PLAIN, 300, 0, -800, SFX_EAT01},
        {DOT_PLAIN, -400, 0, -880, SFX_EAT01},    // 400/5 + 800
        {DOT_PLAIN, -1000, 0, -1000, SFX_EAT01},  // already faster
        {DOT_PLAIN, -100, 1, -100, SFX_EAT01},    // no boost while flying
        {DOT_POWER, 0, 0, -1200, SFX_EAT_POW},
        {DOT_CANDLE, -500, 0, -1700, SFX_CANDLE},
        {5, 0, 0, -1600, SFX_EAT01},
        {12, 0, 0, -1600, SFX_EAT01},
        {DOT_TOP_BONUS, 0, 0, -2800, SFX_EAT01},
        {DOT_BALLOON, 300, 0, 0, SFX_BALLOON},  // stops the fall, no boost
        {DOT_HAT, -500, 0, -500, SFX_HAT},
    };
    // Each case gets a fresh world, and collect_dot is called directly on a local dot. The reach
    // test is skipped, and no timer, popup or event from an earlier case remains.
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        place_hero(s, 160, -200, 0, c.vy);
        s->flight = c.flight;
        Dot d = {c.kind, 160, -200, 1};
        collect_dot(s, &d);
        EXPECT_EQ(d.alive, 0);
        EXPECT_DOUBLE_EQ(s->vy, c.expect) << "kind " << c.kind << " vy " << c.vy;
        ASSERT_EQ(s->event_count, 1);
        EXPECT_EQ(s->events[0], c.event);
        // Whatever the kind, a take shows one popup and restarts the combo timer at 20.
        EXPECT_EQ(s->popup_count, 1);
        EXPECT_EQ(s->combo_timer, 20);
    }
}

// The three items act on one state in turn, so their order matters. The top bonus sets both
// shields, the balloon then clears the shield as flight starts, and the candle sets the shield
// again.
TEST(GameCollect, EffectsOfItems) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -200, 0, 0);
    Dot top = {DOT_TOP_BONUS, 0, 0, 1};
    collect_dot(s, &top);
    EXPECT_EQ(s->shield, 1);
    EXPECT_EQ(s->super_shield, 1);

    Dot balloon = {DOT_BALLOON, 0, 0, 1};
    collect_dot(s, &balloon);
    EXPECT_EQ(s->shield, 0);  // flight replaces the shield
    EXPECT_EQ(s->flight, 1);
    EXPECT_EQ(s->flight_kind, 1);
    EXPECT_EQ(s->flight_secs, 10);

    Dot candle = {DOT_CANDLE, 0, 0, 1};
    collect_dot(s, &candle);
    EXPECT_EQ(s->candle, 1);
    EXPECT_EQ(s->candle_secs, 30);
    EXPECT_EQ(s->shield, 1);
}

// The reach is horizontal and inclusive. A plain dot 20 px away is taken and one 20.5 px away is
// not, while a power orb reaches 30 px. dots_update is used so that the reach test itself runs.
TEST(GameCollect, ReachDependsOnKind) {
    struct Case {
        int kind;
        double dx;
        bool taken;
    } cases[] = {{DOT_PLAIN, 20, true}, {DOT_PLAIN, 20.5, false}, {DOT_POWER, 30, true}, {DOT_POWER, 30.5, false}};
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        place_hero(s, 160, -200, 0, 0);
        dot_add(s, c.kind, 160 + c.dx, -200);
        dots_update(s);
        EXPECT_EQ(s->dots[0].alive == 0, c.taken) << c.kind << " " << c.dx;
    }
}

// hero_bonk lifts an upward speed below 1200 to 1200 plus a fifth of it, so -400 becomes -(400/5 +
// 1200) = -1280. At -1200 or faster vy is left alone, and at rest or falling it becomes -1200.
TEST(GameCollect, EatReboundTable) {
    struct Case {
        double vy, expect;
    } cases[] = {{-400, -1280}, {-1199, -1199.0 / 5 - 1200}, {-1200, -1200}, {-1500, -1500}, {0, -1200}, {300, -1200}};
    for (const Case &c : cases) {
        GameState *s = empty_world(0);
        s->vy = c.vy;
        hero_bonk(s);
        EXPECT_DOUBLE_EQ(s->vy, c.expect) << c.vy;
    }
}

namespace {

// The three starting conditions a contact case can give the hero. contact() turns SHIELDED into
// shield and POWERED into power.
enum Hero { PLAIN, SHIELDED, POWERED };

struct ContactCase {
    const char *what;
    int kind;
    Hero hero;
    bool dies;
    int knock;       // expected knock of the enemy afterwards
    double hero_vy;  // expected hero vy (starting at 100)
    int event;       // expected first event, 0 for none
};

// Puts an enemy of `kind` on the hero, with the partner it links to where
// the kind needs one, and runs the enemies phase once at step 0.
GameState *contact(const ContactCase &c, int partner_state = 0) {
    GameState *s = empty_world(0);
    s->step = 0;
    // The hero falls at vy 100 from x 150, 10 px from the enemy added at x 160, so the two touch
    // in the first enemies phase.
    place_hero(s, 150, -200, 0, 100);
    if (c.hero == SHIELDED) s->shield = 1;
    if (c.hero == POWERED) s->power = 1;
    int partner = -1;
    // Partners are put at x 0, 150 px from the hero, so only the enemy under test touches it.
    if (c.kind >= ENEMY_FLAME_NEAR && c.kind <= ENEMY_FLAME_FAR) partner = spawn_enemy(s, ENEMY_PUMP, 0, -200, 0);
    if (c.kind == ENEMY_ROLLER) partner = spawn_enemy(s, ENEMY_ROLLER_OWNER, 0, -200, 0);
    // partner_state goes to the partner when one was spawned. For ENEMY_BOX it goes to the enemy
    // itself, which gets no partner.
    if (partner >= 0) s->enemies[partner].state = partner_state;
    Enemy *e = add_enemy(s, c.kind, 160, -200);
    // Stays -1 for kinds that need no partner.
    e->enemy_link = partner;
    if (c.kind == ENEMY_BOX) e->state = partner_state;
    enemies_update(s);
    return s;
}

}  // namespace

TEST(GameCollect, ContactClasses) {
    const ContactCase cases[] = {
        {"ghost eaten", ENEMY_GHOST_FIRST, POWERED, false, KNOCK_EATEN, HERO_BOUNCE_SPEED, SFX_EAT_ENEMY},
        {"ghost knocked", ENEMY_GHOST_FIRST, SHIELDED, false, KNOCK_FROM_LEFT, 100, SFX_EAT_ENEMY},
        {"ghost kills", ENEMY_GHOST_FIRST, PLAIN, true, KNOCK_NONE, 0, SFX_MISS},
        {"obstacle kills", ENEMY_OBSTACLE, PLAIN, true, KNOCK_NONE, 0, SFX_MISS},
        {"bumper eaten", ENEMY_BUMPER_LEFT, POWERED, false, KNOCK_EATEN, HERO_BOUNCE_SPEED, SFX_EAT_ENEMY},
        {"bumper knocked", ENEMY_BUMPER_LEFT, SHIELDED, false, KNOCK_FROM_LEFT, 100, SFX_EAT_ENEMY},
        {"bumper bounces", ENEMY_BUMPER_LEFT, PLAIN, false, KNOCK_NONE, -400, SFX_BOUND},
        {"box eaten", ENEMY_BOX, POWERED, false, KNOCK_EATEN, HERO_BOUNCE_SPEED, SFX_EAT_ENEMY},
        {"box kills", ENEMY_BOX, PLAIN, true, KNOCK_NONE, 0, SFX_MISS},
    };
    for (const ContactCase &c : cases) {
        GameState *s = contact(c);
        // The enemy under test is added after any partner, so it always takes the last slot.
        const Enemy &e = s->enemies[s->enemy_count - 1];
        EXPECT_EQ(s->dead, c.dies ? 1 : 0) << c.what;
        EXPECT_EQ(e.knock, c.knock) << c.what;
        // A shielded knock leaves the falling speed at 100, eating sets HERO_BOUNCE_SPEED, a plain
        // bumper bounce sets -400 and a death leaves 0.
        EXPECT_DOUBLE_EQ(s->vy, c.hero_vy) << c.what;
        if (c.event) {
            ASSERT_GE(s->event_count, 1) << c.what;
            EXPECT_EQ(s->events[0], c.event) << c.what;
        } else {
            EXPECT_EQ(s->event_count, 0) << c.what;
        }
        // Eating an enemy scores like a dot: one popup and the combo timer back at 20.
        if (c.knock == KNOCK_EATEN) {
            EXPECT_EQ(s->popup_count, 1) << c.what;
            EXPECT_EQ(s->combo_timer, 20) << c.what;
        }
    }
}

// The hero is 20 px from the enemy in y instead of level with it. Here the contact sends vy to
// +800 rather than the -400 bounce, and it does not kill.
TEST(GameCollect, BumperBelowTheHeroThrowsItDown) {
    GameState *s = empty_world(0);
    place_hero(s, 160, -180, 0, 100);
    add_enemy(s, 22, 160, -200);  // moves 3 px left: still touching
    enemies_update(s);
    EXPECT_DOUBLE_EQ(s->vy, 800);
    EXPECT_FALSE(s->dead);
}

// The state given through contact()'s second argument decides whether the touch can kill. None of
// these cases knocks the enemy, so power does not eat it, and the shielded and powered hero
// survive.
TEST(GameCollect, HarmlessStatesNeverKill) {
    struct Case {
        const char *what;
        int kind;
        int partner_state;
        Hero hero;
        bool dies;
    } cases[] = {
        {"flame 6, pump resting", 6, 3, PLAIN, false},
        {"flame 6, pump firing", 6, 4, PLAIN, true},
        {"flame 8, pump state 7", 8, 7, PLAIN, false},
        {"flame 8, pump state 8", 8, 8, PLAIN, true},
        {"flame cannot be eaten", 6, 4, POWERED, false},
        {"flame spares a shield", 6, 4, SHIELDED, false},
        {"box closed", 16, 5, PLAIN, false},
        {"box closed, power", 16, 5, POWERED, false},
    };
    for (const auto &c : cases) {
        // contact() reads only what, kind and hero. The expected knock, speed and sound are zeroed
        // and unused here.
        ContactCase cc = {c.what, c.kind, c.hero, c.dies, 0, 0, 0};
        GameState *s = contact(cc, c.partner_state);
        EXPECT_EQ(s->dead, c.dies ? 1 : 0) << c.what;
        EXPECT_EQ(s->enemies[s->enemy_count - 1].knock, KNOCK_NONE) << c.what;
    }
}

// With the owner in state 4 the roller pushes the hero 2 px left, and in state 5 2 px right,
// without killing it.
TEST(GameCollect, RollerPushesByOwnerState) {
    for (int owner_state : {4, 5}) {
        ContactCase cc = {"roller", 24, PLAIN, false, 0, 0, 0};
        GameState *s = contact(cc, owner_state);
        EXPECT_FALSE(s->dead);
        EXPECT_EQ(s->push_x, owner_state == 4 ? -2 : 2);
        // The push moves the hero in the next step and stops it.
        double x = s->x;
        // Even with steering input 0.5, the next hero phase moves the hero by exactly the push and
        // zeroes vx, vy and push_x.
        hero_motion(s, 0.5);
        EXPECT_DOUBLE_EQ(s->x, x + (owner_state == 4 ? -2 : 2));
        EXPECT_DOUBLE_EQ(s->vx, 0);
        EXPECT_DOUBLE_EQ(s->vy, 0);
        EXPECT_EQ(s->push_x, 0);
    }
}

TEST(GameCollect, EnemyOnACrumbledPlatformGoesNextStep) {
    GameState *s = empty_world(0);
    place_hero(s, 60, -200, 0, -500);
    // In an empty world this is platform slot 0, which is why platform_link 0 ties the enemy to
    // it. The hero is kept 100 px to the side so it touches neither.
    Platform *p = add_platform(s, PLAT_CRUMBLING, 160, -100);
    p->timer = 12;  // landed on earlier
    p->spent = 1;
    Enemy *e = add_enemy(s, 21, 160, -136);
    e->platform_link = 0;
    platforms_update(s);  // 14: crumbles
    EXPECT_EQ(p->active, 0);
    // The crumble happens in the platforms phase, and the enemy notices it only in the enemies
    // phase that follows.
    enemies_update(s);
    EXPECT_EQ(e->alive, 0);
}

// Each case holds the entered state unchanged for steps - 1 updates and switches on the last one,
// restarting the timer at 0. For example, kind 5 entered in state 0 stays there for 49 updates and
// is in state 2 after the 50th.
TEST(GameCollect, StateMachinesCycle) {
    struct Case {
        int kind;
        int state;
        int steps;
        int expect;
    } cases[] = {
        {5, 0, 50, 2}, {5, 2, 30, 4}, {5, 4, 5, 6}, {5, 8, 5, 0}, {5, 9, 5, 1},
        {16, 0, 50, 1}, {16, 1, 30, 2}, {16, 4, 5, 5}, {16, 5, 110, 0},
        {17, 1, 50, 3}, {17, 6, 5, 8}, {17, 9, 35, 1},
        {11, 0, 80, 2}, {11, 2, 40, 4}, {11, 5, 100, 1},
    };
    for (const auto &c : cases) {
        GameState *s = empty_world(0);
        Enemy *e = add_enemy(s, c.kind, 160, -100);
        e->state = c.state;
        for (int i = 0; i < c.steps - 1; i++) update_enemy(s, e);
        EXPECT_EQ(e->state, c.state) << c.kind << " from " << c.state;
        update_enemy(s, e);
        EXPECT_EQ(e->state, c.expect) << c.kind << " from " << c.state;
        EXPECT_EQ(e->timer, 0);
    }
}

TEST(GameCollect, RollerRunsOutAndResetsItsOwner) {
    GameState *s = empty_world(0);
    // The owner takes slot 0, which is why enemy_link 0 binds the roller to it. The owner is
    // updated before the roller in each step, and the roller stays harmful for the whole run.
    Enemy *owner = add_enemy(s, 11, 200, -100);
    owner->state = 4;
    Enemy *roller = add_enemy(s, 24, 150, -100);
    roller->enemy_link = 0;
    int steps = 0;
    while (owner->timer != -1 && steps < 100) {
        update_enemy(s, owner);
        update_enemy(s, roller);
        steps++;
        EXPECT_EQ(roller->harmful, 1);
    }
    EXPECT_EQ(steps, 36);  // 150 - 2 * 36 < 80
    // One more owner update after its timer reaches -1 sends it back to state 0 with timer 1. The
    // roller, updated next, then turns harmless.
    update_enemy(s, owner);
    EXPECT_EQ(owner->state, 0);
    EXPECT_EQ(owner->timer, 1);
    update_enemy(s, roller);
    EXPECT_EQ(roller->harmful, 0);
}

// From patrol_x 100 the patroller moves 2 px per update. The first update lands it on 102 and
// lifts it more than 20 px. 36 updates in all leave it at 170, turned into state 0 and back at y
// -100.
TEST(GameCollect, PatrollerHopsAtTheCentre) {
    GameState *s = empty_world(0);
    Enemy *e = add_enemy(s, 10, 100, -100);
    e->patrol_x = 100;
    e->state = 1;
    update_enemy(s, e);
    EXPECT_DOUBLE_EQ(e->x, 102);
    EXPECT_LT(e->y, -100 - 20);  // lifted near the centre
    for (int i = 0; i < 35; i++) update_enemy(s, e);
    EXPECT_DOUBLE_EQ(e->x, 170);  // turned at the edge
    EXPECT_EQ(e->state, 0);
    EXPECT_DOUBLE_EQ(e->y, -100);
}

// The knocked enemy gains 40 in vy and then moves by a fortieth of the new vy: -400 + 40 = -360,
// and -100 - 360/40 = -109. Its x grows by 3.75 and spin goes to 15.
TEST(GameCollect, KnockedEnemyFallsAndSpins) {
    GameState *s = empty_world(0);
    Enemy *e = add_enemy(s, 0, 160, -100);
    e->knock = KNOCK_FROM_RIGHT;
    e->vy = -400;
    update_enemy(s, e);
    EXPECT_DOUBLE_EQ(e->vy, -360);
    EXPECT_DOUBLE_EQ(e->y, -109);
    EXPECT_DOUBLE_EQ(e->x, 163.75);
    EXPECT_DOUBLE_EQ(e->spin, 15);
}
