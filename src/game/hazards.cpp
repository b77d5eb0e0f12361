// Screen-space stage hazards: the stage-3 divers, the stage-4 visitor, the
// stage-5 flyers and the stage-7 raiders with their bullets. Their y is in
// screen coordinates; the hero's screen y is y + 480 - cam_y.
#include "game/game_internal.h"

#include <cmath>
#include <cstring>

namespace {


// Home x of each of the five diver slots. A diver spawns there, and its hover and sway are
// measured around it.
const double DIVER_SLOT_X[5] = {160, 40, 280, 100, 220};
// Per-step fall speed in pixels, indexed by diver kind, which is drawn from 0 to 2 at spawn.
const double DIVER_SPEED[3] = {3, 4, 4};
// One-in-N chance per step that a hovering diver starts its dive, indexed by hazard_band.
const int DIVER_DIVE_DIVISOR[10] = {650, 650, 600, 700, 650, 1000, 900, 800, 700, 600};
// Visitor spawn odds, indexed by height / 30000 for heights 20000 to 99999. For example, height
// 65000 picks entry 2, which is 2200.
const int VISITOR_SPAWN_DIVISOR[4] = {2800, 2500, 2200, 2000};
// A new visitor is a chaser when a draw below this value comes out zero, otherwise a gift. Indexed
// by hazard_band.
const int VISITOR_CHASER_DIVISOR[10] = {10, 10, 8, 8, 8, 6, 6, 6, 4, 3};
// Leader x positions at which companions 1, 2 and 3 are dropped by a crosser entering from the
// left (base_x 0). FLYER_DROP_RIGHT serves one entering from x 320.
const double FLYER_DROP_LEFT[3] = {60, 160, 260};
const double FLYER_DROP_RIGHT[3] = {120, 240, 0};
// One-in-N chance per step that a free raider slot is filled, indexed by hazard_band.
const int RAIDER_SPAWN_DIVISOR[10] = {1, 60, 60, 50, 50, 50, 40, 30, 20, 10};
// Spawn x per raider slot. The slot index may be shifted up by one and is clamped to 3.
const double RAIDER_SPAWN_X[4] = {0, 160, 40, 280};


// One band per 10000 units of height, capped at 9 so it can index the ten-entry tables. For
// example, 45000 gives 4 and 120000 gives 9.
int hazard_band(const GameState *s) {
    int b = game_height(s) / 10000;
    return b < 9 ? b : 9;
}

// Difficulty lap of the hero, raised to the chosen level.
int hero_lap(const GameState *s) {
    int lap = game_lap(s->y);
    return lap > s->level ? lap : s->level;
}

double hero_screen_y(const GameState *s) { return s->y + 480 - s->cam_y; }

void actor_clear(StageActor *a) { memset(a, 0, sizeof *a); }

// Starts from a zeroed actor, so phase, timer, hit, knock, touchable, angle and velocities all
// begin at 0. Callers set touchable themselves where needed.
void actor_spawn(StageActor *a, int kind, double x, double y) {
    actor_clear(a);
    a->active = 1;
    a->kind = kind;
    a->x = x;
    a->base_x = x;
    a->prev_x = x;
    a->y = y;
}

// Moves x by `speed` toward the hero: right when x <= hero x.
void toward_hero(const GameState *s, StageActor *a, double speed) { a->x += a->x <= s->x ? speed : -speed; }

// Circle test of radius 30 between the hero's screen position and the actor. A dead hero, or an
// untouchable, hit or knocked actor, never counts, so an actor is taken at most once.
bool hero_touches(const GameState *s, const StageActor *a) {
    if (s->dead || !a->touchable || a->hit || a->knock) return false;
    double dx = s->x - a->x, dy = hero_screen_y(s) - a->y;
    return dx * dx + dy * dy < 30.0 * 30.0;
}

// Converts the actor's screen y back to world y, the inverse of hero_screen_y, for the popup.
void popup_at_actor(GameState *s, const StageActor *a) { game_popup(s, a->x, a->y - 480 + s->cam_y); }

// Stages 3 and 7: a touched actor is destroyed, or kills the hero.
void contact_destroy(GameState *s, StageActor *a) {
    if (!hero_touches(s, a)) return;
    // Any result but a kill marks the actor hit, which starts its countdown to removal, and only
    // HERO_ATE adds a popup. On a kill the actor is left as it is.
    HeroContact c = hero_contact(s, true);
    if (c == HERO_KILLED) return;
    a->hit = 1;
    if (c == HERO_ATE) popup_at_actor(s, a);
}

// Stages 4 and 5: a touched actor is knocked away, or kills the hero.
void contact_knock(GameState *s, StageActor *a) {
    if (!hero_touches(s, a)) return;
    HeroContact c = hero_contact(s, true);
    if (c == HERO_ATE) {
        a->knock = KNOCK_EATEN;
        a->vy = 0;
        popup_at_actor(s, a);
    } else if (c == HERO_SHIELDED) {
        a->vx = 0;
        a->vy = -400;
        a->knock = s->x < a->x ? KNOCK_FROM_LEFT : KNOCK_FROM_RIGHT;
    }
}

// Falls and drifts sideways; freed off the sides or at the bottom limit.
void knock_motion(StageActor *a, double bottom) {
    // Gravity adds 40 to vy before each move, so a shield knock at -400 reaches vy 0 on its tenth
    // step and then falls.
    a->vy += 40;
    a->y += a->vy * GAME_STEP_SECONDS;
    // vx tends to ±375, the fixed point of 0.6 v ± 150. From 0 it runs 150, 240, 294 and so on. An
    // eaten actor's vx is not changed here.
    if (a->knock == KNOCK_FROM_RIGHT) a->vx = 0.6 * a->vx - 150;
    else if (a->knock == KNOCK_FROM_LEFT) a->vx = 0.6 * a->vx + 150;
    a->x += a->vx * GAME_STEP_SECONDS;
    if (a->x < -50 || a->x > 370 || a->y >= bottom) actor_clear(a);
}

void fire_bullet(GameState *s, double x, double y) {
    // A full bullet table sets the overflow flag and the shot is dropped.
    if (s->bullet_count >= GAME_MAX_BULLETS) {
        s->overflow = 1;
        return;
    }
    double dx = s->x - x, dy = hero_screen_y(s) - y;
    double dist = std::sqrt(dx * dx + dy * dy);
    // At zero distance the divide by 1 leaves a zero direction, so the bullet stays where it was
    // fired.
    if (dist == 0) dist = 1;
    Bullet *b = &s->bullets[s->bullet_count++];
    memset(b, 0, sizeof *b);
    b->state = BULLET_FLYING;
    b->x = x;
    b->y = y;
    // Unit direction toward the hero's screen position at firing time. bullets_update moves the
    // bullet 5 pixels per step along it without re-aiming.
    b->dx = dx / dist;
    b->dy = dy / dist;
}

bool outside(double x, double y, double x0, double x1, double y0, double y1) {
    return x < x0 || x > x1 || y < y0 || y > y1;
}

}  // namespace

