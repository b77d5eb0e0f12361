// World-space enemies and gadgets: motion by kind, links and contact.
#include "game/game_internal.h"

#include <cmath>
#include <cstring>

namespace {


// Moves each enemy by its kind once a step and settles what touching it does to the hero.
// enemies_update walks the array in index order. It ends enemies 315 px or more below the floor
// and leaves alone those 960 px or more above the camera. For the rest it calls update_enemy, then
// resolves contact within a 40 px radius. update_enemy first ends an enemy whose platform or
// linked enemy is gone or knocked, lets a knocked one fall, and otherwise dispatches motion by
// kind. Linked kinds read the state and timer of the enemy at enemy_link, and the roller also
// writes its owner's timer.
enum ContactClass { CONTACT_REGULAR, CONTACT_HAZARD, CONTACT_BOX, CONTACT_BUMPER, CONTACT_CONVEYOR };

int contact_class(int kind) {
    switch (kind) {
    case ENEMY_FLAME_NEAR: case ENEMY_FLAME_MID: case ENEMY_FLAME_FAR:
    case ENEMY_TWIN_SHOT: case ENEMY_BOX_MONSTER: return CONTACT_HAZARD;
    case ENEMY_BOX: return CONTACT_BOX;
    case ENEMY_BUMPER_LEFT: case ENEMY_BUMPER_RIGHT: return CONTACT_BUMPER;
    case ENEMY_ROLLER: return CONTACT_CONVEYOR;
    default: return CONTACT_REGULAR;
    }
}

// A full sine wave every 20 steps: (step % 20) * 18 runs 0..342 degrees, so step 5 gives the full
// amplitude and step 15 minus it. It reads the global step, not a phase, so all bobbing enemies
// bob together.
double bob(int step, double amplitude) { return amplitude * std::sin((step % 20) * 18 * GAME_DEG); }

// One rule of a state machine: in `state`, after `steps` steps go to `next`.
void advance_after(Enemy *e, int steps, int next) {
    // Callers raise timer before calling, and the reset lets the next state count from zero; e.g.
    // a pump in state 2 moves to 4 on the step its timer reaches 30.
    if (e->timer >= steps) {
        e->timer = 0;
        e->state = next;
    }
}

Enemy *linked_enemy(GameState *s, const Enemy *e) {
    if (e->enemy_link < 0 || e->enemy_link >= s->enemy_count) return nullptr;
    return &s->enemies[e->enemy_link];
}

void runner_move(Enemy *e) {
    // Only the extra runner uses aux, which pulls both wrap points inward; with aux 30 a leftward
    // runner wraps once x drops below -42, a rightward one once x passes 362.
    double a = e->kind == ENEMY_EXTRA_RUNNER ? e->aux : 0;
    // States 0..2 run left at 3, 4.5 and 6 px a step; states 3..5 run right at the same three
    // speeds.
    if (e->state <= 2) {
        e->x -= 3 + 1.5 * e->state;
        if (e->x - a < -72) e->x = 392;
    } else {
        e->x += 3 + 1.5 * (e->state - 3);
        if (e->x + a > 392) e->x = -72;
    }
}

void enemy_contact(GameState *s, Enemy *e) {
    int cls = contact_class(e->kind);
    bool prot = s->shield || s->super_shield;
    switch (cls) {
    case CONTACT_REGULAR:
    case CONTACT_BUMPER:
    case CONTACT_BOX:
        if (cls == CONTACT_BOX && e->state == 5) break;  // the open box lets the hero pass
        // Bumpers pass kills = false, so an unprotected hero gets HERO_UNHARMED and bounces
        // instead of dying.
        switch (hero_contact(s, cls != CONTACT_BUMPER)) {
        case HERO_ATE:
            e->knock = KNOCK_EATEN;
            e->vy = -200;
            game_popup(s, e->x, e->y);
            spawn_burst(s, BURST_GROUP_EAT, e->x, e->y);
            break;
        case HERO_SHIELDED:
            e->vy = -400;
            // A hero strictly left of the enemy gives KNOCK_FROM_LEFT; equal x counts as
            // FROM_RIGHT.
            e->knock = s->x < e->x ? KNOCK_FROM_LEFT : KNOCK_FROM_RIGHT;
            spawn_burst(s, BURST_GROUP_EAT, e->x, e->y);
            break;
        case HERO_UNHARMED:  // a bumper bounces the hero off
            // A hero at or above the bumper is thrown up at 400 px/s; one below it is driven down
            // at 800 px/s.
            s->vy = s->y <= e->y ? -400 : 800;
            game_popup(s, e->x, e->y);
            game_event(s, SFX_BOUND);
            break;
        case HERO_KILLED:
            break;
        }
        break;
    case CONTACT_HAZARD:
        // Hazards kill only a hero with no power and no shield, and only while harmful: unlit
        // flames, a retracted twin shot and a boxed monster have harmful 0.
        if (!s->power && !prot && e->harmful) kill_hero(s);
        break;
    case CONTACT_CONVEYOR:
        if (!s->power && !prot && e->harmful) {
            Enemy *owner = linked_enemy(s, e);
            // Owner state 4 (even) sends the roller left and pushes -2, state 5 pushes +2; a link
            // that resolves to no enemy leaves push_x as it was.
            if (owner) s->push_x = (owner->state % 2 == 0) ? -2 : 2;
        }
        break;
    }
}

}  // namespace

