// The scene draw list: the GameState turned into sprite instances in screen
// coordinates, in drawing order. Reads the state and changes nothing but the list.
#include "game/game_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {


struct Rgb {
    uint8_t r, g, b;
};

const Rgb WHITE = {255, 255, 255};

// Items whose centre lies further above or below the 480-unit screen are left
// out: platforms and dots are at most this tall...
const double CULL_MARGIN = 60;
// ...and enemies, whose glow reaches further, this.
const double ENEMY_CULL_MARGIN = 80;

// Where the identities of the items go while a list is built, and the
// identity the next item gets (the adders set it before each object; parts of
// one object count up from it).
struct KeySink {
    // Null when the list is built without keys; otherwise the array gets one entry per draw item,
    // at the item's index.
    uint32_t *keys;
    // Each item_add takes this value and increments it, so the parts of one object get consecutive
    // keys starting from the value key_set gave.
    uint32_t next;
};
// All builds share this one sink, so only one list can be built with keys at a time.
KeySink s_sink = {nullptr, 0};

void key_set(uint32_t key) { s_sink.next = key; }

// Compaction (every 400 steps) moves dots and enemies to new indices; the era
// in their identity keeps an index from naming another object after it.
uint32_t key_era(const GameState *s) { return (uint32_t)(s->step / 400) & 0x3F; }

// Appends an item with the common defaults; none when the list is full.
DrawItem *item_add(GameState *s, int sprite, double x, double y, int layer) {
    // A full list drops the item and returns null, so every caller checks the pointer before
    // setting fields.
    if (s->draw_count >= GAME_MAX_DRAW_ITEMS) return nullptr;
    // The key is written at the same index as the item, keeping the two arrays parallel.
    if (s_sink.keys) s_sink.keys[s->draw_count] = s_sink.next++;
    DrawItem *it = &s->draw_items[s->draw_count++];
    it->sprite = (int16_t)sprite;
    it->frame_x = 0;
    it->frame_y = 0;
    it->frame_row = 0;
    it->x = x;
    it->y = y;
    it->angle = 0;
    it->scale = 1;
    it->r = it->g = it->b = it->a = 255;
    it->additive = 0;
    it->layer = (uint8_t)layer;
    return it;
}

// Clamps to 0..255 and truncates: 300 gives 255 and 127.9 gives 127. The negated test sends NaN to
// 0 as well.
uint8_t byte_of(double v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : (uint8_t)v;
}

// Modulo that stays non-negative: pos_mod(-1, 30) is 29, where -1 % 30 is -1 in C++.
int pos_mod(int v, int m) { return ((v % m) + m) % m; }

// cam_y sits at the screen bottom: an item at world y equal to cam_y lands at 480, and one 480
// units above it lands at 0.
double screen_y(const GameState *s, double world_y) { return world_y + 480 - s->cam_y; }

// Pulsing glow alpha shared by enemies and hazards.
uint8_t glow_alpha(const GameState *s) { return byte_of((0.5 + 0.5 * sin(pos_mod(s->step, 30) * 6 * GAME_DEG)) * 255); }

// A glow (additive) and then a body: both or neither.
DrawItem *glow_and_body(GameState *s, Rgb glow, uint8_t alpha, int body, double x, double y, int layer) {
    // Checks for room for two items first, so a glow is never added without the body drawn over
    // it. The item returned is the body.
    if (s->draw_count + 2 > GAME_MAX_DRAW_ITEMS) return nullptr;
    DrawItem *g = item_add(s, SPRITE_GLOW, x, y, layer);
    g->additive = 1;
    g->r = glow.r;
    g->g = glow.g;
    g->b = glow.b;
    g->a = alpha;
    return item_add(s, body, x, y, layer);
}

// step mod 360 times 15 gives 0..5385 degrees, a full turn every 24 steps; reverse_turn counts the
// same angles down from 5400, so it turns the other way.
double spin_turn(const GameState *s) { return pos_mod(s->step, 360) * 15.0; }
double reverse_turn(const GameState *s) { return 5400 - pos_mod(s->step, 360) * 15.0; }

// The linked enemy of a pump flame, twin shot, box monster or roller, if still there.
const Enemy *linked_enemy(const GameState *s, const Enemy *e) {
    // Only the index range is checked, not whether the linked enemy is alive.
    int l = e->enemy_link;
    if (l < 0 || l >= s->enemy_count) return nullptr;
    return &s->enemies[l];
}

// ---------------------------------------------------------------- platforms and dots

void add_platforms(GameState *s) {
    // The stage-4 trampoline runs a sixteen-step cycle: frames 0 to 4 and back, then 5 to 8 and
    // back.
    static const int TRAMPOLINE_FRAMES[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 5, 6, 7, 8, 7, 6, 5};
    // Walks from the last platform to the first, so later platforms come earlier in the list.
    for (int i = s->platform_count - 1; i >= 0; i--) {
        const Platform *p = &s->platforms[i];
        if (!p->active) continue;
        double sy = screen_y(s, p->y);
        // Keeps only centres from 60 above the top to 60 below the bottom of the 480-unit screen.
        if (sy < -CULL_MARGIN || sy > 480 + CULL_MARGIN) continue;
        if (p->kind == PLAT_BLINKING) {
            if (p->timer >= 120) continue;
            // Hidden from timer 120 on. From 90 to 119 it shows only when bit 1 of timer is set,
            // two steps on and two off: 90 and 91 show, 92 and 93 do not.
            if (p->timer >= 90 && p->timer <= 119 && (p->timer & 2) == 0) continue;
        }
        // Platforms are keyed by their id, not their index.
        key_set(DRAW_KEY_PLATFORM | ((uint32_t)p->id & DRAW_KEY_PAYLOAD));
        if (s->stage == 4 && p->kind == PLAT_TRAMPOLINE) {
            DrawItem *it = item_add(s, SPRITE_TRAMPOLINE, p->x, sy, 1);
            if (it) it->frame_x = (int16_t)TRAMPOLINE_FRAMES[pos_mod(p->timer, 16)];
            continue;
        }
        // Crumbling and blinking platforms share one sprite, and each stage has its own block of
        // sprites SPRITE_STAGE_STRIDE apart.
        int sprite = (p->kind == PLAT_CRUMBLING || p->kind == PLAT_BLINKING) ? SPRITE_CRUMBLING_FIRST : SPRITE_PLATFORM_FIRST;
        sprite += SPRITE_STAGE_STRIDE * s->stage;
        DrawItem *it = item_add(s, sprite, p->x, sy, 1);
        if (!it) continue;
        // The crumble timer picks the frame row directly.
        if (p->kind == PLAT_CRUMBLING) it->frame_row = (int16_t)p->timer;
        it->angle = p->angle;
    }
}

