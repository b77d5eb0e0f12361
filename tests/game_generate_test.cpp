// Level generation and map stamping.
#include "data/data.h"
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace game_fixture;

namespace {

// entries[i] describes bytes[i]. install fills in each pointer and size after all adds and hands
// the entry array to maps_register, so the table must stay alive while maps are stamped.
struct MapTable {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<MapEntry> entries;

    void add(const char *name, std::vector<uint8_t> data) {
        bytes.push_back(std::move(data));
        MapEntry e;
        memset(&e, 0, sizeof e);
        // snprintf cuts a long name to the field size and terminates it. The memset leaves every
        // other field zero until install.
        snprintf(e.name, sizeof e.name, "%s", name);
        entries.push_back(e);
    }
    void install() {
        for (size_t i = 0; i < entries.size(); i++) {
            entries[i].bytes = bytes[i].data();
            entries[i].size = (uint32_t)bytes[i].size();
        }
        maps_register(entries.data(), (int)entries.size());
    }
};

// Unregisters the maps when a test ends, so other tests see none.
struct MapsGuard {
    ~MapsGuard() { maps_register(nullptr, 0); }
};

}  // namespace

// Every stage opens with five platforms at y -40, spaced 70 px apart from x 20 to 300, with ids 0
// to 4 and no link. Only stage 4 turns the middle three into trampolines.
TEST(GameGenerate, OpeningPlatformsByStage) {
    GameState *s = state_buffer();
    for (int stage = 0; stage < 8; stage++) {
        game_reset(s, 1, stage);
        ASSERT_EQ(s->platform_count, 5);
        const double xs[5] = {20, 90, 160, 230, 300};
        for (int i = 0; i < 5; i++) {
            const Platform &p = s->platforms[i];
            EXPECT_DOUBLE_EQ(p.x, xs[i]);
            EXPECT_DOUBLE_EQ(p.y, -40);
            EXPECT_EQ(p.id, i);
            EXPECT_EQ(p.link, LINK_NONE);
            bool trampoline = stage == 4 && i >= 1 && i <= 3;
            EXPECT_EQ(p.kind, trampoline ? PLAT_TRAMPOLINE : PLAT_PLAIN) << stage << " " << i;
        }
    }
}

TEST(GameGenerate, Stage4OpensWithSidePairs) {
    GameState *s = state_buffer();
    game_reset(s, 3, 4);
    generate_chunk(s);
    // In stage 4 the first chunk starts with three pairs on the side columns x 35 and 285, each
    // pair 96 px above the last: -136, -232 and -328.
    for (int j = 0; j < 6; j++) {
        const Platform &p = s->platforms[5 + j];
        EXPECT_DOUBLE_EQ(p.x, j % 2 ? 285 : 35);
        EXPECT_DOUBLE_EQ(p.y, -40 - 96.0 * (j / 2 + 1));
    }
    // The rest climbs in 48 px steps past 1440 px and ends the chunk there.
    const Platform &last = s->platforms[s->platform_count - 1];
    EXPECT_LT(last.y, -40 - 1440);
    // The chunk ends on its last platform, and gen_y marks that height as the new frontier.
    EXPECT_DOUBLE_EQ(s->gen_y, last.y);
    EXPECT_EQ(s->chunk_count, 1);
}

// One step from a fresh reset must already build at least two chunks, enough that the frontier
// sits 2280 px or more above the camera.
TEST(GameGenerate, ChunksKeepContentAheadOfTheCamera) {
    GameState *s = state_buffer();
    for (int stage = 0; stage < 8; stage++) {
        game_reset(s, 11, stage);
        game_step(s, 0);
        EXPECT_LE(s->gen_y, s->cam_y - 2280) << stage;
        EXPECT_GE(s->chunk_count, 2);
    }
}

// Rows hold 16 bytes, with the first byte at the right edge x 310, the sixteenth at x 10, and each
// row 20 px above the last. Twenty bytes give one full row plus four bytes of a second, and the
// zero bytes place nothing.
TEST(GameGenerate, ShortMapFileEndsMidRow) {
    MapsGuard guard;
    MapTable maps;
    std::vector<uint8_t> twenty(20, 0);
    twenty[0] = 2;   // dot at the right edge
    twenty[15] = 1;  // power orb at the left edge
    twenty[16] = 3;  // bonus item kind 5
    twenty[19] = 11; // top bonus item
    maps.add("short", twenty);
    maps.add("full", std::vector<uint8_t>(384, 12));
    maps.add("long", std::vector<uint8_t>(500, 2));
    maps.add("empty", {});
    maps.install();

    GameState *s = empty_world(0);
    EXPECT_DOUBLE_EQ(map_stamp(s, -100, -1000, "short"), -160);
    ASSERT_EQ(s->dot_count, 4);
    struct {
        int kind;
        double x, y;
    } want[] = {{DOT_PLAIN, 310, -1130}, {DOT_POWER, 10, -1130}, {5, 310, -1150}, {DOT_TOP_BONUS, 250, -1150}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s->dots[i].kind, want[i].kind);
        EXPECT_DOUBLE_EQ(s->dots[i].x, want[i].x);
        EXPECT_DOUBLE_EQ(s->dots[i].y, want[i].y);
    }
    EXPECT_DOUBLE_EQ(map_stamp(s, -100, 0, "full"), -600);
    EXPECT_EQ(s->dot_count, 4);  // value 12 is empty
    EXPECT_DOUBLE_EQ(map_stamp(s, 0, 0, "long"), -500);
    EXPECT_EQ(s->dot_count, 4 + 384);  // bytes past 24 rows are ignored
    // An unregistered name stamps nothing and returns 0, while an empty map still returns -40.
    EXPECT_DOUBLE_EQ(map_stamp(s, 0, 0, "missing"), 0);
    EXPECT_DOUBLE_EQ(map_stamp(s, 0, 0, "empty"), -40);
    EXPECT_EQ(s->dot_count, 4 + 384);
}

