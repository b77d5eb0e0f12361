// The menu screens: title, main menu, stage select, records, achievements and
// the option pages, and what their boxes do when pressed.
#include "ui/ui.h"
#include "ui/input_internal.h"

#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"

#include <cmath>
#include <cstring>

// Draws each menu page with the shared drawing helpers and registers a hit box for each control
// through ui_add_box, then turns the id of a pressed box into its effect. draw_menu_scene picks
// the page from g_ui.scene, and ui_menu_action sends an id either to the keys page or through
// three handlers in turn, each claiming only its own ids. The pages read g_save and g_ui for what
// they show, and the handlers change those fields and move between pages with scene_switch. Some
// settings are written by save_write as soon as they change; others are written only when
// menu_back leaves the page.
static const double MENU_PI = 3.14159265358979323846;

#define UI_COLOUR_OFF 0x777777
#define UI_COLOUR_SUBTITLE 0xFFA200
#define UI_COLOUR_NOTE 0xCCCCCC
#define UI_COLOUR_RECORD 0x32BCE4
#define UI_COLOUR_STAGE 0x9966FF

static const char *const THEME_NAMES[8] = {"TOMBLE", "GRIVEN",     "ZAPRUN", "ORBITA",
                                           "ZINDLE", "FERNIX", "KELDASPIRE", "VANTIR"};

// Button colour for box id: the highlight colour while that box is the highlighted one, otherwise
// the plain button colour. label_colour does the same for captions.
static int lit(int id) { return g_ui.highlight == id ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON; }

static int label_colour(int id) { return g_ui.highlight == id ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_CAPTION; }

// Maps any value outside the eight stages 0..7 to stage 0, so THEME_NAMES, best[] and the sprite
// offsets are never indexed out of range; 9 and -1 both give 0.
static int clamp_stage(int s) { return (s >= 0 && s < 8) ? s : 0; }

// Counts 90 achievements: ten per stage for a top score reaching 10000, 20000 and so on up to
// 100000, and ten for lifetime totals from 100000 to 1000000. A stage best of 35000 adds 3; a
// lifetime total of 250000 adds 2.
int achievements_reached_count(const SaveData *s) {
    int n = 0;
    for (int stage = 0; stage < 8; stage++)
        for (int k = 0; k < 10; k++)
            if (s->best[stage][0] >= (k + 1) * 10000) n++;
    for (int k = 1; k <= 10; k++)
        if (s->lifetime_total >= k * 100000) n++;
    return n;
}

// ---------------------------------------------------------------- title and main menu

static void draw_title() {
    // The column of ten platforms alternates between x 95 and 295, 54 units apart, using the
    // selected stage's platform sprite.
    int stage = clamp_stage(g_ui.selected_stage);
    for (int k = 0; k < 10; k++) draw_sprite(SPRITE_PLATFORM_FIRST + SPRITE_STAGE_STRIDE * stage, 0, (k % 2) ? 295 : 95, 34 + 54 * k, 0, 1, 1);

    // The hero hops from platform to platform, up the column and round again.
    int o = g_ui.tick_count < 0 ? 0 : g_ui.tick_count;
    // Each hop lasts 40 ticks. p runs from 0 to 1.1225, and in the last five ticks (o%40 of 35 and
    // up, where p passes 1) the hero rests on the landing platform. At o=100, p=0.575.
    double p = (o % 40) / 40.0 * 1.15;
    // j counts hops and wraps after nine, so k goes 9, 8, ..., 1: the hero jumps from platform k
    // up to k-1 and then starts again at the bottom.
    int j = (o / 40) % 9;
    int k = 9 - j;
    // Start and end heights sit 5 units below the platforms' y. Odd k starts at x 295 and moves
    // 200 left; even k starts at 95 and moves right. At o=100: k=7, x0=295, y0=383, y1=329,
    // d=-200.
    double x0 = (k % 2) ? 295 : 95, y0 = 54.0 * k + 5, y1 = 54.0 * (k - 1) + 5;
    double d = (k % 2) ? -200 : 200;
    static const int COLUMNS[4] = {0, 1, 2, 1};
    // The frame argument cycles 0, 1, 2, 1, changing every two ticks.
    int column = COLUMNS[(o / 2) % 4];
    if (p <= 1) {
        auto px = [&](double t) { return x0 + d * t; };
        // A straight line from start to end, lifted by a sine arc that peaks 70 units above it
        // halfway through the hop.
        auto py = [&](double t) { return y0 + (y1 - y0) * t - 70 * sin(MENU_PI * t); };
        double q = p + 0.03 < 1 ? p + 0.03 : 1;
        // The tilt follows the direction to a point 0.03 further along, capped at the end of the
        // hop. It is the atan2 of the sideways step against the upward step, so flying straight up
        // gives 0 degrees.
        double angle = atan2(px(q) - px(p), py(p) - py(q)) * 180 / MENU_PI;
        draw_sprite(SPRITE_HERO, column, px(p), py(p), angle, 1, 1);
    } else {
        draw_sprite(SPRITE_HERO, column, x0 + d, y1, 0, 1, 1);
    }

    draw_logo(g_ui.tick_count - g_ui.title_start_tick, 0);
    // The prompt and the two lines appear only once 40 ticks have passed since title_start_tick.
    if (g_ui.tick_count - g_ui.title_start_tick > 40) {
        if (g_input.last_input_device != INPUT_DEVICE_TOUCH) draw_text_pulse("PRESS ANYTHING!!", 248, 20);
        else draw_text_pulse("TOUCH SCREEN!!", 248, 22);
        draw_sprite(SPRITE_TITLE_LINE_UPPER, 0, 160, 415, 0, 1, 1);
        draw_sprite(SPRITE_TITLE_LINE_LOWER, 0, 160, 450, 0, 1, 1);
    }
    // One box covers the whole screen, so a tap anywhere leaves the title.
    ui_add_box(0, 0, UI_SCREEN_W, UI_SCREEN_H, BOX_TITLE);
}

