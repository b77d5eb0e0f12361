// The step's parts: what the simulation's own files share and nothing above
// it may call. The unit tests drive these on constructed states; everything
// else goes through game.h (game_reset, game_step, the draw list).
#pragma once
#if !defined(KBL_INSIDE_GAME) && !defined(KBL_INSIDE_TESTS)
#error "game/game_internal.h: other libraries may not use src/game/ internal headers"
#endif

#include "game/game.h"

// ---------------------------------------------------------------- generators

// The two generators: every rule draws from rng_next, particles from fx_next.
uint32_t rng_next(GameState *s);
uint32_t fx_next(GameState *s);

// A rule's draw of 0..n-1.
inline int draw_mod(GameState *s, int n) { return (int)(rng_next(s) % (uint32_t)n); }

// ---------------------------------------------------------------- the hero's numbers

// Upward speeds (px/s, negative is up) the hero takes off with.
#define HERO_START_SPEED (-1600)      // the first leap of a game
#define HERO_JUMP_SPEED (-800)        // a landing on any platform but a trampoline
#define HERO_BOUNCE_SPEED (-1200)     // a trampoline, and the rebound off an eaten enemy
// The hero's position is its centre; its feet, which land on platforms, are this far below.
#define HERO_FOOT_OFFSET 20

// ---------------------------------------------------------------- the step's parts

// Lap of a world y: floor(-y / 14400) above the start line, else 0.
int game_lap(double world_y);
void game_event(GameState *s, int code);
void game_popup(GameState *s, double x, double y);
void game_compact(GameState *s);

void generate_chunk(GameState *s);
double map_stamp(GameState *s, double h, double base, const char *name);

// Appends a platform / dot; -1 (and `overflow` set) when the array is full.
int platform_add(GameState *s, int kind, double x, double y, double param);
int dot_add(GameState *s, int kind, double x, double y);

void hero_timers(GameState *s);
void hero_motion(GameState *s, double tilt);
void hero_death_countdown(GameState *s, int *ended);
void hero_camera(GameState *s);
void kill_hero(GameState *s);
void hero_bonk(GameState *s);  // the eat rebound

// What touching an enemy, a hazard or a bullet did to the hero.
enum HeroContact {
    HERO_ATE,       // powered: the hero ate it (combo, sound, rebound)
    HERO_SHIELDED,  // shielded: it is knocked away (sound)
    HERO_KILLED,    // neither, and the touch kills
    HERO_UNHARMED,  // neither, and the touch does not kill (a bumper)
};
// The hero touches a thing that `kills` or not; the caller then marks the
// thing by the outcome.
HeroContact hero_contact(GameState *s, bool kills);

void platforms_update(GameState *s);

void dots_update(GameState *s);
void collect_dot(GameState *s, Dot *dot);

int spawn_enemy(GameState *s, int kind, double x, double y, int phase);
void update_enemy(GameState *s, Enemy *e);
void enemies_update(GameState *s);

void hazards_update(GameState *s, double tilt);
void divers_update(GameState *s, double tilt);
void visitor_update(GameState *s);
void flyers_update(GameState *s);
void raiders_update(GameState *s);
void bullets_update(GameState *s);

// The burst groups spawn_burst takes: each group has its own slots, look and motion.
enum {
    BURST_GROUP_LANDING = 0,  // a ring where the hero lands
    BURST_GROUP_EAT = 1,      // something eaten, collected or knocked away
    BURST_GROUP_POWER = 2,    // the sparkle of a powered hero
    BURST_GROUP_SHIELD = 3,   // the trails of a shielded hero
    BURST_GROUP_SUPER_SHIELD = 4,
    BURST_GROUP_EXHAUST = 5,  // below a flying hero
    BURST_GROUP_DEATH = 6,
};

void bursts_init(GameState *s);
void spawn_burst(GameState *s, int group, double x, double y);
void effects_update(GameState *s);

void banner_update(GameState *s);

// The draw list's hash of a bullet's heading, part of the bullet's identity.
uint32_t draw_key_hash(double a, double b);