// Only ten slots are free for the 384 dots. The array fills up and overflow is raised, yet the
// returned height is the same -500 as for a map with room.
TEST(GameGenerate, FullDotArrayOverflowsButKeepsHeights) {
    MapsGuard guard;
    MapTable maps;
    maps.add("m", std::vector<uint8_t>(384, 2));
    maps.install();
    GameState *s = empty_world(0);
    s->dot_count = GAME_MAX_DOTS - 10;
    EXPECT_DOUBLE_EQ(map_stamp(s, 0, 0, "m"), -500);
    EXPECT_EQ(s->dot_count, GAME_MAX_DOTS);
    EXPECT_EQ(s->overflow, 1);
}

// Counts rows of sixteen dots spaced 20 px apart: the signature of a map row.
static int map_rows(const GameState *s) {
    int rows = 0;
    for (int i = 0; i + 15 < s->dot_count; i++) {
        bool row = true;
        for (int c = 0; c < 16 && row; c++)
            row = s->dots[i + c].y == s->dots[i].y && s->dots[i + c].x == 310 - 20 * c;
        if (row) {
            rows++;
            i += 15;
        }
    }
    return rows;
}

// Each of the eight names gets a one-row map. Over twelve chunks at level 2, each stage must stamp
// exactly one row and mark only map_used[0].
TEST(GameGenerate, OpeningMapOfTheBandIsStampedOnce) {
    MapsGuard guard;
    MapTable maps;
    char name[32];
    for (int digit = 1; digit <= 8; digit++) {
        snprintf(name, sizeof name, "st0%d_m01", digit);
        maps.add(name, std::vector<uint8_t>(16, 2));
    }
    maps.install();
    GameState *s = state_buffer();
    for (int stage = 0; stage < 8; stage++) {
        game_reset(s, 5, stage);
        s->level = 2;
        for (int c = 0; c < 12; c++) generate_chunk(s);
        EXPECT_EQ(map_rows(s), 1) << "stage " << stage;
        EXPECT_EQ(s->map_used[0], 1) << "stage " << stage;
        EXPECT_EQ(s->map_used[1], 0);
    }
}

// Stage 3 adds dots in pairs at one height. The even count and the pairwise checks rely on that
// order.
TEST(GameGenerate, RowPartnersKeepTheirDistance) {
    GameState *s = state_buffer();
    for (uint32_t seed = 1; seed <= 5; seed++) {
        game_reset(s, seed, 3);
        for (int c = 0; c < 15; c++) generate_chunk(s);
        ASSERT_EQ(s->dot_count % 2, 0);
        for (int i = 0; i < s->dot_count; i += 2) {
            ASSERT_DOUBLE_EQ(s->dots[i].y, s->dots[i + 1].y);
            // A partner drawn on the first x is pushed exactly 48 px away.
            EXPECT_GE(std::fabs(s->dots[i].x - s->dots[i + 1].x), 48) << "seed " << seed << " dot " << i;
        }
    }
}

// Moving kinds must never be the first platform of a chunk and never follow a companion or
// crumbling platform. Requiring seen above 50 makes sure the check ran on enough of them.
TEST(GameGenerate, MovingPlatformsNeverFollowACompanionOrStartAChunk) {
    GameState *s = state_buffer();
    int seen = 0;
    for (int stage : {0, 1, 2, 5, 7}) {
        for (int level : {2, 8}) {
            game_reset(s, 77 + stage, stage);
            s->level = level;
            for (int c = 0; c < 30; c++) {
                int first = s->platform_count;
                generate_chunk(s);
                for (int i = first; i < s->platform_count; i++) {
                    int kind = s->platforms[i].kind;
                    if (kind != PLAT_LIFTING && kind != PLAT_DIAGONAL) continue;
                    seen++;
                    EXPECT_GT(i, first) << "stage " << stage;
                    int before = s->platforms[i - 1].kind;
                    EXPECT_TRUE(before != PLAT_COMPANION && before != PLAT_CRUMBLING) << "stage " << stage;
                }
                if (s->platform_count > GAME_MAX_PLATFORMS - 200) {
                    s->platform_count = 0;  // room for more chunks; the checks are per chunk
                }
            }
        }
    }
    EXPECT_GT(seen, 50);
}

// Platform 0 is the hub, and slots 1 to 7 are spokes offset 45 degrees apart. One update turns the
// hub to angle 1 and spoke 2, with offset 90, to 91. It also puts that spoke 72 px from the hub at
// 360 - 91 = 269 degrees.
TEST(GameGenerate, WheelSpokesFollowTheirHub) {
    GameState *s = empty_world(0);
    int hub = platform_add(s, PLAT_WHEEL_CW, 160, -300, 72);
    for (int j = 1; j < 8; j++) {
        int i = platform_add(s, PLAT_WHEEL_CW, 160, -300, 72);
        s->platforms[i].link = hub;
        s->platforms[i].angle_offset = 45 * j;
    }
    // The hero is kept far from the wheel so it cannot land on it.
    place_hero(s, 0, -1000, 0, -100);
    platforms_update(s);
    EXPECT_DOUBLE_EQ(s->platforms[0].angle, 1);
    EXPECT_DOUBLE_EQ(s->platforms[2].angle, 91);
    EXPECT_NEAR(s->platforms[2].x, 160 + 72 * std::cos(269 * M_PI / 180), 1e-9);
    EXPECT_NEAR(s->platforms[2].y, -300 + 72 * std::sin(269 * M_PI / 180), 1e-9);
}
