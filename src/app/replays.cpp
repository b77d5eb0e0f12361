// Replays in the shell: every game is recorded as it is played, the last game
// and each stage's best run are kept in the data folder, and a kept or named
// run is played back in the window or checked without one.
#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "game/replay.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The shell's replay state, held in one static instance. It owns three heap buffers (last, play
// and ghost_bytes, all from malloc and released with free) and the ghost GameState, which is
// allocated once with new and kept for reuse. Each reader reads straight from its buffer, so a
// buffer must stay alive as long as its reader is stepped.
struct ReplayShell {
    ReplayRecorder rec;  // the game being played
    int recording;       // rec holds this game from its first step
    // A copy of the last finished game, replaced each time a game ends. It lets the results page
    // play the game back even when its file could not be written.
    uint8_t *last;       // the last finished game's file
    size_t last_size;
    // The buffer that reader steps through. replay_begin frees it only when the next playback
    // takes over.
    uint8_t *play;       // the file being played back
    size_t play_size;
    ReplayInfo play_info;
    ReplayReader reader;
    // Set by daily_start and consumed by replay_record_tick at step 0 of the next game, which
    // moves it into daily_day.
    uint32_t daily_next;  // the day of the column the next game climbs (0: none)
    uint32_t daily_day;   // the day of the game being played (0: an ordinary one)
    // The ghost of the day's column: a kept run stepped beside the game.
    GameState *ghost;
    // The file ghost_reader steps through. ghost_stop frees it.
    uint8_t *ghost_bytes;
    ReplayInfo ghost_info;
    ReplayReader ghost_reader;
};

// Zero-initialized as a static, so every pointer starts null and no game is being recorded.
static ReplayShell s_rp;

// ---------------------------------------------------------------- the daily column

uint32_t daily_today() {
    SDL_Time now;
    SDL_DateTime dt;
    // The calendar date (not local time, since the last argument is false) is packed as year*10000
    // + month*100 + day. A failing clock or conversion gives 0, which callers take as no day.
    if (!SDL_GetCurrentTime(&now) || !SDL_TimeToDateTime(now, &dt, false)) return 0;
    return (uint32_t)(dt.year * 10000 + dt.month * 100 + dt.day);
}

// The same day always gives the same seed and stage, so every player of a day climbs one column,
// and a replay's header can be checked against its day. The stage is taken from bits 8 and up,
// modulo 8, so it is 0..7. A seed of 0 is turned into 1.
DailyColumn daily_column(uint32_t day) {
    // A mix of the date's bits, so that neighbouring days share nothing.
    uint32_t h = day * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    DailyColumn c;
    c.seed = h ? h : 1;
    c.stage = (int)((h >> 8) % 8);
    return c;
}

static void daily_path(char *buf, size_t cap, const char *kind, uint32_t day) {
    // A name like replays/ghost-DAY.kblr in the data folder. Output that does not fit in cap is
    // cut short.
    SDL_snprintf(buf, cap, "%sreplays/%s-%u.kblr", data_dir(), kind, (unsigned)day);
}

// Keeps the ghost GameState allocation for the next day. Clearing g_ghost is what stops the ghost
// being stepped or shown.
static void ghost_stop() {
    free(s_rp.ghost_bytes);
    s_rp.ghost_bytes = nullptr;
    g_ghost = nullptr;
}

// The ghost of a day: a run imported from someone else, else the day's own best.
static void ghost_load(uint32_t day) {
    // The ghost is stopped first, so a day with no usable file ends with no ghost at all.
    ghost_stop();
    if (!s_rp.ghost) s_rp.ghost = new (std::nothrow) GameState;
    if (!s_rp.ghost) return;
    char path[700], error[160];
    size_t size;
    static const char *const KINDS[2] = {"ghost", "daily"};
    // The imported "ghost" file is tried before the day's own "daily" best, so an imported run
    // wins.
    for (const char *kind : KINDS) {
        daily_path(path, sizeof path, kind, day);
        uint8_t *bytes = replay_load(path, &size, &s_rp.ghost_info, error, sizeof error);
        if (!bytes) continue;
        DailyColumn c = daily_column(day);
        // A file whose header does not name this day's column is skipped, even if its name
        // matches.
        if (s_rp.ghost_info.day != day || s_rp.ghost_info.seed != c.seed || s_rp.ghost_info.stage != c.stage) {
            free(bytes);
            continue;
        }
        s_rp.ghost_bytes = bytes;
        replay_reader_begin(&s_rp.ghost_reader, bytes, &s_rp.ghost_info);
        // The ghost game starts from the run's own seed, stage and level, exactly as the recorded
        // game did. Stepping it with the recorded tilts then reproduces the run.
        game_reset(s_rp.ghost, s_rp.ghost_info.seed, s_rp.ghost_info.stage);
        s_rp.ghost->level = s_rp.ghost_info.level;
        g_ghost = s_rp.ghost;
        return;
    }
}

