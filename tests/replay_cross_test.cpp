// Games of every stage and a few levels, steered by aim or by a pointer,
// recorded and played back: the playback must end in the same step with the
// same height and the same hero, camera and generators. With KBL_REPLAY_WRITE=DIR the games are also written
// there as replay files (with the game data of KBL_PACK, when set), so that
// the program of another system can check them with --verify: the Windows
// build's under Wine, and the other way round.
#include "app/app.h"
#include "data/data.h"
#include "game/game.h"
#include "game/replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What two runs of the same game must agree on at its end.
struct Digest {
    uint32_t rng, fx_rng;
    int step, platforms, dots, enemies, height;
    double x, y, vx, vy, cam_y;
};

Digest digest(const GameState *s) {
    return {s->rng,       s->fx_rng, s->step, s->platform_count, s->dot_count, s->enemy_count, game_height(s),
            s->x,         s->y,      s->vx,   s->vy,             s->cam_y};
}

bool same(const Digest &a, const Digest &b) {
    return a.rng == b.rng && a.fx_rng == b.fx_rng && a.step == b.step && a.platforms == b.platforms &&
           a.dots == b.dots && a.enemies == b.enemies && a.height == b.height && memcmp(&a.x, &b.x, 8) == 0 &&
           memcmp(&a.y, &b.y, 8) == 0 && memcmp(&a.vx, &b.vx, 8) == 0 && memcmp(&a.vy, &b.vy, 8) == 0 &&
           memcmp(&a.cam_y, &b.cam_y, 8) == 0;
}

// A player who aims for the nearest platform below him while he falls,
// with a sway of his own so that no two games are alike.
double player_tilt(const GameState *s, int i, uint32_t seed) {
    double sway = 0.15 * std::sin(i * 6.283185307179586 / (90 + seed % 60) + seed);
    if (s->vy <= 0) return sway;
    double best_dy = 1e9, aim = s->x;
    for (int k = 0; k < s->platform_count; k++) {
        const Platform &p = s->platforms[k];
        double dy = p.y - (s->y + 20);
        if (!p.active || dy < 0 || dy > 260 || dy >= best_dy) continue;
        best_dy = dy;
        aim = p.x;
    }
    double dx = aim - s->x;
    if (dx > 160) dx -= 320;
    if (dx < -160) dx += 320;
    return std::fmax(-0.5, std::fmin(0.5, dx / 60 + sway));
}

// The same player's tilt through a pointer on the touch bar of a window at
// one and a half times the game's size: whole window pixels, game units as
// a float, (pointer - 160) / 300 as the steering makes it.
double pointer_tilt(double tilt) {
    float x = (float)std::lround((160 + tilt * 300) * 1.5) / 1.5f;
    double t = ((double)x - 160) / 300.0;
    return std::fmax(-0.5, std::fmin(0.5, t));
}

TEST(ReplayCrossSystem, RecordedGamesRetraceThemselvesToTheLastBit) {
    const char *out = getenv("KBL_REPLAY_WRITE");
    const char *pack = getenv("KBL_PACK");
    if (pack && data_load(pack)) shell_hand_maps();
    GameState *s = new GameState;
    int ended = 0, total = 0;
    for (int stage = 0; stage < 8; stage++) {
        for (int game = 0; game < 6; game++) {
            int level = game % 2 ? 3 : 0;
            uint32_t seed = 1000u + 37u * (uint32_t)stage + 11u * (uint32_t)game;
            ReplayRecorder r = {};
            ASSERT_TRUE(replay_record_begin(&r, seed, stage, level, 0));
            game_reset(s, seed, stage);
            s->level = level;
            for (int i = 0; i < 12000 && !s->game_over; i++) {
                double tilt = player_tilt(s, i, seed);
                if (game % 3 == 2) tilt = pointer_tilt(tilt);
                replay_record_step(&r, tilt);
                game_step(s, tilt);
                s->event_count = 0;
            }
            total++;
            if (!s->game_over) {
                replay_record_free(&r);
                continue;
            }
            ended++;
            Digest played = digest(s);
            if (getenv("KBL_REPLAY_TELL")) printf("stage %d level %d: %d steps, height %d\n", stage, level, s->step, game_height(s));
            ASSERT_TRUE(replay_record_end(&r, game_height(s)));
            ReplayInfo info;
            char error[128];
            ASSERT_TRUE(replay_parse(r.bytes, r.size, &info, error, sizeof error)) << error;
            ReplayCheck c = replay_check(s, r.bytes, &info);
            EXPECT_TRUE(c.same) << "stage " << stage << " game " << game;
            EXPECT_TRUE(same(digest(s), played)) << "stage " << stage << " game " << game;
            if (out) {
                char path[600];
                snprintf(path, sizeof path, "%s/stage%d-game%d-level%d.kblr", out, stage + 1, game + 1, level);
                EXPECT_TRUE(file_write_atomic(path, r.bytes, r.size)) << path;
            }
            replay_record_free(&r);
        }
    }
    delete s;
    if (pack) maps_register(nullptr, 0);
    // Nearly every game ends within five minutes.
    EXPECT_GE(ended, total * 3 / 4);
}

}  // namespace
