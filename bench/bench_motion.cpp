// Smooth motion against the classic frames: drives the real frame loop
// (main_loop_frame: events, ticks, drawing with the software renderer) with a
// simulated clock that advances one display refresh per frame, as a renderer
// with vertical sync does, at 60, 75, 120, 144, 165 and 240 Hz.
//
//   bench_motion [PACK] [TRIALS]    (TRIALS 0: only the pacing line)
//
// One line per rate and mode:
//   cov        how evenly the camera moves on screen during a steady climb
//              (the hero flying with the hat through an emptied sky): the coefficient of variation
//              of each frame's camera movement divided by the mean movement
//              of the frames within 100 ms either side of it. The division
//              takes out the climb's own slow wave (its speed swings by 9 %
//              over 1.1 s), which is the game's, not the display's
//   raw_cov    the plain coefficient of variation of the movements
//   still      frames that showed no camera movement at all, in percent
//   key_ms     key-to-photon delay, median and worst over the trials: from a
//              RIGHT key press at a random moment to the first presented
//              frame whose hero stands 1 unit or more to the right of where
//              the same game without the press shows him; a frame is seen
//              one refresh after it starts
//   cpu_us     CPU time per frame of the whole loop frame (Kobble's code and
//              SDL's software rasteriser), for a game a second and a half in
//              and for a frame of about 1,000 draw items
//   motion_us  of that, the smooth motion's own work per frame (keeping each
//              step's list and blending two of them)
// Then one line on pacing without vertical sync, on the real clock: the time
// between frame starts (mean, standard deviation, worst distance from the
// display's period) and the CPU used.
// Without a pack a synthetic one is made (see bench_scene.h).
#include "app/app.h"
#include "data/data.h"
#include "game/game_internal.h"
#include "ui/ui.h"
#include "ui/input_internal.h"

#include "bench_scene.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

uint64_t g_sim_ns = 0;
uint64_t sim_clock() { return g_sim_ns; }

// CPU time of the process (no audio: the loop's thread is the only one working).
double cpu_us() { return (double)clock() * 1e6 / CLOCKS_PER_SEC; }

SDL_Window *g_bench_window = nullptr;
GameState g_climb;    // a game in flight, climbing steadily
GameState g_typical;  // a game a second and a half in
GameState g_busy;   // about 1,000 draw items

// The loop as a fresh start puts it: in a game, the clock at `ns`.
void loop_start(const GameState &state, int motion, uint64_t ns) {
    g_game = state;
    g_save.motion = (uint8_t)motion;
    g_ui.scene = SCENE_GAME;
    g_ui.paused = 0;
    g_input = InputState();
    ui_settings_changed();
    motion_forget();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    g_sim_ns = ns;
    main_loop_begin(g_renderer);
}

void frame_at(uint64_t ns) {
    g_sim_ns = ns;
    main_loop_frame(g_bench_window);
}

// The hero's x in what the last frame drew (his body is sprite 92).
double drawn_hero_x() {
    for (int i = g_drawn.count - 1; i >= 0; i--)
        if (g_drawn.items[i].sprite == 92) return g_drawn.items[i].x;
    return NAN;
}

double mean_of(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / v.size();
}

double cov_of(const std::vector<double> &v) {
    double m = mean_of(v), s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return v.size() < 2 || m == 0 ? 0 : sqrt(s / (v.size() - 1)) / fabs(m);
}

struct Evenness {
    double cov, raw_cov, still;
};