static void draw_main_menu() {
    draw_logo(0, 1);
    // PLAY also lights when nothing is highlighted, which marks it as the default choice.
    int play = (g_ui.highlight == BOX_PLAY || g_ui.highlight < 0) ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON;
    draw_button("PLAY GAME", 10, 157, 300, BOX_PLAY, play, 16);
    struct Item {
        const char *label;
        int id;
    };
    static const Item ITEMS[5] = {{"RECORD", BOX_RECORD},
                                  {"OPTION", BOX_OPTION},
                                  {"HELP", BOX_MENU_HELP},
                                  {"ACHIEVEMENTS", BOX_ACHIEVEMENTS},
                                  {"QUIT TO DESKTOP", BOX_MENU_QUIT}};
    // The other five buttons stack 40 units apart, starting at y 197.
    for (int i = 0; i < 5; i++) draw_button(ITEMS[i].label, 10, 197 + 40 * i, 300, ITEMS[i].id, lit(ITEMS[i].id), 16);
    draw_sprite(SPRITE_TITLE_LINE_UPPER, 0, 160, 436, 0, 0.8, 1);
    draw_sprite(SPRITE_TITLE_LINE_LOWER, 0, 160, 466, 0, 0.8, 1);
}

// ---------------------------------------------------------------- stage select, records, achievements

static void draw_stage_select() {
    draw_veil(140);
    int stage = clamp_stage(g_ui.selected_stage);
    char buf[32];
    draw_text("SELECT STAGE THEME", 160, 26, 11, UI_COLOUR_CAPTION, 0);
    SDL_snprintf(buf, sizeof buf, "STAGE%d", stage + 1);
    draw_text(buf, 160, 62, 24, UI_COLOUR_STAGE, 0);
    // Stage index 6 draws its name at size 17 instead of 22.
    draw_text(THEME_NAMES[stage], 160, 100, stage == 6 ? 17 : 22, UI_COLOUR_WHITE, 0);
    draw_sprite(SPRITE_STAGE_PREVIEW_FIRST + stage, 0, 160, 210, 0, 1, 1);
    draw_sprite(SPRITE_LABEL_BEST, 0, 59, 321, 0, 1, 1);
    draw_number(g_save.best[stage][0], 240, 305);
    draw_sprite(SPRITE_LABEL_METRES, 0, 268, 330, 0, 1, 1);
    draw_sprite(SPRITE_ARROW_LEFT, 0, 34, 210, 0, 1, 1);
    // The arrow boxes reach beyond the arrow sprites, covering 66 by 80 units at each side edge.
    ui_add_box(0, 170, 66, 80, BOX_PREV);
    draw_sprite(SPRITE_ARROW_RIGHT, 0, 286, 210, 0, 1, 1);
    ui_add_box(254, 170, 66, 80, BOX_NEXT);
    draw_sprite(SPRITE_START, 0, 160, 410, 0, 1, 1);
    // The START box starts the selected stage through ui_start_game.
    ui_add_box(92, 372, 136, 76, BOX_START);
    draw_button("DAILY", 236, 424, 80, BOX_DAILY, lit(BOX_DAILY), 12);
    draw_back_button();
}

