// Long randomised runs of every stage: the invariants that must hold in any
// reachable state. KBL_SOAK_STEPS raises the number of steps per stage.
#include "data/data.h"
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace game_fixture;

namespace {

// Each stage actor must have finite position, velocity, angle and aim, so a NaN or infinity from
// any update is caught on the step it appears.
bool finite_actor(const StageActor &a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.vx) && std::isfinite(a.vy) &&
           std::isfinite(a.angle) && std::isfinite(a.aim_x) && std::isfinite(a.aim_y);
}

// Returns an empty string when every invariant holds, else the first broken one.
std::string check(const GameState *s) {
    // The checks run in a fixed order and stop at the first failure, so the message names the
    // earliest broken invariant even when several break together.
    if (!std::isfinite(s->x) || !std::isfinite(s->y) || !std::isfinite(s->vx) || !std::isfinite(s->vy))
        return "hero not finite";
    // Edge wrapping must keep x within 0..320 after every step, both ends included.
    if (s->x < 0 || s->x > 320) return "hero outside 0..320";
    if (!std::isfinite(s->cam_y) || !std::isfinite(s->gen_y) || !std::isfinite(s->floor_y)) return "camera";
    // Each count must stay within 0..its array capacity, since the loops below index the arrays up
    // to the count.
    if (s->platform_count < 0 || s->platform_count > GAME_MAX_PLATFORMS) return "platform count";
    if (s->dot_count < 0 || s->dot_count > GAME_MAX_DOTS) return "dot count";
    if (s->enemy_count < 0 || s->enemy_count > GAME_MAX_ENEMIES) return "enemy count";
    if (s->bullet_count < 0 || s->bullet_count > GAME_MAX_BULLETS) return "bullet count";
    if (s->popup_count < 0 || s->popup_count > GAME_MAX_POPUPS) return "popup count";
    if (s->event_count < 0 || s->event_count > GAME_MAX_EVENTS) return "event count";
    for (int i = 0; i < s->platform_count; i++) {
        const Platform &p = s->platforms[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.angle)) return "platform not finite";
        // A link counts as valid from LINK_REMOVED up to the last live index; anything below
        // LINK_REMOVED, or at or past the count, would point outside the live platforms.
        if (p.link < LINK_REMOVED || p.link >= s->platform_count) return "platform link";
    }
    for (int i = 0; i < s->dot_count; i++)
        if (!std::isfinite(s->dots[i].x) || !std::isfinite(s->dots[i].y)) return "dot not finite";
    for (int i = 0; i < s->enemy_count; i++) {
        const Enemy &e = s->enemies[i];
        if (!std::isfinite(e.x) || !std::isfinite(e.y) || !std::isfinite(e.vy)) return "enemy not finite";
        // Enemies hold two separate links, one into the platform array and one into the enemy
        // array, and each is checked against its own count.
        if (e.platform_link < LINK_REMOVED || e.platform_link >= s->platform_count) return "enemy platform link";
        if (e.enemy_link < LINK_REMOVED || e.enemy_link >= s->enemy_count) return "enemy link";
    }
    for (int i = 0; i < s->bullet_count; i++) {
        const Bullet &b = s->bullets[i];
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || b.state > BULLET_BURST_LAST) return "bullet";
    }
    if (!finite_actor(s->visitor)) return "visitor";
    for (const StageActor &a : s->flyers)
        if (!finite_actor(a)) return "flyer";
    for (const StageActor &a : s->raiders)
        if (!finite_actor(a)) return "raider";
    for (int i = 0; i < GAME_BURST_GROUPS; i++)
        if (s->burst_cursor[i] < 0 || s->burst_cursor[i] >= 10) return "burst cursor";
    return "";
}

