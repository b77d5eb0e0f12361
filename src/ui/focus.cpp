// Keyboard and gamepad focus on the boxes of the current screen: moving it,
// pressing the focused box, and the box that takes the focus first.
#include "ui/ui.h"

#include "data/data.h"
#include "audio/audio.h"

#include <cmath>
#include <cstdlib>

static int focus_screen_key() { return g_ui.scene * 2 + g_ui.paused; }

static int focus_paging_screen() {
    int s = g_ui.scene;
    return s == SCENE_STAGE_SELECT || s == SCENE_RECORD || s == SCENE_HELP || s == SCENE_ACHIEVEMENTS;
}

// Paging screens with buttons of their own besides the arrows: up and down
// move the focus onto them, while left and right still turn the page.
static int focus_paging_buttons() { return g_ui.scene == SCENE_STAGE_SELECT || g_ui.scene == SCENE_RECORD; }

static int box_count() { return g_ui.box_count < UI_MAX_BOXES ? g_ui.box_count : UI_MAX_BOXES; }

// Full-screen taps, the sliders (reached through their switches) and boxes of a
// quarter of the screen or more never take the focus.
int focus_box_focusable(int index) {
    if (index < 0 || index >= box_count()) return 0;
    const HitBox &b = g_ui.boxes[index];
    if (b.id == BOX_TITLE || b.id == BOX_SFX_SLIDER || b.id == BOX_MUSIC_SLIDER || b.id == BOX_GAME_OVER) return 0;
    return (long long)b.w * b.h <= 76799;
}

static int first_with_id(int id) {
    for (int i = 0; i < box_count(); i++)
        if (g_ui.boxes[i].id == id) return i;
    return -1;
}

int default_focus() {
    static const int PREFERRED[3] = {BOX_PLAY, BOX_START, BOX_RESUME};
    for (int id : PREFERRED) {
        int i = first_with_id(id);
        if (i >= 0) return i;
    }
    for (int i = 0; i < box_count(); i++)
        if (focus_box_focusable(i) && g_ui.boxes[i].id != BOX_BACK) return i;
    for (int i = 0; i < box_count(); i++)
        if (focus_box_focusable(i)) return i;
    return -1;
}

// Drops a focus that belongs to another screen or no longer names a focusable box.
static void focus_validate() {
    int key = focus_screen_key();
    if (g_ui.focus_owner != key) {
        g_ui.focus_owner = key;
        g_ui.focus_index = -1;
    }
    if (g_ui.focus_index >= box_count() || !focus_box_focusable(g_ui.focus_index)) g_ui.focus_index = -1;
}

void menu_press_button(int index) {
    if (index < 0 || index >= box_count()) return;
    const HitBox b = g_ui.boxes[index];
    int key = focus_screen_key();
    ui_tap((float)(b.x + b.w / 2.0), (float)(b.y + b.h / 2.0));
    int now = focus_screen_key();
    if (now != key) {
        g_ui.focus_index = -1;
        g_ui.focus_owner = now;
    }
}

static void focus_page(int dx) {
    if (dx == 0) return;
    int i = first_with_id(dx < 0 ? BOX_PREV : BOX_NEXT);
    // The next page may have other buttons (WATCH comes and goes).
    g_ui.focus_index = -1;
    if (i >= 0) menu_press_button(i);
}

static double centre_x(const HitBox &b) { return b.x + b.w / 2.0; }
static double centre_y(const HitBox &b) { return b.y + b.h / 2.0; }