// The arrows and back button at the foot of the records and achievements pages.
static void draw_paging_tail() {
    draw_sprite(SPRITE_ARROW_LEFT, 0, 223, 448, 0, 1, 1);
    // Both arrow boxes sit side by side at the right of the foot, from x 186 to 320.
    ui_add_box(186, 410, 70, 70, BOX_PREV);
    draw_sprite(SPRITE_ARROW_RIGHT, 0, 289, 448, 0, 1, 1);
    ui_add_box(256, 410, 64, 70, BOX_NEXT);
    draw_back_button();
}

static void draw_records() {
    draw_veil(150);
    // record_page wraps within 0..7 through page_step; clamp_stage guards any other value.
    int page = clamp_stage(g_ui.record_page);
    char buf[32];
    draw_text("RECORD", 160, 48, 22, UI_COLOUR_HIGHLIGHT, 0);
    SDL_snprintf(buf, sizeof buf, "STAGE%d", page + 1);
    draw_text(buf, 160, 119, 20, UI_COLOUR_SUBTITLE, 0);
    for (int k = 0; k < 5; k++) {
        int y = 179 + 45 * k;
        SDL_snprintf(buf, sizeof buf, "NO.%d", k + 1);
        draw_text(buf, 8, y, 15, UI_COLOUR_RECORD, 1);
        // Each row shows best[page][0..4] as five ranks, 45 units apart.
        draw_number(g_save.best[page][k], 268, y - 16);
        draw_sprite(SPRITE_LABEL_METRES, 0, 300, y + 2, 0, 0.8, 1);
    }
    // WATCH appears only when a replay of this stage's best was kept; pressing it asks for this
    // page's replay.
    if (g_ui.replay_kept_best[page]) draw_button("WATCH", 110, 376, 100, BOX_WATCH, lit(BOX_WATCH), 14);
    draw_paging_tail();
}

static void draw_achievements() {
    draw_veil(165);
    // Pages 0..7 hold the stages' jump achievements and page 8 the lifetime totals; any other
    // value falls back to 0.
    int page = g_ui.achievement_page;
    if (page < 0 || page > 8) page = 0;
    char buf[48];
    draw_text("ACHIEVEMENTS", 160, 30, 16, UI_COLOUR_HIGHLIGHT, 0);
    SDL_snprintf(buf, sizeof buf, "%d / 90", achievements_reached_count(&g_save));
    draw_text(buf, 160, 50, 12, UI_COLOUR_WHITE, 0);
    if (page < 8) {
        const char *name = THEME_NAMES[page];
        // The name's width is estimated as in fitted_size. Ten letters give 10*21*1.15*0.7 ≈ 169,
        // under 300, so size 21 is kept; a wider name is shrunk in proportion.
        double w = (double)strlen(name) * 21 * 1.15 * 0.7;
        draw_text(name, 160, 80, w > 300 ? 21 * 300 / w : 21, UI_COLOUR_SUBTITLE, 0);
    } else {
        draw_text("TOTAL DOTS", 160, 80, 21, UI_COLOUR_SUBTITLE, 0);
    }
    for (int i = 0; i < 10; i++) {
        int y = 110 + 32 * i;
        int reached;
        if (page < 8) {
            // The same thresholds as achievements_reached_count, so the medals and the total
            // agree.
            reached = g_save.best[page][0] >= (i + 1) * 10000;
            SDL_snprintf(buf, sizeof buf, "STAGE%d JUMP %d", page + 1, (i + 1) * 10000);
        } else {
            reached = g_save.lifetime_total >= (i + 1) * 100000;
            SDL_snprintf(buf, sizeof buf, "TOTAL %d", (i + 1) * 100000);
        }
        if (reached) draw_sprite(SPRITE_MEDAL_GOLD, 0, 28, y - 10, 0, 0.5, 1);
        else draw_sprite(SPRITE_MEDAL_LOCKED, 0, 28, y - 10, 0, 0.42, 0.45);
        draw_text(buf, 56, y, 12, reached ? UI_COLOUR_WHITE : UI_COLOUR_OFF, 1);
    }
    if (page == 8) {
        // Only the totals page shows the lifetime number itself.
        SDL_snprintf(buf, sizeof buf, "LIFETIME: %d DOTS", g_save.lifetime_total);
        draw_text(buf, 160, 424, 11, UI_COLOUR_CAPTION, 0);
    }
    draw_paging_tail();
}

