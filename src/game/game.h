// The game simulation: one plain record advanced in fixed 25 ms steps.
//
// Usage: hand over the level maps once they are known (maps_register; the
// table must outlive the games that use it), then game_reset(state, seed,
// stage) to begin and game_step(state, tilt) 40 times a second with a tilt in
// -0.5..0.5. After each step read the queued sound events (events and
// event_count; the caller plays them and sets event_count to 0), the draw list
// (draw_items and draw_count) and game_over. game_height gives the score.
// Everything is plain data in the record: no allocation, no I/O, no clock, no
// randomness but the record's own generator, so the same seed and tilts give
// the same game. The caller owns the record and calls from one thread only;
// g_game is the one the program shows.
//
// World coordinates: x 0..320, y grows downward, the hero climbs toward ever
// more negative y. Stage hazards (StageActor, Bullet) live in screen
// coordinates instead (0 at the top, 480 at the bottom).
//
// This header is what the other libraries use. The parts of a step that only
// the simulation's own files share (and the unit tests drive one by one) are
// in game_internal.h, which refuses to compile anywhere else.
#pragma once

#ifndef KBL_LAYER_GAME
#error "game/game.h: this library may not use src/game/ (the layer rules are in CMakeLists.txt)"
#endif

#include <cstdint>

// A level map handed to the simulation: a dot pattern found by its name. The
// table and the bytes belong to whoever hands them over (maps_register) and
// must outlive every game that uses them.
struct MapEntry {
    char name[32];
    uint32_t size;
    uint8_t *bytes;
};

#define GAME_MAX_PLATFORMS 640
#define GAME_MAX_DOTS 1536
#define GAME_MAX_ENEMIES 64
#define GAME_MAX_BULLETS 64
#define GAME_MAX_BURSTS 61
#define GAME_BURST_GROUPS 7
#define GAME_BURST_PARTICLES 20
#define GAME_MAX_POPUPS 24
#define GAME_MAX_EVENTS 32
#define GAME_MAX_DRAW_ITEMS 1024
#define GAME_MAX_FLYERS 4
#define GAME_MAX_RAIDERS 5

#define GAME_STEP_SECONDS 0.025
#define GAME_STEPS_PER_SECOND 40
#define GAME_POPUP_LIFE 12

// One degree in radians: the game, its draw list and the ui measure turns in
// degrees. The one copy for every library, as they all may include this header.
constexpr double GAME_DEG = 3.14159265358979323846 / 180.0;

// Sound events queued by a step; the shell plays the matching sound slot.
enum SoundEvent {
    SFX_JUMP = 1,
    SFX_BREAK = 2,
    SFX_ZINDLE_JUMP = 3,
    SFX_EAT01 = 4,  // 4 + combo: "eat01".."eat08"
    SFX_EAT08 = 11,
    SFX_EAT_ENEMY = 12,
    SFX_EAT_POW = 13,
    SFX_MISS = 14,
    SFX_BOUND = 15,
    SFX_BALLOON = 16,
    SFX_CANDLE = 17,
    SFX_HAT = 18,
    SFX_ST8_WARNING = 19,
};

// Platform kinds.
enum {
    PLAT_PLAIN = 0,
    PLAT_SLIDING = 1,
    PLAT_LIFTING = 2,
    PLAT_DIAGONAL = 3,
    PLAT_COMPANION = 4,
    PLAT_WHEEL_CW = 5,
    PLAT_WHEEL_CCW = 6,
    PLAT_SPINNER = 7,
    PLAT_CRUMBLING = 8,
    PLAT_TRAMPOLINE = 9,
    PLAT_BLINKING = 10,
};

// Collectible kinds (5..12 are bonus items).
enum {
    DOT_PLAIN = 0,
    DOT_POWER = 1,
    DOT_BALLOON = 2,
    DOT_CANDLE = 3,
    DOT_HAT = 4,
    DOT_BONUS_FIRST = 5,
    DOT_TOP_BONUS = 13,
};

