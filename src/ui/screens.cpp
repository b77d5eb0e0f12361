// The frame's choice of screen, the game-over screen, the pause overlay, the
// help pages, and the taps that act on their boxes.
#include "ui/ui.h"
#include "ui/input_internal.h"

#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "import/import.h"

#include <cmath>
#include <cstring>

// Chooses what each frame draws and handles taps on what was drawn. draw_frame gives the import
// screen and then the drop prompt precedence, draws the game or a replay with the HDR boost, and
// draws the menus with a multiplier of 1. draw_menu_frame clears the hit boxes and draws either
// the paused game as an underlay or the scrolling backdrop, then the current page, which registers
// fresh boxes. ui_tap tests a point against those boxes with ui_hit_test and offers the box's id
// first to ui_screen_action, then to ui_menu_action, so a tap acts on the boxes of the frame last
// drawn.
void draw_frame(SDL_Renderer *) {
    if (g_import.running) {
        draw_import_screen();
    } else if (g_ui.no_data) {
        draw_drop_prompt();
    } else if (g_ui.scene == SCENE_GAME) {
        g_ui.hdr_multiplier = (float)g_ui.hdr_boost;
        draw_game_frame();
    } else if (g_ui.scene == SCENE_REPLAY) {
        g_ui.hdr_multiplier = (float)g_ui.hdr_boost;
        draw_replay_frame();
    } else {
        g_ui.hdr_multiplier = 1;
        draw_menu_frame();
    }
}

// ---------------------------------------------------------------- menu frame

static int over_game() {
    // True when the page is drawn over the game: the game-over screen, and option or help pages
    // whose return scene is the game.
    int s = g_ui.scene;
    if (s == SCENE_GAME_OVER) return 1;
    if ((s == SCENE_OPTION || s == SCENE_KEYS || s == SCENE_SOUND || s == SCENE_VIDEO || s == SCENE_CONTROLS) &&
        g_ui.option_return == SCENE_GAME)
        return 1;
    return s == SCENE_HELP && g_ui.help_return == SCENE_GAME;
}

void draw_menu_frame() {
    ui_clear_boxes();
    if (over_game()) {
        int highlight = g_ui.highlight;
        // The game frame is drawn as an underlay. Its boxes are then cleared so that only this
        // page's boxes take taps, and the saved highlight is put back.
        ui_set_underlay(1);
        draw_game_frame();
        ui_set_underlay(0);
        ui_clear_boxes();
        g_ui.highlight = highlight;
    } else {
        // The menus' backdrop: the selected theme scrolling down slowly, never brightened.
        game_backdrop_scroll(&g_game, g_ui.selected_stage, g_ui.tick_count);
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_renderer);
        draw_background();
    }
    switch (g_ui.scene) {
    case SCENE_GAME_OVER: draw_game_over_screen(); break;
    case SCENE_HELP: draw_help_screen(); break;
    default: draw_menu_scene(); break;
    }
    ui_end_frame();
}

// ---------------------------------------------------------------- game over

static void achievement_text(int id, char *buf, size_t cap) {
    // Achievement ids 0..79 are stage jumps, ten per stage: id 23 is stage 3 at 40000. Ids from 80
    // up are lifetime totals: 80 gives 100000 and 81 gives 200000.
    if (id < 80) SDL_snprintf(buf, cap, "STAGE%d JUMP %d", id / 10 + 1, (id % 10) * 10000 + 10000);
    else SDL_snprintf(buf, cap, "TOTAL %d", (id - 79) * 100000);
}

void draw_game_over_screen() {
    draw_veil(150);
    draw_text_pulse("GAME OVER", 150, 30);
    draw_text("SCORE", 160, 205, 16, UI_COLOUR_CAPTION, 0);
    // A negative result shows as 0.
    int h = g_ui.result_height < 0 ? 0 : g_ui.result_height;
    char digits[16];
    SDL_snprintf(digits, sizeof digits, "%d", h);
    int n = (int)strlen(digits);
    // The number's x grows by 10 units per digit; a four-digit score gives 200.
    draw_number(h, 160 + 10 * n, 215);
    if (g_ui.result_new_best) {
        draw_text("NEW BEST!", 160, 290, 22, UI_COLOUR_HIGHLIGHT, 0);
    } else {
        draw_sprite(SPRITE_LABEL_BEST, 0, 100, 300, 0, 1, 1);
        // Shows the stored best of the selected stage; an out-of-range stage falls back to stage
        // 0.
        int s = g_ui.selected_stage;
        if (s < 0 || s > 7) s = 0;
        draw_number(g_save.best[s][0], 240, 288);
    }
    int count = g_ui.result_achievement_count;
    // count is capped at UI_MAX_RESULT_ACH. Three lines are listed and the rest are summed up, so
    // with 5 the text reads "+2 MORE".
    if (count > UI_MAX_RESULT_ACH) count = UI_MAX_RESULT_ACH;
    if (count > 0) {
        draw_text("ACHIEVEMENT UNLOCKED!", 160, 332, 13, UI_COLOUR_HIGHLIGHT, 0);
        for (int i = 0; i < count && i < 3; i++) {
            char line[40];
            achievement_text(g_ui.result_achievements[i], line, sizeof line);
            draw_text(line, 160, 354 + 18 * i, 11, UI_COLOUR_WHITE, 0);
        }
        if (count > 3) {
            char more[24];
            SDL_snprintf(more, sizeof more, "+%d MORE", count - 3);
            draw_text(more, 160, 408, 10, UI_COLOUR_CAPTION, 0);
        }
    }
    // The game just played can be watched again (drawn after the whole-screen box, so it wins a tap).
    ui_add_box(0, 0, UI_SCREEN_W, UI_SCREEN_H, BOX_GAME_OVER);
    if (g_ui.replay_kept_last) draw_button("WATCH", 110, 60, 100, BOX_WATCH, UI_COLOUR_BUTTON, 14);
    // The prompt shows for 40 ticks out of every 60.
    if (g_ui.tick_count % 60 <= 39)
        draw_text(g_input.last_input_device != INPUT_DEVICE_TOUCH ? "PRESS ANYTHING" : "TOUCH SCREEN", 160, 440, 16, UI_COLOUR_WHITE,
                  0);
}