void add_dots(GameState *s) {
    static const int DOT_SPRITES[14] = {SPRITE_DOT,         SPRITE_POWER_ORB,      SPRITE_BALLOON_ITEM,
                                        SPRITE_CANDLE,      SPRITE_HAT_ITEM,       SPRITE_BONUS_FIRST,
                                        SPRITE_BONUS_FIRST + 1, SPRITE_BONUS_FIRST + 2, SPRITE_BONUS_FIRST + 3,
                                        SPRITE_BONUS_FIRST + 4, SPRITE_BONUS_FIRST + 5, SPRITE_BONUS_FIRST + 6,
                                        SPRITE_BONUS_FIRST + 7, SPRITE_BONUS_FIRST + 8};
    for (int i = s->dot_count - 1; i >= 0; i--) {
        const Dot *d = &s->dots[i];
        // Kinds outside 0..13 have no entry in the table and are skipped.
        if (!d->alive || d->kind < 0 || d->kind > 13) continue;
        double sy = screen_y(s, d->y);
        if (sy < -CULL_MARGIN || sy > 480 + CULL_MARGIN) continue;
        // Dots are keyed by index plus era, because compaction moves them between indices.
        key_set(DRAW_KEY_DOT | key_era(s) << 16 | (uint32_t)i);
        item_add(s, DOT_SPRITES[d->kind], d->x, sy, 2);
    }
}

// ---------------------------------------------------------------- enemies

// Frame of a power-mode body: base + 4, or base + 6 while the power runs out on flashing steps.
int power_frame(const GameState *s, int base, int last_secs_le) {
    // The flash frame shows when (step/2) mod 4 is 0 or 1, giving two flash steps out of every
    // four. Example: base 1, power_secs 2, step 4 gives 1 + 6 = 7.
    int flashing = s->power_secs <= last_secs_le && pos_mod(s->step / 2, 4) <= 1;
    return base + (flashing ? 6 : 4);
}

// One enemy's picture: what every kind reads first, then what its kind chose.
struct EnemyLook {
    int a, b;  // (step / 8) mod 2 and (step / 2) mod 2: the slow and the fast frame flip
    int right;  // moved right in this step
    int knocked;
    int body;  // sprite; -1 leaves the enemy undrawn
    int frame_x, frame_y;
    double angle;
    // has_glow, glow and galpha decide whether a glow sprite goes under the body and how it looks;
    // galpha starts as the shared pulse.
    int has_glow;
    Rgb glow;
    uint8_t galpha;
};

void look_ghost(const GameState *s, const Enemy *e, EnemyLook *l) {
    static const Rgb G[4] = {{255, 66, 41}, {41, 194, 255}, {255, 194, 66}, {255, 168, 168}};
    const int k = e->kind;
    l->body = SPRITE_GHOST_FIRST + (k - ENEMY_GHOST_FIRST);
    l->glow = G[k];
    l->has_glow = 1;
    // Eaten ghosts show frame 8 and spin. Knocked ghosts tumble by their own spin, mirrored by the
    // side they were hit from.
    if (e->knock == KNOCK_EATEN) {
        l->frame_x = 8;
        l->angle = spin_turn(s);
    } else if (l->knocked) {
        l->frame_x = l->b + 4;
        l->angle = e->knock == KNOCK_FROM_RIGHT ? e->spin : -e->spin;
    } else if (s->power) {
        // Uses the same flashing rule as power_frame, with the fast flip as the base.
        l->frame_x = l->b + ((s->power_secs <= 2 && pos_mod(s->step / 2, 4) <= 1) ? 6 : 4);
    } else {
        l->frame_x = l->b + (l->right ? 2 : 0);
    }
}

void look_swing(const GameState *s, const Enemy *e, EnemyLook *l) {
    l->body = SPRITE_SWING;
    l->glow = {255, 140, 89};
    l->has_glow = 1;
    if (l->knocked) {
        l->frame_x = 8;
        l->angle = spin_turn(s);
    } else if (e->flip == 1) {
        l->frame_x = l->a + (e->x < e->prev_x ? 2 : 0);
        l->angle = 180;
    } else {
        l->frame_x = l->a + (l->right ? 2 : 0);
    }
}

