// The replay file: what is recorded reads back bit for bit, and damaged or
// foreign files are refused with a reason, never read past their end.
#include "game/game.h"
#include "game/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> record(const std::vector<double> &tilts, int height) {
    ReplayRecorder r = {};
    EXPECT_TRUE(replay_record_begin(&r, 99, 2, 1, 0));
    for (double t : tilts) replay_record_step(&r, t);
    EXPECT_TRUE(replay_record_end(&r, height));
    std::vector<uint8_t> bytes(r.bytes, r.bytes + r.size);
    replay_record_free(&r);
    return bytes;
}

uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, 8);
    return b;
}

double bits_tilt_of(uint64_t b) {
    double d;
    memcpy(&d, &b, 8);
    return d;
}

// Rewrites the checksum after a change, so a test reaches the check behind it.
void reseal(std::vector<uint8_t> &f) {
    uint32_t crc = replay_crc32(f.data(), 40, 0);
    crc = replay_crc32(f.data() + REPLAY_HEADER_SIZE, f.size() - REPLAY_HEADER_SIZE, crc);
    for (int k = 0; k < 4; k++) f[40 + k] = (uint8_t)(crc >> (8 * k));
}

uint64_t fnv(const std::vector<uint8_t> &b) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Tilts that take every code of version 1: key ramps and releases, long
// holds, a free drag's arbitrary values, signed zero, and more distinct
// tilts coming back than its recent list holds.
std::vector<double> v1_sample_tilts() {
    std::vector<double> t;
    double steer = 0;
    for (int i = 0; i < 600; i++) {
        int phase = (i / 45) % 4;
        double step = i % 300 < 150 ? 0.0125 : 0.05, release = i % 300 < 150 ? 0.015 : 0.06;
        if (phase == 0) steer = steer < 0 ? step : (steer + step > 0.5 ? 0.5 : steer + step);
        else if (phase == 2) steer = steer > 0 ? -step : (steer - step < -0.5 ? -0.5 : steer - step);
        else steer = steer > 0 ? (steer - release < 0 ? 0 : steer - release) : (steer + release > 0 ? 0 : steer + release);
        t.push_back(steer);
    }
    for (int i = 0; i < 300; i++) t.push_back(0.5);
    t.push_back(-0.0);
    for (int i = 0; i < 900; i++) t.push_back(std::sin(i * 0.37) * 0.5);
    for (int lap = 0; lap < 3; lap++)
        for (int i = 0; i < 150; i++) t.push_back(std::sin((lap ? 149 - i : i) * 0.11) * 0.4);
    return t;
}

// A file in format version 1, made as the program made it before version 2:
// runs, a list of 119 recent tilts, the eight steering steps, new tilts in full.
std::vector<uint8_t> encode_v1(const std::vector<double> &tilts, uint32_t seed, int stage, int height) {
    static const double deltas[8] = {0.0125, -0.0125, 0.015, -0.015, 0.05, -0.05, 0.06, -0.06};
    std::vector<uint8_t> f(REPLAY_HEADER_SIZE, 0);
    std::vector<uint64_t> recent;
    uint64_t prev = bits(0.0);
    uint32_t run = 0;
    auto flush = [&]() {
        for (; run > 0; run -= run > 128 ? 128 : run) f.push_back((uint8_t)((run > 128 ? 128 : run) - 1));
    };
    for (double t : tilts) {
        uint64_t b = bits(t);
        if (b == prev) {
            run++;
            continue;
        }
        flush();
        int code = -1;
        for (int k = 0; k < 8 && code < 0; k++)
            if (bits(bits_tilt_of(prev) + deltas[k]) == b) code = 0xF7 + k;
        int at = -1;
        for (size_t i = 0; i < recent.size() && at < 0; i++)
            if (recent[i] == b) at = (int)i;
        if (code < 0 && at >= 0) code = 0x80 + at;
        f.push_back(code >= 0 ? (uint8_t)code : 0xFF);
        if (code < 0)
            for (int k = 0; k < 8; k++) f.push_back((uint8_t)(b >> (8 * k)));
        if (at >= 0) recent.erase(recent.begin() + at);
        else if (recent.size() == 119) recent.pop_back();
        recent.insert(recent.begin(), b);
        prev = b;
    }
    flush();
    uint32_t head[9] = {1, seed, (uint32_t)stage, 0, (uint32_t)tilts.size(), (uint32_t)height, 0,
                        (uint32_t)(f.size() - REPLAY_HEADER_SIZE), 0};
    memcpy(f.data(), REPLAY_MAGIC, 8);
    for (int i = 0; i < 9; i++)
        for (int k = 0; k < 4; k++) f[8 + 4 * i + k] = (uint8_t)(head[i] >> (8 * k));
    reseal(f);
    return f;
}