// Three seconds of the steady climb at `hz`: each frame's camera movement
// against the mean movement of the frames within 100 ms either side of it.
Evenness measure_evenness(int motion, double hz) {
    const double period_ns = 1e9 / hz;
    const uint64_t t0 = 1000000000ull;
    loop_start(g_climb, motion, t0);
    std::vector<double> moves;
    double last = NAN;
    const int frames = (int)(3 * hz);
    for (int i = 1; i <= frames; i++) {
        frame_at(t0 + (uint64_t)(i * period_ns));
        double cam = g_drawn.cam_y;
        // From 0.2 s on: the first step of a fresh start has no step before it.
        if (i > 0.2 * hz && !std::isnan(last)) moves.push_back(last - cam);  // climbing: the camera's y falls
        last = cam;
    }
    const int half = (int)(0.1 * hz + 0.5);
    std::vector<double> ratios;
    int still = 0;
    for (int i = half; i + half < (int)moves.size(); i++) {
        double local = 0;
        for (int j = i - half; j <= i + half; j++) local += moves[j];
        local /= 2 * half + 1;
        if (local <= 0) continue;
        ratios.push_back(moves[i] / local);
        still += moves[i] == 0;
    }
    Evenness e;
    e.cov = cov_of(ratios);
    e.raw_cov = cov_of(moves);
    e.still = ratios.empty() ? 0 : 100.0 * still / ratios.size();
    return e;
}

// A run of the climb at `hz`: after `warm` frames, `frames` more; a RIGHT
// press lands at `press_ns` (none when negative). The hero's drawn x and the
// start of every frame.
void hero_track(int motion, double hz, int warm, double press_ns, int frames, std::vector<double> *xs,
                  std::vector<uint64_t> *starts) {
    const double period_ns = 1e9 / hz;
    const uint64_t t0 = 1000000000ull;
    loop_start(g_climb, motion, t0);
    int pressed = 0;
    for (int i = 1; i <= warm + frames; i++) {
        uint64_t start = t0 + (uint64_t)(i * period_ns);
        // The press is read by the first frame that starts after it, where
        // the loop polls its events. (A pushed event does not change SDL's
        // keyboard state, from which the dispatch takes the held keys; the
        // held flag is set as the dispatch would set it at that poll.)
        if (press_ns >= 0 && !pressed && (double)start >= press_ns) {
            g_input.key_right_held = 1;
            pressed = 1;
        }
        frame_at(start);
        xs->push_back(drawn_hero_x());
        starts->push_back(start);
    }
    g_input.key_right_held = 0;
}

// KBL_BENCH_SHOTS=DIR: eight frames in a row of the climb at 60 Hz in each
// mode, with the frame-time overlay, as DIR/smooth-N.bmp and DIR/classic-N.bmp.
void save_shots(const char *dir) {
    for (int motion = SAVE_MOTION_SMOOTH; motion <= SAVE_MOTION_CLASSIC; motion++) {
        const double period_ns = 1e9 / 60;
        const uint64_t t0 = 1000000000ull;
        // Two rows of dots beside the hero's path mark the climb.
        static GameState marked;
        marked = g_climb;
        for (double y = marked.cam_y; y > marked.cam_y - 2400; y -= 24) {
            dot_add(&marked, 0, 40, y);
            dot_add(&marked, 5, 280, y);
        }
        loop_start(marked, motion, t0);
        g_ui.frame_overlay = 1;
        for (int i = 1; i <= 30 + 8; i++) {
            frame_at(t0 + (uint64_t)(i * period_ns));
            if (i <= 30) continue;
            g_ui.frame_ms = period_ns / 1e6;  // the simulated refresh
            draw_frame(g_renderer);
            SDL_Surface *shot = SDL_RenderReadPixels(g_renderer, nullptr);
            SDL_Surface *argb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
            char path[512];
            snprintf(path, sizeof path, "%s/%s-%d.bmp", dir, motion == SAVE_MOTION_SMOOTH ? "smooth" : "classic",
                     i - 30);
            if (argb) SDL_SaveBMP(argb, path);
            SDL_DestroySurface(argb);
            SDL_DestroySurface(shot);
        }
        g_ui.frame_overlay = 0;
    }
}

struct Latency {
    double median, worst;
};