// Green while resting, red and blinking while the flames come, red once they burn.
void look_pump(const GameState *s, const Enemy *e, EnemyLook *l) {
    l->body = SPRITE_PUMP;
    l->has_glow = 1;
    if (e->state < 2) {
        l->glow = {66, 255, 66};
    } else {
        l->glow = {255, 89, 89};
        // In states 2 and 3 the glow blinks every other step; from state 4 on it stays lit.
        l->galpha = e->state > 3 ? 255 : (pos_mod(s->step, 2) == 0 ? 255 : 0);
    }
    if (l->knocked) {
        l->frame_x = 8;
        l->angle = spin_turn(s);
    } else {
        // The slow flip runs while state is below 4, and odd states add 2 to the frame.
        l->frame_x = (e->state < 4 ? l->a : 0) + ((e->state & 1) ? 2 : 0);
    }
}

// A flame shows only while it burns; its sprite and height follow the pump.
void look_flame(const GameState *s, const Enemy *e, EnemyLook *l) {
    const Enemy *pump = linked_enemy(s, e);
    // A flame is drawn only while it is harmful, not knocked and its pump exists. Otherwise body
    // stays -1 and add_enemy draws nothing.
    if (!pump || !e->harmful || l->knocked) return;
    int ps = pump->state;
    // The flame shows from pump state 5 on odd states and from 4 on even ones, one row per two
    // states: state 7 gives row 1 of the odd sprite, and state 6 row 1 of the even one.
    if (ps & 1) {
        if (ps <= 4) return;
        l->body = SPRITE_FLAME_ODD_FIRST + (e->kind - ENEMY_FLAME_NEAR);
        l->frame_y = (ps - 5) / 2;
    } else {
        if (ps <= 2) return;
        l->body = SPRITE_FLAME_EVEN_FIRST + (e->kind - ENEMY_FLAME_NEAR);
        l->frame_y = (ps - 4) / 2;
    }
}

void look_patroller(const GameState *s, const Enemy *e, EnemyLook *l) {
    const int k = e->kind;
    l->body = k == ENEMY_PATROLLER_SLOW ? SPRITE_PATROLLER_SLOW : SPRITE_PATROLLER_FAST;
    l->glow = k == ENEMY_PATROLLER_SLOW ? Rgb{255, 38, 38} : Rgb{255, 64, 217};
    l->has_glow = 1;
    if (l->knocked) {
        l->frame_x = 4;
        l->angle = spin_turn(s);
    } else if (e->y >= e->origin_y - 0.01) {
        l->frame_x = l->a + (l->right ? 2 : 0);
    } else {
        l->frame_x = l->right ? 2 : 0;
    }
}

void look_roller_owner(const GameState *s, const Enemy *e, EnemyLook *l) {
    l->body = SPRITE_ROLLER_OWNER;
    l->has_glow = 1;
    int st = e->state;
    // The glow is blue in states 0 and 1, blinks blue on odd steps in states 2 and 3, and is red
    // after that.
    if (st <= 1 || (st <= 3 && (s->step & 1))) l->glow = {77, 102, 255};
    else l->glow = {255, 89, 89};
    // Odd states use frames from 0 and even states frames from 4.
    int base = (st & 1) ? 0 : 4;
    if (l->knocked) {
        l->frame_x = base + 3;
        l->angle = spin_turn(s);
    } else {
        l->frame_x = base + (st > 3 ? 3 : 0);
        // In states 2 and 3 the frame advances once every 3 steps after timer 31, so timer 37 adds
        // 2.
        if (st >= 2 && st <= 3 && e->timer >= 31) l->frame_x += (e->timer - 31) / 3;
        if (st <= 1) l->frame_x += l->a;
    }
}

// The bobber and the two runners share their power and knocked frames.
void look_bobber_or_runner(const GameState *s, const Enemy *e, EnemyLook *l) {
    static const Rgb G[3] = {{255, 0, 0}, {230, 179, 0}, {230, 77, 130}};
    const int k = e->kind;
    l->body = SPRITE_BOBBER + (k - ENEMY_BOBBER);
    l->glow = G[k - ENEMY_BOBBER];
    l->has_glow = 1;
    if (l->knocked) {
        // In power mode an enemy knocked from the left shows frame 9 and turns the other way;
        // every other knock shows frame 8 and the normal spin.
        if (s->power && e->knock == KNOCK_FROM_LEFT) {
            l->frame_x = 9;
            l->angle = reverse_turn(s);
        } else {
            l->frame_x = 8;
            l->angle = spin_turn(s);
        }
    } else if (k == ENEMY_BOBBER) {
        // The bobber's frames depend on below: outside power mode, 2*below and 2*below+1 alternate
        // every 14 steps. In power mode, power_frame adds 4 or 6 to below.
        l->frame_x = s->power ? power_frame(s, e->below, 2) : 2 * e->below + pos_mod((s->step / 7) / 2, 2);
    } else if (s->power) {
        l->frame_x = power_frame(s, l->a, 2);
        // In power mode the row runner uses frame row 1 while moving right.
        if (k == ENEMY_ROW_RUNNER && l->right) l->frame_y = 1;
    } else {
        l->frame_x = l->a + (l->right ? 2 : 0);
    }
}