// ---------------------------------------------------------------- stage 3

void divers_update(GameState *s, double tilt) {
    // Holding |tilt| at 0.9 or more for 100 straight steps sets rush. Easing off resets the count
    // but not rush itself, which this function never clears.
    if (std::fabs(tilt) >= 0.9) {
        if (s->rush_ticks < 100) s->rush_ticks += 1;
        if (s->rush_ticks >= 100) s->rush = 1;
    } else {
        s->rush_ticks = 0;
    }
    int height = game_height(s);
    // Active diver slots by height: none below 10000, then 1, then 3, and all 5 from 50000. Rush
    // forces all 5. Divers use the first five entries of the raiders array.
    int n = height < 10000 ? 0 : height < 30000 ? 1 : height < 50000 ? 3 : 5;
    if (s->rush) n = 5;
    int band = hazard_band(s);
    for (int i = 0; i < n; i++) {
        StageActor *a = &s->raiders[i];
        if (!a->active) {
            int kind = draw_mod(s, 3);
            actor_spawn(a, kind, DIVER_SLOT_X[i], -100);
        }
        a->prev_x = a->x;
        // A hit diver is only counted up: it is freed 13 updates after being struck, as hit runs
        // from 1 to 14.
        if (a->hit > 0) {
            if (++a->hit > 13) actor_clear(a);
            continue;
        }
        // Out-of-range kinds fall back to straight before DIVER_SPEED is indexed.
        int kind = a->kind >= HAZARD_DIVER_STRAIGHT && a->kind <= HAZARD_DIVER_TRACKING ? a->kind
                                                                                   : HAZARD_DIVER_STRAIGHT;
        // Phase 0 descends to y 50, phase 1 hovers until a dive starts, phases 2 and 3 turn, and
        // phase 4 falls while touchable.
        switch (a->phase) {
        case 0:
            a->y += DIVER_SPEED[kind];
            if (a->y >= 50) {
                a->y = 50;
                a->phase = 1;
            }
            break;
        case 1: {
            // (step / 2) / 16 % 2 is 0 or 1, so x alternates every 32 steps between base_x and
            // base_x + 6·sin(1), about 5.05 to the right.
            a->x = a->base_x + 6 * std::sin((double)(((s->step / 2) / 16) % 2));
            a->timer += 1;
            uint32_t r = rng_next(s);
            // A dive starts by chance, after more than 1000 hover steps, or at once in a rush. A
            // second draw picks the turn direction.
            if (r % (uint32_t)DIVER_DIVE_DIVISOR[band] == 0 || a->timer > 1000 || s->rush) {
                if (rng_next(s) % 2 == 0) {
                    a->phase = 3;
                    a->angle = 360;
                } else {
                    a->phase = 2;
                }
                a->timer = 0;
            }
            break;
        }
        case 2:
        case 3:
            // The angle moves 2 per step toward 180, from 0 in phase 2 or from 360 in phase 3.
            // Either turn takes 90 steps before the diver becomes touchable.
            a->angle += a->phase == 2 ? 2 : -2;
            if (a->phase == 2 ? a->angle >= 180 : a->angle <= 180) {
                a->angle = 180;
                a->touchable = 1;
                a->phase = 4;
            }
            break;
        default:
            // Swaying divers move with amplitude 20 around base_x, repeating every 120 steps.
            // Tracking divers drift 0.5 per step toward the hero.
            if (kind == HAZARD_DIVER_SWAYING) a->x = a->base_x + 20 * std::sin((s->step % 120) * 3 * GAME_DEG);
            else if (kind == HAZARD_DIVER_TRACKING) toward_hero(s, a, 0.5);
            a->y += DIVER_SPEED[kind];
            break;
        }
        if (a->y >= 500) {
            actor_clear(a);
            continue;
        }
        if (a->touchable) contact_destroy(s, a);
    }
}

