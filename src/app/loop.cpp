// The main loop: fixed 25 ms ticks, steering, game-over records, music and
// the scene flow between frames.
#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "import/import.h"
#include "ui/ui.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

ShellState g_shell;

#define SHELL_TICK_MS 25.0
#define SHELL_MAX_TICKS 5

// ---------------------------------------------------------------- pure rules

ClockResult shell_clock(double acc) {
    ClockResult r = {0, acc};
    while (r.accumulator >= SHELL_TICK_MS) {
        r.ticks++;
        r.accumulator -= SHELL_TICK_MS;
        if (r.ticks == SHELL_MAX_TICKS) {
            r.accumulator = 0;
            break;
        }
    }
    return r;
}

GameResult shell_record_game(SaveData *sd, int stage, int h) {
    GameResult r = {};
    if (stage < 0 || stage > 7) stage = 0;
    int32_t *best = sd->best[stage];
    int old_best = best[0];
    r.height = h;
    r.new_best = h > best[0];
    if (h > 0 && h > best[4]) {
        int at = 0;
        while (at < 5 && !(h > best[at])) at++;
        for (int i = 4; i > at; i--) best[i] = best[i - 1];
        best[at] = h;
    }
    for (int k = 0; k < 10; k++) {
        int threshold = (k + 1) * 10000;
        if (old_best < threshold && best[0] >= threshold && r.achievement_count < UI_MAX_RESULT_ACH)
            r.achievements[r.achievement_count++] = 10 * stage + k;
    }
    long long old_total = sd->lifetime_total;
    long long sum = old_total + (h > 0 ? h : 0);
    sd->lifetime_total = (int32_t)(sum > SAVE_LIFETIME_CAP ? SAVE_LIFETIME_CAP : sum);
    for (int k = 0; k < 10; k++) {
        long long threshold = (long long)(k + 1) * 100000;
        if (old_total < threshold && threshold <= sum && r.achievement_count < UI_MAX_RESULT_ACH)
            r.achievements[r.achievement_count++] = 80 + k;
    }
    return r;
}

const char *shell_music_key(int scene, int paused, int dead, int power, int stage, char *buf, size_t cap) {
    if (scene == SCENE_GAME_OVER) return "";
    if (scene == SCENE_GAME) {
        if (paused || dead) return "";
        if (power) return "powertune";
        SDL_snprintf(buf, cap, "bgm%d", stage + 2);
        return buf;
    }
    return "bgm1";
}

// ---------------------------------------------------------------- the tick

void shell_restart_clock() {
    g_shell.prev_counter = shell_now();
    g_shell.accumulator = 0;
}

static void shell_game_over() {
    GameResult r = shell_record_game(&g_save, g_ui.current_stage, game_height(&g_game));
    g_ui.result_height = r.height;
    g_ui.result_new_best = r.new_best;
    g_ui.result_achievement_count = r.achievement_count;
    for (int i = 0; i < r.achievement_count; i++) g_ui.result_achievements[i] = r.achievements[i];
    save_write();
    replay_game_over(r.height, r.new_best);
    audio_play_key(r.new_best ? "hiscore" : "gameover");
}

void shell_play_events() {
    for (int i = 0; i < g_game.event_count && i < GAME_MAX_EVENTS; i++) {
        int code = g_game.events[i];
        if (code == 19) sfx_trigger(30);
        else if (code >= 1 && code <= 31) sfx_trigger(code);
    }
    g_game.event_count = 0;
}

void shell_tick() {
    double tilt = input_steer_tick();
    replay_record_tick(tilt);
    game_step(&g_game, tilt);
    shell_play_events();
    if (g_save.motion == SAVE_MOTION_SMOOTH) motion_capture(&g_game);

    if (g_game.game_over) {
        shell_game_over();
        scene_switch(SCENE_GAME_OVER);
        g_ui.selected_stage = g_ui.current_stage;
    }
}

// ---------------------------------------------------------------- the frame

static void loop_after_import() {
    int ok = shell_import_finish();
    if (ok) {
        texture_cache_clear(1);
        if (audio_is_open()) audio_reload_bank();
        ui_message_box(SDL_MESSAGEBOX_INFORMATION, "Game data ready", g_import.message);
    } else {
        ui_message_box(SDL_MESSAGEBOX_ERROR, "Import failed", g_import.message);
    }
    shell_restart_clock();
}

// A pack put into the data folder by a terminal import: taken over like a
// finished import.
static void loop_after_pack_appeared() {
    texture_cache_clear(1);
    if (audio_is_open()) audio_reload_bank();
    char text[sizeof g_pack.path + 64];
    SDL_snprintf(text, sizeof text, "Loaded the game data in %s.", g_pack.path);
    ui_message_box(SDL_MESSAGEBOX_INFORMATION, "Game data ready", text);
    shell_restart_clock();
}

