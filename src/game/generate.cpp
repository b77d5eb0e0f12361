// Level generation: the column is built in chunks of about 1440 px above
// gen_y. Every decision draws from rng_next in a fixed order, so a seed fixes
// the whole column; a full array skips an insertion but never a draw.
#include "game/deck.h"
#include "game/game_internal.h"

#include <cmath>
#include <cstdio>

namespace {

// Builds the level column above gen_y chunk by chunk. generate_chunk picks the difficulty lap and
// runs an opening, a ghost chunk, a dot chunk or a platform chunk by stage and chunk count, then
// moves gen_y to the last row placed. Placement goes through Chunk, which turns chunk-relative
// heights into world y and records last_y. Platform chunks wrap it in PlatformChunk, whose running
// height, slot count, group weight and previous kind decide what may come next. Groups link
// enemies to platforms and to lead enemies by array index, and an insertion that failed becomes
// LINK_REMOVED.
struct Chunk {
    GameState *s;
    double base;    // gen_y when the chunk began; heights h are relative to it
    double last_y;  // world y of the last platform or dot row placed
    int al;         // difficulty lap
    int k;          // deck row, min(al, 9)
};

int draw_coin(GameState *s) { return (int)(rng_next(s) & 1u); }
// Draws 35..284.
int draw_x250(GameState *s) { return draw_mod(s, 250) + 35; }
// Draws 20..299.
int draw_x280(GameState *s) { return draw_mod(s, 280) + 20; }
// Draws 50..269.
int draw_x220(GameState *s) { return draw_mod(s, 220) + 50; }
// Draws -20..19, an offset for items over a platform.
int draw_jitter(GameState *s) { return draw_mod(s, 40) - 20; }

// last_y moves even when the array is full, so the chunk climbs the same whether or not the
// platform was stored.
int put_platform(Chunk &c, int kind, double x, double h, double param = 0) {
    c.last_y = c.base + h;
    return platform_add(c.s, kind, x, c.base + h, param);
}

// Items hang over a platform and do not move last_y.
void put_item(Chunk &c, int kind, double x, double h) { dot_add(c.s, kind, x, c.base + h); }

// Dot rows take the place of platform rows in dot chunks, so they move last_y.
void put_row_dot(Chunk &c, int kind, double x, double h) {
    c.last_y = c.base + h;
    dot_add(c.s, kind, x, c.base + h);
}

Enemy *put_enemy(Chunk &c, int kind, double x, double h, int phase = 0) {
    int i = spawn_enemy(c.s, kind, x, c.base + h, phase);
    return i >= 0 ? &c.s->enemies[i] : nullptr;
}

// -1 for a null enemy, which link_or_removed turns into LINK_REMOVED.
int enemy_index(Chunk &c, const Enemy *e) { return e ? (int)(e - c.s->enemies) : -1; }

// A link to an entry that could not be stored reads as removed, so the
// dependent enemy ends on its first update instead of floating free.
int link_or_removed(int index) { return index >= 0 ? index : LINK_REMOVED; }

// Opening-map band of a difficulty lap (0: none).
int map_band(int al) {
    // Laps 0..1 get no map, 2..4 band 1, 5..6 band 2, 7 and up band 3; band b is tracked in
    // map_used[b - 1].
    if (al < 2) return 0;
    if (al <= 4) return 1;
    if (al <= 6) return 2;
    return 3;
}

double stamp_named(Chunk &c, double h, const char *fmt, int stage_digit, int variant) {
    char name[32];
    // E.g. "st0%d_m0%d" with 4 and 2 gives st04_m02; map_stamp's return is the height generation
    // continues from.
    snprintf(name, sizeof name, fmt, stage_digit, variant);
    return map_stamp(c.s, h, c.base, name);
}

// ---------------------------------------------------------------- openings

void plain_opening(Chunk &c) {
    double h = -96;
    // Platforms 48 px apart from -96; the one at -1440 is the 29th and last, well inside the cap
    // of 100.
    for (int n = 0; n < 100; n++) {
        int x = draw_x250(c.s);
        put_platform(c, PLAT_PLAIN, x, h);
        if (h <= -1440) break;
        h -= 48;
    }
}

void trampoline_opening(Chunk &c) {
    for (int j = 1; j <= 3; j++) {
        put_platform(c, PLAT_PLAIN, 35, -96.0 * j);
        put_platform(c, PLAT_PLAIN, 285, -96.0 * j);
    }
    // After six edge platforms at -96, -192 and -288, random ones every 48 px; kind_draw comes
    // before x, and (kind_draw & 6) == 0 makes one in four a trampoline. The last is at -1488, the
    // first height below -1440.
    for (double h = -384;; h -= 48) {
        uint32_t kind_draw = rng_next(c.s);
        int x = draw_x250(c.s);
        put_platform(c, (kind_draw & 6u) == 0 ? PLAT_TRAMPOLINE : PLAT_PLAIN, x, h);
        if (h < -1440) break;
    }
}

void candle_opening(Chunk &c) {
    double h = -96;
    for (int n = 0; n < 100; n++) {
        int x = draw_x250(c.s);
        double ph = h;
        put_platform(c, PLAT_PLAIN, x, h);
        // Only the first platform gets a candle, 32 px above it, plus 36 px more room.
        if (n == 0) {
            put_item(c, DOT_CANDLE, x + draw_jitter(c.s), ph - 32);
            h -= 36;
        }
        if (ph < -1440) break;
        h -= 48;
    }
}

void ghost_chunk(Chunk &c) {
    GameState *s = c.s;
    // threshold lies in -791..-432; the first later platform at or above it gets the chunk's only
    // ghost, 48 px higher, with 48 px of room.
    int threshold = -432 - draw_mod(s, 360);
    bool ghost = false;
    double h = -96;
    for (int n = 0; n < 99; n++) {
        int x = draw_x250(s);
        double ph = h;
        put_platform(c, PLAT_PLAIN, x, h);
        if (n == 0) {
            put_item(c, DOT_POWER, x + draw_jitter(s), ph - 26);
            h -= 36;
        } else if (!ghost && ph <= threshold) {
            int kind = ENEMY_GHOST_FIRST + (int)(rng_next(s) & 3u);
            int jitter = draw_mod(s, 40) - 20;
            int phase = draw_mod(s, 360);
            put_enemy(c, kind, x + jitter, ph - 48, phase);
            h -= 48;
            ghost = true;
        }
        if (ph <= -1440) break;
        h -= 48;
    }
}

// ---------------------------------------------------------------- dot chunks

void dot_chunk(Chunk &c) {
    GameState *s = c.s;
    const int stage = s->stage;
    const int k = c.k;
    // Height between rows: 64 px on k 0, 91 on k 9.
    const int d = 3 * k + 64;
    int chance, first_kind;
    switch (stage) {
    // chance is the percent of bonus dots; e.g. stage 0 on k 4 gives 5, kind 5 or 6.
    case 0: chance = 7 - k / 2; first_kind = 5; break;
    case 1: chance = 6 - k / 2; first_kind = 7; break;
    case 3: chance = 5 - k / 3; first_kind = 9; break;
    case 4: chance = 7 - k / 2; first_kind = 8; break;
    case 5: chance = 7 - k / 2; first_kind = 6; break;
    default: chance = 7 - k / 2; first_kind = 10; break;  // stage 7: 10 or 12
    }
    const bool rushing = stage == 3 && s->rush;

    double h = 0;
    bool mapped = false;
    int first_x = 0;
    for (int i = 0; i < 100; i++) {
        // Even i starts a row, raising h and perhaps stamping a map; odd i adds the row's second
        // dot at the same h.
        if ((i & 1) == 0) {
            h -= d;
            int band = map_band(c.al);
            if (stage == 3 && i == 0 && band > 0 && !s->map_used[band - 1]) {
                // The band's opening map, reached over five platforms.
                for (int j = 0; j < 5; j++) {
                    int x = draw_x250(s);
                    put_platform(c, PLAT_PLAIN, x, h);
                    h -= 72;
                }
                h = stamp_named(c, h, "st0%d_m0%d", 4, band);
                s->map_used[band - 1] = 1;
                mapped = true;
                h -= d;
                i = 5;  // one single dot follows, pushed from x = 0
            } else if (!mapped && h > -960) {
                uint32_t a = rng_next(s);
                if (a % 100 < 4 && c.al > 0 && !rushing) {
                    int variant = 1 + draw_mod(s, 3);
                    h = stamp_named(c, h, "st0%d_r0%d", stage + 1, variant);
                    mapped = true;
                    h -= d;
                }
            }
        }

        int x = draw_x280(s);
        uint32_t e = rng_next(s);
        int kind = DOT_PLAIN;
        if ((int)(e % 100) < chance && !rushing) {
            if (stage == 3) {
                uint32_t r3 = rng_next(s);
                uint32_t r4 = rng_next(s);
                // Stage 3: 14 in 15 bonus dots are kind 9 or 10; the rest are a top bonus one time
                // in 5, else a power orb.
                if (r4 % 15 != 0) kind = 9 + (int)(r3 & 1u);
                else kind = draw_mod(s, 5) == 0 ? DOT_TOP_BONUS : DOT_POWER;
            } else if (stage == 7) {
                kind = first_kind + 2 * draw_coin(s);
            } else {
                kind = first_kind + draw_coin(s);
            }
        }

        if ((i & 1) == 0) {
            put_row_dot(c, kind, x, h);
            first_x = x;
            // On lap 0, 15% of rows also get a plain platform 32 px above the first dot.
            if (c.al == 0 && h > -1440 && draw_mod(s, 100) < 15) {
                int px = draw_mod(s, 250) + 35;
                put_platform(c, PLAT_PLAIN, px, h - 32);
            }
        } else {
            // Keep the row's two dots apart; a push off an edge wraps.
            if (x >= first_x - 48 && x <= first_x + 48) {
                if (x >= first_x) {
                    x += 48;
                    // E.g. first_x 280 and x 290: pushed to 338, past 296, wrapped to 178; the
                    // double modulo keeps the result in 0..319 even for a negative operand.
                    if (x >= 296) x = ((x + 160) % 320 + 320) % 320;
                } else {
                    x -= 48;
                    if (x <= 24) x = ((x + 160) % 320 + 320) % 320;
                }
            }
            put_row_dot(c, kind, x, h);
            // Breaking only after a second dot keeps every row a pair.
            if (h < -1440) break;
        }
    }
}

// ---------------------------------------------------------------- platform chunks

struct PlatformChunk {
    Chunk &c;
    // Running height relative to base, lowered by each placement and spacing.
    double h;
    int x;
    // Slots used; wheels add seven and lift or diagonal companions one, on top of one per loop
    // pass.
    int placed;
    int wheels;
    // Group weight: 1 or 2 per group, 4 for a pump, 1 per extra enemy; most placements need it
    // under 2.
    int groups;
    // Kind of the last slot, -1 before the first; groups and candles record PLAT_COMPANION.
    int prev;
    bool above;  // the chunk began above the first 1440 px
};

// Extra room after a group or an extra enemy, more on the easy laps.
void spacing_step(PlatformChunk &p, int amount) {
    // Laps 0..2 subtract twice, 3..5 once, later laps nothing: 24 becomes 48, 24 or 0.
    if (p.c.al <= 5) p.h -= amount;
    if (p.c.al <= 2) p.h -= amount;
}

// Three kind-4 platforms at x - 70, x, x + 70 (the first one at x).
int platform_trio(PlatformChunk &p, int x) {
    int first = put_platform(p.c, PLAT_COMPANION, x, p.h);
    put_platform(p.c, PLAT_COMPANION, x - 70, p.h);
    put_platform(p.c, PLAT_COMPANION, x + 70, p.h);
    return first;
}

int platform_row(PlatformChunk &p) {
    int first = -1;
    for (int j = 0; j < 5; j++) {
        // Five companions at 20, 90, 160, 230 and 300.
        int i = put_platform(p.c, PLAT_COMPANION, 20 + 70 * j, p.h);
        if (j == 0) first = i;
    }
    return first;
}

void set_platform_link(Enemy *e, int platform) {
    // A failed platform insertion becomes LINK_REMOVED, so the enemy ends on its first update.
    if (e) e->platform_link = link_or_removed(platform);
}

void set_enemy_link(Enemy *e, int enemy) {
    if (e) e->enemy_link = link_or_removed(enemy);
}

bool group_stage1(PlatformChunk &p) {
    Chunk &c = p.c;
    GameState *s = c.s;
    // The chance test passes when draw_mod(100) <= k / 2 + 4: 5% on k 0, 9% on k 9.
    if (!(p.groups < 2 && p.placed < 97 && p.above)) return false;
    if (draw_mod(s, 100) > c.k / 2 + 4) return false;
    if (draw_coin(s) == 0) {
        // Pump with three flames reaching across the platforms.
        int b = draw_coin(s);
        // b = 1 puts the first platform at 105..159 with the pump 82 px left and flames 50, 100
        // and 150 px right of it; b = 0 mirrors this at 161..215.
        int x = b ? 105 + draw_mod(s, 55) : 215 - draw_mod(s, 55);
        int first = platform_trio(p, x);
        double ex = b ? x - 82 : x + 82;
        Enemy *pump = put_enemy(c, ENEMY_PUMP, ex, p.h - 36);
        set_platform_link(pump, first);
        // The pump starts with parity b and keeps it, so it runs the even or the odd cycle for
        // good.
        if (pump) pump->state = b;
        int pump_index = enemy_index(c, pump);
        for (int j = 1; j <= 3; j++) {
            Enemy *flame = put_enemy(c, ENEMY_FLAME_NEAR + j - 1, ex + (b ? 50 : -50) * j, p.h - 36);
            set_platform_link(flame, first);
            set_enemy_link(flame, pump_index);
            if (flame) flame->harmful = 0;
        }
        // Weight 4 shuts out further groups and extra enemies in this chunk.
        p.groups += 4;
    } else {
        // Swing, hanging below its platforms on side 1.
        int x = draw_mod(s, 110) + 105;
        int b = draw_coin(s);
        if (b) spacing_step(p, 24);
        int first = platform_trio(p, x);
        int phase = draw_mod(s, 360);
        // b = 1 hangs the swing 36 px below the trio, after extra room; b = 0 puts it 36 px above.
        Enemy *e = put_enemy(c, ENEMY_SWING, x, b ? p.h + 36 : p.h - 36, phase);
        set_platform_link(e, first);
        if (e) e->flip = b;
        p.groups += 1;
    }
    spacing_step(p, 24);
    return true;
}

bool group_stage2(PlatformChunk &p) {
    Chunk &c = p.c;
    GameState *s = c.s;
    if (!(c.al > 0 && p.groups < 2 && p.above)) return false;
    if (draw_mod(s, 100) > c.k / 2 + 4) return false;
    int first = put_platform(c, PLAT_COMPANION, p.x, p.h);
    // The second platform is 35..89 px from the left, or 230..284 when the first is on the left
    // half; the obstacle stands within 30 px of it but is linked to the first.
    int x2 = draw_mod(s, 55) + 35 + (p.x < 160 ? 195 : 0);
    put_platform(c, PLAT_COMPANION, x2, p.h);
    int ex = x2 + draw_mod(s, 60) - 30;
    set_platform_link(put_enemy(c, ENEMY_OBSTACLE, ex, p.h - 32), first);
    p.groups += 1;
    spacing_step(p, 24);
    return true;
}

bool group_stage4(PlatformChunk &p) {
    Chunk &c = p.c;
    GameState *s = c.s;
    if (!(p.groups < 2 && p.placed <= 97 && p.above)) return false;
    if (draw_mod(s, 100) > c.k / 2 + 3) return false;
    int kind = draw_coin(s) == 0 ? ENEMY_ROLLER_OWNER : ENEMY_PATROLLER_FAST;
    // The 1-in-3 draw is made on every call since it is tested first; the slow patroller comes
    // only while chunk_flag is 1, and once until an odd-k chunk clears chunk_flag_used.
    if (draw_mod(s, 3) == 0 && s->chunk_flag == 1 && s->chunk_flag_used == 0) {
        kind = ENEMY_PATROLLER_SLOW;
        s->chunk_flag_used = 1;
    }
    double ex;
    int step;
    if (kind == ENEMY_ROLLER_OWNER) {
        // Roller owner with its conveyor roller beside it.
        int b = draw_coin(s);
        int x, first, offset;
        if (b) {
            x = 105 + draw_mod(s, 55);
            first = put_platform(c, PLAT_COMPANION, x, p.h);
            put_platform(c, PLAT_COMPANION, x - 70, p.h);
            // b = 1: owner 72 px left of the first platform and roller 50 px right of the owner; b
            // = 0 mirrors it.
            ex = x - 72;
            offset = 50;
        } else {
            x = 215 - draw_mod(s, 55);
            first = put_platform(c, PLAT_COMPANION, x, p.h);
            put_platform(c, PLAT_COMPANION, x + 70, p.h);
            ex = x + 72;
            offset = -50;
        }
        Enemy *owner = put_enemy(c, ENEMY_ROLLER_OWNER, ex, p.h - 36);
        set_platform_link(owner, first);
        // Starting parity b means b = 1 reaches state 5 and b = 0 state 4, so the roller always
        // rolls toward the platforms.
        if (owner) owner->state = b;
        Enemy *roller = put_enemy(c, ENEMY_ROLLER, ex + offset, p.h - 36);
        set_enemy_link(roller, enemy_index(c, owner));
        if (roller) roller->harmful = 0;
        p.groups += 2;
        step = 24;
    } else {
        // Patroller between two platforms.
        int x = draw_mod(s, 120) + 100;
        int first = put_platform(c, PLAT_COMPANION, x - 60, p.h);
        put_platform(c, PLAT_COMPANION, x + 60, p.h);
        Enemy *e = put_enemy(c, kind, x, p.h - 36);
        int state = draw_coin(s);
        set_platform_link(e, first);
        if (e) {
            e->state = state;
            e->patrol_x = x;
        }
        ex = x;
        p.groups += 1;
        step = 28;
    }
    // An item over the enemy 8% of the time: a balloon when the low three bits are 5..7, else a
    // power orb.
    if (draw_mod(s, 100) <= 7) {
        int jitter = draw_jitter(s);
        if ((rng_next(s) & 7u) > 4) put_item(c, DOT_BALLOON, ex + jitter, p.h - 36);
        else put_item(c, DOT_POWER, ex + jitter, p.h - 26);
        p.h -= 36;
    }
    spacing_step(p, step);
    return true;
}

bool group_stage5(PlatformChunk &p) {
    Chunk &c = p.c;
    GameState *s = c.s;
    if (!(p.groups < 2 && p.placed <= 94 && p.above)) return false;
    if (draw_mod(s, 100) > c.k / 2 + 4) return false;
    int kind;
    // Once alt_kind holds either kind the groups strictly alternate; the coin is drawn only before
    // that.
    if (s->alt_kind == ENEMY_BOBBER) kind = ENEMY_ROW_RUNNER;
    else if (s->alt_kind == ENEMY_ROW_RUNNER) kind = ENEMY_BOBBER;
    else kind = draw_coin(s) ? ENEMY_BOBBER : ENEMY_ROW_RUNNER;
    s->alt_kind = kind;
    if (kind == ENEMY_BOBBER) {
        int x = draw_mod(s, 110) + 105;
        int first = platform_trio(p, x);
        int phase = draw_mod(s, 360);
        set_platform_link(put_enemy(c, ENEMY_BOBBER, x, p.h - 39, phase), first);
        p.h -= 24;
    } else {
        int first = platform_row(p);
        Enemy *e = put_enemy(c, ENEMY_ROW_RUNNER, 160, p.h - 36);
        int coin = draw_coin(s);
        set_platform_link(e, first);
        // Rightward states 3, or 4 on k 4..6; a coin of 1 subtracts 3 for the leftward 0 or 1.
        if (e) e->state = 3 + ((c.k >= 4 && c.k <= 6) ? 1 : 0) - 3 * coin;
    }
    p.groups += 1;
    spacing_step(p, 24);
    return true;
}

enum { STAGE6_NONE, STAGE6_GROUP, STAGE6_CANDLE };

int group_stage6(PlatformChunk &p) {
    Chunk &c = p.c;
    GameState *s = c.s;
    if (p.placed == 0 || p.placed == 50) {
        // Passes 35 times in 50 on k 0 and 44 on k 9, only at slots 0 and 50; a candle adds no
        // group weight and no spacing.
        if (draw_mod(s, 50) <= c.k + 34) {
            put_platform(c, PLAT_COMPANION, p.x, p.h);
            put_item(c, DOT_CANDLE, p.x, p.h - 32);
            p.h -= 36;
            return STAGE6_CANDLE;
        }
    }
    // No group at slots 0, 40 or 80, from slot 95 on, or within the first 1440 px.
    if (!(p.groups < 2 && p.placed < 95 && p.placed % 40 != 0 && p.above)) return STAGE6_NONE;
    if (c.k & 1) {
        if (draw_mod(s, 100) > c.k / 2 + 4) return STAGE6_NONE;
        int coin1 = draw_coin(s);
        int coin2 = draw_coin(s);
        // Both coins are drawn; coin2 0 gives a box (half the time), else coin1 0 a twin (a
        // quarter), else a spinner.
        if (coin2 == 0) {
            // Box with the monster inside.
            int x = draw_mod(s, 70) + 125;
            int first = put_platform(c, PLAT_COMPANION, x, p.h);
            put_platform(c, PLAT_COMPANION, draw_coin(s) ? x + 105 : x - 105, p.h);
            Enemy *box = put_enemy(c, ENEMY_BOX, x, p.h - 32);
            set_platform_link(box, first);
            Enemy *monster = put_enemy(c, ENEMY_BOX_MONSTER, x, p.h - 36);
            set_enemy_link(monster, enemy_index(c, box));
            if (monster) monster->harmful = 0;
            p.groups += 2;
        } else if (coin1 == 0) {
            // Twin and its shot.
            int b = draw_coin(s);
            int x, first;
            double ex, shot_x;
            if (b) {
                x = 105 + draw_mod(s, 55);
                first = put_platform(c, PLAT_COMPANION, x, p.h);
                put_platform(c, PLAT_COMPANION, x - 70, p.h);
                ex = x - 82;
                shot_x = x - 32;
            } else {
                x = 215 - draw_mod(s, 55);
                first = put_platform(c, PLAT_COMPANION, x, p.h);
                put_platform(c, PLAT_COMPANION, x + 70, p.h);
                ex = x + 82;
                shot_x = x + 32;
            }
            Enemy *twin = put_enemy(c, ENEMY_TWIN, ex, p.h - 36);
            set_platform_link(twin, first);
            if (twin) twin->state = b;
            Enemy *shot = put_enemy(c, ENEMY_TWIN_SHOT, shot_x, p.h - 36);
            set_enemy_link(shot, enemy_index(c, twin));
            if (shot) shot->harmful = 0;
            p.groups += 2;
        } else {
            int x = draw_mod(s, 110) + 105;
            int first = platform_trio(p, x);
            int phase = draw_mod(s, 360);
            set_platform_link(put_enemy(c, ENEMY_SPINNER, x, p.h - 36, phase), first);
            p.groups += 1;
        }
    } else {
        // Crushers need lap above 0 and 800 px from the last one; last_special_y is reset to 0
        // each chunk and compared with the chunk-relative h, so a chunk's first crusher needs h
        // below -800.
        if (!(c.al > 0 && std::fabs(p.h - s->last_special_y) > 800)) return STAGE6_NONE;
        // Crusher row.
        s->last_special_y = p.h;
        int first = platform_row(p);
        set_platform_link(put_enemy(c, ENEMY_CRUSHER, 160, p.h - 36), first);
        p.groups += 1;
    }
    spacing_step(p, 24);
    return STAGE6_GROUP;
}

// The item that may sit on a plain or crumbling platform at (x, ph).
void platform_item(PlatformChunk &p, int x, double ph) {
    Chunk &c = p.c;
    GameState *s = c.s;
    const int k = c.k;
    // r1 is drawn for every plain or crumbling platform, even on stages that place no item.
    int r1 = draw_mod(s, 100);
    switch (s->stage) {
    case 0:
    case 1: {
        // Stage 0 places an item on r1 0..7, stage 1 on 0..4; a top bonus comes one time in 8 or 6
        // and adds 12 px.
        if (r1 >= (s->stage == 0 ? 8 : 5)) return;
        int jx = x + draw_jitter(s);
        if (draw_mod(s, s->stage == 0 ? 8 : 6) == 0) {
            put_item(c, DOT_TOP_BONUS, jx, ph - 30);
            p.h -= 12;
        } else {
            put_item(c, DOT_POWER, jx, ph - 26);
        }
        break;
    }
    case 2: {
        if (r1 > 6 - k / 2) return;
        int jx = x + draw_jitter(s);
        uint32_t r3 = rng_next(s);
        uint32_t r4 = rng_next(s);
        // Stage 2: one item in ten is a power orb; the rest add 12 px and are a top bonus one time
        // in 8, else kind 11 or 12 by r3's low bit.
        if (r4 % 10 == 0) {
            put_item(c, DOT_POWER, jx, ph - 26);
        } else {
            p.h -= 12;
            if ((rng_next(s) & 7u) == 0) put_item(c, DOT_TOP_BONUS, jx, ph - 30);
            else put_item(c, 11 + (int)(r3 & 1u), jx, ph - 36);
        }
        break;
    }
    case 4: {
        if (r1 > 7) return;
        int jx = x + draw_jitter(s);
        if ((rng_next(s) & 7u) > 4) put_item(c, DOT_BALLOON, jx, ph - 36);
        else put_item(c, DOT_POWER, jx, ph - 26);
        break;
    }
    case 5: {
        if (r1 > 7 - k / 2) return;
        int jx = x + draw_jitter(s);
        if ((rng_next(s) & 7u) == 0) put_item(c, DOT_TOP_BONUS, jx, ph - 30);
        else if (draw_coin(s) == 0) put_item(c, DOT_HAT, jx, ph - 32);
        else put_item(c, DOT_POWER, jx, ph - 26);
        break;
    }
    case 6: {
        if (r1 > 5 - k / 3) return;
        uint32_t r2 = rng_next(s);
        int jx = x + draw_jitter(s);
        uint32_t r4 = rng_next(s);
        // r2, the jitter, r4 and this 20% roll are drawn in that order before anything is chosen.
        bool one_in_five = draw_mod(s, 100) <= 19;
        if (r4 & 1u) {
            if (one_in_five) put_item(c, (r2 & 1u) ? 5 : 11, jx, ph - 32);
            else put_item(c, DOT_CANDLE, jx, ph - 32);
        } else {
            if (one_in_five) put_item(c, DOT_TOP_BONUS, jx, ph - 30);
            else put_item(c, DOT_POWER, jx, ph - 26);
        }
        break;
    }
    case 7: {
        if (r1 > 2) return;
        int jx = x + draw_jitter(s);
        if ((rng_next(s) & 7u) == 0) {
            put_item(c, DOT_TOP_BONUS, jx, ph - 30);
            p.h -= 12;
        } else {
            put_item(c, DOT_POWER, jx, ph - 26);
        }
        break;
    }
    default:
        return;
    }
    // Each placed item adds 36 px; the early returns leave the height alone.
    p.h -= 36;
}

// An extra enemy beside the platform just placed at height ph.
void platform_extra_enemy(PlatformChunk &p, int kind_placed, double ph) {
    Chunk &c = p.c;
    GameState *s = c.s;
    if (!(p.groups < 2 && p.above)) return;
    bool on_01 = kind_placed == PLAT_PLAIN || kind_placed == PLAT_SLIDING;
    bool on_018 = on_01 || kind_placed == PLAT_CRUMBLING;
    switch (s->stage) {
    case 0: {
        if (!on_01) return;
        int r = draw_mod(s, 100);
        // Stage 0: a ghost on a 10% roll, and on lap 0 only while the group weight is 0.
        if (!(r <= 9 && (c.al > 0 ? p.groups < 2 : p.groups < 1))) return;
        int kind = ENEMY_GHOST_FIRST + (int)(rng_next(s) & 3u);
        int x = draw_x220(s);
        int phase = draw_mod(s, 360);
        put_enemy(c, kind, x, ph - 48, phase);
        break;
    }
    case 2: {
        if (!on_018) return;
        if (draw_mod(s, 100) > 19) return;
        int b = draw_coin(s);
        int x = draw_x220(s);
        Enemy *e = put_enemy(c, ENEMY_BUMPER_LEFT + b, x, ph - 48);
        // State 3b + (k + 1) / 5: speed index 0 on k 0..3, 1 on k 4..8, 2 on k 9, plus 3 for the
        // rightward kind.
        if (e) e->state = 3 * b + (c.k + 1) / 5;
        break;
    }
    case 5: {
        if (!on_018) return;
        int r = draw_mod(s, 100);
        double ey = c.base + ph - 60;
        // ey is the runner's world y; it needs more than 250 px from the last stored enemy, and r
        // is drawn first either way.
        bool room = s->enemy_count == 0 || std::fabs(s->enemies[s->enemy_count - 1].y - ey) > 250;
        if (!(r <= 9 && room)) return;
        int x = draw_x220(s);
        int coin = draw_coin(s);
        int aux = draw_mod(s, 50);
        Enemy *e = put_enemy(c, ENEMY_EXTRA_RUNNER, x, ph - 60);
        if (e) {
            // Speed index 0 below lap 4, 1 on laps 4..6, 2 above; a coin of 1 makes it leftward,
            // and aux 0..49 narrows its wrap.
            e->state = (c.al < 4 ? 3 : c.al > 6 ? 5 : 4) - 3 * coin;
            e->aux = aux;
        }
        p.h -= 24;
        break;
    }
    default:
        return;
    }
    p.groups += 1;
    spacing_step(p, 24);
}

// The placers of the kinds that have rules of their own. Each puts its kind
// at (p.x, p.h) and returns the kind that becomes `prev` (a companion it
// added, or itself), moving *ph and *px to the platform's height and x; or it
// refuses (PLACE_REFUSED, nothing placed) when the kind may not follow what
// came before, and a plain platform stands in.
const int PLACE_REFUSED = -1;

// A moving platform right after a companion or a crumbling one, or first in
// the chunk, would leave no safe landing.
bool no_moving_here(const PlatformChunk &p) {
    return p.prev == PLAT_COMPANION || p.prev == PLAT_CRUMBLING || p.placed == 0;
}

// Kept clear of the edges by its own swing.
int place_sliding(PlatformChunk &p, int *px) {
    int a = 3 * p.c.k + 60;
    int x = p.x;
    // E.g. k 0 gives a = 60: x 40 moves to 100 and x 290 to 230.
    if (a >= x) x += a;
    else if (x >= 320 - a) x -= a;
    *px = x;
    put_platform(p.c, PLAT_SLIDING, x, p.h, a);
    return PLAT_SLIDING;
}

// Takes the room of its lift, with a companion somewhere in that room.
int place_lifting(PlatformChunk &p, double *ph) {
    if (no_moving_here(p)) return PLACE_REFUSED;
    Chunk &c = p.c;
    GameState *s = c.s;
    // E.g. k 5: a = 50, so the lift goes 50 px up with param 50 and the next slot starts 100 px
    // up.
    int a = 4 * c.k + 30;
    put_platform(c, PLAT_LIFTING, p.x, p.h - a, a);
    *ph = p.h - a;
    double before = p.h;
    p.h -= 2 * a;
    bool quiet_stage2 = s->stage == 2 && c.al >= 2 && c.al <= 8;
    // The companion goes on the far half at a random height in the lift's span; none on the last
    // slot or on stage 2 laps 2..8.
    if (p.placed != 99 && !quiet_stage2) {
        int cx = draw_mod(s, 55) + 35 + (p.x < 160 ? 195 : 0);
        double cy = before - draw_mod(s, 2 * a);
        put_platform(c, PLAT_COMPANION, cx, cy);
        p.placed += 1;
        return PLAT_COMPANION;
    }
    return PLAT_LIFTING;
}

// Moves toward the middle as it rises, with a companion on the far side.
int place_diagonal(PlatformChunk &p, double *ph, int *px) {
    if (no_moving_here(p)) return PLACE_REFUSED;
    Chunk &c = p.c;
    GameState *s = c.s;
    int a = 3 * c.k + (s->stage <= 4 ? 50 : 60);
    int x = p.x;
    if (a >= x) x += a;
    else if (x >= 320 - a) x -= a;
    *px = x;
    // param is -a on the left half and +a on the right.
    put_platform(c, PLAT_DIAGONAL, x, p.h - a, x < 160 ? -a : a);
    *ph = p.h - a;
    double before = p.h;
    p.h -= 2 * a;
    if (p.placed != 99) {
        int cx = draw_mod(s, 55) + 35 + (x < 160 ? 195 : 0);
        put_platform(c, PLAT_COMPANION, cx, before);
        p.placed += 1;
        return PLAT_COMPANION;
    }
    return PLAT_DIAGONAL;
}

// A hub and its seven spokes, at most five wheels a chunk.
int place_wheel(PlatformChunk &p, int kind, double *ph) {
    if (p.wheels >= 5) return PLACE_REFUSED;
    Chunk &c = p.c;
    GameState *s = c.s;
    const int k = c.k;
    p.wheels += 1;
    // E.g. k 3: 90 px of room below the hub, param 75 for hub and spokes, then 85 - 12 = 73 px
    // above.
    p.h -= k + 87;
    *ph = p.h;
    int hub = put_platform(c, kind, p.x, p.h, k + 72);
    for (int j = 1; j < 8; j++) {
        if (hub < 0) {
            s->overflow = 1;  // a spoke without its hub is not stored
            continue;
        }
        int i = put_platform(c, kind, p.x, p.h, k + 72);
        if (i < 0) continue;
        // Spokes sit 45 degrees apart and follow the hub through link.
        s->platforms[i].angle_offset = 45.0 * j;
        s->platforms[i].link = hub;
    }
    p.h -= k + 82 - 12 * (k / 3);
    p.placed += 7;
    return kind;
}

// Turns either way, with a gap above and below on the easier laps.
int place_spinner(PlatformChunk &p, double *ph) {
    if (p.prev == PLAT_SPINNER || p.prev == PLAT_CRUMBLING || p.prev == PLAT_BLINKING || p.placed == 0)
        return PLACE_REFUSED;
    Chunk &c = p.c;
    // A gap of 34 px above and below up to lap 5, 17 up to lap 8, none later; the speed k / 4 + 3
    // is 3..5 with a random sign.
    int gap = c.al <= 5 ? 34 : c.al <= 8 ? 17 : 0;
    p.h -= gap;
    int spin = c.k / 4 + 3;
    double param = draw_coin(c.s) == 0 ? spin : -spin;
    *ph = p.h;
    put_platform(c, PLAT_SPINNER, p.x, p.h, param);
    p.h -= gap;
    return PLAT_SPINNER;
}

int place_blinking(PlatformChunk &p) {
    if (no_moving_here(p) || p.prev == PLAT_BLINKING) return PLACE_REFUSED;
    put_platform(p.c, PLAT_BLINKING, p.x, p.h);
    return PLAT_BLINKING;
}

int place_crumbling(PlatformChunk &p) {
    GameState *s = p.c.s;
    if (s->stage == 5 || s->stage == 6) {
        // No crumbling platform right after a companion or another crumbling one.
        int n = s->platform_count;
        // Reads the array's last three platforms, whatever placed them; fewer than three refuses.
        bool ok = n >= 3 && s->platforms[n - 1].kind != PLAT_COMPANION &&
                  s->platforms[n - 1].kind != PLAT_CRUMBLING && s->platforms[n - 3].kind != PLAT_COMPANION;
        if (!ok) return PLACE_REFUSED;
    }
    put_platform(p.c, PLAT_CRUMBLING, p.x, p.h);
    return PLAT_CRUMBLING;
}

// Places the drawn kind at (p.x, p.h), or its stand-in; returns the kind
// that becomes `prev` and reports the platform's height and x for items.
int platform_place(PlatformChunk &p, int kind, double *ph, int *px) {
    *ph = p.h;
    *px = p.x;
    int placed;
    switch (kind) {
    case PLAT_SLIDING: placed = place_sliding(p, px); break;
    case PLAT_LIFTING: placed = place_lifting(p, ph); break;
    case PLAT_DIAGONAL: placed = place_diagonal(p, ph, px); break;
    case PLAT_WHEEL_CW:
    case PLAT_WHEEL_CCW: placed = place_wheel(p, kind, ph); break;
    case PLAT_SPINNER: placed = place_spinner(p, ph); break;
    case PLAT_BLINKING: placed = place_blinking(p); break;
    case PLAT_CRUMBLING: placed = place_crumbling(p); break;
    default:
        put_platform(p.c, kind, p.x, p.h);
        return kind;
    }
    // A refusal leaves *ph and *px at the slot's own height and x, where a plain platform then
    // goes.
    if (placed != PLACE_REFUSED) return placed;
    put_platform(p.c, PLAT_PLAIN, p.x, p.h);
    return PLAT_PLAIN;
}

void platform_chunk(Chunk &c) {
    GameState *s = c.s;
    // Spacing is 48 on k 0..2, 72 on 3..5, 96 on 6..8 and 120 on k 9.
    const int spacing = s->stage == 7 ? 48 : 24 * (c.k / 3) + 48;
    const int band = map_band(c.al);
    bool mapped = false;
    PlatformChunk p{c, 0.0, 0, 0, 0, 0, -1, c.base < -1440};

    s->last_special_y = 0;
    if (s->stage == 4) {
        // Stage 4: even k arms the slow patroller; odd k disarms it and clears its used flag.
        if ((c.k & 1) == 0) {
            s->chunk_flag = 1;
        } else {
            s->chunk_flag = 0;
            s->chunk_flag_used = 0;
        }
    }

    for (;;) {
        p.h -= spacing;
        p.x = draw_x250(s);
        // A map needs five slots placed, a height in the lower 960 px, and an unused band; the
        // file digit is stage + 1.
        if (p.placed >= 5 && !mapped && band > 0 && p.h > -960 && !s->map_used[band - 1]) {
            p.h = stamp_named(c, p.h, "st0%d_m0%d", s->stage + 1, band);
            s->map_used[band - 1] = 1;
            mapped = true;
            p.h -= spacing;
        }
        // The deck entry is drawn every pass, even when a group takes the slot, so the draw order
        // stays fixed.
        int kind = PLATFORM_DECK[s->stage][c.k][draw_mod(s, 12)];

        bool group = false;
        switch (s->stage) {
        case 1: group = group_stage1(p); break;
        case 2: group = group_stage2(p); break;
        case 4: group = group_stage4(p); break;
        case 5: group = group_stage5(p); break;
        case 6: group = group_stage6(p) != STAGE6_NONE; break;
        default: break;
        }

        // Groups and candles count as a companion for prev, which keeps moving platforms from
        // following them.
        int placed_kind = PLAT_COMPANION;
        if (!group) {
            double ph;
            int px;
            placed_kind = platform_place(p, kind, &ph, &px);
            if (placed_kind == PLAT_PLAIN || placed_kind == PLAT_CRUMBLING) platform_item(p, px, ph);
            platform_extra_enemy(p, placed_kind, ph);
        }
        p.prev = placed_kind;
        p.placed += 1;
        // placed includes spokes and companions, so a chunk ends past 99 slots or below -1440,
        // whichever comes first.
        if (p.h < -1440 || p.placed > 99) break;
    }
}

}  // namespace