// Spinner, box, twin and crusher: consecutive sprites and glows, one knocked rule.
void look_spinner_box_twin_crusher(const GameState *s, const Enemy *e, EnemyLook *l) {
    static const Rgb G[4] = {{222, 15, 0}, {222, 105, 20}, {33, 186, 235}, {0, 105, 0}};
    const int k = e->kind;
    // A box in state 5 is not drawn unless it is knocked.
    if (k == ENEMY_BOX && e->state == 5 && !l->knocked) return;
    l->body = SPRITE_SPINNER + (k - ENEMY_SPINNER);
    l->glow = G[k - ENEMY_SPINNER];
    l->has_glow = 1;
    if (l->knocked) {
        if (e->knock == KNOCK_FROM_LEFT) {
            l->frame_x = 9;
            l->angle = reverse_turn(s);
        } else {
            l->frame_x = 8;
            l->angle = spin_turn(s);
        }
    } else if (s->power) {
        l->frame_x = l->a + 4;
    } else if (k <= ENEMY_BOX) {
        // The spinner and the box alternate frames every 16 steps, offset by 2 while moving right.
        l->frame_x = (l->right ? 2 : 0) + pos_mod((s->step / 8) / 2, 2);
    } else if (k == ENEMY_TWIN) {
        // The twin follows the same rule as the pump: slow flip up to state 3, and 2 added on odd
        // states.
        l->frame_x = (e->state <= 3 ? l->a : 0) + ((e->state & 1) ? 2 : 0);
    } else {
        // The crusher faces the hero, using frames 2 and 3 when the hero is to its right,
        // alternating every 4 steps.
        l->frame_x = (s->x > e->x ? 2 : 0) + pos_mod(s->step / 4, 2);
    }
}

void look_twin_shot(const GameState *s, const Enemy *e, EnemyLook *l) {
    const Enemy *owner = linked_enemy(s, e);
    if (!owner || !e->harmful) return;
    int os = owner->state;
    // The shot takes its sprite from the parity of its owner's state and its frame the way flames
    // take their rows: owner state 7 gives frame 1 of the odd sprite.
    l->body = SPRITE_TWIN_SHOT_FIRST + pos_mod(os, 2);
    l->frame_x = (os & 1) ? (os - 5) / 2 : (os - 4) / 2;
}

void look_box_monster(const GameState *s, const Enemy *e, EnemyLook *l) {
    if (!e->harmful) return;
    l->body = SPRITE_BOX_MONSTER;
    l->frame_x = l->a;
    // Turns a quarter each step: 0, 90, 180 and 270 degrees.
    l->angle = pos_mod(s->step, 4) * 90.0;
}

void look_obstacle_or_bumper(const GameState *s, const Enemy *e, EnemyLook *l) {
    static const Rgb G[3] = {{255, 255, 51}, {255, 66, 41}, {89, 89, 255}};
    const int k = e->kind;
    l->body = SPRITE_OBSTACLE + (k - ENEMY_OBSTACLE);
    l->glow = G[k - ENEMY_OBSTACLE];
    l->has_glow = 1;
    if (l->knocked) {
        if (e->knock == KNOCK_FROM_LEFT) {
            // The obstacle keeps frame 0 even when knocked and only turns; the bumpers switch to
            // frame 9 or 8.
            l->frame_x = k == ENEMY_OBSTACLE ? 0 : 9;
            l->angle = reverse_turn(s);
        } else {
            l->frame_x = k == ENEMY_OBSTACLE ? 0 : 8;
            l->angle = spin_turn(s);
        }
    } else if (k == ENEMY_OBSTACLE) {
        l->frame_x = 0;
    } else {
        // Bumpers add 2 to the frame from state 3 on.
        l->frame_x = l->a + (e->state > 2 ? 2 : 0);
    }
}

void look_roller(const GameState *s, const Enemy *e, EnemyLook *l) {
    static const int ROLL[3] = {0, 2, 1};
    if (!e->harmful) return;
    const Enemy *owner = linked_enemy(s, e);
    l->body = SPRITE_ROLLER;
    // Rolls through rows 0, 2 and 1, changing every 4 steps. An odd owner state turns it upside
    // down.
    l->frame_y = ROLL[pos_mod(s->step / 4, 3)];
    if (owner && (owner->state & 1)) l->angle = 180;
}

void add_enemy(GameState *s, const Enemy *e) {
    const int step = s->step;
    const double sy = screen_y(s, e->y);
    const int k = e->kind;

    EnemyLook l;
    // l.a flips every 8 steps and l.b every 2 steps.
    l.a = pos_mod(step / 8, 2);
    l.b = pos_mod(step / 2, 2);
    l.right = e->x > e->prev_x;
    l.knocked = e->knock != KNOCK_NONE;
    l.body = -1;
    l.frame_x = l.frame_y = 0;
    l.angle = 0;
    l.has_glow = 0;
    l.glow = WHITE;
    l.galpha = glow_alpha(s);

    // Each look_ function fills in the body, frames, angle and glow for its kinds; one that leaves
    // body at -1 hides the enemy.
    if (k >= ENEMY_GHOST_FIRST && k <= ENEMY_GHOST_LAST) {
        look_ghost(s, e, &l);
    } else {
        switch (k) {
        case ENEMY_SWING: look_swing(s, e, &l); break;
        case ENEMY_PUMP: look_pump(s, e, &l); break;
        case ENEMY_FLAME_NEAR: case ENEMY_FLAME_MID: case ENEMY_FLAME_FAR: look_flame(s, e, &l); break;
        case ENEMY_PATROLLER_SLOW: case ENEMY_PATROLLER_FAST: look_patroller(s, e, &l); break;
        case ENEMY_ROLLER_OWNER: look_roller_owner(s, e, &l); break;
        case ENEMY_BOBBER: case ENEMY_ROW_RUNNER: case ENEMY_EXTRA_RUNNER: look_bobber_or_runner(s, e, &l); break;
        case ENEMY_SPINNER: case ENEMY_BOX: case ENEMY_TWIN: case ENEMY_CRUSHER:
            look_spinner_box_twin_crusher(s, e, &l);
            break;
        case ENEMY_TWIN_SHOT: look_twin_shot(s, e, &l); break;
        case ENEMY_BOX_MONSTER: look_box_monster(s, e, &l); break;
        case ENEMY_OBSTACLE: case ENEMY_BUMPER_LEFT: case ENEMY_BUMPER_RIGHT: look_obstacle_or_bumper(s, e, &l); break;
        case ENEMY_ROLLER: look_roller(s, e, &l); break;
        default: break;
        }
    }
    if (l.body < 0) return;

    // Knocked or eaten enemies lose their glow; in power mode the glows of all
    // but the ghosts turn white.
    DrawItem *it;
    // The key holds the class, the era from bit 16 and the enemy index shifted left by one. With a
    // glow, the glow gets key and the body key+1, which equals key|1. A glowless body gets key|1
    // too, so the body keeps one key whether its glow shows or not.
    const uint32_t key = DRAW_KEY_ENEMY | key_era(s) << 16 | (uint32_t)(e - s->enemies) << 1;
    if (l.has_glow && !l.knocked) {
        // Ghosts keep their own glow colour in power mode.
        if (s->power && k > ENEMY_GHOST_LAST) l.glow = WHITE;
        key_set(key);
        it = glow_and_body(s, l.glow, l.galpha, l.body, e->x, sy, 2);
    } else {
        key_set(key | 1);
        it = item_add(s, l.body, e->x, sy, 2);
    }
    if (!it) return;
    it->frame_x = (int16_t)l.frame_x;
    it->frame_y = (int16_t)l.frame_y;
    it->angle = l.angle;
}