static int s_renderer_hdr = 0;

void main_loop_begin(SDL_Renderer *renderer) {
    (void)renderer;
    s_renderer_hdr = g_save.hdr;
    g_shell.running = 1;
    shell_restart_clock();
}

void main_loop_frame(SDL_Window *window) {
    if (pace_idle(window)) return;
    pace_frame_start(window, g_renderer);
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) dispatch_event(&ev);
    // Whatever the player changed is on disk before the next frame shows it,
    // so closing the window never loses a setting. A volume being dragged is
    // written when the pointer lets go.
    if (!g_ui.slider_id) save_write_if_changed();
    if (g_ui.replay_request != UI_REPLAY_NONE) replay_take_request();
    if (g_ui.daily_request) {
        g_ui.daily_request = 0;
        daily_start();
    }

    int fs = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    g_ui.is_fullscreen = fs;
    if (g_ui.fullscreen_request) {
        g_ui.fullscreen_request = 0;
        SDL_SetWindowFullscreen(window, !fs);
    }

    if ((g_save.hdr != 0) != (s_renderer_hdr != 0)) {
        texture_cache_clear(0);
        SDL_DestroyRenderer(g_renderer);
        s_renderer_hdr = g_save.hdr;
        g_renderer = renderer_create(window, s_renderer_hdr);
        if (!g_renderer) {
            fprintf(stderr, "renderer: %s\n", SDL_GetError());
            exit(1);
        }
        display_present_logical(g_renderer, 0);
        x11_errors_guard(window);
        display_force_reapply();
        shell_restart_clock();
    }
    SDL_Renderer *renderer = g_renderer;

    if (g_import.running && g_import.done.load()) {
        // The box that follows stops the drawing until it is closed: the
        // screen behind it shows the finished state, not the last progress.
        apply_display_mode(window, renderer);
        present_frame(renderer);
        loop_after_import();
        return;
    }
    if (g_ui.no_data && !g_import.running && shell_watch_data_folder()) {
        loop_after_pack_appeared();
        return;
    }
    if (g_import.running || g_ui.no_data) {
        apply_display_mode(window, renderer);
        present_frame(renderer);
        SDL_Delay(16);
        shell_restart_clock();
        return;
    }

    uint64_t now = shell_now();
    int ran = 0;
    if (g_ui.paused) {
        g_shell.accumulator = 0;
    } else {
        g_shell.accumulator += (double)(now - g_shell.prev_counter) * 1000.0 / (double)shell_frequency();
        ClockResult plan = shell_clock(g_shell.accumulator);
        while (ran < plan.ticks) {
            g_ui.tick_count++;
            ran++;
            if (g_ui.scene == SCENE_GAME) {
                shell_tick();
                // The frame that ends a game runs no further tick.
                if (g_game.game_over) break;
            } else if (g_ui.scene == SCENE_REPLAY) {
                replay_tick();
            }
        }
        g_shell.accumulator = ran == plan.ticks ? plan.accumulator : g_shell.accumulator - SHELL_TICK_MS * ran;
    }
    g_ui.frame_ticks = ran;
    // The frame shows the game this far between its last two steps; a paused
    // or ended game stands still at its newest step.
    g_motion.fraction = g_shell.accumulator / SHELL_TICK_MS;
    int playback = g_ui.scene == SCENE_REPLAY;
    if (playback ? g_ui.replay_paused : (g_ui.paused || g_ui.scene != SCENE_GAME)) motion_hold();

    char buf[16];
    if (playback)
        music_select(shell_music_key(SCENE_GAME, g_ui.replay_paused, g_game.dead, g_game.power, g_game.stage, buf,
                                     sizeof buf));
    else
        music_select(shell_music_key(g_ui.scene, g_ui.paused, g_game.dead, g_game.power, g_ui.current_stage, buf,
                                     sizeof buf));

    apply_display_mode(window, renderer);
    present_frame(renderer);
    texture_cache_sweep(SDL_GetTicks());
    g_shell.prev_counter = now;
}

void main_loop_end(SDL_Window *window) {
    // An import still running is waited for and its pack put in place.
    if (g_import.running) shell_import_finish();
    // A change still in the hands of the player (a volume held mid-drag) is kept too.
    save_write_if_changed();
    audio_close();
    // The renderer takes its textures with it: forget them first.
    texture_cache_clear(0);
    display_force_reapply();
    SDL_DestroyRenderer(g_renderer);
    g_renderer = nullptr;
    SDL_DestroyWindow(window);
    if (g_window == window) g_window = nullptr;
    SDL_Quit();
}

int main_loop(SDL_Window *window, SDL_Renderer *renderer) {
    g_renderer = renderer;
    main_loop_begin(renderer);
    while (g_shell.running) main_loop_frame(window);
    main_loop_end(window);
    return 0;
}
