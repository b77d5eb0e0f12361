// The hero: power-up timers, steering and gravity, death and the camera.
#include "game/game_internal.h"

#include <cmath>

// Seconds of power, candle and flight tick only while one of them runs, so
// that eating a power orb (which clears second_ticks) gives exactly 400 steps.
void hero_timers(GameState *s) {
    // Counts only run while one of power, candle or flight is on, and each count is cut by one
    // once every GAME_STEPS_PER_SECOND steps.
    if (!s->power && !s->candle && !s->flight) return;
    s->second_ticks += 1;
    if (s->second_ticks < GAME_STEPS_PER_SECOND) return;
    s->second_ticks = 0;
    // Each count drops only while its flag is on, and reaching 0 clears the flag and the count
    // together; a count of 1 ends at the next whole second.
    if (s->power && --s->power_secs < 1) {
        s->power = 0;
        s->power_secs = 0;
    }
    if (s->candle && --s->candle_secs < 1) {
        s->candle = 0;
        s->candle_secs = 0;
    }
    if (s->flight && --s->flight_secs < 1) {
        s->flight = 0;
        s->flight_secs = 0;
    }
}

void hero_motion(GameState *s, double tilt) {
    // Counts down once a step; hero_contact sets it to 20 each time the hero eats an enemy.
    if (s->combo_timer > 0) s->combo_timer -= 1;
    // Shields last only while the hero rises (vy negative). The first step with vy at or above
    // zero drops them, and losing a super shield drops the plain one too.
    if (s->super_shield) {
        if (s->vy >= 0) {
            s->super_shield = 0;
            s->shield = 0;
        }
    } else if (s->shield && s->vy >= 0) {
        s->shield = 0;
    }

    // Saved before any move, so platform_landing can sweep the feet from here to the new position.
    s->prev_x = s->x;
    s->prev_y = s->y;

    // Steering: the old speed decays, faster when the input opposes it.
    double v = 0.6 * s->vx;
    if (!s->dead) {
        double a = 500 * tilt;
        // Example: vx 100 and tilt -0.5 give a = -250, which opposes v = 60, so v becomes 30 and
        // then -220.
        if ((a > 0 && v < 0) || (a < 0 && v > 0)) v = 0.3 * s->vx;
        v += a;
    }
    if (v < -1200) v = -1200;
    if (v > 1200) v = 1200;
    s->vx = v;

    // Gravity adds 40 a step, before flight cancels any downward speed.
    s->vy += 40;
    double rise = 0;
    if (s->flight) {
        if (s->vy > 0) s->vy = 0;
        // The sine term cycles every 45 steps (45 × 8 = 360 degrees), so the lift wobbles between
        // 200 and 240 units a second, upward.
        rise = (20 * std::sin((s->step % 45) * 8 * GAME_DEG) - 220) * GAME_STEP_SECONDS;
        s->flight_ticks = (s->flight_ticks < 29 ? s->flight_ticks : 29) + 1;
    }
    if (s->push_x != 0) {
        // A conveyor carries the hero: it stands still apart from the push.
        s->vx = 0;
        s->vy = 0;
        s->x += s->push_x;
        s->push_x = 0;
    } else {
        s->x += s->vx * GAME_STEP_SECONDS;
        s->y += s->vy * GAME_STEP_SECONDS + rise;
    }
    // Leaving either side of the 0..320 column puts the hero at the opposite edge.
    if (s->x < 0) s->x = 320;
    else if (s->x > 320) s->x = 0;
}

void hero_death_countdown(GameState *s, int *ended) {
    if (s->death_timer <= 0) return;
    s->death_timer -= 1;
    // Records the height halfway through the 80-step countdown that hero_die sets.
    if (s->death_timer == 40) s->death_y = s->y;
    if (s->death_timer < 1 && ended) *ended = 1;
}

static void hero_die(GameState *s) {
    s->dead = 1;
    s->power = 0;
    s->shield = 0;
    s->flight = 0;
    s->candle = 0;
    s->push_x = 0;
    s->death_timer = 80;
    game_event(s, SFX_MISS);
}

void kill_hero(GameState *s) {
    hero_die(s);
    // Unlike the fall death in hero_camera, a kill stops vertical motion and spawns the death
    // burst.
    s->vy = 0;
    spawn_burst(s, BURST_GROUP_DEATH, s->x, s->y);
}

HeroContact hero_contact(GameState *s, bool kills) {
    // Power outranks shields: eating opens the combo window and bounces the hero.
    if (s->power) {
        s->combo_timer = 20;
        game_event(s, SFX_EAT_ENEMY);
        hero_bonk(s);
        return HERO_ATE;
    }
    if (s->shield || s->super_shield) {
        game_event(s, SFX_EAT_ENEMY);
        return HERO_SHIELDED;
    }
    if (!kills) return HERO_UNHARMED;
    kill_hero(s);
    return HERO_KILLED;
}

void hero_bonk(GameState *s) {
    if (s->vy < 0) {
        // A hero rising slower than the bounce speed gets the bounce speed plus a fifth of its own
        // speed. One already rising faster keeps its speed, and a falling one takes the bounce
        // speed outright.
        if (s->vy > HERO_BOUNCE_SPEED) s->vy = s->vy / 5 + HERO_BOUNCE_SPEED;
    } else {
        s->vy = HERO_BOUNCE_SPEED;
    }
}

void hero_camera(GameState *s) {
    double hy = s->y;
    // y grows downward. When the hero climbs more than 300 above the target, the target is pulled
    // to 300 below the hero and floor_y is set there too.
    if (hy < s->cam_target - 300) {
        s->cam_target = hy + 300;
        s->floor_y = s->cam_target;
    }
    if (s->cam_target - 100 < hy) s->cam_target = hy + 100;
    // The death line lies 240 below floor_y but never below 0; for example, floor_y -1000 puts it
    // at -760.
    double limit = s->floor_y + 240;
    if (limit > 0) limit = 0;
    if (!s->dead && hy > limit) hero_die(s);  // a fall: no burst, vy kept
    // Closes half the gap each step and snaps to the target once within 2.
    s->cam_y += (s->cam_target - s->cam_y) * 0.5;
    if (std::fabs(s->cam_target - s->cam_y) < 2) s->cam_y = s->cam_target;
    // best_y is the smallest y reached, which is the greatest height.
    if (hy < s->best_y) s->best_y = hy;
}