void add_enemies(GameState *s) {
    for (int i = 0; i < s->enemy_count; i++) {
        const Enemy *e = &s->enemies[i];
        if (!e->alive) continue;
        double sy = screen_y(s, e->y);
        if (sy < -ENEMY_CULL_MARGIN || sy > 480 + ENEMY_CULL_MARGIN) continue;
        add_enemy(s, e);
    }
}

// ---------------------------------------------------------------- stage hazards

void add_darkness(GameState *s) {
    // The darkness is centred on the hero in layer 3 and added before the hero; only stages 1 and
    // 6 draw it.
    double hy = screen_y(s, s->y);
    key_set(DRAW_KEY_DARKNESS);
    if (s->stage == 1) {
        DrawItem *it = item_add(s, SPRITE_DARKNESS, s->x, hy, 3);
        if (!it) return;
        it->angle = 90;
        it->scale = 3.5;
        it->a = 230;
    } else if (s->stage == 6) {
        DrawItem *it = item_add(s, SPRITE_CANDLE_DARKNESS, s->x, hy, 3);
        if (!it) return;
        it->angle = 90;
        it->scale = 3;
        // With more than 9 seconds left the light is at full size 9. At 9 seconds with
        // second_ticks 0 the formula gives (60 + 480 + 300)/100 = 8.4, and at 1 second with
        // second_ticks 40 it gives 3, the size used without a candle.
        if (s->candle) {
            // The light shrinks second by second as the candle burns down.
            if (s->candle_secs > 9) it->scale = 9;
            else
                it->scale = ((40 - s->second_ticks) * 60.0 / 40 + (s->candle_secs * 60.0 - 60) + 300) / 100;
        }
    }
}

// Stage 3's divers use the raider slots. A hazard key holds the slot i shifted by 2, and bit 0
// marks a body without a glow, as for enemies. Hazards are placed at their own x and y, without
// screen_y.
void add_divers(GameState *s) {
    for (int i = 0; i < GAME_MAX_RAIDERS; i++) {
        const StageActor *d = &s->raiders[i];
        if (!d->active) continue;
        key_set(DRAW_KEY_HAZARD | (uint32_t)i << 2);
        if (d->hit > 0) {
            // After a hit, the blast sprite advances one every 3 steps of hit and holds the fifth
            // from hit 15 on; hit 7 shows blast 2.
            item_add(s, d->hit < 15 ? SPRITE_DIVER_BLAST_FIRST + d->hit / 3 : SPRITE_DIVER_BLAST_FIRST + 4, d->x, d->y, 2);
            continue;
        }
        DrawItem *it;
        // Phase 2 and later get a glow, which is white in power mode.
        if (d->phase >= 2) {
            Rgb glow = s->power ? WHITE : Rgb{128, 128, 255};
            it = glow_and_body(s, glow, glow_alpha(s), SPRITE_DIVER_FIRST + d->kind, d->x, d->y, 2);
        } else {
            key_set(DRAW_KEY_HAZARD | (uint32_t)i << 2 | 1);
            it = item_add(s, SPRITE_DIVER_FIRST + d->kind, d->x, d->y, 2);
        }
        if (!it) continue;
        it->frame_x = (int16_t)pos_mod(s->step / 8, 2);
        it->angle = d->angle;
    }
}