// ---------------------------------------------------------------- stage 4

void visitor_update(GameState *s) {
    StageActor *a = &s->visitor;
    int height = game_height(s);
    if (!a->active) {
        if (height < 20000) return;
        // The visitor spawns only when draw_mod returns 10 or less. Above height 99999 the odds
        // use 2000.
        int n = height < 100000 ? VISITOR_SPAWN_DIVISOR[height / 30000] : 2000;
        if (draw_mod(s, n) > 10) return;
        int x = draw_mod(s, 220) + 50;
        int kind = draw_mod(s, VISITOR_CHASER_DIVISOR[hazard_band(s)]) == 0 ? HAZARD_CHASER : HAZARD_GIFT;
        actor_spawn(a, kind, x, -130);
    }
    a->prev_x = a->x;
    if (a->hit > 0) {
        // Only a taken gift sets hit, to 14, so the next update frees the slot at once.
        if (++a->hit >= 14) actor_clear(a);
        return;
    }
    if (a->knock) {
        knock_motion(a, 500);
        return;
    }
    // Phase 0 drops to y 25. Phase 1 waits, 150 steps for a chaser drifting toward the hero and 80
    // for a gift. Phase 2 then falls, touchable, until y 520.
    double speed = a->kind == HAZARD_CHASER ? 5 : 3;
    switch (a->phase) {
    case 0:
        a->y += speed;
        if (a->y >= 25) a->phase = 1;
        break;
    case 1:
        if (a->kind == HAZARD_CHASER) toward_hero(s, a, 0.8);
        a->timer += 1;
        if (a->timer > (a->kind == HAZARD_CHASER ? 150 : 80)) {
            a->phase = 2;
            a->touchable = 1;
        }
        break;
    default:
        a->y += speed;
        if (a->y >= 520) {
            actor_clear(a);
            return;
        }
        break;
    }
    if (!a->touchable) return;
    if (a->kind == HAZARD_GIFT) {
        if (!hero_touches(s, a)) return;
        // A gift is taken like a bonus item where it is.
        a->hit = 14;
        Dot gift;
        memset(&gift, 0, sizeof gift);
        gift.kind = 10;
        gift.x = a->x;
        gift.y = a->y - 480 + s->cam_y;
        gift.alive = 1;
        collect_dot(s, &gift);
    } else {
        contact_knock(s, a);
    }
}