// ---------------------------------------------------------------- pause overlay

void draw_pause_overlay() {
    // The pause sprite is drawn only while the touch controls are shown.
    if (touch_controls_shown()) draw_sprite(SPRITE_PAUSE, 0, 160, 19, 0, 1, 1);
    draw_veil(160);
    draw_text("PAUSE", 160, 130, 30, UI_COLOUR_WHITE, 0);
    struct PauseButton {
        const char *label;
        int top, id, size;
    };
    static const PauseButton BUTTONS[5] = {
        {"HELP", 161, BOX_PAUSE_HELP, 16},          {"OPTION", 201, BOX_PAUSE_OPTION, 16},
        {"EXIT", 241, BOX_PAUSE_EXIT, 16},          {"QUIT TO DESKTOP", 281, BOX_PAUSE_QUIT, 14},
        {"RESUME", 321, BOX_RESUME, 16},
    };
    for (const PauseButton &b : BUTTONS) {
        // RESUME lights when nothing is highlighted.
        int lit = g_ui.highlight == b.id || (b.id == BOX_RESUME && g_ui.highlight < 0);
        draw_button(b.label, 60, b.top, 200, b.id, lit ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON, b.size);
    }
}

// ---------------------------------------------------------------- help pages

// Text size that keeps a centred line within max_width units.
static double fitted_size(const char *text, double size, double max_width) {
    // The width is estimated at 1.15*0.7 units per character per unit of size. A 50-character line
    // at size 9 measures 362.25, above 308, so it is drawn at 9*308/362.25 ≈ 7.65; a 40-character
    // line measures 289.8 and keeps size 9.
    double w = (double)strlen(text) * size * 1.15 * 0.7;
    return w > max_width ? size * max_width / w : size;
}

void draw_help_screen() {
    draw_veil(165);
    int page = g_ui.help_page;
    // An out-of-range page shows page 0.
    if (page < 0 || page >= HELP_PAGE_COUNT) page = 0;
    const HelpPage *hp = &g_help[page];
    draw_text(hp->title, 160, 66, fitted_size(hp->title, 26, 300), UI_COLOUR_HIGHLIGHT, 0);
    if (hp->picture != 0) {
        // The steer and bounce pictures are drawn at 1.6 and other pictures at 1.3.
        draw_sprite(hp->picture, 0, 160, 130, 0, (hp->picture == SPRITE_HELP_STEER || hp->picture == SPRITE_HELP_BOUNCE) ? 1.6 : 1.3, 1);
    } else {
        // A page without a picture shows four ghost sprites in a row.
        static const int XS[4] = {80, 133, 186, 239};
        for (int i = 0; i < 4; i++) draw_sprite(SPRITE_GHOST_FIRST + i, 0, XS[i], 130, 0, 1.2, 1);
    }
    char body[HELP_BODY_MAX + 1];
    // The body is copied so its newlines can be overwritten to split it; SDL_strlcpy cuts any text
    // past HELP_BODY_MAX.
    SDL_strlcpy(body, hp->body, sizeof body);
    int line = 0;
    char *p = body;
    while (p) {
        char *nl = strchr(p, '\n');
        if (nl) *nl = 0;
        // Empty lines draw nothing and take no row, so blank lines leave no gap.
        if (*p) {
            draw_text(p, 160, 222 + 22 * line, fitted_size(p, 9, 308), UI_COLOUR_WHITE, 0);
            line++;
        }
        p = nl ? nl + 1 : nullptr;
    }
    char number[16];
    // The count of nine matches the wrap in page_step.
    SDL_snprintf(number, sizeof number, "%d / 9", page + 1);
    draw_text(number, 160, 405, 11, UI_COLOUR_CAPTION, 0);
    draw_sprite(SPRITE_ARROW_LEFT, 0, 223, 448, 0, 1, 1);
    ui_add_box(186, 410, 70, 70, BOX_PREV);
    draw_sprite(SPRITE_ARROW_RIGHT, 0, 289, 448, 0, 1, 1);
    ui_add_box(256, 410, 64, 70, BOX_NEXT);
    draw_back_button();
}

