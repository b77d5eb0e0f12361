// Particle bursts (landing rings, eat scatters, trails), their motion, and
// the ageing of score popups. Cosmetic only: they draw from fx_next.
#include "game/game_internal.h"

#include <cmath>

namespace {

// Fixed groups of burst slots live in `s->bursts`, each group a contiguous range set up once by
// `bursts_init` from `BURST_GROUPS`. `spawn_burst` reuses a group's slots round-robin through
// `burst_cursor`, so a new burst overwrites that group's oldest one. Each step, `effects_update`
// spawns trail bursts from the player's flags, moves live particles and ages bursts, then ages
// popups. `bursts_init` must run first: it sets age to lifetime, so every slot starts dead.
struct BurstGroup {
    int first, slots, type, count, lifetime, sprite;
    double size;
    double r, g, b, a;
};

// Rows follow group index order, and each row's first plus slots equals the next row's first; the
// death group has a single slot.
const BurstGroup BURST_GROUPS[GAME_BURST_GROUPS] = {
    {0, 10, BURST_RING, 3, 40, SPRITE_RING, 150, 0.5, 0.5, 0.0, 0.5},       // BURST_GROUP_LANDING
    {10, 10, BURST_SCATTER, 10, 40, SPRITE_SPARK, 100, 0.5, 0.5, 0.5, 0.5}, // BURST_GROUP_EAT
    {20, 10, BURST_SCATTER, 10, 40, SPRITE_SPARK, 150, 0.8, 0.7, 0.0, 0.2}, // BURST_GROUP_POWER
    {30, 10, BURST_FAN, 3, 40, SPRITE_SPARK, 150, 0.4, 0.4, 0.8, 0.6},      // BURST_GROUP_SHIELD
    {40, 10, BURST_FAN, 3, 40, SPRITE_SPARK, 150, 1.0, 0.4, 1.0, 0.7},      // BURST_GROUP_SUPER_SHIELD
    {50, 10, BURST_FAN, 1, 80, SPRITE_SPARK, 200, 0.9, 0.3, 0.55, 0.5},     // BURST_GROUP_EXHAUST
    {60, 1, BURST_SCATTER, 20, 40, SPRITE_SPARK, 200, 0.9, 0.3, 0.3, 0.5},  // BURST_GROUP_DEATH
};

}  // namespace

void bursts_init(GameState *s) {
    for (int g = 0; g < GAME_BURST_GROUPS; g++) {
        const BurstGroup &bg = BURST_GROUPS[g];
        for (int j = 0; j < bg.slots; j++) {
            Burst *b = &s->bursts[bg.first + j];
            b->type = bg.type;
            b->count = bg.count;
            b->lifetime = bg.lifetime;
            b->age = bg.lifetime;
            b->sprite = bg.sprite;
            b->size = bg.size;
            b->r = bg.r;
            b->g = bg.g;
            b->b = bg.b;
            b->a = bg.a;
            // Because the cursor walks slots in order, odd slots tinted here make successive
            // spawns alternate colour.
            if (g == BURST_GROUP_SUPER_SHIELD && (j & 1)) {
                b->r = 0.2;
                b->g = 0.1;
                b->b = 1.0;
            }
            if (g == BURST_GROUP_EXHAUST && (j & 1)) b->g = 0.5;
        }
        s->burst_cursor[g] = 0;
    }
}