// ---------------------------------------------------------------- stage 5

static void flyer_leader(GameState *s, StageActor *a) {
    a->prev_x = a->x;
    if (a->knock) {
        // Risers, which start low at y 580, are removed on a knock only past y 581; others go at
        // 500.
        knock_motion(a, a->kind == HAZARD_RISER ? 581 : 500);
        return;
    }
    if (a->kind == HAZARD_CROSSER) {
        // The crosser: enters, flies across dropping companions, leaves.
        switch (a->phase) {
        case 0:
            a->y += 3;
            if (a->y >= 50) a->phase = 1;
            break;
        case 1:
            // The crosser moves 1 pixel per step away from its entry side. Its x stays integral,
            // so it hits each FLYER_DROP value exactly.
            a->x += a->base_x < 160 ? 1 : -1;
            if (a->x <= 0 || a->x >= 320) a->phase = 2;
            break;
        case 2:
            a->y -= 3;
            if (a->y < -20) actor_clear(a);
            break;
        // Phase -1, set on an even lap, lands here: the crosser climbs away twice as fast.
        default:
            a->y -= 6;
            if (a->y < -20) actor_clear(a);
            break;
        }
        return;
    }
    // The riser: climbs from the bottom and chases the hero for a while.
    double hy = hero_screen_y(s);
    // Phase 0 climbs to y 430. Phase 2 chases, moving faster down than up, for 300 steps. Phase
    // -1, also set on an even lap, then falls 6 per step and veers away from the hero once below y
    // 100.
    switch (a->phase) {
    case 0:
        a->y -= 3;
        if (a->y <= 430) {
            a->y = 430;
            a->phase = 2;
        }
        break;
    case 2:
        a->x += s->x >= a->x ? 0.5 : -0.5;
        a->y += hy > a->y ? 1.5 : -0.5;
        a->timer += 1;
        if (a->timer >= 300) a->phase = -1;
        if (a->y < -50) {
            actor_clear(a);
            return;
        }
        break;
    default:
        if (a->y >= 100) a->x += s->x >= a->x ? -2.5 : 2.5;
        a->y += 6;
        if (a->y > 530 || a->x < -30 || a->x > 370) {
            actor_clear(a);
            return;
        }
        break;
    }
    if (a->y >= 581) {
        actor_clear(a);
        return;
    }
    contact_knock(s, a);
}

static void flyer_companion(GameState *s, StageActor *a) {
    a->prev_x = a->x;
    if (a->knock) {
        knock_motion(a, 500);
        return;
    }
    // Sent away: companions outside the 100 to 220 band also slide outward 5 per step. Each leaves
    // up or down according to which half of the screen it is in.
    if (a->phase == -1) {
        if (a->x < 100) a->x -= 5;
        else if (a->x > 220) a->x += 5;
        if (a->y < 240) {
            a->y -= 6;
            if (a->y < 30 || a->x < -30 || a->x > 350) {
                actor_clear(a);
                return;
            }
        } else {
            a->y += 6;
            if (a->y > 510 || a->x < -30 || a->x > 350) {
                actor_clear(a);
                return;
            }
        }
    } else {
        a->y += 3;
        // Otherwise the companion falls 3 per step with a sway of 5 around its drop x, repeating
        // every 36 steps.
        a->x = a->base_x + 5 * std::sin(((s->step % 36) * 10) * GAME_DEG);
        if (a->y >= 500) {
            actor_clear(a);
            return;
        }
    }
    contact_knock(s, a);
}