// ---------------------------------------------------------------- option pages

static void draw_option_head(const char *title) {
    // The veil argument is 200 when the page sits over the paused game and 155 over the menu
    // backdrop.
    draw_veil(g_ui.option_return == SCENE_GAME ? 200 : 155);
    draw_text(title, 160, 48, 22, UI_COLOUR_HIGHLIGHT, 0);
}

static void draw_option() {
    draw_option_head("OPTION");
    draw_wide_button("SOUND", 120, 56, BOX_SOUND, lit(BOX_SOUND), 18);
    draw_wide_button("VIDEO", 200, 56, BOX_VIDEO, lit(BOX_VIDEO), 18);
    draw_wide_button("CONTROLS", 280, 56, BOX_CONTROLS, lit(BOX_CONTROLS), 18);
    draw_back_button();
}

static void draw_switch(int on, double left, double top, int id) {
    // ON shows in the highlight colour and OFF in grey, whatever is highlighted.
    draw_button(on ? "ON" : "OFF", left, top, 70, id, on ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_OFF, 13);
}

static void draw_sound() {
    draw_option_head("SOUND");
    // Each label lights with its switch's box, not with its slider's.
    draw_text("SOUND EFFECTS", 20, 124, 11, label_colour(BOX_SFX_SWITCH), 1);
    draw_switch(g_save.sfx_on, 14, 126, BOX_SFX_SWITCH);
    draw_volume_slider(145, g_save.sfx_volume, g_save.sfx_on, BOX_SFX_SLIDER);
    draw_text("BACKGROUND MUSIC", 20, 214, 11, label_colour(BOX_MUSIC_SWITCH), 1);
    draw_switch(g_save.music_on, 14, 216, BOX_MUSIC_SWITCH);
    draw_volume_slider(235, g_save.music_volume, g_save.music_on, BOX_MUSIC_SLIDER);
    draw_back_button();
}

static void draw_video() {
    draw_option_head("VIDEO");
    // "OFF" is a plain button colour; "ON" always stands out.
    int off_colour = lit(BOX_FULLSCREEN);
    draw_text("FULLSCREEN", 20, 119, 11, label_colour(BOX_FULLSCREEN), 1);
    draw_button(g_ui.is_fullscreen ? "ON" : "OFF", 150, 98, 164, BOX_FULLSCREEN,
                g_ui.is_fullscreen ? UI_COLOUR_HIGHLIGHT : off_colour, 12);

    static const char *const ROTATIONS[3] = {"STANDARD", "TATE LEFT", "TATE RIGHT"};
    // An orientation outside 0..SAVE_ORIENT_COUNT-1 is shown as upright, so ROTATIONS is never
    // indexed out of range.
    int orientation = (g_save.orientation >= 0 && g_save.orientation < SAVE_ORIENT_COUNT) ? g_save.orientation : SAVE_ORIENT_UPRIGHT;
    draw_text("SCREEN", 20, 169, 11, label_colour(BOX_ROTATION), 1);
    draw_text("ROTATION", 20, 187, 11, label_colour(BOX_ROTATION), 1);
    draw_button(ROTATIONS[orientation], 150, 158, 164, BOX_ROTATION, lit(BOX_ROTATION), 12);

    draw_text("SCALE", 20, 239, 11, label_colour(BOX_SCALE), 1);
    draw_button(g_save.int_scale ? "INT SCALE" : "SMOOTH", 150, 218, 164, BOX_SCALE, lit(BOX_SCALE), 12);

    draw_text("HDR", 20, 299, 11, label_colour(BOX_HDR), 1);
    draw_button(g_save.hdr ? "ON" : "OFF", 150, 278, 164, BOX_HDR, g_save.hdr ? UI_COLOUR_HIGHLIGHT : lit(BOX_HDR),
                12);
    char status[48];
    // There are three states: asked for and active (with the peak multiplier to one decimal),
    // asked for with no HDR display found, or off.
    if (g_save.hdr && g_ui.hdr_active) SDL_snprintf(status, sizeof status, "ACTIVE. PEAK X%.1f", g_ui.hdr_peak);
    else if (g_save.hdr) SDL_strlcpy(status, "NO HDR DISPLAY FOUND", sizeof status);
    else SDL_strlcpy(status, "SDR OUTPUT", sizeof status);
    draw_text(status, 232, 333, 8, UI_COLOUR_NOTE, 0);

    draw_text("MOTION", 20, 369, 11, label_colour(BOX_MOTION), 1);
    draw_button(g_save.motion == SAVE_MOTION_CLASSIC ? "CLASSIC" : "SMOOTH", 150, 348, 164, BOX_MOTION,
                lit(BOX_MOTION), 12);

    draw_text("BEST LINE", 20, 409, 11, label_colour(BOX_BEST_LINE), 1);
    // The stored flag means off, so the button reads ON while it is 0.
    draw_button(g_save.best_line_off ? "OFF" : "ON", 150, 388, 164, BOX_BEST_LINE,
                g_save.best_line_off ? lit(BOX_BEST_LINE) : UI_COLOUR_HIGHLIGHT, 12);
    draw_back_button();
}

