// The replay format: recording the tilts of a game, reading and checking a file image.
#include "game/replay.h"

#include "game/game.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Codes 0..127 are runs: byte n repeats the previous tilt n + 1 times, so one byte covers up to
// 128 steps.
#define REPLAY_RUN_MAX 128
#define REPLAY_CODE_RECENT 0x80
// In version 1, codes from 0x80 up to 0xF6 are read as recent-list slots, 0xF7..0xFE as the eight
// deltas, and 0xFF is followed by the tilt's eight bytes.
#define REPLAY_CODE_DELTA 0xF7
#define REPLAY_CODE_NEW 0xFF
// Version 2's codes above the runs: recent tilts, the steering's steps, the
// pointer moved by whole half units, the pointer moved by a float, a tilt
// as its XOR with the previous one (leading zero bytes left out), a new tilt.
#define REPLAY2_RECENT 64
// With 64 recent slots, the version 2 codes fall as follows: 0x80..0xBF recent, 0xC0..0xC7 deltas,
// 0xC8..0xF7 half-unit moves, 0xF8 a float move, 0xF9..0xFE XOR with 1 to 6 leading bytes, and
// 0xFF a new tilt.
#define REPLAY2_CODE_RECENT 0x80
#define REPLAY2_CODE_DELTA (REPLAY2_CODE_RECENT + REPLAY2_RECENT)
#define REPLAY2_HALF_MAX 24
#define REPLAY2_CODE_HALF (REPLAY2_CODE_DELTA + 8)
#define REPLAY2_CODE_STEP (REPLAY2_CODE_HALF + 2 * REPLAY2_HALF_MAX)
#define REPLAY2_CODE_XOR REPLAY2_CODE_STEP
// The steering's pointer tilt: (pointer - origin) / this, in game units.
#define REPLAY2_POINTER_SPAN 300.0
// Tilts the buffer holds at first: three minutes of play.
#define REPLAY_FIRST_CAP 8192

// ---------------------------------------------------------------- bytes

static void put_u32(uint8_t *p, uint32_t v) {
    // Little-endian, matching get_u32.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Tilts are compared and stored by their exact bit pattern, so 0.0 and -0.0 count as different
// tilts.
static uint64_t tilt_bits(double tilt) {
    uint64_t b;
    memcpy(&b, &tilt, sizeof b);
    return b;
}

static double bits_tilt(uint64_t b) {
    double t;
    memcpy(&t, &b, sizeof t);
    return t;
}

struct CrcTable {
    uint32_t v[256];
};

// Builds the reflected CRC-32 table, made once on first use through the static in replay_crc32.
static CrcTable crc_table_make() {
    CrcTable t;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.v[i] = c;
    }
    return t;
}