void flyers_update(GameState *s) {
    // Flyers appear only on odd laps. An even lap sends every active flyer away with phase -1 and
    // spawns nothing.
    bool odd_lap = (hero_lap(s) & 1) != 0;
    StageActor *leader = &s->flyers[0];
    if (!odd_lap) {
        for (int i = 0; i < GAME_MAX_FLYERS; i++)
            if (s->flyers[i].active && s->flyers[i].phase != -1) s->flyers[i].phase = -1;
    } else if (!leader->active) {
        // A coin picks the leader. It is either a crosser from the left or right edge above the
        // screen, or a lone riser from the bottom at x 50 to 269 that is touchable at once.
        // lone_flyer blocks companion drops.
        int coin = (int)(rng_next(s) & 1u);
        uint32_t r = rng_next(s);
        if (coin) {
            s->lone_flyer = 0;
            actor_spawn(leader, HAZARD_CROSSER, (r & 1u) ? 320 : 0, -100);
        } else {
            s->lone_flyer = 1;
            actor_spawn(leader, HAZARD_RISER, (double)(r % 220 + 50), 580);
            leader->touchable = 1;
        }
    }
    if (leader->active) flyer_leader(s, leader);

    for (int i = 1; i < GAME_MAX_FLYERS; i++) {
        StageActor *a = &s->flyers[i];
        // Companion slot i is filled only while an unknocked crosser is crossing and sits exactly
        // at drop[i - 1].
        if (!a->active && odd_lap && leader->active && leader->kind == HAZARD_CROSSER && leader->phase == 1 &&
            leader->knock == KNOCK_NONE && s->lone_flyer == 0) {
            const double *drop = leader->base_x < 160 ? FLYER_DROP_LEFT : FLYER_DROP_RIGHT;
            if (leader->x == drop[i - 1]) {
                actor_spawn(a, HAZARD_COMPANION, leader->x, 50);
                a->touchable = 1;
            }
        }
        if (a->active) flyer_companion(s, a);
    }
}

// ---------------------------------------------------------------- stage 7

// Each raider's motion returns false once it has freed its slot.

// Swoopers: come down, hover toward the hero, then swoop away.
static bool swooper_move(GameState *s, StageActor *a) {
    // Phase 0 descends while tracking the hero. Phase 3 hovers for 18 steps, touchable. Phase 4
    // dives 6 per step, veering away from the hero below y 100 through a negative speed. Phase -1
    // retreats up and out.
    const bool fast = a->kind == HAZARD_SWOOPER_FAST;
    switch (a->phase) {
    case 0:
        toward_hero(s, a, 1);
        a->y += fast ? 9 : 6;
        if (a->y >= 50) a->phase = 3;
        break;
    case 3:
        a->touchable = 1;
        a->y += 0.5;
        toward_hero(s, a, 0.5);
        if (++a->timer >= 18) {
            a->phase = 4;
            a->timer = 0;
        }
        break;
    case -1:
        a->y -= 3;
        a->x += a->x < 160 ? -1.5 : 1.5;
        // A retreating swooper is freed only once it is both past a side and above y -100.
        if ((a->x < -30 || a->x > 350) && a->y < -100) {
            actor_clear(a);
            return false;
        }
        break;
    default:
        if (a->y >= 100) toward_hero(s, a, fast ? -2.5 : -1.5);
        a->y += 6;
        break;
    }
    return true;
}

// Shooter: comes down, fires one bullet, leaves.
static bool shooter_move(GameState *s, StageActor *a) {
    double hx = s->x;
    // Phase 0 descends, stopping at y 50, or earlier when its x equals the hero's exactly and its
    // y is past 20. Phase 1 then waits 15 steps.
    switch (a->phase) {
    case 0:
        toward_hero(s, a, 1);
        a->y += 6;
        if (a->y >= 50) {
            a->y = 50;
            a->phase = 1;
        } else if (a->x == hx && a->y > 20) {
            a->phase = 1;
        }
        break;
    case 1:
        if (++a->timer >= 15) {
            a->phase = 2;
            a->timer = 0;
        }
        break;
    case -1:
        a->y -= 6;
        a->x += a->x < 160 ? -1.5 : 1.5;
        if (a->x < -30 || a->x > 350) {
            actor_clear(a);
            return false;
        }
        break;
    default:
        // Phases 2 to 6 last 4 steps each. The shot leaves as phase 3 ends, and after phase 6 the
        // shooter goes to -1 and leaves, so each shooter fires one bullet.
        if (++a->timer >= 4) {
            a->timer = 0;
            if (a->phase == 3) fire_bullet(s, a->x, a->y);
            a->phase = a->phase >= 6 ? -1 : a->phase + 1;
        }
        break;
    }
    return true;
}