// Builds the map table that is handed to maps_register: 8 digits times 2 letters times 3 variants,
// 48 entries, each with its own byte buffer.
struct SoakMaps {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<MapEntry> entries;
    SoakMaps() {
        // Every name the generator asks for, with assorted sizes and cells.
        uint32_t r = 12345;
        for (int digit = 1; digit <= 8; digit++)
            for (int cls = 0; cls < 2; cls++)
                for (int v = 1; v <= 3; v++) {
                    MapEntry e;
                    memset(&e, 0, sizeof e);
                    // snprintf bounds the write to the name field, so a longer formatted name
                    // would be cut rather than overrun.
                    snprintf(e.name, sizeof e.name, "st0%d_%c0%d", digit, cls ? 'r' : 'm', v);
                    r = r * 1664525u + 1013904223u;
                    // A linear congruential step picks each buffer's length, 0..449 bytes, so
                    // empty buffers can occur.
                    std::vector<uint8_t> b((r >> 8) % 450);
                    for (auto &c : b) {
                        r = r * 1664525u + 1013904223u;
                        // The top byte modulo 14 gives cells from 0 to 13.
                        c = (uint8_t)((r >> 24) % 14);
                    }
                    bytes.push_back(b);
                    entries.push_back(e);
                }
        // Each entry points into the buffer at the same index in bytes, so the SoakMaps object
        // must outlive every use of the registered table.
        for (size_t i = 0; i < entries.size(); i++) {
            entries[i].bytes = bytes[i].data();
            entries[i].size = (uint32_t)bytes[i].size();
        }
    }
};

// Zero, negative and unparsable values all give atol a result of 0 or less, which falls back to
// 60000 steps.
long soak_steps() {
    const char *env = getenv("KBL_SOAK_STEPS");
    long n = env ? atol(env) : 0;
    return n > 0 ? n : 60000;
}

}  // namespace

TEST(GameSoak, EveryStageKeepsItsInvariants) {
    SoakMaps maps;
    maps_register(maps.entries.data(), (int)maps.entries.size());
    GameState *s = state_buffer();
    const long steps = soak_steps();
    for (int stage = 0; stage < 8; stage++) {
        uint32_t r = 777u + (uint32_t)stage;
        int game = 0;
        game_reset(s, r, stage);
        double tilt = 0, last_best = s->best_y;
        int death_step = 0, max_height = 0;
        for (long i = 0; i < steps; i++) {
            r = r * 1664525u + 1013904223u;
            // About 10 steps in 256 pick a new tilt from -1 to 1 in steps of 0.01, and the tilt is
            // held until the next pick.
            if ((r >> 24) < 10) tilt = ((int)((r >> 8) % 201) - 100) / 100.0;  // includes hard holds
            // Every other game climbs with help, so the tall hazards appear.
            if ((game & 1) && s->step % 400 == 1 && !s->dead) {
                s->flight = 1;
                s->flight_secs = 10;
                s->super_shield = 1;
                s->shield = 1;
            }
            // The dead flag from before the step is kept so that the step on which death happens
            // can be recorded.
            int was_dead = s->dead;
            game_step(s, tilt);
            std::string bad = check(s);
            ASSERT_EQ(bad, "") << "stage " << stage << " game " << game << " step " << s->step;
            // best_y is the highest point reached, with smaller y meaning higher, so it must never
            // increase.
            ASSERT_LE(s->best_y, last_best) << "height went down";
            last_best = s->best_y;
            if (!was_dead && s->dead) death_step = s->step;
            if (s->game_over) {
                // Every game must end exactly 80 steps after its death step.
                ASSERT_EQ(s->step - death_step, 80) << "stage " << stage;
                if (game_height(s) > max_height) max_height = game_height(s);
                // The next game reuses the running generator value, so each stage still plays a
                // deterministic series of games.
                game_reset(s, r, stage);
                s->level = (int)(r >> 28);  // 0..15
                last_best = s->best_y;
                game++;
            }
            s->event_count = 0;
        }
        EXPECT_GT(game, 0) << "stage " << stage;
        EXPECT_GT(max_height, 10000) << "stage " << stage << ": the climbing games should pass 10000";
    }
    // Unregistering before maps goes out of scope keeps the game from holding pointers into freed
    // buffers.
    maps_register(nullptr, 0);
}