void generate_chunk(GameState *s) {
    Chunk c;
    c.s = s;
    c.base = s->gen_y;
    c.last_y = s->gen_y;
    int lap = game_lap(s->gen_y);
    // al is the larger of the lap and the level, at least 0; k stops at 9, so formulas and deck
    // rows stop growing.
    c.al = lap > s->level ? lap : s->level;
    if (c.al < 0) c.al = 0;
    c.k = c.al < 9 ? c.al : 9;

    int n = s->chunk_count++;
    // The first chunk is an opening; on stage 0 the second is the ghost chunk.
    if (n == 0) {
        if (s->stage == 4) trampoline_opening(c);
        else if (s->stage == 6) candle_opening(c);
        else plain_opening(c);
    } else if (n == 1 && s->stage == 0) {
        ghost_chunk(c);
    } else {
        // Stage 3 uses only dots, 2 and 6 only platforms, 5 dots on odd laps, and 7 platforms only
        // on laps 2, 5, 8 and so on; the other stages toss a coin.
        switch (s->stage) {
        case 3: dot_chunk(c); break;
        case 2:
        case 6: platform_chunk(c); break;
        case 5:
            if (c.al & 1) dot_chunk(c);
            else platform_chunk(c);
            break;
        case 7:
            if (c.al % 3 != 2) dot_chunk(c);
            else platform_chunk(c);
            break;
        default:
            if (draw_coin(s)) dot_chunk(c);
            else platform_chunk(c);
            break;
        }
    }
    // The next chunk starts at the last platform or dot row; items do not move it.
    s->gen_y = c.last_y;
}