int spawn_enemy(GameState *s, int kind, double x, double y, int phase) {
    // A full array stores nothing; callers get -1 and must check it before indexing.
    if (s->enemy_count >= GAME_MAX_ENEMIES) {
        s->overflow = 1;
        return -1;
    }
    int i = s->enemy_count++;
    Enemy *e = &s->enemies[i];
    memset(e, 0, sizeof *e);
    e->kind = kind;
    e->x = e->prev_x = e->origin_x = x;
    e->y = e->prev_y = e->origin_y = y;
    e->alive = 1;
    e->harmful = 1;
    // Links are set explicitly because a zeroed 0 would name platform or enemy 0.
    e->platform_link = LINK_NONE;
    e->enemy_link = LINK_NONE;
    e->phase = phase;
    return i;
}

// ---------------------------------------------------------------- motion by kind

namespace {

// An enemy ends with whatever it depends on: a platform that is gone, or an
// enemy that is gone or knocked. Otherwise hands back the linked enemy, if any.
bool enemy_lost_support(GameState *s, Enemy *e, Enemy **link) {
    *link = nullptr;
    if (e->platform_link == LINK_REMOVED || e->enemy_link == LINK_REMOVED) return true;
    if (e->platform_link >= 0 &&
        (e->platform_link >= s->platform_count || !s->platforms[e->platform_link].active))
        return true;
    if (e->enemy_link >= 0) {
        *link = linked_enemy(s, e);
        // A knocked lead ends its followers at once, so flames, shots, monster or roller do not
        // outlive the pump, twin, box or owner.
        if (!*link || !(*link)->alive || (*link)->knock != KNOCK_NONE) return true;
    }
    return false;
}

// Eaten or knocked: falls, drifts to its side and spins.
void enemy_fall(Enemy *e) {
    // Gravity of 40 px/s per step before the move: an eaten enemy at -200 px/s rises 4, 3, 2, 1 px
    // and stops rising on the fifth step.
    e->vy += 40;
    e->y += e->vy * GAME_STEP_SECONDS;
    if (e->knock == KNOCK_FROM_RIGHT) e->x += 3.75;
    else if (e->knock == KNOCK_FROM_LEFT) e->x -= 3.75;
    e->spin += 15;
}

void ghost_move(Enemy *e, int step) {
    e->x = e->origin_x + 100 * std::sin(((step + e->phase) % 120) * 3 * GAME_DEG);
    e->y = e->origin_y + bob(step, 2);
}

void swing_move(Enemy *e, int step) {
    e->x = e->origin_x + 105 * std::sin(((step + e->phase) % 360) * GAME_DEG);
    e->y = e->origin_y + bob(step, 2);
}

// 0, 2, 4, 6, 8 and round (odd states the mirror cycle).
void pump_cycle(Enemy *e) {
    // Pump timing: 50 steps in 0 or 1, 30 in 2 or 3, then 5 each through 4..9; 8 and 9 wrap to 0
    // and 1, so the parity set at generation never changes.
    e->timer++;
    if (e->state <= 1) advance_after(e, 50, e->state + 2);
    else if (e->state <= 3) advance_after(e, 30, e->state + 2);
    else advance_after(e, 5, e->state >= 8 ? e->state - 8 : e->state + 2);
}

// The near flame burns from pump state 4, the middle one from 6, the far one from 8.
void flame_light(Enemy *e, const Enemy *pump) {
    // With no pump it stays dark; e.g. the middle flame burns in states 6 and 8 of an even pump,
    // ten steps of each cycle.
    e->harmful = pump && pump->state >= 4 + 2 * (e->kind - ENEMY_FLAME_NEAR);
}

// Back and forth around `patrol_x`, hopping while near the centre.
void patroller_move(Enemy *e) {
    double v = e->kind == ENEMY_PATROLLER_SLOW ? 1.5 : 2.0;
    double c = e->patrol_x;
    if (e->state == 1) {
        if (e->x + v > c + 70) {
            e->x = c + 70;
            e->state = 0;
        } else {
            e->x += v;
        }
    } else {
        if (e->x - v < c - 70) {
            e->x = c - 70;
            e->state = 1;
        } else {
            e->x -= v;
        }
    }
    double d = std::fabs(e->x - c);
    e->y = e->origin_y;
    // (50 - d) / 50 is used as radians, 0..1, so the hop peaks at 35 * sin(1), about 29 px, over
    // the centre and is 0 at 50 px out.
    if (d < 50) e->y -= 35 * std::sin((50 - d) / 50);
}

// A roller that reached its end sets the owner's timer to -1: the owner
// then takes it back (state - 4) and starts counting again.
void roller_owner_cycle(Enemy *e) {
    // A negative timer is the roller's request: state 4 or 5 drops to 0 or 1, keeping parity, and
    // counting restarts at 1.
    if (e->timer < 0) {
        e->timer = 1;
        e->state -= 4;
        return;
    }
    e->timer++;
    // Owner timing: 80 steps in 0/1, 40 in 2/3, at most 100 in 4/5 while its roller runs; a roller
    // reaching its end cuts the 100 short.
    if (e->state <= 1) advance_after(e, 80, e->state + 2);
    else if (e->state <= 3) advance_after(e, 40, e->state + 2);
    else advance_after(e, 100, e->state - 4);
}

void bobber_move(Enemy *e, int step) {
    e->x = e->origin_x + 97 * std::sin(((step + e->phase) % 360) * GAME_DEG);
    e->y = e->origin_y - 10 + bob(step, 20);
    // y ranges from origin_y - 30 to origin_y + 10; below holds only under the origin line, e.g.
    // at a bob of +20.
    e->below = e->y > e->origin_y;
}

void spinner_move(Enemy *e, int step) { e->x = e->origin_x + 82 * std::sin(((e->phase + step) % 360) * GAME_DEG); }

void box_cycle(Enemy *e) {
    e->timer++;
    // Box timing: 50 steps in 0, 30 in 1, 5 each through 2..4, then 110 in the open state 5 before
    // closing to 0.
    if (e->state == 0) advance_after(e, 50, 1);
    else if (e->state == 1) advance_after(e, 30, 2);
    else if (e->state <= 4) advance_after(e, 5, e->state + 1);
    else advance_after(e, 110, 0);
}

void twin_cycle(Enemy *e) {
    e->timer++;
    // Pump-like cycle: 50 in 0/1, 30 in 2/3, 5 each through 4..7, then 35 in 8/9 before wrapping
    // to 0/1.
    if (e->state <= 1) advance_after(e, 50, e->state + 2);
    else if (e->state <= 3) advance_after(e, 30, e->state + 2);
    else if (e->state <= 7) advance_after(e, 5, e->state + 2);
    else advance_after(e, 35, e->state - 8);
}

// Slides under the hero, then rests for 101 steps.
void crusher_move(const GameState *s, Enemy *e) {
    if (e->state == 0) {
        // It moves exactly 5 px a step, so it stops short of the hero rather than passing it: 7 px
        // away it moves 5 and rests at 2.
        if (std::fabs(s->x - e->x) <= 5) {
            e->state = 1;
            e->timer = 0;
        } else {
            e->x += s->x <= e->x ? -5 : 5;
        }
    } else {
        e->timer++;
        advance_after(e, 101, 0);
    }
}

void twin_shot_move(Enemy *e, const Enemy *twin) {
    if (!twin) return;
    // Below twin state 4 the shot waits harmless at its origin; from 4 it flies 5 px a step, left
    // on even twin states and right on odd.
    if (twin->state < 4) {
        e->harmful = 0;
        e->x = e->origin_x;
    } else {
        e->harmful = 1;
        e->x += (twin->state % 2 == 0) ? -5 : 5;
    }
}

void box_monster_move(const GameState *s, Enemy *e, const Enemy *box) {
    if (!box) return;
    // Box state 2 puts the monster back at its origin; states 3..5 let it creep 0.8 px a step on
    // each axis toward the hero.
    if (box->state == 2) {
        e->harmful = 0;
        e->x = e->origin_x;
        e->y = e->origin_y;
    } else if (box->state > 2) {
        e->harmful = 1;
        e->x += s->x < e->x ? -0.8 : 0.8;
        e->y += s->y <= e->y ? -0.8 : 0.8;
    } else {
        e->harmful = 0;
    }
}

// Rolls out from its owner; at the far end it tells the owner to take it back.
void roller_move(Enemy *e, Enemy *owner) {
    if (!owner) return;
    // In owner state 4 the roller sits 2 px left of its origin per owner timer tick; below x 80
    // (or above 240 in state 5) it sets the owner's timer to -1, read on the owner's next update.
    if (owner->state == 4) {
        e->harmful = 1;
        e->x = e->origin_x - 2 * owner->timer;
        if (e->x < 80) owner->timer = -1;
    } else if (owner->state == 5) {
        e->harmful = 1;
        e->x = e->origin_x + 2 * owner->timer;
        if (e->x > 240) owner->timer = -1;
    } else {
        e->harmful = 0;
    }
}

}  // namespace