// Enemy kinds. The linked ones (flames, twin shot, box monster, roller) hang
// on another enemy through `enemy_link` and follow its state.
enum {
    ENEMY_GHOST_FIRST = 0,  // 0..3: ghosts swaying along a line
    ENEMY_GHOST_LAST = 3,
    ENEMY_SWING = 4,  // swings across its platforms, above them or hanging below
    ENEMY_PUMP = 5,   // lights its three flames in turn
    ENEMY_FLAME_NEAR = 6,  // flames 50, 100 and 150 px from the pump
    ENEMY_FLAME_MID = 7,
    ENEMY_FLAME_FAR = 8,
    ENEMY_PATROLLER_SLOW = 9,  // patrol around `patrol_x`, hopping over the centre
    ENEMY_PATROLLER_FAST = 10,
    ENEMY_ROLLER_OWNER = 11,  // sends its roller out and back
    ENEMY_BOBBER = 12,        // sways and bobs across its origin line
    ENEMY_ROW_RUNNER = 13,    // runs along a row of platforms, wrapping at the edges
    ENEMY_EXTRA_RUNNER = 14,  // a bobbing runner beside an ordinary platform
    ENEMY_SPINNER = 15,
    ENEMY_BOX = 16,        // opens to let its monster out
    ENEMY_TWIN = 17,       // fires its shot across the platforms
    ENEMY_CRUSHER = 18,    // follows the hero's x, then rests
    ENEMY_TWIN_SHOT = 19,
    ENEMY_BOX_MONSTER = 20,  // creeps toward the hero while the box is open
    ENEMY_OBSTACLE = 21,     // stands still
    ENEMY_BUMPER_LEFT = 22,  // runners that bounce the hero; 22 starts leftward, 23 rightward
    ENEMY_BUMPER_RIGHT = 23,
    ENEMY_ROLLER = 24,  // pushes the hero sideways while it rolls
};

// Stage hazard kinds (`StageActor`), one group per stage.
enum {
    HAZARD_DIVER_STRAIGHT = 0,  // stage 3 divers: straight down, swaying, or drifting to the hero
    HAZARD_DIVER_SWAYING = 1,
    HAZARD_DIVER_TRACKING = 2,
    HAZARD_SWOOPER = 3,  // stage 7 raiders
    HAZARD_SWOOPER_FAST = 4,
    HAZARD_SHOOTER = 5,
    HAZARD_DASHER = 6,
    HAZARD_MOTHERSHIP = 7,
    HAZARD_GIFT = 8,  // stage 4 visitor
    HAZARD_CHASER = 9,
    HAZARD_CROSSER = 10,  // stage 5 flyers
    HAZARD_COMPANION = 11,
    HAZARD_RISER = 12,
};

// Links between records (Platform.link, Enemy.platform_link, enemy_link): an
// index into the followed array, or one of these.
enum {
    LINK_NONE = -1,     // follows nothing
    LINK_REMOVED = -2,  // what it followed was dropped (compaction, or never stored)
};

// How an enemy or a stage hazard was put out of play (Enemy.knock,
// StageActor.knock). A shielded hero knocks it away from the side it touched
// it on: FROM_RIGHT when the hero's x is at or right of the thing's. Enemies
// then drift the way the hero moved them (3 right, 4 left), hazards away
// from the hero; both spin as they fall off the screen.
enum {
    KNOCK_NONE = 0,
    KNOCK_EATEN = 2,  // eaten by a powered hero
    KNOCK_FROM_RIGHT = 3,
    KNOCK_FROM_LEFT = 4,
};

// Bullet.state: flying, then a burst of 14 steps once it hit the hero; a
// bullet off the screen and a finished burst leave the array.
enum {
    BULLET_FLYING = 0,
    BULLET_BURST_FIRST = 1,
    BULLET_BURST_LAST = 14,
    BULLET_OFF_SCREEN = 99,
};

// Burst.type: how a burst's particles move.
enum {
    BURST_RING = 0,     // a ring that grows from the centre
    BURST_SCATTER = 1,  // particles flying out in every direction
    BURST_FAN = 2,      // particles falling in a downward fan
};