void add_raiders(GameState *s) {
    // SHOOTER_FRAMES covers phases 0..6, and other phases show frame 6. DASHER_FRAMES covers
    // phases 1..6, and phase 0 hides the dasher.
    static const int SHOOTER_FRAMES[7] = {0, 0, 1, 2, 3, 4, 5};
    static const int DASHER_FRAMES[6] = {0, 2, 3, 4, 5, 0};
    const int step = s->step;
    for (int i = 0; i < GAME_MAX_RAIDERS; i++) {
        const StageActor *r = &s->raiders[i];
        if (!r->active) continue;
        key_set(DRAW_KEY_HAZARD | (uint32_t)i << 2);
        if (r->hit > 0) {
            item_add(s, r->hit < 15 ? SPRITE_BLAST_FIRST + r->hit / 3 : SPRITE_BLAST_FIRST + 4, r->x, r->y, 2);
            continue;
        }
        DrawItem *it = nullptr;
        switch (r->kind) {
        case HAZARD_SWOOPER:
        case HAZARD_SWOOPER_FAST: {
            int m = r->kind == HAZARD_SWOOPER ? 8 : 6;
            it = item_add(s, r->kind == HAZARD_SWOOPER ? SPRITE_SWOOPER : SPRITE_SWOOPER_FAST, r->x, r->y, 2);
            // Swoopers show frame 0 in phase 0. Otherwise they cycle 8 frames (6 for the fast
            // kind), every 2 steps, or every 4 steps in phase 3.
            if (it) it->frame_x = (int16_t)(r->phase == 0 ? 0 : pos_mod(r->phase == 3 ? step / 4 : step / 2, m));
            break;
        }
        case HAZARD_SHOOTER:
            it = item_add(s, SPRITE_SHOOTER, r->x, r->y, 2);
            if (it) it->frame_x = (int16_t)(r->phase >= 0 && r->phase <= 6 ? SHOOTER_FRAMES[r->phase] : 6);
            break;
        case HAZARD_DASHER:
            if (r->phase == 0) break;
            it = item_add(s, SPRITE_DASHER, r->x, r->y, 2);
            if (it) it->frame_x = (int16_t)(r->phase >= 1 && r->phase <= 6 ? DASHER_FRAMES[r->phase - 1] : 0);
            break;
        case HAZARD_MOTHERSHIP: {
            item_add(s, SPRITE_MOTHERSHIP, r->x, r->y, 2);
            // An additive light over the hull. Its alpha follows the sine of (step mod 60) times 3
            // GAME_DEG, clipped at 0 and scaled to 0..255.
            DrawItem *light = item_add(s, SPRITE_MOTHERSHIP_LIGHT, r->x, r->y, 2);
            if (light) {
                light->additive = 1;
                double v = sin(pos_mod(step, 60) * 3 * GAME_DEG);
                light->a = byte_of((v > 0 ? v : 0) * 255);
            }
            break;
        }
        default: break;
        }
    }
    // Bounded by both bullet_count and the array size.
    for (int i = 0; i < s->bullet_count && i < GAME_MAX_BULLETS; i++) {
        const Bullet *b = &s->bullets[i];
        // Bullets close up their array every step; a bullet keeps its heading for life.
        key_set(DRAW_KEY_BULLET | (draw_key_hash(b->dx, b->dy) & DRAW_KEY_PAYLOAD));
        if (b->state == BULLET_FLYING) {
            DrawItem *it = item_add(s, SPRITE_BULLET, b->x, b->y, 2);
            if (it) it->frame_x = (int16_t)pos_mod(step / 8, 4);
        } else if (b->state >= BULLET_BURST_FIRST && b->state <= BULLET_BURST_LAST) {
            // A burst state picks the blast sprite by state/3, drawn at half size.
            DrawItem *it = item_add(s, SPRITE_BLAST_FIRST + b->state / 3, b->x, b->y, 2);
            if (it) it->scale = 0.5;
        }
    }
}

void add_flyers(GameState *s) {
    const int step = s->step;
    const int a = pos_mod(step / 8, 2), b = pos_mod(step / 2, 2);
    for (int i = 0; i < GAME_MAX_FLYERS; i++) {
        const StageActor *f = &s->flyers[i];
        if (!f->active) continue;
        const int right = f->x > f->prev_x;
        const int crosser = f->kind == HAZARD_CROSSER, riser = f->kind == HAZARD_RISER;
        const int leaving = f->phase == -1;
        int frame_x = 0, frame_y = 0;
        double angle = 0;
        if (f->knock != KNOCK_NONE) {
            frame_x = f->knock == KNOCK_EATEN ? 8 : b + 4;
            angle = f->knock == KNOCK_FROM_LEFT ? reverse_turn(s) : spin_turn(s);
        } else if (s->power) {
            frame_x = b + ((s->power_secs <= 2 && pos_mod(step / 2, 4) <= 1) ? 6 : 4);
            // In power mode, crossers with base_x below 160 and risers moving right use frame row
            // 1.
            if ((crosser && f->base_x < 160) || (riser && right)) frame_y = 1;
        } else {
            frame_x = a + (((crosser && f->base_x < 160) || (!crosser && right)) ? 2 : 0);
        }
        DrawItem *it;
        // Flyers put 1 in bit 8 and the visitor puts 2, next to the slot index shifted by 2.
        const uint32_t key = DRAW_KEY_HAZARD | 1u << 8 | (uint32_t)i << 2;
        // Flyers that are leaving (phase -1) or knocked lose their glow.
        if ((crosser || riser) && !leaving && f->knock == KNOCK_NONE) {
            Rgb glow = s->power ? WHITE : (crosser ? Rgb{0, 230, 230} : Rgb{153, 77, 230});
            key_set(key);
            it = glow_and_body(s, glow, glow_alpha(s), SPRITE_CROSSER + (f->kind - HAZARD_CROSSER), f->x, f->y, 2);
        } else {
            key_set(key | 1);
            it = item_add(s, SPRITE_CROSSER + (f->kind - HAZARD_CROSSER), f->x, f->y, 2);
        }
        if (!it) continue;
        it->frame_x = (int16_t)frame_x;
        it->frame_y = (int16_t)frame_y;
        it->angle = angle;
    }
}