// ---------------------------------------------------------------- taps

int ui_hit_test(float x, float y) {
    // Exact hits are searched from the last box drawn backwards, so a later box over an earlier
    // one wins.
    for (int i = g_ui.box_count - 1; i >= 0; i--) {
        const HitBox &b = g_ui.boxes[i];
        if (b.x <= x && x < b.x + b.w && b.y <= y && y < b.y + b.h) return i;
    }
    // With no exact hit, the nearest box within 14 units is taken, skipping the whole-screen
    // boxes; on equal distances the earlier box is kept. A tap 10 units right of a corner and 5
    // below it is √125 ≈ 11.2 away and still hits; -1 means nothing is near.
    int best = -1;
    double best_d = 14;
    for (int i = 0; i < g_ui.box_count; i++) {
        const HitBox &b = g_ui.boxes[i];
        if (b.id == BOX_TITLE || b.id == BOX_GAME_OVER) continue;
        double dx = x < b.x ? b.x - x : (x > b.x + b.w ? x - (b.x + b.w) : 0);
        double dy = y < b.y ? b.y - y : (y > b.y + b.h ? y - (b.y + b.h) : 0);
        double d = sqrt(dx * dx + dy * dy);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

static void page_step(int d) {
    switch (g_ui.scene) {
    // Stepping back adds count-1, so the value wraps without going negative: stepping back from
    // record page 0 gives 7.
    case SCENE_RECORD: g_ui.record_page = (g_ui.record_page + (d < 0 ? 7 : 1)) % 8; break;
    case SCENE_HELP: g_ui.help_page = (g_ui.help_page + (d < 0 ? 8 : 1)) % 9; break;
    case SCENE_ACHIEVEMENTS: g_ui.achievement_page = (g_ui.achievement_page + (d < 0 ? 8 : 1)) % 9; break;
    default:
        // Any other scene steps the stage choice and resets the backdrop to the new theme.
        g_ui.selected_stage = (g_ui.selected_stage + (d < 0 ? 7 : 1)) % 8;
        game_backdrop_reset(&g_game, g_ui.selected_stage);
        break;
    }
}

int ui_screen_action(int id) {
    switch (id) {
    case BOX_CHOOSE_FILE:
        picker_open();
        return 1;
    case BOX_GAME_OVER:
        audio_play_key("decide");
        scene_switch(SCENE_STAGE_SELECT);
        return 1;
    case BOX_WATCH:
        audio_play_key("decide");
        // The replay remembers the scene it was asked from. On the records page it asks for that
        // stage's kept best; elsewhere it asks for the last game.
        g_ui.replay_return = g_ui.scene;
        g_ui.replay_request = g_ui.scene == SCENE_RECORD ? g_ui.record_page : UI_REPLAY_LAST;
        return 1;
    case BOX_REPLAY_PAUSE:
    case BOX_REPLAY_SPEED:
    case BOX_REPLAY_EXIT:
        replay_control(id);
        return 1;
    case BOX_PAUSE_HELP:
        audio_play_key("decide");
        g_ui.help_return = SCENE_GAME;
        g_ui.help_page = 0;
        scene_switch(SCENE_HELP);
        return 1;
    case BOX_PAUSE_OPTION:
        audio_play_key("decide");
        g_ui.option_return = SCENE_GAME;
        scene_switch(SCENE_OPTION);
        return 1;
    case BOX_PAUSE_EXIT:
        audio_play_key("cancel");
        g_ui.paused = 0;
        scene_switch(SCENE_STAGE_SELECT);
        return 1;
    case BOX_PAUSE_QUIT: {
        SDL_Event quit;
        SDL_zero(quit);
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        return 1;
    }
    case BOX_RESUME:
        audio_play_key("decide");
        g_ui.paused = 0;
        return 1;
    case BOX_PREV:
    case BOX_NEXT:
        audio_play_key("select");
        page_step(id == BOX_PREV ? -1 : 1);
        return 1;
    case BOX_BACK:
        // Back is handled here only on the help pages. Elsewhere the 0 passes it on to menu_back
        // through ui_menu_action.
        if (g_ui.scene != SCENE_HELP) return 0;
        audio_play_key("cancel");
        if (g_ui.help_return == SCENE_GAME) scene_switch(SCENE_GAME);
        else scene_switch(SCENE_MENU);
        return 1;
    default: return 0;
    }
}

void ui_tap(float x, float y) {
    // A tap cancels any wait for a key binding, and its position is kept for the slider handler.
    g_ui.binding_wait = -1;
    g_ui.tap_x = x;
    g_ui.tap_y = y;
    int i = ui_hit_test(x, y);
    // ui_screen_action gets the first chance; only an id it declines goes on to ui_menu_action.
    if (i >= 0 && !ui_screen_action(g_ui.boxes[i].id)) ui_menu_action(g_ui.boxes[i].id);
}