void daily_start() {
    uint32_t day = daily_today();
    // Without a date there is no column, and nothing is started.
    if (!day) return;
    DailyColumn c = daily_column(day);
    g_ui.current_stage = c.stage;
    g_ui.selected_stage = c.stage;
    game_reset(&g_game, c.seed, c.stage);
    input_steer_reset();
    g_ui.paused = 0;
    // This marks the next game as the day's column. The first recorded step picks it up.
    s_rp.daily_next = day;
    ghost_load(day);
    scene_switch(SCENE_GAME);
}

// The ghost takes the step the game takes.
static void ghost_step() {
    // The ghost stops at its own game over, or once its recorded steps run out.
    if (!g_ghost || s_rp.ghost->game_over) return;
    double tilt;
    if (replay_reader_next(&s_rp.ghost_reader, &tilt)) game_step(s_rp.ghost, tilt);
    else s_rp.ghost->game_over = 1;
    // The ghost's events are discarded after every step, so they never pile up.
    s_rp.ghost->event_count = 0;
}

// Returns 1 only when the run was kept as today's ghost. Every path fills message.
int daily_import(const char *path, char *message, size_t cap) {
    size_t size = 0;
    ReplayInfo info;
    char error[160];
    uint8_t *bytes = replay_load(path, &size, &info, error, sizeof error);
    if (!bytes) {
        SDL_snprintf(message, cap, "This is not a replay Kobble can use: %s.", error);
        return 0;
    }
    DailyColumn c = daily_column(info.day);
    int ok = 0;
    // A day of 0 marks an ordinary game. A header whose seed or stage differs from the column of
    // its day is refused.
    if (info.day == 0 || info.seed != c.seed || info.stage != c.stage) {
        SDL_snprintf(message, cap, "This replay is not of a daily column.");
    } else if (info.day != daily_today()) {
        SDL_snprintf(message, cap, "This replay is of the column of %u, not of today's.", (unsigned)info.day);
    } else {
        char target[700], folder[700];
        SDL_snprintf(folder, sizeof folder, "%sreplays", data_dir());
        SDL_CreateDirectory(folder);
        daily_path(target, sizeof target, "ghost", info.day);
        // The write replaces any earlier ghost of the day. ghost_load finds it at the next
        // daily_start.
        ok = file_write_atomic(target, bytes, size);
        if (ok) SDL_snprintf(message, cap, "Today's column will show this run (height %d) as its ghost.", info.height);
        else SDL_snprintf(message, cap, "The replay could not be kept in %s.", folder);
    }
    free(bytes);
    return ok;
}

// ---------------------------------------------------------------- kept runs

int replay_path(char *buf, size_t cap, int which) {
    // UI_REPLAY_LAST names last.kblr, and each stage index 0..7 names best-stage(index+1), so
    // index 2 gives best-stage3.kblr. A result that was truncated, or an index outside
    // 0..UI_REPLAY_LAST, returns 0.
    int n = which == UI_REPLAY_LAST
                ? SDL_snprintf(buf, cap, "%sreplays/last.kblr", data_dir())
                : SDL_snprintf(buf, cap, "%sreplays/best-stage%d.kblr", data_dir(), which + 1);
    return n > 0 && (size_t)n < cap && which >= 0 && which <= UI_REPLAY_LAST;
}

void replay_scan() {
    char path[700];
    SDL_PathInfo info;
    // The best-run slots are the indices below UI_REPLAY_LAST. The last slot sets its own flag.
    for (int s = 0; s <= UI_REPLAY_LAST; s++) {
        int kept = replay_path(path, sizeof path, s) && SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE;
        if (s == UI_REPLAY_LAST) g_ui.replay_kept_last = kept;
        else g_ui.replay_kept_best[s] = kept;
    }
}

static int replay_keep(int which, const uint8_t *bytes, size_t size) {
    char path[700], folder[700];
    if (!replay_path(path, sizeof path, which)) return 0;
    SDL_snprintf(folder, sizeof folder, "%sreplays", data_dir());
    // A failure here is not checked: the write that follows then fails and is logged.
    SDL_CreateDirectory(folder);
    int ok = file_write_atomic(path, bytes, size);
    if (!ok) SDL_Log("replay: %s could not be written", path);
    return ok;
}