void add_visitor(GameState *s) {
    const StageActor *v = &s->visitor;
    if (!v->active) return;
    const uint32_t key = DRAW_KEY_HAZARD | 2u << 8;
    // The glowless key is set first; a glowing chaser replaces it with key so that its body still
    // gets key|1.
    key_set(key | 1);
    if (v->kind == HAZARD_GIFT) {
        // A gift is drawn only until it is hit.
        if (v->hit == 0) item_add(s, SPRITE_GIFT, v->x, v->y, 2);
        return;
    }
    if (v->kind != HAZARD_CHASER) return;
    DrawItem *it;
    if (v->knock == KNOCK_NONE && v->phase == 1) {
        key_set(key);
        it = glow_and_body(s, s->power ? WHITE : Rgb{128, 255, 128}, glow_alpha(s), SPRITE_CHASER, v->x, v->y, 2);
    } else {
        it = item_add(s, SPRITE_CHASER, v->x, v->y, 2);
    }
    if (!it) return;
    if (v->knock != KNOCK_NONE) {
        // A knocked chaser shows frame 0 when eaten, 4 when hit from the right and 5 otherwise,
        // and always spins.
        it->frame_x = (int16_t)(v->knock == KNOCK_EATEN ? 0 : (v->knock == KNOCK_FROM_RIGHT ? 4 : 5));
        it->angle = spin_turn(s);
    } else {
        // Animates over 4 frames, one every 6 steps, only while timer is positive.
        it->frame_x = (int16_t)(v->timer > 0 ? pos_mod(s->step / 6, 4) : 0);
    }
}

// ---------------------------------------------------------------- hero, popups, particles, banner

void add_hero(GameState *s) {
    static const int BOUNCE[4] = {0, 1, 2, 1};
    const int step = s->step;
    const double sy = screen_y(s, s->y);
    const double dx = s->x - s->prev_x, dy = s->y - s->prev_y;
    double facing = 0;
    // Facing stays 0 when the hero moved less than 0.01 on both axes, so a resting hero is drawn
    // upright.
    if (fabs(dx) > 0.01 || fabs(dy) > 0.01) facing = atan2(dx, -dy) / GAME_DEG;
    const int right = dx > 0;

    if (s->dead) {
        key_set(DRAW_KEY_HERO | 1);
        // While death_timer is above 40 the hero spins 30 degrees per tick; after that the fade
        // frames are drawn at death_y.
        if (s->death_timer > 40) {
            DrawItem *it = item_add(s, SPRITE_HERO, s->x, sy, 3);
            if (it) {
                it->frame_x = 2;
                it->angle = s->death_timer * 30.0;
            }
        } else {
            // death_timer 36 to 40 gives SPRITE_DEATH_FIRST. Below that the sprite counts up by
            // one every 4 ticks, from SPRITE_DEATH_LAST - 7 at 32 to SPRITE_DEATH_LAST + 1 at 0.
            int q = s->death_timer / 4;
            key_set(DRAW_KEY_HERO | 3);
            // The fading frames, and the popup's picture at the very end.
            item_add(s, (q == 9 || q == 10) ? SPRITE_DEATH_FIRST : SPRITE_DEATH_LAST + 1 - q, s->x, screen_y(s, s->death_y), 3);
        }
        return;
    }

    const int rising = s->vy < 0;
    const int ending = s->flight_secs < 3;
    if (s->flight && s->flight_kind == 1) {
        key_set(DRAW_KEY_HERO);
        // The balloon rises 0.3 units per flight tick above its 45-unit offset and grows with it,
        // from scale 0.7 at tick 0 to 1.0 at tick 30.
        DrawItem *it = item_add(s, SPRITE_BALLOON, s->x, sy - 45 - 0.3 * s->flight_ticks, 3);
        if (it) {
            it->scale = (s->flight_ticks + 70) / 100.0;
            // In the last 3 seconds it bounces, every 2 steps while rising and every 8 otherwise;
            // before that it alternates frames 0 and 2.
            it->frame_x = (int16_t)(ending ? BOUNCE[pos_mod(step >> (rising ? 1 : 3), 4)] : 2 * pos_mod(step / 2, 2));
        }
    }
    // Hero parts use fixed keys: balloon 0, body 1, hat 2 and death frames 3.
    key_set(DRAW_KEY_HERO | 1);
    DrawItem *body = item_add(s, SPRITE_HERO, s->x, sy, 3);
    if (body) {
        body->frame_x = (int16_t)BOUNCE[pos_mod(step / 2, 4)];
        body->angle = facing;
    }
    // The hat sits 11 units to the side the hero moves toward. In the last 3 seconds it blinks,
    // showing one step in three.
    if (s->flight && s->flight_kind == 0 && (!ending || pos_mod(step, 3) == 0)) {
        int f = (rising || ending) ? pos_mod(step / 2, 2) : pos_mod(step / 4, 2);
        key_set(DRAW_KEY_HERO | 2);
        DrawItem *it = item_add(s, SPRITE_HAT, right ? s->x + 11 : s->x - 11, sy - 32, 3);
        if (it) it->frame_x = (int16_t)(right ? f : f + 2);
    }
}

void add_popups(GameState *s) {
    for (int i = 0; i < s->popup_count && i < GAME_MAX_POPUPS; i++) {
        const Popup *p = &s->popups[i];
        // Popups close up their array as they expire; those born in one step
        // keep their order, so birth step and rank among them name one.
        const int born = s->step - p->age;
        // rank counts the earlier popups born in the same step. With born in 20 bits and rank in
        // 5, keys stay distinct for up to 32 popups born in one step.
        uint32_t rank = 0;
        for (int j = 0; j < i; j++) rank += (s->step - s->popups[j].age) == born;
        key_set(DRAW_KEY_POPUP | ((uint32_t)born & 0xFFFFF) << 5 | (rank & 31));
        DrawItem *it = item_add(s, SPRITE_POPUP, p->x, screen_y(s, p->y), 3);
        if (!it) return;
        // Over 12 steps a popup grows from scale 0.6 and fades to 0; age 6 gives scale 1.1 and
        // alpha 127.
        it->scale = p->age / 12.0 + 0.6;
        it->a = byte_of((1 - p->age / 12.0) * 255);
    }
}