// Reads a whole accepted image; the tilts, or none when it is refused.
std::vector<double> read_all(const std::vector<uint8_t> &f, ReplayInfo *info) {
    char error[128];
    std::vector<double> out;
    if (!replay_parse(f.data(), f.size(), info, error, sizeof error)) {
        ADD_FAILURE() << error;
        return out;
    }
    ReplayReader rd;
    replay_reader_begin(&rd, f.data(), info);
    double t;
    while (replay_reader_next(&rd, &t)) out.push_back(t);
    return out;
}

void expect_same_bits(const std::vector<double> &got, const std::vector<double> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(bits(got[i]), bits(want[i])) << "step " << i;
}

TEST(ReplayFormat, VersionOneFilesReadAsBefore) {
    // The sample's file is the one the version 1 writer made (its size and
    // FNV-1a hash were taken from that writer), so encode_v1 stands for it.
    const std::vector<double> sample = v1_sample_tilts();
    std::vector<uint8_t> f = encode_v1(sample, 99, 2, 1234);
    // The sample's sines come from the C library, whose last bits differ
    // between systems (glibc's and the Windows runtime's), and the file was
    // pinned on glibc's sample: the pin holds where the sample is that one.
    std::vector<uint8_t> sample_bytes;
    for (double t : sample)
        for (int k = 0; k < 8; k++) sample_bytes.push_back((uint8_t)(bits(t) >> (8 * k)));
    const uint64_t PINNED_SAMPLE = 0x2aca55d2d6145144ull;
#ifdef __GLIBC__
    EXPECT_EQ(fnv(sample_bytes), PINNED_SAMPLE);
#endif
    if (fnv(sample_bytes) == PINNED_SAMPLE) {
        ASSERT_EQ(f.size(), 11598u);
        ASSERT_EQ(fnv(f), 0x3f9adc13da95ba63ull);
    }
    ReplayInfo info;
    expect_same_bits(read_all(f, &info), sample);
    EXPECT_EQ(info.version, 1u);

    // A whole game in version 1 still plays back to its height.
    GameState *s = new GameState;
    game_reset(s, 4242, 5);
    std::vector<double> tilts;
    for (int i = 0; i < 20000 && !s->game_over; i++) {
        double tilt = i % 400 < 200 ? sample[(size_t)i % sample.size()] : std::sin(i * 0.05) * 0.5;
        tilts.push_back(tilt);
        game_step(s, tilt);
    }
    ASSERT_TRUE(s->game_over);
    int height = game_height(s);
    f = encode_v1(tilts, 4242, 5, height);
    char error[128];
    ASSERT_TRUE(replay_parse(f.data(), f.size(), &info, error, sizeof error)) << error;
    ReplayCheck c = replay_check(s, f.data(), &info);
    EXPECT_TRUE(c.same);
    EXPECT_EQ(c.height, height);
    delete s;
}

