// Reset, the phase order of one step, the sound-event queue and compaction.
#include "game/game_internal.h"

#include <cmath>
#include <cstring>

// Laps are 14400 px bands counted upward; any world_y above 0 is lap 0, and world_y = -30000 gives
// floor(30000 / 14400) = 2.
int game_lap(double world_y) {
    if (world_y > 0) return 0;
    return (int)std::floor(-world_y / 14400.0);
}

// Once the queue holds GAME_MAX_EVENTS, later events are dropped; popups below do the same.
void game_event(GameState *s, int code) {
    if (s->event_count < GAME_MAX_EVENTS) s->events[s->event_count++] = (uint8_t)code;
}

void game_popup(GameState *s, double x, double y) {
    if (s->popup_count >= GAME_MAX_POPUPS) return;
    Popup *p = &s->popups[s->popup_count++];
    p->x = x;
    p->y = y;
    p->age = 0;
}

// Height counts pixels climbed above the start at best_y = -100, so best_y = -10100 gives 10000,
// stage 1; NaN or no climb reads 0, and huge values clamp.
int game_height(const GameState *s) {
    double h = std::floor(-100.0 - s->best_y);
    if (!(h > 0)) return 0;
    if (h > 2147483647.0) return 2147483647;
    return (int)h;
}

int game_stage_number(const GameState *s) { return game_height(s) / 10000; }

// Fields not set here start at zero from the memset; an out-of-range stage falls back to 0, and
// gen_y begins at the opening row of platforms.
void game_reset(GameState *s, uint32_t seed, int stage) {
    memset(s, 0, sizeof *s);
    s->rng = seed;
    s->stage = (stage >= 0 && stage <= 7) ? stage : 0;
    s->x = 160;
    s->y = -100;
    s->prev_x = 160;
    s->prev_y = -100;
    s->vy = HERO_START_SPEED;
    s->best_y = -100;
    s->raid_phase = -1;
    s->fx_rng = 12345u - seed * 0x61C8864Fu;
    bursts_init(s);
    static const double opening_x[5] = {20, 90, 160, 230, 300};
    for (int i = 0; i < 5; i++) {
        int kind = (s->stage == 4 && i >= 1 && i <= 3) ? PLAT_TRAMPOLINE : PLAT_PLAIN;
        platform_add(s, kind, opening_x[i], -40, 0);
    }
    s->gen_y = -40;
}

void game_step(GameState *s, double tilt) {
    // A broken input value must not poison the whole record.
    if (!std::isfinite(tilt)) tilt = 0;

    s->step += 1;
    // Content always reaches at least 1800 px above the top of the screen.
    // Every chunk moves gen_y up; the bound only guards against a chunk
    // that could not (it never happens with the generator's constants).
    for (int guard = 0; guard < 64 && s->gen_y > s->cam_y - 480 - 1800; guard++) {
        double before = s->gen_y;
        generate_chunk(s);
        // Stops when a chunk fails to move gen_y up, so a stuck generator cannot repeat the same
        // chunk.
        if (!(s->gen_y < before)) break;
    }

    hero_timers(s);
    hero_motion(s, tilt);

    int countdown_ended = 0;
    if (!s->dead) hazards_update(s, tilt);
    else hero_death_countdown(s, &countdown_ended);

    platforms_update(s);
    dots_update(s);
    enemies_update(s);
    hero_camera(s);
    effects_update(s);
    banner_update(s);
    if (s->step % 400 == 0) game_compact(s);
    // game_over is set only after every phase has run, so the final step still updates platforms,
    // camera and effects.
    if (countdown_ended) s->game_over = 1;
}

void game_compact(GameState *s) {
    // Keeps each platform, dot and enemy with y below floor_y + 815; pmap and emap give each kept
    // one its new index or LINK_REMOVED.
    double keep = s->floor_y + 815;

    int pmap[GAME_MAX_PLATFORMS];
    int n = 0;
    for (int i = 0; i < s->platform_count; i++) pmap[i] = s->platforms[i].y < keep ? n++ : LINK_REMOVED;
    // Fix the links while the followed platforms are still at their old index.
    for (int i = 0; i < s->platform_count; i++) {
        Platform *p = &s->platforms[i];
        if (pmap[i] < 0 || p->link < 0) continue;
        int old = p->link;
        if (old >= s->platform_count) {
            p->link = LINK_REMOVED;
            continue;
        }
        // A link to a dropped platform keeps that platform's angle and active flag, read before
        // anything moves.
        if (pmap[old] < 0) {
            p->kept_angle = s->platforms[old].angle;
            p->kept_active = s->platforms[old].active;
            p->link = LINK_REMOVED;
        } else {
            p->link = pmap[old];
        }
    }
    // pmap[i] never exceeds i, so copying in ascending order never overwrites a platform still to
    // be moved.
    for (int i = 0; i < s->platform_count; i++)
        if (pmap[i] >= 0 && pmap[i] != i) s->platforms[pmap[i]] = s->platforms[i];
    int old_platforms = s->platform_count;
    s->platform_count = n;

    n = 0;
    for (int i = 0; i < s->dot_count; i++)
        if (s->dots[i].y < keep) {
            if (n != i) s->dots[n] = s->dots[i];
            n++;
        }
    s->dot_count = n;

    int emap[GAME_MAX_ENEMIES];
    n = 0;
    for (int i = 0; i < s->enemy_count; i++) emap[i] = s->enemies[i].y < keep ? n++ : LINK_REMOVED;
    int old_enemies = s->enemy_count;
    for (int i = 0; i < old_enemies; i++) {
        if (emap[i] < 0) continue;
        Enemy e = s->enemies[i];
        // Links are checked against old_platforms because platform_count already holds the new
        // count.
        if (e.platform_link >= 0) e.platform_link = e.platform_link < old_platforms ? pmap[e.platform_link] : LINK_REMOVED;
        if (e.enemy_link >= 0) e.enemy_link = e.enemy_link < old_enemies ? emap[e.enemy_link] : LINK_REMOVED;
        s->enemies[emap[i]] = e;
    }
    s->enemy_count = n;
}

GameState g_game;

void game_backdrop_reset(GameState *s, int stage) { game_reset(s, 1, stage); }

// best_y 0 makes game_height read 0, and the camera rises 4 px per tick.
void game_backdrop_scroll(GameState *s, int stage, int tick) {
    s->stage = stage;
    s->step = tick;
    s->best_y = 0;
    s->power = 0;
    s->cam_y = -4.0 * tick;
}