void add_particles(GameState *s) {
    for (int i = 0; i < GAME_MAX_BURSTS; i++) {
        const Burst *bu = &s->bursts[i];
        // Skips bursts that have ended or never had a lifetime.
        if (bu->age >= bu->lifetime || bu->lifetime <= 0) continue;
        const double cx = bu->x, cy = screen_y(s, bu->y);
        const int count = bu->count < GAME_BURST_PARTICLES ? bu->count : GAME_BURST_PARTICLES;
        for (int j = 0; j < count; j++) {
            const Particle *p = &bu->particles[j];
            double x = cx, y = cy, scale, alpha, angle = 0;
            if (bu->type == BURST_RING) {
                // Ring particles move out by step_size each step plus their phase, reaching size
                // at half the lifetime. They show only between one step out and size, fading as
                // they spread. Example: size 100, lifetime 20, age 5, phase 0 give step_size 10,
                // rho 50, scale 0.5 and alpha a*127.5.
                double step_size = 2 * bu->size / bu->lifetime;
                double rho = step_size * bu->age + p->phase;
                if (!(rho > step_size && rho < bu->size)) continue;
                scale = rho / 100;
                alpha = (bu->size - rho) / bu->size * bu->a * 255;
            } else {
                x += p->dx;
                y += p->dy;
                // Other particles keep a fixed offset, turn by rotation each step and fade
                // linearly to 0 over the lifetime.
                angle = bu->rotation * bu->age;
                scale = p->size / 100;
                alpha = bu->a * (bu->lifetime - bu->age) / bu->lifetime * 255;
            }
            // A slot reused by a new burst is another object: its birth step differs.
            key_set(DRAW_KEY_PARTICLE | ((uint32_t)(s->step - bu->age) & 0x1FFFF) << 11 | (uint32_t)i << 5 | (uint32_t)j);
            DrawItem *it = item_add(s, bu->sprite, x, y, 3);
            if (!it) return;
            it->angle = angle;
            it->scale = scale;
            it->additive = 1;
            it->r = byte_of(bu->r * 255);
            it->g = byte_of(bu->g * 255);
            it->b = byte_of(bu->b * 255);
            it->a = byte_of(alpha);
        }
    }
}

void add_banner(GameState *s) {
    if (!s->banner_active) return;
    char text[16];
    // The banner shows stage times 10000 as digits; banner_stage 3 gives 30000.
    snprintf(text, sizeof text, "%d", s->banner_stage * 10000);
    // Bobs up and down by up to 5 units, repeating every 36 steps.
    const double wave = 5 * cos(pos_mod(s->step, 36) * 10 * GAME_DEG);
    const Rgb tint = s->stage <= 3 ? Rgb{255, 230, 64} : Rgb{140, 179, 242};
    const uint8_t alpha = s->stage <= 3 ? 178 : 230;
    key_set(DRAW_KEY_BANNER);
    int n = 0;
    for (; text[n]; n++) {
        // Digits sit 20 units apart starting at banner_x + 12, and the metres label follows 28
        // units past the last slot.
        DrawItem *it = item_add(s, SPRITE_DIGIT_0 + (text[n] - '0'), s->banner_x + 12 + 20 * n, 44 + wave, 4);
        if (!it) return;
        it->additive = 1;
        it->r = tint.r, it->g = tint.g, it->b = tint.b, it->a = alpha;
    }
    DrawItem *it = item_add(s, SPRITE_LABEL_METRES, s->banner_x + 20 * n + 28, 47.5 + wave, 4);
    if (!it) return;
    it->additive = 1;
    it->r = tint.r, it->g = tint.g, it->b = tint.b, it->a = alpha;
}

}  // namespace

// Mixes the bit patterns of two doubles into 32 bits. Equal inputs always give equal results,
// which lets a bullet keep its key while its index changes.
uint32_t draw_key_hash(double a, double b) {
    uint64_t u, v;
    memcpy(&u, &a, sizeof u);
    memcpy(&v, &b, sizeof v);
    uint64_t h = (u ^ (v * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return (uint32_t)(h >> 32 ^ h);
}

// Returns 0 for the classes whose items the adders place at raw coordinates instead of through
// screen_y: stage hazards, bullets and the banner.
int draw_key_in_world(uint32_t key) {
    uint32_t c = key & DRAW_KEY_CLASS;
    return c != DRAW_KEY_HAZARD && c != DRAW_KEY_BULLET && c != DRAW_KEY_BANNER;
}

// Builds the list while writing one key per item into keys, which must hold GAME_MAX_DRAW_ITEMS
// entries. Clearing the sink afterwards keeps later plain builds from writing into it.
void build_draw_list_keyed(GameState *s, uint32_t *keys) {
    s_sink.keys = keys;
    s_sink.next = 0;
    build_draw_list(s);
    s_sink.keys = nullptr;
}

// The list order is the drawing order: platforms, dots and enemies, the darkness, the stage's own
// actors, then the hero, popups, particles and banner.
void build_draw_list(GameState *s) {
    s->draw_count = 0;
    add_platforms(s);
    add_dots(s);
    add_enemies(s);
    add_darkness(s);
    // Only stages 3, 4, 5 and 7 have extra actors.
    switch (s->stage) {
    case 3: add_divers(s); break;
    case 7: add_raiders(s); break;
    case 5: add_flyers(s); break;
    case 4: add_visitor(s); break;
    default: break;
    }
    add_hero(s);
    add_popups(s);
    add_particles(s);
    add_banner(s);
}