void replay_record_tick(double tilt) {
    // Step 0 marks a new game. The recorder is started here rather than at game_reset, so every
    // game, however it was started, is recorded.
    if (g_game.step == 0) {
        // A new game: its seed is still the generator's state. It climbs the
        // day's column when DAILY started it.
        s_rp.daily_day = s_rp.daily_next;
        s_rp.daily_next = 0;
        // An ordinary game drops any ghost left over from an earlier daily.
        if (!s_rp.daily_day) ghost_stop();
        // The day is written into the recording, and it is what daily_import and ghost_load later
        // check against the column.
        s_rp.recording = replay_record_begin(&s_rp.rec, g_game.rng, g_game.stage, g_game.level, s_rp.daily_day);
        if (!s_rp.recording) SDL_Log("replay: no memory, this game is not recorded");
    }
    if (s_rp.recording) replay_record_step(&s_rp.rec, tilt);
    // The ghost steps once for each game step, after the game's tilt has been recorded.
    ghost_step();
}

void replay_game_over(int height, int new_best) {
    // recording is cleared first, so a second call for the same game does nothing.
    if (!s_rp.recording) return;
    s_rp.recording = 0;
    if (!replay_record_end(&s_rp.rec, height)) {
        SDL_Log("replay: this game could not be recorded");
        return;
    }
    // The in-memory copy is made before any file is written. If malloc fails, the previous last
    // game stays.
    uint8_t *copy = (uint8_t *)malloc(s_rp.rec.size);
    if (copy) {
        memcpy(copy, s_rp.rec.bytes, s_rp.rec.size);
        free(s_rp.last);
        s_rp.last = copy;
        s_rp.last_size = s_rp.rec.size;
    }
    replay_keep(UI_REPLAY_LAST, s_rp.rec.bytes, s_rp.rec.size);
    int stage = s_rp.rec.info.stage;
    // A stage best is kept only when new_best is set and the stage is within 0..7.
    if (new_best && stage >= 0 && stage < 8) replay_keep(stage, s_rp.rec.bytes, s_rp.rec.size);
    if (s_rp.daily_day) {
        // The day's best run, replaced only by a higher one.
        char path[700], error[160];
        size_t size;
        ReplayInfo kept;
        daily_path(path, sizeof path, "daily", s_rp.daily_day);
        uint8_t *old = replay_load(path, &size, &kept, error, sizeof error);
        // The day's file is written when none can be read, or when this height is strictly higher.
        // A tie keeps the older run.
        if (!old || height > kept.height) file_write_atomic(path, s_rp.rec.bytes, s_rp.rec.size);
        free(old);
        s_rp.daily_day = 0;
    }
    ghost_stop();
    replay_scan();
    // The results page offers the game just played, kept in memory even when
    // the file could not be written.
    if (s_rp.last) g_ui.replay_kept_last = 1;
}

// Reads at most REPLAY_MAX_FILE bytes and parses the header into info. On success the caller owns
// the returned malloc buffer; on failure it returns null with error filled.
uint8_t *replay_load(const char *path, size_t *size, ReplayInfo *info, char *error, size_t cap) {
    uint8_t *bytes = file_read_limited(path, REPLAY_MAX_FILE, size, error, cap);
    if (!bytes) return nullptr;
    if (!replay_parse(bytes, *size, info, error, cap)) {
        free(bytes);
        return nullptr;
    }
    return bytes;
}

// Plays an accepted file (taken over) from its first step in SCENE_REPLAY.
static void replay_begin(uint8_t *bytes, size_t size, const ReplayInfo *info, int return_scene) {
    free(s_rp.play);
    s_rp.play = bytes;
    s_rp.play_size = size;
    s_rp.play_info = *info;
    replay_reader_begin(&s_rp.reader, s_rp.play, &s_rp.play_info);
    game_reset(&g_game, info->seed, info->stage);
    g_game.level = info->level;
    motion_forget();
    g_ui.paused = 0;
    g_ui.replay_paused = 0;
    g_ui.replay_speed = 1;
    g_ui.replay_step = 0;
    g_ui.replay_steps = (int)info->steps;
    g_ui.replay_return = return_scene;
    g_ui.scene = SCENE_REPLAY;
    g_ui.focus_index = -1;
}

int replay_start_file(const char *path, int return_scene, char *error, size_t cap) {
    size_t size = 0;
    ReplayInfo info;
    uint8_t *bytes = replay_load(path, &size, &info, error, cap);
    if (!bytes) return 0;
    replay_begin(bytes, size, &info, return_scene);
    return 1;
}

