// Smooth motion: the game steps 40 times a second, the display shows 60 to
// 240 frames; each frame draws the scene between the last two steps by the
// fraction of a step that has passed since the newer one. Only what drawing
// needs is kept: the two steps' draw lists with their items' identities and
// cameras, never a copy of the game.
#include "ui/ui.h"

#include "data/data.h"
#include "game/game.h"

#include <cmath>
#include <cstring>

MotionState g_motion;

namespace {

// Past this distance in one step an item has jumped (wrapped round the
// screen, or its slot went to another object): it is drawn where it is.
const double MOTION_MAX_STEP = 160;
// Turns and alpha changes larger than these in one step are flips and blinks,
// not motion; they are shown as they are.
const double MOTION_MAX_TURN = 45;
const int MOTION_MAX_ALPHA_STEP = 64;

double lerp(double a, double b, double f) {
    if (f >= 1) return b;
    if (f <= 0) return a;
    return a + (b - a) * f;
}

// Open addressing over the older list's identities; a slot holds the item
// index, or MOTION_AMBIGUOUS when two items claim one identity.
const int MOTION_SLOTS = 4096;
const int16_t MOTION_EMPTY = -1;
const int16_t MOTION_AMBIGUOUS = -2;

struct KeyTable {
    uint32_t key[MOTION_SLOTS];
    int16_t index[MOTION_SLOTS];
};

uint32_t slot_of(uint32_t key) { return (key * 2654435761u) >> 20; }

void table_build(KeyTable *t, const MotionFrame *f) {
    for (int i = 0; i < MOTION_SLOTS; i++) t->index[i] = MOTION_EMPTY;
    for (int i = 0; i < f->count; i++) {
        uint32_t s = slot_of(f->keys[i]);
        while (t->index[s] != MOTION_EMPTY && t->key[s] != f->keys[i]) s = (s + 1) & (MOTION_SLOTS - 1);
        if (t->index[s] == MOTION_EMPTY) {
            t->key[s] = f->keys[i];
            t->index[s] = (int16_t)i;
        } else {
            t->index[s] = MOTION_AMBIGUOUS;
        }
    }
}

int table_find(const KeyTable *t, uint32_t key) {
    uint32_t s = slot_of(key);
    while (t->index[s] != MOTION_EMPTY) {
        if (t->key[s] == key) return t->index[s];
        s = (s + 1) & (MOTION_SLOTS - 1);
    }
    return MOTION_EMPTY;
}

}  // namespace

int motion_blend(const MotionFrame *prev, const MotionFrame *cur, double f, DrawItem *out, double *cam_out) {
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    const int n = cur->count < GAME_MAX_DRAW_ITEMS ? cur->count : GAME_MAX_DRAW_ITEMS;
    memcpy(out, cur->items, sizeof(DrawItem) * (size_t)n);
    if (!prev) {
        *cam_out = cur->cam_y;
        return n;
    }
    const double cam = lerp(prev->cam_y, cur->cam_y, f);
    *cam_out = cam;
    // An item without a past is drawn as it is in the world, so it sits still
    // against the in-between camera like everything around it.
    const double world_shift = cur->cam_y - cam;
    static KeyTable s_table;
    table_build(&s_table, prev);
    for (int i = 0; i < n; i++) {
        DrawItem *o = &out[i];
        int j = table_find(&s_table, cur->keys[i]);
        const DrawItem *p = j >= 0 ? &prev->items[j] : nullptr;
        if (p && fabs(o->x - p->x) <= MOTION_MAX_STEP && fabs(o->y - p->y) <= MOTION_MAX_STEP) {
            o->x = lerp(p->x, o->x, f);
            o->y = lerp(p->y, o->y, f);
            double turn = remainder(o->angle - p->angle, 360.0);
            if (fabs(turn) <= MOTION_MAX_TURN && f < 1) o->angle -= turn * (1 - f);
            o->scale = lerp(p->scale, o->scale, f);
            int da = (int)o->a - (int)p->a;
            if (da >= -MOTION_MAX_ALPHA_STEP && da <= MOTION_MAX_ALPHA_STEP)
                o->a = (uint8_t)lrint(lerp(p->a, o->a, f));
        } else if (draw_key_in_world(cur->keys[i])) {
            o->y += world_shift;
        }
    }
    return n;
}

void motion_capture(GameState *s) {
    // A gap (a new game, steps run while frames were drawn the classic way)
    // leaves nothing to blend from.
    MotionFrame *newest = &g_motion.frames[g_motion.cur];
    if (g_motion.have == 0 || newest->step != s->step - 1) g_motion.have = 0;
    g_motion.cur ^= 1;
    MotionFrame *f = &g_motion.frames[g_motion.cur];
    build_draw_list_keyed(s, f->keys);
    f->count = s->draw_count;
    memcpy(f->items, s->draw_items, sizeof(DrawItem) * (size_t)s->draw_count);
    f->cam_y = s->cam_y;
    f->step = s->step;
    if (g_motion.have < 2) g_motion.have++;
}

void motion_hold() {
    if (g_motion.have > 1) g_motion.have = 1;
}

void motion_forget() { g_motion.have = 0; }

int motion_game_list(const GameState *s, const DrawItem **items, double *cam) {
    const MotionFrame *newest = &g_motion.frames[g_motion.cur];
    if (g_save.motion == SAVE_MOTION_SMOOTH && g_motion.have > 0 && newest->step == s->step &&
        newest->cam_y == s->cam_y) {
        const MotionFrame *older = g_motion.have > 1 ? &g_motion.frames[g_motion.cur ^ 1] : nullptr;
        int n = motion_blend(older, newest, g_motion.fraction, g_motion.out, cam);
        *items = g_motion.out;
        return n;
    }
    return -1;
}
