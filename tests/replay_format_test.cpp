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

// Rewrites the checksum after a change, so a test reaches the check behind it.
void reseal(std::vector<uint8_t> &f) {
    uint32_t crc = replay_crc32(f.data(), 40, 0);
    crc = replay_crc32(f.data() + REPLAY_HEADER_SIZE, f.size() - REPLAY_HEADER_SIZE, crc);
    for (int k = 0; k < 4; k++) f[40 + k] = (uint8_t)(crc >> (8 * k));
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
    version[8] = 2;
    reseal(version);
    cases.push_back({"version 2", version, "version 2"});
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