struct Platform {
    int kind;
    int id;
    int link;  // followed platform, LINK_NONE or LINK_REMOVED
    double x, y;
    double base_x, base_y;
    double param;
    double angle;
    double prev_angle;
    double angle_offset;
    double prev_x, prev_y;
    double kept_angle;
    int active;
    int spent;
    int timer;
    int armed;
    int kept_active;
};

struct Dot {
    int kind;
    double x, y;
    int alive;
};

struct Enemy {
    int kind;
    int phase;
    int knock;  // KNOCK_*
    int alive;
    int state;
    int timer;
    int flip;
    int harmful;
    int below;
    int aux;
    int platform_link;
    int enemy_link;
    double patrol_x;
    double x, y;
    double prev_x, prev_y;
    double origin_x, origin_y;
    double vy;
    double spin;
};

struct StageActor {
    int active;
    int kind;
    int phase;
    int timer;
    int touchable;
    int hit;
    int knock;  // KNOCK_*
    double x, y;
    double vx, vy;
    double base_x;
    double prev_x;
    double angle;
    double aim_x, aim_y;
};

struct Bullet {
    int state;  // BULLET_*
    double x, y;
    double dx, dy;
};

struct Particle {
    double phase;
    double dx, dy;
    double vx, vy;
    double size;
};

struct Burst {
    int type;  // BURST_RING, BURST_SCATTER or BURST_FAN
    int count;
    int lifetime;
    int age;
    int sprite;
    double size;
    double x, y;
    double rotation;
    double r, g, b, a;
    Particle particles[GAME_BURST_PARTICLES];
};

struct Popup {
    double x, y;
    int age;
};