uint32_t replay_crc32(const uint8_t *bytes, size_t size, uint32_t crc) {
    static const CrcTable table = crc_table_make();
    // Inverting on entry and exit lets a call continue from an earlier result, which image_crc
    // uses to skip the checksum field.
    crc = ~crc;
    for (size_t i = 0; i < size; i++) crc = table.v[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The checksum leaves out its own four bytes.
static uint32_t image_crc(const uint8_t *bytes, size_t size) {
    // Covers header bytes 0..39 and then the body from REPLAY_HEADER_SIZE; the stored checksum at
    // 40..43 is left out.
    uint32_t crc = replay_crc32(bytes, 40, 0);
    return replay_crc32(bytes + REPLAY_HEADER_SIZE, size - REPLAY_HEADER_SIZE, crc);
}

// ---------------------------------------------------------------- the recent list

// Position of a tilt in the list, or -1.
static int recent_find(const ReplayRecent *r, uint64_t bits) {
    for (int i = 0; i < r->count; i++)
        if (r->bits[i] == bits) return i;
    return -1;
}

// Moves the entry at `at` (or, with -1, a new one) to the front of a list
// of at most `cap` entries.
static void recent_front(ReplayRecent *r, int at, uint64_t bits, int cap) {
    if (at < 0) {
        // A new entry grows the list or, once the list holds cap entries, takes the last slot,
        // which the shift then drops. Example: [A,B,C] with C at 2 becomes [C,A,B]; a new D into a
        // full 3-slot [A,B,C] gives [D,A,B].
        at = r->count < cap ? r->count++ : cap - 1;
    }
    memmove(&r->bits[1], &r->bits[0], (size_t)at * sizeof r->bits[0]);
    r->bits[0] = bits;
}

// ---------------------------------------------------------------- recording

static const double REPLAY_DELTAS[8] = {0.0125, -0.0125, 0.015, -0.015, 0.05, -0.05, 0.06, -0.06};

int replay_record_begin(ReplayRecorder *r, uint32_t seed, int stage, int level, uint32_t day) {
    // Keeps any tilt buffer from an earlier game. Steps, height and body size stay at zero until
    // replay_record_end.
    r->failed = 0;
    r->size = 0;
    r->info = ReplayInfo{REPLAY_VERSION, seed, stage, level, 0, 0, day, 0};
    if (!r->tilts) {
        r->tilts = (double *)malloc(REPLAY_FIRST_CAP * sizeof(double));
        r->tilt_cap = r->tilts ? REPLAY_FIRST_CAP : 0;
    }
    // A failed allocation marks the recorder failed, so later steps and replay_record_end do
    // nothing.
    if (!r->tilts) r->failed = 1;
    return !r->failed;
}

void replay_record_step(ReplayRecorder *r, double tilt) {
    if (r->failed) return;
    uint32_t n = r->info.steps;
    // Past REPLAY_MAX_STEPS the recording fails rather than produce a file that replay_parse
    // rejects.
    if (n >= REPLAY_MAX_STEPS) {
        r->failed = 1;
        return;
    }
    if (n >= r->tilt_cap) {
        // Doubles the buffer, for example from 8192 to 16384 tilts; if realloc fails, the old
        // buffer stays in place.
        size_t cap = r->tilt_cap * 2;
        double *grown = (double *)realloc(r->tilts, cap * sizeof(double));
        if (!grown) {
            r->failed = 1;
            return;
        }
        r->tilts = grown;
        r->tilt_cap = cap;
    }
    r->tilts[n] = tilt;
    r->info.steps = n + 1;
}

// Relies on replay_record_end having grown bytes to the bound of nine bytes a step before
// encoding.
static void put_byte(ReplayRecorder *r, uint8_t b) { r->bytes[r->size++] = b; }

static void put_run(ReplayRecorder *r, uint32_t run) {
    while (run > 0) {
        // Example: a run of 300 writes 127, 127 and 43 (128 + 128 + 44).
        uint32_t n = run > REPLAY_RUN_MAX ? REPLAY_RUN_MAX : run;
        put_byte(r, (uint8_t)(n - 1));
        run -= n;
    }
}

// ---------------------------------------------------------------- version 2

// What the writer and the reader of version 2 keep alike: the previous tilt,
// the recent list and the pointer register, which a pointer move adds to and
// every other new tilt sets to that tilt times the span.
struct Tilt2 {
    uint64_t prev;
    double pointer;
    ReplayRecent recent;
};

static void tilt2_begin(Tilt2 *t) {
    // Writer and reader both start from tilt 0.0, so a game that opens at 0.0 begins with a run.
    t->prev = tilt_bits(0.0);
    t->pointer = 0.0;
    t->recent.count = 0;
}

// The tilt of the pointer moved by `d`, the register moved with it.
static uint64_t pointer_move(double *pointer, double d) {
    *pointer = *pointer + d;
    // The reader does the same addition and division, so the exact bits the writer tested are the
    // ones rebuilt.
    return tilt_bits(*pointer / REPLAY2_POINTER_SPAN);
}

// A new tilt taken: to the front of the recent list, and the previous one.
static void tilt2_take(Tilt2 *t, uint64_t bits, int at, int pointer_moved) {
    recent_front(&t->recent, at, bits, REPLAY2_RECENT);
    t->prev = bits;
    // Any code other than a pointer move resets the register to the tilt times 300, which keeps
    // writer and reader in step.
    if (!pointer_moved) t->pointer = bits_tilt(bits) * REPLAY2_POINTER_SPAN;
}

// Maps k in -24..-1 to offsets 0..23 and k in 1..24 to offsets 24..47; k = 0 has no code. Example:
// k = -3 gives HALF + 21, and k = 3 gives HALF + 26.
static int half_code(int k) { return REPLAY2_CODE_HALF + (k < 0 ? k + REPLAY2_HALF_MAX : k + REPLAY2_HALF_MAX - 1); }

// Writes the code of one new tilt (not the previous one) and takes it.
static void encode2(ReplayRecorder *r, Tilt2 *t, uint64_t bits) {
    double tilt = bits_tilt(bits);
    // Codes are tried cheapest first: a delta from the previous tilt, a recent slot, a half-unit
    // pointer move, a float pointer move, then XOR or raw bytes. Each test asks for the exact bits
    // the reader would compute.
    for (int k = 0; k < 8; k++)
        if (tilt_bits(bits_tilt(t->prev) + REPLAY_DELTAS[k]) == bits) {
            put_byte(r, (uint8_t)(REPLAY2_CODE_DELTA + k));
            tilt2_take(t, bits, recent_find(&t->recent, bits), 0);
            return;
        }
    int at = recent_find(&t->recent, bits);
    if (at >= 0) {
        put_byte(r, (uint8_t)(REPLAY2_CODE_RECENT + at));
        tilt2_take(t, bits, at, 0);
        return;
    }
    // The pointer's move that gives this tilt: whole half units first, then any float.
    double move = tilt * REPLAY2_POINTER_SPAN - t->pointer;
    // Keeping |move| under 48 keeps lround in range. The neighbours of the rounded k are tried
    // because dividing by 300 can miss by a bit, and only moves of 1..24 half units either way
    // have codes.
    if (fabs(move) < 2 * REPLAY2_HALF_MAX) {
        int k0 = (int)lround(move * 2);
        for (int k = k0 - 1; k <= k0 + 1; k++) {
            double moved = t->pointer;
            if (k == 0 || abs(k) > REPLAY2_HALF_MAX || pointer_move(&moved, k * 0.5) != bits) continue;
            put_byte(r, (uint8_t)half_code(k));
            t->pointer = moved;
            tilt2_take(t, bits, -1, 1);
            return;
        }
    }
    uint64_t x = bits ^ t->prev;
    // x is nonzero here because equal tilts become runs. lead counts the whole zero bytes at the
    // top of x, capped at 6 so that at least two bytes follow and the code stays below 0xFF.
    int lead = __builtin_clzll(x) / 8;
    if (lead > 6) lead = 6;
    // The 5-byte float move is tried only where XOR would take 6 or more bytes (lead under 4); the
    // 1e30 bound keeps move within float range.
    if (fabs(move) < 1e30 && lead < 4) {
        float f0 = (float)move;
        // The nearest float and its two neighbours are tried, because rounding to float and adding
        // back may not reproduce the bits; a zero step is skipped.
        const float near[3] = {f0, nextafterf(f0, INFINITY), nextafterf(f0, -INFINITY)};
        for (float f : near) {
            double moved = t->pointer;
            if (f == 0 || pointer_move(&moved, (double)f) != bits) continue;
            uint32_t fb;
            memcpy(&fb, &f, sizeof fb);
            put_byte(r, REPLAY2_CODE_STEP);
            for (int b = 0; b < 4; b++) put_byte(r, (uint8_t)(fb >> (8 * b)));
            t->pointer = moved;
            tilt2_take(t, bits, -1, 1);
            return;
        }
    }
    if (lead > 0) {
        // The XOR form writes the code 0xF8 + lead, then the low 8 - lead bytes of x, least
        // significant first; for example, lead 6 writes 0xFE and two bytes.
        put_byte(r, (uint8_t)(REPLAY2_CODE_XOR + lead));
        for (int b = 0; b < 8 - lead; b++) put_byte(r, (uint8_t)(x >> (8 * b)));
    } else {
        put_byte(r, REPLAY_CODE_NEW);
        for (int b = 0; b < 8; b++) put_byte(r, (uint8_t)(bits >> (8 * b)));
    }
    tilt2_take(t, bits, -1, 0);
}

int replay_record_end(ReplayRecorder *r, int height) {
    // Returns 0 for a failed or empty recording, leaving no image.
    if (r->failed || r->info.steps == 0) return 0;
    // Nine bytes a step at most.
    size_t need = REPLAY_HEADER_SIZE + 9 * (size_t)r->info.steps;
    if (need > r->cap) {
        uint8_t *grown = (uint8_t *)realloc(r->bytes, need);
        if (!grown) return 0;
        r->bytes = grown;
        r->cap = need;
    }
    // The body is encoded first and the header filled in afterwards, since the header holds the
    // body size and checksum.
    r->size = REPLAY_HEADER_SIZE;
    Tilt2 t;
    tilt2_begin(&t);
    uint32_t run = 0;
    for (uint32_t i = 0; i < r->info.steps; i++) {
        uint64_t bits = tilt_bits(r->tilts[i]);
        // A tilt equal to the previous one, including a first tilt of 0.0, only lengthens the run.
        if (bits == t.prev) {
            run++;
            continue;
        }
        // The pending run must come before the new tilt's code; a zero run writes nothing.
        put_run(r, run);
        run = 0;
        encode2(r, &t, bits);
    }
    put_run(r, run);
    r->info.height = height;
    r->info.body_size = (uint32_t)(r->size - REPLAY_HEADER_SIZE);
    uint8_t *h = r->bytes;
    memcpy(h, REPLAY_MAGIC, 8);
    put_u32(h + 8, r->info.version);
    put_u32(h + 12, r->info.seed);
    put_u32(h + 16, (uint32_t)r->info.stage);
    put_u32(h + 20, (uint32_t)r->info.level);
    put_u32(h + 24, r->info.steps);
    put_u32(h + 28, (uint32_t)r->info.height);
    put_u32(h + 32, r->info.day);
    put_u32(h + 36, r->info.body_size);
    // Written last, so the checksum covers every other header field.
    put_u32(h + 40, image_crc(h, r->size));
    return 1;
}

void replay_record_free(ReplayRecorder *r) {
    // Frees both buffers and zeroes the recorder, so a later replay_record_begin allocates afresh.
    free(r->tilts);
    free(r->bytes);
    *r = ReplayRecorder{};
}

// ---------------------------------------------------------------- reading

void replay_reader_begin(ReplayReader *rd, const uint8_t *bytes, const ReplayInfo *info) {
    rd->version = info->version;
    rd->pointer = 0.0;
    // The body follows the fixed header; replay_parse has already matched body_size to the file.
    rd->body = bytes + REPLAY_HEADER_SIZE;
    rd->size = info->body_size;
    rd->at = 0;
    rd->left = info->steps;
    rd->repeat = 0;
    rd->prev = tilt_bits(0.0);
    rd->recent.count = 0;
}

// The code of a new tilt in version 2; 0 when the body ends inside it or
// names a recent tilt never seen.
static int reader_code2(ReplayReader *rd, uint8_t code) {
    double pointer = rd->pointer;
    ReplayRecent *recent = &rd->recent;
    uint64_t bits;
    int at = -1, moved = 0;
    // Codes below the delta base are recent slots, and a slot the list has not filled yet ends the
    // read.
    if (code < REPLAY2_CODE_DELTA) {
        at = code - REPLAY2_CODE_RECENT;
        if (at >= recent->count) return 0;
        bits = recent->bits[at];
    } else if (code < REPLAY2_CODE_HALF) {
        bits = tilt_bits(bits_tilt(rd->prev) + REPLAY_DELTAS[code - REPLAY2_CODE_DELTA]);
        at = recent_find(recent, bits);
    } else if (code < REPLAY2_CODE_STEP) {
        int k = code - REPLAY2_CODE_HALF - REPLAY2_HALF_MAX;
        // The inverse of half_code: offsets 0..23 give -24..-1, and 24..47 give 1..24.
        if (k >= 0) k++;
        bits = pointer_move(&pointer, k * 0.5);
        at = recent_find(recent, bits);
        moved = 1;
    } else if (code == REPLAY2_CODE_STEP) {
        // The remaining length is found by subtraction, which cannot wrap because at never passes
        // size.
        if (rd->size - rd->at < 4) return 0;
        uint32_t fb = get_u32(rd->body + rd->at);
        rd->at += 4;
        float f;
        memcpy(&f, &fb, sizeof f);
        bits = pointer_move(&pointer, (double)f);
        at = recent_find(recent, bits);
        moved = 1;
    } else {
        // 0xFF reads all eight bytes as the tilt, while 0xF9..0xFE read 8 - lead bytes and XOR
        // them onto the previous tilt.
        int lead = code == REPLAY_CODE_NEW ? 0 : code - REPLAY2_CODE_XOR;
        size_t n = (size_t)(8 - lead);
        if (rd->size - rd->at < n) return 0;
        uint64_t x = 0;
        for (size_t k = 0; k < n; k++) x |= (uint64_t)rd->body[rd->at++] << (8 * k);
        bits = lead ? rd->prev ^ x : x;
        at = recent_find(recent, bits);
    }
    recent_front(recent, at, bits, REPLAY2_RECENT);
    rd->prev = bits;
    // Mirrors tilt2_take, so the register matches the writer's.
    rd->pointer = moved ? pointer : bits_tilt(bits) * REPLAY2_POINTER_SPAN;
    // The new tilt is given out once by replay_reader_next.
    rd->repeat = 1;
    return 1;
}

int replay_reader_next(ReplayReader *rd, double *tilt) {
    if (rd->left == 0) return 0;
    // Version 2 decodes here, and whatever it reads sets repeat, so the block below runs only for
    // other versions.
    if (rd->repeat == 0 && rd->version == 2) {
        if (rd->at >= rd->size) return 0;
        uint8_t code = rd->body[rd->at++];
        // A run byte repeats the previous tilt code + 1 times; for example, 43 gives 44 steps.
        if (code < REPLAY_CODE_RECENT) rd->repeat = (uint32_t)code + 1;
        else if (!reader_code2(rd, code)) return 0;
    }
    if (rd->repeat == 0) {
        if (rd->at >= rd->size) return 0;
        uint8_t code = rd->body[rd->at++];
        if (code < REPLAY_CODE_RECENT) {
            rd->repeat = (uint32_t)code + 1;
        } else if (code < REPLAY_CODE_DELTA) {
            int at = code - REPLAY_CODE_RECENT;
            if (at >= rd->recent.count) return 0;
            rd->prev = rd->recent.bits[at];
            // Version 1 keeps a list of REPLAY_RECENT slots.
            recent_front(&rd->recent, at, rd->prev, REPLAY_RECENT);
            rd->repeat = 1;
        } else if (code < REPLAY_CODE_NEW) {
            uint64_t bits = tilt_bits(bits_tilt(rd->prev) + REPLAY_DELTAS[code - REPLAY_CODE_DELTA]);
            recent_front(&rd->recent, recent_find(&rd->recent, bits), bits, REPLAY_RECENT);
            rd->prev = bits;
            rd->repeat = 1;
        } else {
            if (rd->size - rd->at < 8) return 0;
            uint64_t bits = 0;
            for (int k = 0; k < 8; k++) bits |= (uint64_t)rd->body[rd->at++] << (8 * k);
            recent_front(&rd->recent, recent_find(&rd->recent, bits), bits, REPLAY_RECENT);
            rd->prev = bits;
            rd->repeat = 1;
        }
    }
    // Each call gives out one step, and left stops reading at the header's step count, even in the
    // middle of a run.
    rd->repeat--;
    rd->left--;
    *tilt = bits_tilt(rd->prev);
    return 1;
}

#define REPLAY_FAIL(...)                        \
    do {                                        \
        snprintf(error, cap, __VA_ARGS__);      \
        return 0;                               \
    } while (0)

int replay_parse(const uint8_t *bytes, size_t size, ReplayInfo *info, char *error, size_t cap) {
    // REPLAY_FAIL writes the message into error, up to cap bytes, and returns 0; info is written
    // only on success.
    if (!bytes || size == 0) REPLAY_FAIL("empty file");
    if (size < REPLAY_HEADER_SIZE || memcmp(bytes, REPLAY_MAGIC, 8) != 0) REPLAY_FAIL("not a replay file");
    ReplayInfo in;
    in.version = get_u32(bytes + 8);
    in.seed = get_u32(bytes + 12);
    in.stage = (int32_t)get_u32(bytes + 16);
    in.level = (int32_t)get_u32(bytes + 20);
    in.steps = get_u32(bytes + 24);
    in.height = (int32_t)get_u32(bytes + 28);
    in.day = get_u32(bytes + 32);
    in.body_size = get_u32(bytes + 36);
    if (in.version != 1 && in.version != REPLAY_VERSION)
        REPLAY_FAIL("replay format version %u; this program reads versions 1 and %d", in.version, REPLAY_VERSION);
    // size is at least the header size here, so the subtraction cannot wrap.
    if ((uint64_t)in.body_size != (uint64_t)(size - REPLAY_HEADER_SIZE))
        REPLAY_FAIL("the file is %s than its header says", size - REPLAY_HEADER_SIZE < in.body_size ? "shorter" : "longer");
    // The checksum is checked before the field ranges, so a damaged file is reported as damaged.
    if (get_u32(bytes + 40) != image_crc(bytes, size)) REPLAY_FAIL("checksum mismatch: the file is damaged");
    if (in.stage < 0 || in.stage > 7) REPLAY_FAIL("stage %d is not 0..7", in.stage);
    if (in.level < 0 || in.level > 1000) REPLAY_FAIL("level %d is out of range", in.level);
    if (in.steps == 0 || in.steps > REPLAY_MAX_STEPS) REPLAY_FAIL("%u steps is not a game", in.steps);
    if (in.height < 0) REPLAY_FAIL("height %d is negative", in.height);
    // The body must give exactly `steps` tilts and end there.
    ReplayReader rd;
    replay_reader_begin(&rd, bytes, &in);
    double tilt;
    uint32_t got = 0;
    while (replay_reader_next(&rd, &tilt)) got++;
    if (got != in.steps) REPLAY_FAIL("the tilts end after %u of %u steps", got, in.steps);
    // A run still holding repeats, or unread bytes, after the last step means the body is longer
    // than steps.
    if (rd.repeat != 0 || rd.at != rd.size) REPLAY_FAIL("the tilts go on past %u steps", in.steps);
    *info = in;
    return 1;
}

ReplayCheck replay_check(GameState *state, const uint8_t *bytes, const ReplayInfo *info) {
    ReplayCheck c = {};
    // Replays from a fresh game with the recorded seed, stage and level.
    game_reset(state, info->seed, info->stage);
    state->level = info->level;
    ReplayReader rd;
    replay_reader_begin(&rd, bytes, info);
    double tilt;
    while (!state->game_over && replay_reader_next(&rd, &tilt)) {
        game_step(state, tilt);
        // Events are cleared each step because nothing here uses them.
        state->event_count = 0;
        c.steps_run++;
    }
    c.height = game_height(state);
    // ended_last needs the game to end on exactly the last recorded tilt, so a game that ends
    // early or outlasts the tilts fails; same also needs the recorded height.
    c.ended_last = state->game_over && (uint32_t)c.steps_run == info->steps;
    c.same = c.ended_last && c.height == info->height;
    return c;
}