Latency measure_latency(int motion, double hz, int trials) {
    const double period_ns = 1e9 / hz;
    std::vector<double> delays;
    for (int t = 0; t < trials; t++) {
        // Presses spread over the refresh and over the 25 ms of a step.
        int warm = 6 + t % 7;
        double phase = (t * 0.618034 - floor(t * 0.618034)) * period_ns;
        double press = 1e9 + warm * period_ns + phase;
        int frames = (int)(0.3 * hz) + 4;
        std::vector<double> ref_x, key_x;
        std::vector<uint64_t> starts, unused;
        hero_track(motion, hz, warm, -1, frames, &ref_x, &unused);
        hero_track(motion, hz, warm, press, frames, &key_x, &starts);
        for (size_t i = 0; i < key_x.size(); i++) {
            if ((double)starts[i] < press) continue;
            if (key_x[i] - ref_x[i] >= 1.0) {
                delays.push_back(((double)starts[i] + period_ns - press) / 1e6);
                break;
            }
        }
    }
    std::sort(delays.begin(), delays.end());
    Latency l = {NAN, NAN};
    if (!delays.empty()) {
        l.median = delays[delays.size() / 2];
        l.worst = delays.back();
    }
    return l;
}

struct Cpu {
    double frame_us, motion_us;
};