void spawn_burst(GameState *s, int group, double x, double y) {
    if (group < 0 || group >= GAME_BURST_GROUPS) return;
    const BurstGroup &bg = BURST_GROUPS[group];
    int cursor = s->burst_cursor[group];
    // An out-of-range cursor restarts at slot 0 instead of indexing outside the group.
    if (cursor < 0 || cursor >= bg.slots) cursor = 0;
    Burst *b = &s->bursts[bg.first + cursor];
    s->burst_cursor[group] = (cursor + 1) % bg.slots;
    b->x = x;
    b->y = y;
    b->age = 0;
    // The count is capped to the particle array's capacity.
    int count = b->count < GAME_BURST_PARTICLES ? b->count : GAME_BURST_PARTICLES;
    if (b->type == BURST_RING) {
        // Ring phases are staggered backwards; for landing (size 150, lifetime 40) they are 0, -15
        // and -30. Rings take no `fx_next` values.
        for (int j = 0; j < count; j++) b->particles[j].phase = -j * 4.0 * b->size / b->lifetime;
        return;
    }
    int isize = (int)b->size;
    if (isize < 1) isize = 1;
    int base = (int)(b->size * 0.5);
    uint32_t r2 = 0;
    for (int j = 0; j < count; j++) {
        Particle *p = &b->particles[j];
        uint32_t r1 = fx_next(s);
        r2 = fx_next(s);
        uint32_t r3 = fx_next(s);
        uint32_t r4 = fx_next(s);
        // For eat (size 100, lifetime 40): `base` is 50, and the random part runs 0 to 49.5, so
        // speed is 1.25 to about 2.49 per step.
        double speed = ((double)(r1 % (uint32_t)isize) * 0.5 + base) / b->lifetime;
        // Scatter uses any whole degree; fan stays within 30 to 149 degrees.
        double angle = b->type == BURST_SCATTER ? (double)(r3 % 360) : (double)(r3 % 120 + 30);
        p->dx = 0;
        p->dy = 0;
        p->vx = std::cos(angle * GAME_DEG) * speed;
        p->vy = std::sin(angle * GAME_DEG) * speed;
        p->size = b->type == BURST_SCATTER ? (r4 % 80 + 160) * 0.5 : (r4 % 30 + 120) * 0.5;
    }
    // Each particle draws four values, and the rotation comes from the last particle's second
    // draw.
    if (count > 0) b->rotation = (double)(r2 % 45);
}

void effects_update(GameState *s) {
    // Trails.
    if (s->super_shield) {
        // This holds on two of every four steps.
        if ((s->step & 2) == 0) {
            spawn_burst(s, BURST_GROUP_SUPER_SHIELD, s->x, s->y);
            spawn_burst(s, BURST_GROUP_SHIELD, s->prev_x, s->prev_y);
        }
    } else if (s->shield) {
        if ((s->step & 2) == 0) spawn_burst(s, BURST_GROUP_SHIELD, s->prev_x, s->prev_y);
    }
    // This holds for two consecutive steps out of every 20, such as steps 0 and 1, then 20 and 21.
    if (s->power && (s->step / 2) % 10 == 0) spawn_burst(s, BURST_GROUP_POWER, s->x, s->y);
    if (s->flight && s->flight_secs > 8 && (s->step / 2) % 3 == 0) {
        // Horizontal jitter of -30 to 29.
        double ox = (double)(fx_next(s) % 60) - 30;
        spawn_burst(s, BURST_GROUP_EXHAUST, s->prev_x + ox, s->prev_y + 15);
    }

    // Particle motion.
    for (int i = 0; i < GAME_MAX_BURSTS; i++) {
        Burst *b = &s->bursts[i];
        // Dead bursts are skipped, and ring bursts only age, with no particle motion.
        if (b->age >= b->lifetime) continue;
        if (b->type == BURST_SCATTER || b->type == BURST_FAN) {
            int count = b->count < GAME_BURST_PARTICLES ? b->count : GAME_BURST_PARTICLES;
            for (int j = 0; j < count; j++) {
                b->particles[j].dx += b->particles[j].vx;
                b->particles[j].dy += b->particles[j].vy;
            }
        }
        b->age += 1;
    }

    // Popups live 12 steps.
    int n = 0;
    // Popups are compacted in place, keeping their order; age is raised before the test, so a
    // popup at `GAME_POPUP_LIFE` - 1 is dropped this step.
    for (int i = 0; i < s->popup_count; i++) {
        Popup p = s->popups[i];
        p.age += 1;
        if (p.age >= GAME_POPUP_LIFE) continue;
        s->popups[n++] = p;
    }
    s->popup_count = n;
}
