// What replays cost, each beside its peer in the same run:
//   - recording a step (replay_record_step) beside the step itself (game_step);
//   - checking ten minutes of play (replay_check, 24000 steps) in CPU time,
//     beside the 50 ms it may take;
//   - the file of a ten-minute game steered by keys, a pad, a drag along
//     the touch bar and a free mouse drag, beside eight bytes a step.
//
//   bench_replay [steps, default 240000]
//   bench_replay FILE...   each replay's size, and in the format written now
//
// The tilts come from the program's own steering (input_steer) fed with
// what a player does: keys held and let go for human stretches of time, and
// a pointer dragged in whole pixels of a window at twice the game's scale.
#include "game/game.h"
#include "game/replay.h"
#include "ui/ui.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

static GameState g_state;

static double cpu_ms() { return (double)clock() * 1000.0 / CLOCKS_PER_SEC; }

enum Style { STYLE_KEYS, STYLE_PAD, STYLE_BAR_DRAG, STYLE_FREE_DRAG, STYLE_COUNT };

// A player's tilts: one held direction (or none) for 0.2..1.5 s at a time
// (a pad: the quicker steering, 0.1..0.8 s); with a drag, the pointer moves
// toward a new target in whole pixels.
static std::vector<double> player_tilts(Style style, size_t steps, uint32_t seed) {
    std::vector<double> tilts(steps);
    uint32_t r = seed;
    auto next = [&r]() { return r = r * 1664525u + 1013904223u; };
    double steer = 0;
    SteerInput in = {};
    in.drag_active = style == STYLE_BAR_DRAG || style == STYLE_FREE_DRAG;
    in.snappy = style == STYLE_PAD;
    in.drag_on_bar = style == STYLE_BAR_DRAG;
    in.drag_origin_x = in.drag_x = 160;
    in.drag_origin_y = in.drag_y = style == STYLE_BAR_DRAG ? 432 : 300;
    int hold = 0;
    double target_px = 320;
    for (size_t i = 0; i < steps; i++) {
        if (--hold <= 0) {
            hold = style == STYLE_PAD ? 4 + (int)(next() >> 8) % 28 : 8 + (int)(next() >> 8) % 52;
            int dir = (int)(next() >> 8) % 3 - 1;
            in.left = dir < 0;
            in.right = dir > 0;
            target_px = 320 + dir * (40.0 + (next() >> 8) % 180);
        }
        if (in.drag_active) {
            // A pixel or a few a tick toward the target, as a hand does.
            double px = std::round(in.drag_x * 2);
            double d = target_px - px;
            px += std::fabs(d) < 3 ? d : (d > 0 ? 3 : -3);
            in.drag_x = px / 2;
            in.drag_y = (std::round(in.drag_y * 2) + (int)(next() >> 8) % 3 - 1) / 2;
        }
        tilts[i] = input_steer(&steer, &in);
    }
    return tilts;
}

// Each replay file named: its size beside the size of its tilts recorded
// again in the format this program writes.
static int rerecord_files(int count, char **paths) {
    ReplayRecorder rec = {};
    int failed = 0;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> bytes;
        FILE *f = fopen(paths[i], "rb");
        if (f) {
            int c;
            while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
            fclose(f);
        }
        ReplayInfo info;
        char error[128] = "cannot read it";
        if (!f || !replay_parse(bytes.data(), bytes.size(), &info, error, sizeof error)) {
            printf("%s: %s\n", paths[i], error);
            failed = 1;
            continue;
        }
        ReplayReader rd;
        replay_reader_begin(&rd, bytes.data(), &info);
        replay_record_begin(&rec, info.seed, info.stage, info.level, info.day);
        double tilt;
        while (replay_reader_next(&rd, &tilt)) replay_record_step(&rec, tilt);
        replay_record_end(&rec, info.height);
        printf("%s: version %u, %u steps, %zu bytes; version %d: %zu bytes (%.0f bytes for ten minutes)\n", paths[i],
               info.version, info.steps, bytes.size(), REPLAY_VERSION, rec.size,
               REPLAY_HEADER_SIZE + (rec.size - REPLAY_HEADER_SIZE) * 24000.0 / info.steps);
    }
    replay_record_free(&rec);
    return failed;
}