// Dasher: takes aim, winds up, dashes, fires once and vanishes.
static bool dasher_move(GameState *s, StageActor *a) {
    // Phase 0 re-aims every step for 18 steps, so the dash heads where the hero was at the last
    // aiming step. Phases 1 to 4 are a 16-step wind-up.
    double hx = s->x, hy = hero_screen_y(s);
    switch (a->phase) {
    case 0: {
        double dx = hx - a->x, dy = hy - a->y;
        // A zero distance divides by 1: the aim is the zero vector.
        double dist = std::sqrt(dx * dx + dy * dy);
        if (dist == 0) dist = 1;
        a->aim_x = dx / dist;
        a->aim_y = dy / dist;
        if (++a->timer >= 18) {
            a->phase = 1;
            a->timer = 0;
        }
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4:
        if (++a->timer >= 4) {
            a->timer = 0;
            a->phase += 1;
        }
        break;
    case 5:
        a->x += 2 * a->aim_x;
        a->y += 2 * a->aim_y;
        a->timer += 1;
        // Above height 89999 the dash may end once timer exceeds 30 plus a draw below 50, that is
        // after 31 to 80 steps. Lower down it dashes until it leaves the box.
        if (game_height(s) > 89999 && (int)(rng_next(s) % 50) + 30 < a->timer) {
            a->phase = 6;
            a->timer = 0;
        }
        if (outside(a->x, a->y, -50, 350, -50, 530)) {
            actor_clear(a);
            return false;
        }
        break;
    case 6:
        if (++a->timer >= 10) {
            a->phase = 7;
            a->timer = 0;
        }
        break;
    // The dasher fires from where the dash stopped, then frees its slot on the next update.
    case 7:
        fire_bullet(s, a->x, a->y);
        a->phase = 8;
        break;
    case 8:
        actor_clear(a);
        return false;
    default:
        // Sent away by a wave change.
        a->y -= 3;
        a->x += a->x < 160 ? -1.5 : 1.5;
        if (outside(a->x, a->y, -50, 350, -50, 530)) {
            actor_clear(a);
            return false;
        }
        break;
    }
    return true;
}

// Mothership: descends and holds while its dashers come out.
static bool mothership_move(StageActor *a) {
    // The mothership holds in phase 1 once it reaches y 70, and raiders_update spawns dashers only
    // then. It is never tested for contact.
    if (a->phase == 0) {
        a->y += 0.5;
        if (a->y >= 70) a->phase = 1;
    } else if (a->phase == -1) {
        a->y -= 3;
        if (a->y < -20) {
            actor_clear(a);
            return false;
        }
    }
    return true;
}

static void raider_update(GameState *s, StageActor *a) {
    // hit counts up from 1, and the slot is freed once it passes 14.
    a->prev_x = a->x;
    if (a->hit > 0) {
        if (++a->hit > 14) actor_clear(a);
        return;
    }
    bool stays = true;
    switch (a->kind) {
    case HAZARD_SWOOPER:
    case HAZARD_SWOOPER_FAST: stays = swooper_move(s, a); break;
    case HAZARD_SHOOTER: stays = shooter_move(s, a); break;
    case HAZARD_DASHER: stays = dasher_move(s, a); break;
    case HAZARD_MOTHERSHIP: stays = mothership_move(a); break;
    default: break;
    }
    // false means the move already freed the slot, so nothing more is read from it.
    if (!stays) return;
    if (a->y >= 500) {
        actor_clear(a);
        return;
    }
    // Only these kinds are tested for contact, and only once touchable.
    bool touchable_kind = a->kind == HAZARD_SWOOPER || a->kind == HAZARD_SWOOPER_FAST || a->kind == HAZARD_DASHER;
    if (touchable_kind && a->touchable) contact_destroy(s, a);
}

void raiders_update(GameState *s) {
    // When lap % 3 == 2, a mothership wave runs (mode 0). Other laps (mode 1) spawn raider kinds
    // drawn from HAZARD_SWOOPER onward. Any change of mode sends every live, unhit raider away
    // with phase -1.
    bool wave = hero_lap(s) % 3 == 2;
    int mode = wave ? 0 : 1;
    if (s->raid_phase != mode) {
        s->raid_phase = mode;
        for (int i = 0; i < GAME_MAX_RAIDERS; i++)
            if (s->raiders[i].active && s->raiders[i].hit == 0) s->raiders[i].phase = -1;
    }
    int height = game_height(s);
    // Usable slots by height: none below 10000, then 2, then 3, and 4 from 50000.
    int m = height < 10000 ? 0 : height < 30000 ? 2 : height < 50000 ? 3 : 4;
    int band = hazard_band(s);
    for (int i = 0; i < GAME_MAX_RAIDERS; i++) {
        StageActor *a = &s->raiders[i];
        if (!a->active && i < m) {
            if (!wave) {
                if (rng_next(s) % (uint32_t)RAIDER_SPAWN_DIVISOR[band] == 0) {
                    int kind = HAZARD_SWOOPER + draw_mod(s, 3);
                    // In bands 2 to 4 the spawn x index is shifted up by one and clamped to 3. For
                    // example, band 3 and slot 2 give index 3, which is x 280.
                    int xi = (band >= 2 && band <= 4) ? i + 1 : i;
                    actor_spawn(a, kind, RAIDER_SPAWN_X[xi < 4 ? xi : 3], -150);
                }
            } else if (i == 0) {
                // During a wave, a free slot 0 always gets a mothership, with a warning event each
                // time.
                game_event(s, SFX_ST8_WARNING);
                actor_spawn(a, HAZARD_MOTHERSHIP, 160, -100);
            } else if (s->raiders[0].active && s->raiders[0].kind == HAZARD_MOTHERSHIP && s->raiders[0].phase == 1) {
                if (rng_next(s) % (uint32_t)RAIDER_SPAWN_DIVISOR[band] == 0) {
                    int xi = (band == 3 || band == 4) ? i + 1 : i;
                    actor_spawn(a, HAZARD_DASHER, RAIDER_SPAWN_X[xi < 4 ? xi : 3], 50);
                    a->touchable = 1;
                }
            }
        }
        if (a->active) raider_update(s, a);
    }
    // Bullets move after all raiders, so one fired this step already advances.
    bullets_update(s);
}

void bullets_update(GameState *s) {
    double hy = hero_screen_y(s);
    for (int i = 0; i < s->bullet_count; i++) {
        Bullet *b = &s->bullets[i];
        // Non-flying states count up by one per step, which times a burst. The compaction below
        // drops any bullet whose state has passed BULLET_BURST_LAST.
        if (b->state != BULLET_FLYING) {
            b->state += 1;
            continue;
        }
        b->x += 5 * b->dx;
        b->y += 5 * b->dy;
        if (outside(b->x, b->y, -50, 350, -50, 530)) {
            b->state = BULLET_OFF_SCREEN;
            continue;
        }
        if (s->dead) continue;
        double dx = s->x - b->x, dy = hy - b->y;
        // The bullet hit radius is 9, far tighter than the 30 used for actors. A killing hit
        // leaves the bullet flying.
        if (dx * dx + dy * dy > 9.0 * 9.0) continue;
        if (hero_contact(s, true) != HERO_KILLED) b->state = BULLET_BURST_FIRST;
    }
    int n = 0;
    // Stable compaction: surviving bullets keep their order and bullet_count shrinks to match.
    for (int i = 0; i < s->bullet_count; i++)
        if (s->bullets[i].state <= BULLET_BURST_LAST) {
            if (n != i) s->bullets[n] = s->bullets[i];
            n++;
        }
    s->bullet_count = n;
}

// Only stages 3, 4, 5 and 7 have hazards; any other stage does nothing here.
void hazards_update(GameState *s, double tilt) {
    switch (s->stage) {
    case 3: divers_update(s, tilt); break;
    case 4: visitor_update(s); break;
    case 5: flyers_update(s); break;
    case 7: raiders_update(s); break;
    default: break;
    }
}