static void draw_controls() {
    draw_option_head("CONTROLS");
    static const char *const MODES[3] = {"TOUCH UI AUTO", "TOUCH UI ON", "TOUCH UI OFF"};
    // An out-of-range mode shows as the first label.
    int mode = (g_save.touch_ui >= 0 && g_save.touch_ui < 3) ? g_save.touch_ui : 0;
    draw_text("TOUCH UI", 20, 119, 11, label_colour(BOX_TOUCH_UI), 1);
    draw_button(MODES[mode], 150, 98, 164, BOX_TOUCH_UI, lit(BOX_TOUCH_UI), 10);

    draw_text(g_save.analog_pad ? "ANALOG PAD" : "DIGITAL PAD", 30, 191, 15, UI_COLOUR_WHITE, 1);
    draw_sprite(SPRITE_ARROW_LEFT, 0, 204, 184, 0, 1, 1);
    // Both arrows share BOX_PAD_STYLE. With two styles, stepping either way is the same toggle.
    ui_add_box(172, 162, 62, 44, BOX_PAD_STYLE);
    draw_sprite(SPRITE_ARROW_RIGHT, 0, 269, 184, 0, 1, 1);
    ui_add_box(238, 162, 62, 44, BOX_PAD_STYLE);
    // The snappy switch is offered only for the digital pad.
    if (g_save.analog_pad) {
        draw_text("ANALOG-STYLE VIRTUAL CONTROL PAD.", 14, 228, 8, UI_COLOUR_NOTE, 1);
        draw_text("THE SLIDE BAR RESPONDS ANYWHERE.", 14, 244, 8, UI_COLOUR_NOTE, 1);
    } else {
        draw_text("DIGITAL-STYLE VIRTUAL CONTROL PAD.", 14, 228, 8, UI_COLOUR_NOTE, 1);
        draw_switch(g_save.snappy, 14, 262, BOX_SNAPPY);
        draw_text("SNAPPY DIGITAL RESPONSE", 96, 285, 10,
                  g_ui.highlight == BOX_SNAPPY ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_WHITE, 1);
    }
    draw_wide_button("KEYS", 340, 44, BOX_KEYS, lit(BOX_KEYS), 13);
    draw_back_button();
}