// Tilts of a pointer drag as the steering makes them: (pointer - origin) /
// 300, clamped to a half; on the touch bar the origin is fixed, in a free
// drag it follows a pointer that strays 60 units from it. The pointer is a
// float of game units, a whole window pixel over the window's scale, moved
// by a hand that speeds up and slows down.
std::vector<double> drag_tilts(float scale, bool bar, int steps, uint32_t seed) {
    std::vector<double> out;
    uint32_t r = seed;
    auto next = [&r]() { return (r = r * 1664525u + 1013904223u) >> 8; };
    double ox = 160, oy = bar ? 432 : 300;
    int px = (int)(160 * scale), py = (int)(oy * scale);
    double v = 0;
    int target = px;
    for (int i = 0; i < steps; i++) {
        if (next() % 50 == 0) target = (int)((20 + next() % 280) * scale);
        v = v * 0.8 + (target - px) * 0.05;
        px += (int)lround(v);
        if (!bar) py += (int)(next() % 5) - 2;
        double x = (float)px / scale, y = (float)py / scale;
        double tilt = (x - ox) / 300.0;
        tilt = tilt < -0.5 ? -0.5 : (tilt > 0.5 ? 0.5 : tilt);
        if (!bar) {
            double dx = x - ox, dy = y - oy, d = sqrt(dx * dx + dy * dy);
            if (d >= 60) {
                ox += dx / d * (d - 60) * 0.5;
                oy += dy / d * (d - 60) * 0.5;
            }
        }
        out.push_back(tilt);
    }
    return out;
}

TEST(ReplayFormat, PointerDragsReadBackBitForBitInFewBytes) {
    struct Case {
        const char *name;
        float scale;
        bool bar;
        size_t max_bytes;  // for 4000 steps (version 1 took 11000 to 15300)
    } cases[] = {
        {"touch bar, scale 2", 2.0f, true, 4000},
        {"touch bar, scale 1.5", 1.5f, true, 8000},
        {"free drag, scale 2", 2.0f, false, 8000},
        {"free drag, scale 1.5", 1.5f, false, 11000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> tilts = drag_tilts(c.scale, c.bar, 4000, 17);
        std::vector<uint8_t> f = record(tilts, 50);
        ReplayInfo info;
        expect_same_bits(read_all(f, &info), tilts);
        EXPECT_EQ(info.version, 2u);
        EXPECT_LT(f.size(), c.max_bytes);
    }
}

// Each code of version 2 as the README states it, in a body made by hand.
TEST(ReplayFormat, VersionTwoCodesMeanWhatTheyShould) {
    std::vector<uint8_t> body;
    std::vector<double> want;
    auto raw = [&](uint8_t code, uint64_t v, int n) {
        body.push_back(code);
        for (int k = 0; k < n; k++) body.push_back((uint8_t)(v >> (8 * k)));
    };
    double pointer;
    raw(0xFF, bits(0.25), 8);  // a new tilt; the pointer register becomes 75
    want.push_back(0.25);
    pointer = 0.25 * 300.0;
    raw(0x02, 0, 0);  // three more of it
    want.insert(want.end(), 3, 0.25);
    raw(0xC8 + 24 + 2, 0, 0);  // the pointer 3 half units on
    pointer += 1.5;
    want.push_back(pointer / 300.0);
    raw(0xC8 + 23, 0, 0);  // and one half unit back
    pointer -= 0.5;
    want.push_back(pointer / 300.0);
    float move = -1.2345678f;
    uint32_t fb;
    memcpy(&fb, &move, 4);
    raw(0xF8, fb, 4);  // a move by a float
    pointer += (double)move;
    want.push_back(pointer / 300.0);
    raw(0xC0 + 5, 0, 0);  // the steering's -0.05
    want.push_back(want.back() - 0.05);
    raw(0x80 + 3, 0, 0);  // recent, most recent first: the fourth is 76.5 / 300
    want.push_back(76.5 / 300.0);
    raw(0xC8 + 24, 0, 0);  // the register is that tilt times 300 again, then half a unit on
    want.push_back((76.5 / 300.0 * 300.0 + 0.5) / 300.0);
    raw(0xF8 + 6, 0x1234, 2);  // XOR with the previous tilt, six zero bytes left out
    want.push_back(bits_tilt_of(bits(want.back()) ^ 0x1234));
    raw(0xF8 + 1, 0x00FEDCBA98765432ull, 7);
    want.push_back(bits_tilt_of(bits(want.back()) ^ 0x00FEDCBA98765432ull));
    raw(0xFF, bits(-0.0), 8);
    want.push_back(-0.0);

    std::vector<uint8_t> f(REPLAY_HEADER_SIZE, 0);
    f.insert(f.end(), body.begin(), body.end());
    uint32_t head[8] = {2, 1, 0, 0, (uint32_t)want.size(), 0, 0, (uint32_t)body.size()};
    memcpy(f.data(), REPLAY_MAGIC, 8);
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 4; k++) f[8 + 4 * i + k] = (uint8_t)(head[i] >> (8 * k));
    reseal(f);
    ReplayInfo info;
    expect_same_bits(read_all(f, &info), want);
}

