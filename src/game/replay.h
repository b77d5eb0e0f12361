// Replays: a whole game as its seed, stage, level and the tilt of every step,
// bit for bit, so that stepping a fresh record with them gives the same game.
//
// The file, all numbers little-endian:
//   0   8  magic "KBLREPLY"
//   8   4  u32 format version: 2 is written, 1 and 2 are read
//   12  4  u32 seed
//   16  4  i32 stage 0..7
//   20  4  i32 level (lowest difficulty lap)
//   24  4  u32 steps: game_step calls; the game ends in the last one
//   28  4  i32 height reached (game_height after the last step)
//   32  4  u32 day the column belongs to as yyyymmdd (0: an ordinary game)
//   36  4  u32 body size in bytes: the rest of the file
//   40  4  u32 CRC-32 (the zlib one) of every byte of the file but these four
//   44     body: the tilts, one code byte each (with bytes after it for
//          some), in step order. In both versions:
//          0x00..0x7F  the previous tilt again, (code + 1) times
//          0xFF        a new tilt: its eight IEEE-754 bytes follow
//          Version 1:
//          0x80..0xF6  the tilt (code - 0x80) places down the list of recent
//                      tilts (most recent first, at most 119)
//          0xF7..0xFE  the previous tilt plus one of the steering's own
//                      steps, in IEEE-754 double arithmetic: +0.0125, -0.0125,
//                      +0.015, -0.015, +0.05, -0.05, +0.06, -0.06 in that order
//          Version 2:
//          0x80..0xBF  the tilt (code - 0x80) places down the list of recent
//                      tilts (most recent first, at most 64)
//          0xC0..0xC7  the previous tilt plus a steering step, as 0xF7..0xFE
//                      of version 1
//          0xC8..0xF7  the pointer moved by k half units, k = -24..-1 for
//                      0xC8..0xDF and 1..24 for 0xE0..0xF7: P = P + k * 0.5,
//                      the tilt P / 300
//          0xF8        the pointer moved by the IEEE-754 float whose four
//                      bytes follow: P = P + (double)f, the tilt P / 300
//          0xF9..0xFE  the previous tilt's bits XOR the (8 - n) bytes that
//                      follow (its low bytes, n = code - 0xF8 high zero
//                      bytes left out)
//          P is the pointer register, a double: a pointer move sets it as
//          said, every other new tilt sets it to that tilt * 300 (all in
//          IEEE-754 double arithmetic, rounding to nearest). A steering
//          pointer gives (pointer - origin) / 300, so while the origin
//          stays, each move of a pointer in game units is one of these.
//          Every tilt but a repeat then moves to the front of the recent
//          list (a new one goes in front, dropping the last when the list
//          is full). The previous tilt and P before the first step are
//          +0.0; the recent list starts empty.
//
// Plain bytes in and out: nothing here touches a file or a clock. Recording
// keeps each step's tilt in a buffer that grows by doubling (so a step
// allocates nothing but on the rare step that fills it) and encodes the file
// when the game ends; reading never allocates.
#pragma once

#ifndef KBL_LAYER_GAME
#error "game/replay.h: this library may not use src/game/ (the layer rules are in CMakeLists.txt)"
#endif

#include <cstddef>
#include <cstdint>

struct GameState;

#define REPLAY_MAGIC "KBLREPLY"
// The version written; version 1 files are read too.
#define REPLAY_VERSION 2
#define REPLAY_HEADER_SIZE 44
#define REPLAY_RECENT 119  // version 1's list; version 2 keeps 64 of it
// A day of play; anything longer is not a game this program recorded.
#define REPLAY_MAX_STEPS (40u * 60u * 60u * 24u)
// The largest body REPLAY_MAX_STEPS can need (every step a new tilt).
#define REPLAY_MAX_FILE (REPLAY_HEADER_SIZE + 9u * REPLAY_MAX_STEPS)

struct ReplayInfo {
    uint32_t version;
    uint32_t seed;
    int32_t stage;
    int32_t level;
    uint32_t steps;
    int32_t height;
    uint32_t day;
    uint32_t body_size;
};

// Tilts seen lately, most recent first.
struct ReplayRecent {
    uint64_t bits[REPLAY_RECENT];
    int count;
};

struct ReplayRecorder {
    double *tilts;  // the game's tilts so far; owned, kept from game to game
    size_t tilt_cap;
    uint8_t *bytes;  // the file made by replay_record_end; owned
    size_t size, cap;
    ReplayInfo info;
    int failed;     // memory ran out: this game is not recorded
};

// Starts a recording (the buffer is reused). Returns 0 when there is no memory.
int replay_record_begin(ReplayRecorder *r, uint32_t seed, int stage, int level, uint32_t day);
// One step's tilt, exactly as passed to game_step.
void replay_record_step(ReplayRecorder *r, double tilt);
// Ends it with the height reached and makes the file: r->bytes[0 .. r->size). 0 when it failed.
int replay_record_end(ReplayRecorder *r, int height);
void replay_record_free(ReplayRecorder *r);

// Checks a file image: magic, version, sizes, checksum, the header's ranges
// and a body that holds exactly `steps` tilts. 1 and *info filled, or 0 with
// a short reason in `error`.
int replay_parse(const uint8_t *bytes, size_t size, ReplayInfo *info, char *error, size_t cap);

struct ReplayReader {
    uint32_t version;
    double pointer;   // version 2's pointer register
    const uint8_t *body;
    size_t size, at;
    uint32_t left;    // steps still to give
    uint32_t repeat;  // steps of `prev` still to give from the current run
    uint64_t prev;
    ReplayRecent recent;
};
// Reads the tilts of an image replay_parse accepted.
void replay_reader_begin(ReplayReader *rd, const uint8_t *bytes, const ReplayInfo *info);
// The next step's tilt; 0 when there is none.
int replay_reader_next(ReplayReader *rd, double *tilt);

struct ReplayCheck {
    int steps_run;   // steps played before the game ended or the tilts ran out
    int height;      // game_height at the end
    int ended_last;  // the game ended in the last step, not before or never
    int same;        // ended_last and the recorded height reached again
};
// Plays an accepted image on `state` from its reset (the level maps must be
// registered as they were when it was recorded).
ReplayCheck replay_check(GameState *state, const uint8_t *bytes, const ReplayInfo *info);

uint32_t replay_crc32(const uint8_t *bytes, size_t size, uint32_t crc);