// Draws the page for the current scene. Scenes not listed here, such as the game, help and game
// over, draw nothing through this function.
void draw_menu_scene() {
    switch (g_ui.scene) {
    case SCENE_TITLE: draw_title(); break;
    case SCENE_MENU: draw_main_menu(); break;
    case SCENE_STAGE_SELECT: draw_stage_select(); break;
    case SCENE_RECORD: draw_records(); break;
    case SCENE_ACHIEVEMENTS: draw_achievements(); break;
    case SCENE_OPTION: draw_option(); break;
    case SCENE_SOUND: draw_sound(); break;
    case SCENE_VIDEO: draw_video(); break;
    case SCENE_CONTROLS: draw_controls(); break;
    case SCENE_KEYS: draw_keys_page(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- actions

static const HitBox *menu_box_of(int id) {
    // Searches the boxes registered while this frame was drawn, from the first, capped at
    // UI_MAX_BOXES. Returns null when the page drew no box with that id.
    for (int i = 0; i < g_ui.box_count && i < UI_MAX_BOXES; i++)
        if (g_ui.boxes[i].id == id) return &g_ui.boxes[i];
    return nullptr;
}

// Maps a pointer x onto the slider track, which starts at slider_x0 and spans slider_width, and
// stores the result as the volume. With a track from 28 spanning 264, x 160 gives (160-28)/264 =
// 0.5; positions left or right of the track clamp to 0 or 1.
void set_volume_from_x(int id, float x) {
    if (g_ui.slider_width <= 0) return;  // no track known: leave the volume alone
    double v = (x - g_ui.slider_x0) / (double)g_ui.slider_width;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    if (id == BOX_SFX_SLIDER) {
        g_save.sfx_volume = (float)v;
        // A volume above zero also turns the channel on; dragging to zero leaves the switch as it
        // was.
        if (v > 0) g_save.sfx_on = 1;
    } else if (id == BOX_MUSIC_SLIDER) {
        g_save.music_volume = (float)v;
        if (v > 0) g_save.music_on = 1;
    } else {
        // Any other id changes nothing and reports no settings change.
        return;
    }
    ui_settings_changed();
}

// Queues SDL's quit event rather than ending the program here; the event is handled when events
// are next read.
static void menu_quit() {
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

// Plays the cancel sound, then moves one level up. The option pages write their settings with
// save_write before leaving. Stage select, records and achievements change nothing that needs
// writing. Any other scene gets only the sound.
static void menu_back() {
    audio_play_key("cancel");
    switch (g_ui.scene) {
    case SCENE_KEYS:
        save_write();
        scene_switch(SCENE_CONTROLS);
        break;
    case SCENE_SOUND:
    case SCENE_VIDEO:
    case SCENE_CONTROLS:
        save_write();
        scene_switch(SCENE_OPTION);
        break;
    case SCENE_OPTION:
        save_write();
        // From the pause menu the game is still paused, so its menu shows again.
        if (g_ui.option_return == SCENE_GAME) scene_switch(SCENE_GAME);
        else scene_switch(SCENE_MENU);
        break;
    case SCENE_STAGE_SELECT:
    case SCENE_RECORD:
    case SCENE_ACHIEVEMENTS: scene_switch(SCENE_MENU); break;
    default: break;
    }
}

// The boxes that lead from page to page.
static int menu_navigation_action(int id) {
    switch (id) {
    case BOX_TITLE:
        audio_play_key("decide");
        scene_switch(SCENE_MENU);
        return 1;
    case BOX_PLAY:
        audio_play_key("decide");
        scene_switch(SCENE_STAGE_SELECT);
        return 1;
    case BOX_RECORD:
        audio_play_key("decide");
        // The records open on the stage currently selected.
        g_ui.record_page = clamp_stage(g_ui.selected_stage);
        scene_switch(SCENE_RECORD);
        return 1;
    case BOX_OPTION:
        audio_play_key("decide");
        // Marks the option pages as opened from the main menu, so back leads there and
        // scene_switch resets the menu backdrop.
        g_ui.option_return = SCENE_MENU;
        scene_switch(SCENE_OPTION);
        return 1;
    // BOX_BACK reaches here only when ui_screen_action declined it, which it does outside the help
    // pages.
    case BOX_BACK: menu_back(); return 1;
    case BOX_START:
        audio_play_key("decide");
        ui_start_game(clamp_stage(g_ui.selected_stage));
        return 1;
    case BOX_MENU_HELP:
        audio_play_key("decide");
        // Help remembers that it was opened from the main menu, and it always starts on page 0.
        g_ui.help_return = SCENE_MENU;
        g_ui.help_page = 0;
        scene_switch(SCENE_HELP);
        return 1;
    case BOX_ACHIEVEMENTS:
        audio_play_key("decide");
        g_ui.achievement_page = 0;
        scene_switch(SCENE_ACHIEVEMENTS);
        return 1;
    case BOX_MENU_QUIT: menu_quit(); return 1;
    case BOX_KEYS:
        audio_play_key("decide");
        scene_switch(SCENE_KEYS);
        return 1;
    case BOX_SOUND:
    case BOX_VIDEO:
    case BOX_CONTROLS:
        audio_play_key("decide");
        // One case covers the three option buttons and maps each to its page.
        scene_switch(id == BOX_SOUND ? SCENE_SOUND : (id == BOX_VIDEO ? SCENE_VIDEO : SCENE_CONTROLS));
        return 1;
    // Returning 0 lets ui_menu_action try the next handler.
    default: return 0;
    }
}

// The switches and sliders of the sound and controls pages: re-derived at
// once, written when the page is left or the pointer lets go.
static int menu_sound_and_pad_action(int id) {
    switch (id) {
    case BOX_SFX_SWITCH:
    case BOX_MUSIC_SWITCH:
        if (id == BOX_SFX_SWITCH) g_save.sfx_on = !g_save.sfx_on;
        else g_save.music_on = !g_save.music_on;
        ui_settings_changed();
        audio_play_key("select");
        return 1;
    case BOX_SFX_SLIDER:
    case BOX_MUSIC_SLIDER: {
        const HitBox *b = menu_box_of(id);
        // A slider box that was not drawn this frame still claims the id and does nothing.
        if (!b) return 1;
        g_ui.slider_id = id;
        // The track is the box minus 8 units at each end: a box at x 20 that is 280 wide gives a
        // track from 28 spanning 264.
        g_ui.slider_x0 = b->x + 8;
        g_ui.slider_width = b->w - 16;
        // The tap's x sets the volume at once.
        set_volume_from_x(id, (float)g_ui.tap_x);
        return 1;
    }
    case BOX_PAD_STYLE:
        g_save.analog_pad = !g_save.analog_pad;
        ui_settings_changed();
        // A drag or held touch direction begun under the old pad style is dropped, so it cannot
        // carry over into the new one.
        g_input.drag_active = 0;
        g_input.touch_dir = 0;
        audio_play_key("select");
        return 1;
    case BOX_SNAPPY:
        g_save.snappy = !g_save.snappy;
        ui_settings_changed();
        audio_play_key("select");
        return 1;
    default: return 0;
    }
}

// The video and touch options: written at once.
static int menu_display_action(int id) {
    switch (id) {
    case BOX_ROTATION:
        audio_play_key("select");
        // Cycles the rotation, treating a negative stored value as 0.
        g_save.orientation = ((g_save.orientation < 0 ? 0 : g_save.orientation) + 1) % SAVE_ORIENT_COUNT;
        save_write();
        return 1;
    case BOX_TOUCH_UI:
        // Cycles through three modes: 2 wraps to 0, and -1 counts as 0 and becomes 1.
        g_save.touch_ui = ((g_save.touch_ui < 0 ? 0 : g_save.touch_ui) + 1) % 3;
        audio_play_key("select");
        save_write();
        return 1;
    case BOX_SCALE:
        audio_play_key("select");
        g_save.int_scale = !g_save.int_scale;
        save_write();
        return 1;
    case BOX_HDR:
        audio_play_key("select");
        g_save.hdr = !g_save.hdr;
        save_write();
        return 1;
    case BOX_FULLSCREEN:
        audio_play_key("select");
        // Only sets the request flag; neither the save nor the window changes here.
        g_ui.fullscreen_request = 1;
        return 1;
    case BOX_MOTION:
        audio_play_key("select");
        g_save.motion = g_save.motion == SAVE_MOTION_CLASSIC ? SAVE_MOTION_SMOOTH : SAVE_MOTION_CLASSIC;
        save_write();
        return 1;
    case BOX_DAILY:
        audio_play_key("decide");
        // As with fullscreen, the daily game is only requested through a flag.
        g_ui.daily_request = 1;
        return 1;
    case BOX_BEST_LINE:
        audio_play_key("select");
        g_save.best_line_off = !g_save.best_line_off;
        save_write();
        return 1;
    default: return 0;
    }
}

int ui_menu_action(int id) {
    // The keys page's boxes go to keys_page_action. Every other id is offered to the three
    // handlers in order, and || stops at the first one that claims it.
    if ((id >= BOX_KEY_FIRST && id <= BOX_KEY_LAST) || id == BOX_DEFAULTS || id == BOX_MATCH_SCREEN)
        return keys_page_action(id);
    return menu_navigation_action(id) || menu_sound_and_pad_action(id) || menu_display_action(id);
}