int main(int argc, char **argv) {
    if (argc > 1 && atol(argv[1]) == 0) return rerecord_files(argc - 1, argv + 1);
    size_t steps = argc > 1 ? (size_t)atol(argv[1]) : 240000;
    if (steps < 24000) steps = 24000;
    std::vector<double> keys = player_tilts(STYLE_KEYS, steps, 1);

    // Recording beside the step: the same tilts through game_step, games
    // restarting as they end, then through replay_record_step alone.
    GameState *s = &g_state;
    game_reset(s, 7, 0);
    double t0 = cpu_ms();
    for (size_t i = 0; i < steps; i++) {
        game_step(s, keys[i]);
        s->event_count = 0;
        if (s->game_over) game_reset(s, (uint32_t)i, (int)(i % 8));
    }
    double step_ms = cpu_ms() - t0;
    ReplayRecorder rec = {};
    std::vector<double> drag = player_tilts(STYLE_FREE_DRAG, steps, 2);
    // The buffer is kept from game to game: the first game grows it, later
    // ones only fill it, as in the program.
    double record_ms[2], end_ms[2];
    for (int k = 0; k < 2; k++) {
        const std::vector<double> &tilts = k ? drag : keys;
        replay_record_begin(&rec, 1, 0, 0, 0);
        for (size_t i = 0; i < steps; i++) replay_record_step(&rec, tilts[i]);
        replay_record_end(&rec, 0);
        record_ms[k] = end_ms[k] = 0;
        for (int rep = 0; rep < 10; rep++) {
            replay_record_begin(&rec, 1, 0, 0, 0);
            t0 = cpu_ms();
            for (size_t i = 0; i < steps; i++) replay_record_step(&rec, tilts[i]);
            double t1 = cpu_ms();
            replay_record_end(&rec, 0);
            record_ms[k] += (t1 - t0) / 10;
            end_ms[k] += (cpu_ms() - t1) / 10;
        }
    }
    printf("recording: game_step %.1f ns a step; replay_record_step %.2f ns (keys), %.2f ns (free drag): "
           "%.3f %% and %.3f %% of a step\n",
           step_ms * 1e6 / steps, record_ms[0] * 1e6 / steps, record_ms[1] * 1e6 / steps,
           100 * record_ms[0] / step_ms, 100 * record_ms[1] / step_ms);
    printf("making the file at the game's end, once: %.2f ms for ten minutes (keys), %.2f ms (free drag)\n",
           end_ms[0] * 24000 / steps, end_ms[1] * 24000 / steps);

    // Checking ten minutes: games recorded one after another until 24000
    // steps are in files, then every file checked.
    std::vector<std::vector<uint8_t>> files;
    size_t recorded = 0;
    uint32_t seed = 100;
    while (recorded < 24000) {
        game_reset(s, seed, (int)(seed % 8));
        replay_record_begin(&rec, seed, (int)(seed % 8), 0, 0);
        std::vector<double> t = player_tilts(STYLE_KEYS, 24000, seed);
        for (size_t i = 0; i < t.size() && !s->game_over; i++) {
            replay_record_step(&rec, t[i]);
            game_step(s, t[i]);
            s->event_count = 0;
        }
        if (s->game_over && replay_record_end(&rec, game_height(s))) {
            files.emplace_back(rec.bytes, rec.bytes + rec.size);
            recorded += (size_t)s->step;
        }
        seed++;
    }
    t0 = cpu_ms();
    int agree = 0;
    for (const auto &f : files) {
        ReplayInfo info;
        char error[128];
        if (replay_parse(f.data(), f.size(), &info, error, sizeof error) && replay_check(s, f.data(), &info).same)
            agree++;
    }
    double check_ms = cpu_ms() - t0;
    printf("checking: %zu games, %zu steps (%.1f minutes of play) in %.1f ms of CPU, %d agree; "
           "%.1f ms for ten minutes (goal: under 50 ms)\n",
           files.size(), recorded, recorded / 2400.0, check_ms, agree, check_ms * 24000 / recorded);

    // Ten minutes of tilts by each style.
    const char *names[STYLE_COUNT] = {"keys", "pad (quick steering)", "touch, drag on the bar", "mouse, free drag"};
    for (int style = 0; style < STYLE_COUNT; style++) {
        static const uint32_t SEEDS[STYLE_COUNT] = {3, 6, 4, 5};
        std::vector<double> t = player_tilts((Style)style, 24000, SEEDS[style]);
        replay_record_begin(&rec, 1, 0, 0, 0);
        for (double tilt : t) replay_record_step(&rec, tilt);
        replay_record_end(&rec, 0);
        printf("file of ten minutes, %s: %zu bytes (eight bytes a step: 192044; goal: under 65536)\n", names[style],
               rec.size);
    }
    replay_record_free(&rec);
    return 0;
}