// Rows of the sprite atlas that the draw list and the ui draw (the atlas has
// SPRITE_ROWS rows; the rest are never asked for). Where a run of rows
// follows a run of kinds or frames, the comment gives the run.
enum Sprite {
    SPRITE_LOGO_LETTER_FIRST = 4,  // 4..13: the title's ten letters
    SPRITE_LOGO_BADGE = 14,
    SPRITE_TITLE_LINE_UPPER = 15,  // the two lines at the foot of the title and the main menu
    SPRITE_TITLE_LINE_LOWER = 16,
    SPRITE_HELP_STEER = 18,  // the help pages' two large pictures
    SPRITE_HELP_BOUNCE = 19,
    SPRITE_DIGIT_0 = 40,  // 40..49: the digits 0..9 (a glyph's row is its character code - 8)
    SPRITE_LABEL_HEIGHT = 58,
    SPRITE_LABEL_METRES = 59,  // the unit after a height
    SPRITE_LABEL_BEST = 61,
    SPRITE_BUTTON_LEFT = 62,  // a button's three pieces, the middle one stretched
    SPRITE_BUTTON_MIDDLE = 63,
    SPRITE_BUTTON_RIGHT = 64,
    SPRITE_PAUSE = 65,
    SPRITE_ARROW_LEFT = 66,
    SPRITE_ARROW_RIGHT = 67,
    SPRITE_START = 68,
    SPRITE_BACK = 69,
    SPRITE_MEDAL_LOCKED = 70,  // achievements: not reached, a second rank, reached
    SPRITE_MEDAL_SILVER = 71,
    SPRITE_MEDAL_GOLD = 72,
    SPRITE_SLIDE_BAR = 75,  // the analog touch pad's bar and knob
    SPRITE_SLIDE_KNOB = 76,
    SPRITE_TOUCH_LEFT = 77,  // the digital touch pad's two halves
    SPRITE_TOUCH_RIGHT = 78,
    SPRITE_GLOW = 80,   // drawn additive behind enemies and hazards
    SPRITE_RING = 81,   // landing rings
    SPRITE_SPARK = 82,  // every other burst's particles
    SPRITE_STAGE_PREVIEW_FIRST = 83,  // 83..90: one per stage
    SPRITE_HERO = 92,
    SPRITE_DEATH_FIRST = 95,  // 95..103: the hero fading away after a death, in order
    SPRITE_DEATH_LAST = 103,
    SPRITE_POPUP = 104,
    SPRITE_POWER_ORB = 105,  // the collectibles, by dot kind
    SPRITE_DOT = 106,
    SPRITE_BONUS_FIRST = 107,  // 107..115: bonus items DOT_BONUS_FIRST..DOT_TOP_BONUS
    SPRITE_BALLOON_ITEM = 116,
    SPRITE_CANDLE = 117,
    SPRITE_HAT_ITEM = 118,
    SPRITE_BALLOON = 119,  // the balloon and the hat the hero flies with
    SPRITE_HAT = 122,
    // Three rows per stage: its platform, its crumbling (and blinking)
    // platform and its background, at SPRITE_..._FIRST + SPRITE_STAGE_STRIDE * stage.
    SPRITE_PLATFORM_FIRST = 126,
    SPRITE_CRUMBLING_FIRST = 127,
    SPRITE_BACKGROUND_FIRST = 128,
    SPRITE_STAGE_STRIDE = 3,
    SPRITE_TRAMPOLINE = 150,
    SPRITE_GHOST_FIRST = 151,  // 151..154: ENEMY_GHOST_FIRST..ENEMY_GHOST_LAST
    SPRITE_SWING = 155,
    SPRITE_PUMP = 156,
    SPRITE_FLAME_ODD_FIRST = 157,   // 157..159: near, middle and far flame on the pump's odd states
    SPRITE_FLAME_EVEN_FIRST = 160,  // 160..162: the same on its even states
    SPRITE_OBSTACLE = 163,
    SPRITE_BUMPER_LEFT = 164,
    SPRITE_BUMPER_RIGHT = 165,
    SPRITE_DIVER_FIRST = 166,  // 166..168: HAZARD_DIVER_STRAIGHT..HAZARD_DIVER_TRACKING
    SPRITE_DIVER_BLAST_FIRST = 169,  // 169..173: a diver destroyed
    SPRITE_PATROLLER_SLOW = 174,
    SPRITE_PATROLLER_FAST = 175,
    SPRITE_ROLLER_OWNER = 176,
    SPRITE_ROLLER = 177,
    SPRITE_GIFT = 179,
    SPRITE_CHASER = 180,
    SPRITE_BOBBER = 181,
    SPRITE_ROW_RUNNER = 182,
    SPRITE_EXTRA_RUNNER = 183,
    SPRITE_CROSSER = 184,  // the stage-5 flyers, by hazard kind
    SPRITE_COMPANION = 185,
    SPRITE_RISER = 186,
    SPRITE_SPINNER = 187,
    SPRITE_BOX = 188,
    SPRITE_TWIN = 189,
    SPRITE_CRUSHER = 190,
    SPRITE_TWIN_SHOT_FIRST = 191,  // 191 on the twin's even states, 192 on its odd ones
    SPRITE_BOX_MONSTER = 193,
    SPRITE_SWOOPER = 194,
    SPRITE_SHOOTER = 195,
    SPRITE_SWOOPER_FAST = 196,
    SPRITE_DASHER = 197,
    SPRITE_MOTHERSHIP = 198,
    SPRITE_MOTHERSHIP_LIGHT = 199,
    SPRITE_BULLET = 200,
    SPRITE_BLAST_FIRST = 201,  // 201..205: a raider or a bullet destroyed
    SPRITE_DARKNESS = 206,         // the dark around the hero on stage 1
    SPRITE_CANDLE_DARKNESS = 207,  // and on stage 6, where a candle widens it
    SPRITE_STAGE_EMBLEM_FIRST = 208,  // 208..215: one per stage
    SPRITE_ROWS = 224,
};

// One sprite instance of the scene, in screen coordinates.
struct DrawItem {
    int16_t sprite;
    int16_t frame_x;
    int16_t frame_y;
    int16_t frame_row;
    double x, y;
    double angle;
    double scale;
    uint8_t r, g, b, a;
    uint8_t additive;
    uint8_t layer;
};

