// Collectibles: dots, power orbs, balloons, candles, hats and bonus items.
#include "game/game_internal.h"

#include <cstring>

namespace {

// Pickup radius is 20 units for plain dots and 30 for every other kind.
double dot_reach(int kind) { return kind == DOT_PLAIN ? 20 : 30; }

// Upward speed given by a collectible, in units of a jump's speed (0: none).
double dot_boost(int kind) {
    switch (kind) {
    case DOT_PLAIN: return 1.0;
    case DOT_POWER: return 1.5;
    case DOT_CANDLE: return 2.0;
    case DOT_TOP_BONUS: return 3.5;
    default: return kind >= DOT_BONUS_FIRST && kind < DOT_TOP_BONUS ? 2.0 : 0.0;
    }
}

}  // namespace

// Appends a dot and returns its index; when the array is full it sets overflow and returns -1.
// Fields not set here start zeroed.
int dot_add(GameState *s, int kind, double x, double y) {
    if (s->dot_count >= GAME_MAX_DOTS) {
        s->overflow = 1;
        return -1;
    }
    int i = s->dot_count++;
    Dot *d = &s->dots[i];
    memset(d, 0, sizeof *d);
    d->kind = kind;
    d->x = x;
    d->y = y;
    d->alive = 1;
    return i;
}

void collect_dot(GameState *s, Dot *dot) {
    dot->alive = 0;
    game_popup(s, dot->x, dot->y);
    spawn_burst(s, BURST_GROUP_EAT, dot->x, dot->y);
    // Pickups within 20 steps of each other build a combo that rises by one each time up to 7, and
    // a longer gap resets it to 0. The combo offsets the eat sound from SFX_EAT01 by 0 to 7.
    if (s->combo_timer > 0) s->combo = (s->combo < 6 ? s->combo : 6) + 1;
    else s->combo = 0;
    s->combo_timer = 20;

    int kind = dot->kind;
    if (kind == DOT_BALLOON || kind == DOT_HAT) {
        game_event(s, kind == DOT_BALLOON ? SFX_BALLOON : SFX_HAT);
        // Picking up a flight item while already flying keeps flight_ticks running and only renews
        // the 10 seconds.
        if (!s->flight) s->flight_ticks = 0;
        s->flight_kind = kind == DOT_BALLOON ? 1 : 0;
        s->flight = 1;
        s->flight_secs = 10;
        s->shield = 0;
        if (s->vy > 0) s->vy = 0;
        return;
    }
    // During flight, plain dots only play their sound and give no boost.
    if (kind == DOT_PLAIN && s->flight) {
        game_event(s, SFX_EAT01 + s->combo);
        return;
    }
    double boost = dot_boost(kind) * -HERO_JUMP_SPEED;
    // Example with boost 10: falling at vy 3 becomes -10, and rising at -4 becomes -0.8 - 10 =
    // -10.8. Rising at -12 is already faster than the boost and is kept.
    if (s->vy >= 0) s->vy = -boost;
    else if (s->vy > -boost) s->vy = s->vy / 5 - boost;

    if (kind == DOT_POWER) {
        s->second_ticks = 0;
        s->power = 1;
        s->power_secs = 10;
        game_event(s, SFX_EAT_POW);
    } else if (kind == DOT_CANDLE) {
        game_event(s, SFX_CANDLE);
        s->shield = 1;
        s->candle = 1;
        s->candle_secs = 30;
    } else {
        // The top bonus also sets super_shield; the other bonus kinds set only the shield.
        if (kind >= DOT_BONUS_FIRST && kind <= DOT_TOP_BONUS) {
            s->shield = 1;
            if (kind == DOT_TOP_BONUS) s->super_shield = 1;
        }
        game_event(s, SFX_EAT01 + s->combo);
    }
}

void dots_update(GameState *s) {
    // Dots more than 215 units below floor_y are removed for good. Dots more than 960 above cam_y
    // are kept but cannot be collected yet, and nothing is collected once the hero is dead.
    double drop = s->floor_y + 215;
    double reach_top = s->cam_y - 960;
    for (int i = 0; i < s->dot_count; i++) {
        Dot *d = &s->dots[i];
        if (!d->alive) continue;
        if (d->y >= drop) {
            d->alive = 0;
            continue;
        }
        if (d->y <= reach_top || s->dead) continue;
        double dx = s->x - d->x, dy = s->y - d->y;
        double r = dot_reach(d->kind);
        if (dx * dx + dy * dy <= r * r) collect_dot(s, d);
    }
}