// A focus step from box `from`: the nearest box in the direction of travel,
// preferring the one best lined up with it across that direction.
static void focus_step(int from, int dx, int dy) {
    const HitBox f = g_ui.boxes[from];
    if (dx != 0 && (f.id == BOX_SFX_SWITCH || f.id == BOX_MUSIC_SWITCH)) {
        int slider_id = f.id == BOX_SFX_SWITCH ? BOX_SFX_SLIDER : BOX_MUSIC_SLIDER;
        int s = first_with_id(slider_id);
        if (s < 0) return;
        const HitBox &sb = g_ui.boxes[s];
        g_ui.slider_x0 = sb.x + 8;
        g_ui.slider_width = sb.w - 16;
        double volume = slider_id == BOX_SFX_SLIDER ? g_save.sfx_volume : g_save.music_volume;
        volume += 0.05 * dx;
        volume = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
        set_volume_from_x(slider_id, (float)(g_ui.slider_x0 + volume * g_ui.slider_width));
        audio_play_key("select");
        return;
    }
    if (dx != 0 && f.id == BOX_PAD_STYLE) {
        menu_press_button(from);
        return;
    }
    double fx = centre_x(f), fy = centre_y(f);
    double nearest = -1;
    for (int i = 0; i < box_count(); i++) {
        if (i == from || !focus_box_focusable(i)) continue;
        const HitBox &b = g_ui.boxes[i];
        double d = dx != 0 ? (centre_x(b) - fx) * dx : (centre_y(b) - fy) * dy;
        if (d >= 4 && (nearest < 0 || d < nearest)) nearest = d;
    }
    if (nearest < 0) return;
    int best = -1;
    double best_off = 0;
    for (int i = 0; i < box_count(); i++) {
        if (i == from || !focus_box_focusable(i)) continue;
        const HitBox &b = g_ui.boxes[i];
        double d = dx != 0 ? (centre_x(b) - fx) * dx : (centre_y(b) - fy) * dy;
        if (d < 4 || d > nearest + 14) continue;
        double off = dx != 0 ? fabs(centre_y(b) - fy) : fabs(centre_x(b) - fx);
        if (best < 0 || off < best_off) {
            best = i;
            best_off = off;
        }
    }
    if (best < 0) return;
    g_ui.focus_index = best;
    audio_play_key("select");
}

// Up and down on a paging screen with buttons of its own: through those
// buttons in the order they are drawn, the arrows left out (left and right
// stand for them), stopping at either end. SELECT presses the stage select's
// START until the focus is on a button, so the first step there moves on from START.
static void focus_through_buttons(int dy) {
    if (dy == 0) return;
    int list[UI_MAX_BOXES];
    int n = 0, at = -1, start = -1;
    for (int i = 0; i < box_count(); i++) {
        int id = g_ui.boxes[i].id;
        if (!focus_box_focusable(i) || id == BOX_PREV || id == BOX_NEXT) continue;
        if (i == g_ui.focus_index) at = n;
        if (id == BOX_START) start = n;
        list[n++] = i;
    }
    if (n == 0) return;
    int to = at >= 0 ? at + dy : (start >= 0 ? start + dy : 0);
    to = to < 0 ? 0 : (to >= n ? n - 1 : to);
    if (list[to] == g_ui.focus_index) return;
    g_ui.focus_index = list[to];
    audio_play_key("select");
}

void menu_move(int dx, int dy) {
    focus_validate();
    g_ui.nav_active = 1;
    int paging = focus_paging_screen() && !g_ui.paused;
    if (paging && dx == 0 && focus_paging_buttons()) {
        focus_through_buttons(dy);
        return;
    }
    if (paging) {
        focus_page(dx);
        return;
    }
    if (g_ui.focus_index < 0) {
        g_ui.focus_index = default_focus();
        // In the main menu and the pause menu a button already looks focused,
        // so the first press moves on from it; elsewhere it only shows the focus.
        int moves_on = g_ui.scene == SCENE_MENU || (g_ui.scene == SCENE_GAME && g_ui.paused);
        if (!moves_on || g_ui.focus_index < 0) return;
    }
    focus_step(g_ui.focus_index, dx, dy);
}

void menu_activate() {
    focus_validate();
    g_ui.nav_active = 1;
    int focused = g_ui.focus_index >= 0;
    if (g_ui.paused && focused) {
        menu_press_button(g_ui.focus_index);
        return;
    }
    if (!g_ui.paused) {
        if (g_ui.scene == SCENE_STAGE_SELECT && !focused) {
            int i = first_with_id(BOX_START);
            if (i >= 0) menu_press_button(i);
            return;
        }
        if ((g_ui.scene == SCENE_RECORD && !focused) || g_ui.scene == SCENE_HELP || g_ui.scene == SCENE_ACHIEVEMENTS) {
            int i = first_with_id(BOX_NEXT);
            if (i >= 0) menu_press_button(i);
            return;
        }
        if (focused) {
            menu_press_button(g_ui.focus_index);
            return;
        }
    }
    int f = default_focus();
    if (f < 0) {
        ui_tap(160, 240);
    } else if (g_ui.scene == SCENE_MENU || (g_ui.scene == SCENE_GAME && g_ui.paused)) {
        menu_press_button(f);
    } else {
        g_ui.focus_index = f;
    }
}