struct GameState {
    uint32_t rng;
    int stage;
    int level;
    int step;
    int chunk_count;
    double gen_y;
    double cam_target;
    double cam_y;
    double floor_y;
    double best_y;
    int second_ticks;
    int map_used[3];
    int next_id;
    int game_over;
    uint8_t events[GAME_MAX_EVENTS];
    int event_count;
    StageActor visitor;
    StageActor flyers[GAME_MAX_FLYERS];
    int lone_flyer;
    int alt_kind;
    double last_special_y;
    StageActor raiders[GAME_MAX_RAIDERS];
    Bullet bullets[GAME_MAX_BULLETS];
    int bullet_count;
    int rush;
    int rush_ticks;
    int raid_phase;
    Burst bursts[GAME_MAX_BURSTS];
    int burst_cursor[GAME_BURST_GROUPS];
    Popup popups[GAME_MAX_POPUPS];
    int popup_count;
    int banner_stage;
    int banner_active;
    double banner_x;
    uint32_t fx_rng;
    int chunk_flag;
    int chunk_flag_used;
    int overflow;
    // hero
    double x, y;
    double prev_x, prev_y;
    double vx, vy;
    int dead;
    int death_timer;
    double death_y;
    int power;
    int power_secs;
    int shield;
    int super_shield;
    int combo;
    int combo_timer;
    int candle;
    int candle_secs;
    int flight;
    int flight_secs;
    int flight_kind;
    int flight_ticks;
    int push_x;
    int platform_count;
    int dot_count;
    int enemy_count;
    Platform platforms[GAME_MAX_PLATFORMS];
    Dot dots[GAME_MAX_DOTS];
    Enemy enemies[GAME_MAX_ENEMIES];
    int draw_count;
    DrawItem draw_items[GAME_MAX_DRAW_ITEMS];
};

// ---------------------------------------------------------------- operations

void game_reset(GameState *s, uint32_t seed, int stage);
void game_step(GameState *s, double tilt);
int game_height(const GameState *s);
int game_stage_number(const GameState *s);
void maps_register(MapEntry *table, int count);

// The menus' backdrop: a fresh game of the stage with the fixed seed 1, never
// stepped, and its scroll position at a tick of the frame clock.
void game_backdrop_reset(GameState *s, int stage);
void game_backdrop_scroll(GameState *s, int stage, int tick);

// The game the program shows and plays.
extern GameState g_game;
void build_draw_list(GameState *s);

// Identities of draw items, so that a frame between two steps can tell which
// item of one step's list is which item of the next one's. The top four bits
// name what kind of object drew the item, the rest which one (and which part
// of it). An identity is unique within one list and stays the same from step
// to step while its object lives; an object that goes and another that comes
// get different ones, apart from rare reuse of a slot.
#define DRAW_KEY_CLASS 0xF0000000u
#define DRAW_KEY_PAYLOAD 0x0FFFFFFFu
#define DRAW_KEY_PLATFORM 0x10000000u
#define DRAW_KEY_DOT 0x20000000u
#define DRAW_KEY_ENEMY 0x30000000u
#define DRAW_KEY_DARKNESS 0x40000000u
#define DRAW_KEY_HAZARD 0x50000000u  // screen coordinates
#define DRAW_KEY_BULLET 0x60000000u  // screen coordinates
#define DRAW_KEY_HERO 0x70000000u
#define DRAW_KEY_POPUP 0x80000000u
#define DRAW_KEY_PARTICLE 0x90000000u
#define DRAW_KEY_BANNER 0xA0000000u  // screen coordinates

// build_draw_list that also writes each item's identity into keys[i]
// (room for GAME_MAX_DRAW_ITEMS). The list itself is the same.
void build_draw_list_keyed(GameState *s, uint32_t *keys);
// Whether an item of this identity sits in the world (its screen position
// follows the camera) rather than on the screen.
int draw_key_in_world(uint32_t key);