void update_enemy(GameState *s, Enemy *e) {
    Enemy *link;
    if (enemy_lost_support(s, e, &link)) {
        e->alive = 0;
        return;
    }

    // prev_x and prev_y hold the position before this step's motion, for falling enemies too.
    e->prev_x = e->x;
    e->prev_y = e->y;

    if (e->knock != KNOCK_NONE) {
        enemy_fall(e);
        return;
    }

    int step = s->step;
    if (e->kind >= ENEMY_GHOST_FIRST && e->kind <= ENEMY_GHOST_LAST) {
        ghost_move(e, step);
        return;
    }
    switch (e->kind) {
    case ENEMY_SWING: swing_move(e, step); break;
    case ENEMY_PUMP: pump_cycle(e); break;
    case ENEMY_FLAME_NEAR: case ENEMY_FLAME_MID: case ENEMY_FLAME_FAR: flame_light(e, link); break;
    case ENEMY_PATROLLER_SLOW: case ENEMY_PATROLLER_FAST: patroller_move(e); break;
    case ENEMY_ROLLER_OWNER: roller_owner_cycle(e); break;
    case ENEMY_BOBBER: bobber_move(e, step); break;
    case ENEMY_ROW_RUNNER: case ENEMY_BUMPER_LEFT: case ENEMY_BUMPER_RIGHT: runner_move(e); break;
    case ENEMY_EXTRA_RUNNER:
        runner_move(e);
        e->y = e->origin_y + bob(step, 10);
        break;
    case ENEMY_SPINNER: spinner_move(e, step); break;
    case ENEMY_BOX: box_cycle(e); break;
    case ENEMY_TWIN: twin_cycle(e); break;
    case ENEMY_CRUSHER: crusher_move(s, e); break;
    case ENEMY_TWIN_SHOT: twin_shot_move(e, link); break;
    case ENEMY_BOX_MONSTER: box_monster_move(s, e, link); break;
    case ENEMY_ROLLER: roller_move(e, link); break;
    default: break;  // the obstacle stands still
    }
}

void enemies_update(GameState *s) {
    // Enemies at drop or lower are ended; those at or above reach_top are neither moved nor
    // touchable while they stay there.
    double drop = s->floor_y + 315;
    double reach_top = s->cam_y - 960;
    for (int i = 0; i < s->enemy_count; i++) {
        Enemy *e = &s->enemies[i];
        if (!e->alive) continue;
        if (e->y >= drop) {
            e->alive = 0;
            continue;
        }
        if (e->y <= reach_top) continue;
        update_enemy(s, e);
        if (!e->alive || s->dead || e->knock != KNOCK_NONE) continue;
        double dx = s->x - e->x, dy = s->y - e->y;
        // Squared distance against 40 squared: dx = dy = 30 gives 1800, no contact; dx 30, dy 20
        // gives 1300 and touches.
        if (dx * dx + dy * dy >= 40.0 * 40.0) continue;
        enemy_contact(s, e);
    }
}