void replay_take_request() {
    int want = g_ui.replay_request;
    // The request is cleared before it is acted on, so it is taken only once, even when it fails.
    g_ui.replay_request = UI_REPLAY_NONE;
    if (want == UI_REPLAY_NONE) return;
    char error[160];
    if (want == UI_REPLAY_LAST && s_rp.last) {
        ReplayInfo info;
        // Playback gets its own copy, because replay_begin frees the play buffer later, and
        // s_rp.last must survive that. If malloc or the parse fails, the kept file is tried
        // instead.
        uint8_t *copy = (uint8_t *)malloc(s_rp.last_size);
        if (copy && replay_parse(s_rp.last, s_rp.last_size, &info, error, sizeof error)) {
            memcpy(copy, s_rp.last, s_rp.last_size);
            replay_begin(copy, s_rp.last_size, &info, g_ui.replay_return);
            return;
        }
        free(copy);
    }
    char path[700];
    if (!replay_path(path, sizeof path, want) ||
        !replay_start_file(path, g_ui.replay_return, error, sizeof error)) {
        char text[900];
        SDL_snprintf(text, sizeof text, "The kept run cannot be played: %s.", error);
        ui_message_box(SDL_MESSAGEBOX_ERROR, "Replay", text);
        // The clock is restarted after the blocking message box, so the wait is not counted as a
        // frame.
        shell_restart_clock();
    }
}

void replay_tick() {
    if (g_ui.replay_paused) return;
    // replay_speed game steps are played each tick.
    for (int i = 0; i < g_ui.replay_speed; i++) {
        double tilt;
        // A game over or the end of the recorded steps ends the playback, even in the middle of a
        // tick.
        if (g_game.game_over || !replay_reader_next(&s_rp.reader, &tilt)) {
            // The end of the run: back to the page it was started from.
            scene_switch(g_ui.replay_return);
            return;
        }
        game_step(&g_game, tilt);
        g_ui.replay_step++;
        shell_play_events();
    }
    // Motion is captured once per tick, after all of the tick's steps.
    if (g_save.motion == SAVE_MOTION_SMOOTH) motion_capture(&g_game);
}

// A tool run with no window unless a picture is asked for. Its exit status is 0 only when
// replay_check reproduced the run exactly.
int replay_verify_run(const LaunchOptions &o) {
    char error[160];
    size_t size = 0;
    ReplayInfo info;
    uint8_t *bytes = replay_load(o.verify_path, &size, &info, error, sizeof error);
    if (!bytes) {
        printf("replay %s: %s\n", o.verify_path, error);
        SDL_Quit();
        return 1;
    }
    ReplayCheck c = replay_check(&g_game, bytes, &info);
    free(bytes);
    printf("replay seed=%u stage=%d steps=%u recorded=%d reproduced=%d %s\n", info.seed, info.stage, info.steps,
           info.height, c.height, c.same ? "same" : (c.ended_last ? "DIFFERENT" : "DIFFERENT (the game ends elsewhere)"));
    fflush(stdout);
    // The picture uses a hidden window and the software renderer. The playback is drawn paused at
    // its last step.
    if (o.bmp_path) {
        // The last frame as the playback shows it.
        SDL_Window *window = SDL_CreateWindow("kbl", UI_SCREEN_W, UI_SCREEN_H, SDL_WINDOW_HIDDEN);
        SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
        if (renderer) {
            g_window = window;
            g_renderer = renderer;
            save_load();
            ui_settings_changed();
            g_texture_nearest = g_save.int_scale ? 1 : 0;
            g_ui.scene = SCENE_REPLAY;
            g_ui.replay_paused = 1;
            g_ui.replay_step = g_ui.replay_steps = (int)info.steps;
            draw_replay_frame();
            SDL_Surface *shot = SDL_RenderReadPixels(renderer, nullptr);
            SDL_Surface *argb = shot ? SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888) : nullptr;
            if (!argb || !SDL_SaveBMP(argb, o.bmp_path)) fprintf(stderr, "bmp: %s\n", SDL_GetError());
            SDL_DestroySurface(argb);
            SDL_DestroySurface(shot);
            // The texture cache is cleared while its renderer still exists, and before the
            // renderer is destroyed.
            texture_cache_clear(0);
            SDL_DestroyRenderer(renderer);
            g_renderer = nullptr;
            g_window = nullptr;
        } else {
            fprintf(stderr, "no renderer: %s\n", SDL_GetError());
        }
        if (window) SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return c.same ? 0 : 1;
}