// Thread CPU per loop frame at `hz` from `state`, restarted every 12 frames
// (so the crowded state stays crowded); the two frames after a restart are not
// counted.
Cpu measure_cpu(const GameState &state, int motion, double hz, int frames) {
    const double period_ns = 1e9 / hz;
    double total = 0, motion_total = 0;
    int counted = 0;
    int i = 0;
    uint64_t t = 1000000000ull;
    while (counted < frames) {
        if (i % 12 == 0) loop_start(state, motion, t);
        t += (uint64_t)period_ns;
        g_sim_ns = t;
        double c0 = cpu_us();
        main_loop_frame(g_bench_window);
        double c1 = cpu_us();
        if (i % 12 >= 2) {
            total += c1 - c0;
            counted++;
        }
        i++;
    }
    // The motion's own work: what a frame of this rate spends on it, timed
    // apart: a step's list kept once per 25 ms, a blend every frame.
    if (motion == SAVE_MOTION_SMOOTH) {
        static GameState scratch;
        scratch = state;
        const int reps = 200;
        double c0 = cpu_us();
        for (int r = 0; r < reps; r++) motion_capture(&scratch);
        double capture = (cpu_us() - c0) / reps;
        // Two steps in a row kept, then blended as a frame between them does.
        motion_forget();
        game_step(&scratch, 0);
        motion_capture(&scratch);
        game_step(&scratch, 0);
        motion_capture(&scratch);
        g_motion.fraction = 0.5;
        const DrawItem *items;
        double cam;
        c0 = cpu_us();
        for (int r = 0; r < reps; r++) motion_game_list(&scratch, &items, &cam);
        double blend = (cpu_us() - c0) / reps;
        motion_total = blend + capture * (1000.0 / hz) / 25.0;
    }
    Cpu c = {total / counted, motion_total};
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    const char *pack = argc > 1 && argv[1][0] ? argv[1] : nullptr;
    int trials = argc > 2 ? atoi(argv[2]) : 24;
    if (trials < 0) trials = 24;
    std::string made;
    if (!benchscene::bench_open("bench_motion", pack, "bench_motion.pack", &made, SDL_WINDOW_HIDDEN)) return 1;
    g_bench_window = g_window;
    SDL_Renderer *renderer = g_renderer;
    g_ui.no_data = 0;
    save_defaults(&g_save);
    // Settings the loop writes go to a folder of the benchmark's own.
    std::string data = (std::filesystem::temp_directory_path() / "kbl_bench_motion").string() + "/";
    std::filesystem::create_directories(data);
    data_dir_override(data.c_str());
    g_save.touch_ui = 2;
    g_shell.clock = sim_clock;
    g_shell.clock_frequency = 1000000000ull;

    // A game that has climbed a while, then flies with the hat through an
    // emptied sky: a steady climb of 5 to 6 units a step for as long as the
    // measurement lasts, with nothing to bounce off.
    game_reset(&g_climb, 7, 0);
    for (int i = 0; i < 60; i++) game_step(&g_climb, 0);
    g_typical = g_climb;
    g_climb.flight = 1;
    g_climb.flight_kind = 0;
    g_climb.flight_secs = 1000;
    g_climb.vy = 0;
    g_climb.platform_count = 0;
    g_climb.dot_count = 0;
    g_climb.enemy_count = 0;
    g_climb.gen_y = -1e12;
    // The camera takes up the climb after about 30 steps.
    for (int i = 0; i < 80; i++) game_step(&g_climb, 0);
    benchscene::busy_state(&g_busy);
    build_draw_list(&g_busy);
    int busy_items = g_busy.draw_count;

    if (const char *dir = SDL_getenv("KBL_BENCH_SHOTS")) save_shots(dir);
    static const double RATES[6] = {60, 75, 120, 144, 165, 240};
    int met = 1;
    for (double hz : RATES) {
        if (trials == 0) break;
        for (int motion = SAVE_MOTION_SMOOTH; motion <= SAVE_MOTION_CLASSIC; motion++) {
            Evenness e = measure_evenness(motion, hz);
            Latency l = measure_latency(motion, hz, trials);
            Cpu typical = measure_cpu(g_typical, motion, hz, 120);
            Cpu busy = measure_cpu(g_busy, motion, hz, 60);
            printf("mode=%s hz=%d cov=%.1f%% raw_cov=%.1f%% still=%.0f%% key_ms=%.1f/%.1f "
                   "cpu_us=%.0f/%.0f motion_us=%.1f/%.1f\n",
                   motion == SAVE_MOTION_SMOOTH ? "smooth" : "classic", (int)hz, e.cov * 100, e.raw_cov * 100,
                   e.still, l.median, l.worst, typical.frame_us, busy.frame_us, typical.motion_us, busy.motion_us);
            fflush(stdout);
            if (motion == SAVE_MOTION_SMOOTH && e.cov > 0.02) met = 0;
        }
    }
    printf("(key_ms: median/worst; cpu_us and motion_us: typical game / %d-item frame)\n", busy_items);
    printf("goal smooth cov <= 2%% at every rate: %s\n", met ? "met" : "NOT met");
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(g_bench_window);

    // Pacing on the real clock: a shown window whose software renderer has no
    // vertical sync; the loop must start its frames at the display's rate.
    g_shell.clock = nullptr;
    g_bench_window = SDL_CreateWindow("bench", UI_SCREEN_W, UI_SCREEN_H, 0);
    renderer = g_bench_window ? SDL_CreateRenderer(g_bench_window, "software") : nullptr;
    if (renderer) {
        display_present_logical(renderer, 0);
        g_renderer = renderer;
        g_window = g_bench_window;
        g_pace = PaceState();
        loop_start(g_typical, SAVE_MOTION_SMOOTH, 0);
        double period = pace_period_ms(g_bench_window);
        std::vector<double> gaps;
        uint64_t w0 = SDL_GetTicksNS();
        double c0 = cpu_us();
        for (int i = 0; i < 180; i++) {
            main_loop_frame(g_bench_window);
            if (i >= 2) gaps.push_back(g_ui.frame_ms);
        }
        double wall_ms = (double)(SDL_GetTicksNS() - w0) / 1e6, cpu_ms = (cpu_us() - c0) / 1e3;
        double sum = 0, worst = 0;
        for (double g : gaps) {
            sum += g;
            worst = std::max(worst, fabs(g - period));
        }
        double mean = sum / gaps.size(), var = 0;
        for (double g : gaps) var += (g - mean) * (g - mean);
        int vsync = 0;
        SDL_GetRenderVSync(renderer, &vsync);
        printf("pacing renderer=%s vsync=%d target=%.3fms frames=%zu mean=%.3fms sd=%.3fms worst_dev=%.3fms "
               "cpu=%.0f%% of a core\n",
               SDL_GetRendererName(renderer), vsync, period, gaps.size(), mean, sqrt(var / (gaps.size() - 1)), worst,
               100 * cpu_ms / wall_ms);
        SDL_DestroyRenderer(renderer);
    }
    if (g_bench_window) SDL_DestroyWindow(g_bench_window);
    SDL_Quit();
    data_dir_override(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    if (!made.empty()) remove(made.c_str());
    return 0;
}