TEST(ReplayFormat, TiltsReadBackBitForBit) {
    // A key ramp, holds, a drag's arbitrary values, signed zero, more
    // distinct values than the recent list holds, and long runs.
    std::vector<double> tilts;
    for (int i = 0; i < 300; i++) tilts.push_back(0);
    for (int i = 1; i <= 40; i++) tilts.push_back(0.0125 * i);
    for (int i = 0; i < 1000; i++) tilts.push_back(0.5);
    tilts.push_back(-0.0);
    for (int i = 0; i < 400; i++) tilts.push_back(std::sin(i * 0.37) * 0.5);
    for (int i = 0; i < 400; i++) tilts.push_back(std::sin((i % 50) * 0.37) * 0.5);
    std::vector<uint8_t> f = record(tilts, 1234);
    ReplayInfo info;
    char error[128];
    ASSERT_TRUE(replay_parse(f.data(), f.size(), &info, error, sizeof error)) << error;
    EXPECT_EQ(info.seed, 99u);
    EXPECT_EQ(info.stage, 2);
    EXPECT_EQ(info.level, 1);
    EXPECT_EQ(info.height, 1234);
    ASSERT_EQ(info.steps, tilts.size());
    ReplayReader rd;
    replay_reader_begin(&rd, f.data(), &info);
    for (size_t i = 0; i < tilts.size(); i++) {
        double t;
        ASSERT_TRUE(replay_reader_next(&rd, &t));
        ASSERT_EQ(bits(t), bits(tilts[i])) << "step " << i;
    }
    double t;
    EXPECT_FALSE(replay_reader_next(&rd, &t));
    // Runs and the recent list keep it small: the 2541 steps take far less than 8 bytes each.
    EXPECT_LT(f.size(), 5000u);
}

TEST(ReplayFormat, BadFilesAreRefusedWithAReason) {
    std::vector<double> tilts(500, 0.25);
    for (int i = 0; i < 200; i++) tilts.push_back(i * 0.001);
    const std::vector<uint8_t> good = record(tilts, 777);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "empty file"});
    cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "not a replay"});
    cases.push_back({"truncated body", std::vector<uint8_t>(good.begin(), good.end() - 5), "shorter"});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"longer", longer, "longer"});
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    cases.push_back({"magic", magic, "not a replay"});
    std::vector<uint8_t> version = good;
    version[8] = 3;
    reseal(version);
    cases.push_back({"version 3", version, "version 3"});
    std::vector<uint8_t> flipped = good;
    flipped[good.size() / 2 + 30] ^= 0x10;
    cases.push_back({"bit flip in the body", flipped, "checksum"});
    std::vector<uint8_t> seed = good;
    seed[13] ^= 1;
    cases.push_back({"bit flip in the seed", seed, "checksum"});
    std::vector<uint8_t> stage = good;
    stage[16] = 9;
    reseal(stage);
    cases.push_back({"stage 9", stage, "stage 9"});
    std::vector<uint8_t> huge = good;
    huge[24] = huge[25] = huge[26] = huge[27] = 0xFF;
    reseal(huge);
    cases.push_back({"huge step count", huge, "not a game"});
    std::vector<uint8_t> more = good;
    more[24] += 1;
    reseal(more);
    cases.push_back({"one step more than the tilts", more, "end after"});
    std::vector<uint8_t> fewer = good;
    fewer[24] -= 1;
    reseal(fewer);
    cases.push_back({"one step fewer", fewer, "go on past"});
    // A body code naming a recent tilt that was never seen.
    std::vector<uint8_t> unseen = good;
    unseen[REPLAY_HEADER_SIZE] = 0x85;
    reseal(unseen);
    cases.push_back({"unknown recent tilt", unseen, "end after"});
    // A new tilt cut off by the end of the file.
    std::vector<uint8_t> cut(good.begin(), good.begin() + REPLAY_HEADER_SIZE);
    cut.push_back(0xFF);
    cut.push_back(0x01);
    for (int k = 0; k < 4; k++) cut[36 + k] = k == 0 ? 2 : 0;
    cut[24] = 1;
    cut[25] = cut[26] = cut[27] = 0;
    reseal(cut);
    cases.push_back({"new tilt cut short", cut, "end after"});
    // Version 2's pointer move by a float, and a tilt as an XOR, cut off.
    cut[REPLAY_HEADER_SIZE] = 0xF8;
    reseal(cut);
    cases.push_back({"pointer move cut short", cut, "end after"});
    cut[REPLAY_HEADER_SIZE] = 0xF9;
    reseal(cut);
    cases.push_back({"XOR cut short", cut, "end after"});
    for (const Case &c : cases) {
        ReplayInfo info;
        char error[128] = "";
        // Each case on a heap copy of its own size, so reading past it is caught by a sanitizer.
        uint8_t *copy = new uint8_t[c.bytes.size() + 1];
        if (!c.bytes.empty()) memcpy(copy, c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(replay_parse(copy, c.bytes.size(), &info, error, sizeof error)) << c.name;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
        delete[] copy;
    }
}

TEST(ReplayFormat, CheckTellsAHeightOrSeedThatDoesNotMatch) {
    GameState *s = new GameState;
    game_reset(s, 4242, 5);
    ReplayRecorder r = {};
    ASSERT_TRUE(replay_record_begin(&r, 4242, 5, 0, 0));
    for (int i = 0; i < 20000 && !s->game_over; i++) {
        double tilt = std::sin(i * 0.05) * 0.5;
        replay_record_step(&r, tilt);
        game_step(s, tilt);
    }
    ASSERT_TRUE(s->game_over);
    int height = game_height(s);
    ASSERT_TRUE(replay_record_end(&r, height));
    std::vector<uint8_t> f(r.bytes, r.bytes + r.size);
    replay_record_free(&r);
    ReplayInfo info;
    char error[128];
    ASSERT_TRUE(replay_parse(f.data(), f.size(), &info, error, sizeof error)) << error;
    ReplayCheck c = replay_check(s, f.data(), &info);
    EXPECT_TRUE(c.same);
    EXPECT_EQ(c.height, height);

    struct Change {
        int offset;
        uint32_t value;
        const char *name;
    } changes[] = {{28, (uint32_t)height + 1, "height"}, {12, 4243, "seed"}, {16, 4, "stage"}};
    for (const Change &ch : changes) {
        std::vector<uint8_t> g = f;
        for (int k = 0; k < 4; k++) g[ch.offset + k] = (uint8_t)(ch.value >> (8 * k));
        reseal(g);
        ASSERT_TRUE(replay_parse(g.data(), g.size(), &info, error, sizeof error)) << error;
        c = replay_check(s, g.data(), &info);
        EXPECT_FALSE(c.same) << ch.name;
    }
    delete s;
}

}  // namespace
