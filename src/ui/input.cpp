// The input state and its steering, what the event dispatch reports (keys,
// pad buttons, the mouse and the finger table), pointer presses and motion,
// the left stick's virtual d-pad, and the keys page on which the seven
// actions are rebound.
#include "ui/ui.h"
#include "ui/input_internal.h"

#include "audio/audio.h"
#include "data/data.h"

#include <cmath>
#include <cstring>

InputState g_input;

// ---------------------------------------------------------------- steering

double input_steer(double *steer, SteerInput *in) {
    // A tick moves the steering by `step` and lets it fall back by `release`. Going from rest to
    // the full 0.5 takes 10 ticks when snappy (0.5 / 0.05) and 40 otherwise (0.5 / 0.0125).
    double step = in->snappy ? 0.05 : 0.0125;
    double release = in->snappy ? 0.06 : 0.015;
    if (in->drag_active) {
        // A drag gives the tilt directly from how far the finger is from the origin, 300 units to
        // a full turn, so a finger 150 units right gives the clamp value 0.5. *steer is left
        // untouched while a drag lasts.
        double tilt = (in->drag_x - in->drag_origin_x) / 300.0;
        if (tilt < -0.5) tilt = -0.5;
        if (tilt > 0.5) tilt = 0.5;
        if (!in->drag_on_bar) {
            double dx = in->drag_x - in->drag_origin_x, dy = in->drag_y - in->drag_origin_y;
            double d = sqrt(dx * dx + dy * dy);
            // Only a free drag's origin follows the finger; a drag on the bar keeps its origin at
            // the bar's centre. The tilt above uses the origin from before this move. Example: a
            // finger 100 units away moves the origin 20 units towards it, leaving it 80 away.
            if (d >= 60) {
                // The origin follows a finger that strays far, so reversing is quick.
                double move = (d - 60) * 0.5;
                in->drag_origin_x += dx / d * move;
                in->drag_origin_y += dy / d * move;
            }
        }
        return tilt;
    }
    double s = *steer;
    // With both or neither direction held, the steer decays towards zero by `release` per tick and
    // stops at zero rather than crossing it.
    if (in->left == in->right) {
        if (s > 0) s = s - release < 0 ? 0 : s - release;
        else if (s < 0) s = s + release > 0 ? 0 : s + release;
    } else if (in->left) {
        // Pressing against the current steer jumps straight to one step the other way instead of
        // decaying first. For example, with snappy off, s = 0.3 with LEFT held becomes -0.0125.
        if (s > 0) s = -step;
        else s = s - step < -0.5 ? -0.5 : s - step;
    } else {
        if (s < 0) s = step;
        else s = s + step > 0.5 ? 0.5 : s + step;
    }
    *steer = s;
    return s;
}

double input_steer_tick() {
    SteerInput in = {};
    // The touch halves count only in digital mode. In analog mode a touch steers through the drag
    // fields instead.
    int digital = !g_input.analog_pad;
    in.left = g_input.key_left_held || (digital && g_input.touch_dir < 0) || g_input.pad_left_held ||
              g_input.stick_left_held;
    in.right = g_input.key_right_held || (digital && g_input.touch_dir > 0) || g_input.pad_right_held ||
               g_input.stick_right_held;
    in.snappy = g_input.snappy;
    in.drag_active = g_input.drag_active;
    in.drag_on_bar = g_input.drag_on_bar;
    in.drag_origin_x = g_input.drag_origin_x;
    in.drag_origin_y = g_input.drag_origin_y;
    in.drag_x = g_input.drag_x;
    in.drag_y = g_input.drag_y;
    // input_steer may move the drag origin, so the origin is copied back for the next tick and for
    // draw_touch_controls.
    double tilt = input_steer(&g_input.steer, &in);
    g_input.drag_origin_x = in.drag_origin_x;
    g_input.drag_origin_y = in.drag_origin_y;
    return tilt;
}

// Mirrors the saved pad and snappy flags into the input state. Call it after changing either one
// in g_save, as pointer_down does.
void ui_settings_changed() {
    g_input.analog_pad = g_save.analog_pad;
    g_input.snappy = g_save.snappy;
    apply_audio_settings();
}

// ---------------------------------------------------------------- pointer

// The digital touch pad: the screen's left half steers left, the right half right.
static void input_touch_dir_at(double x) { g_input.touch_dir = x < UI_SCREEN_W / 2 ? -1 : 1; }

void pointer_down(float x, float y) {
    g_ui.nav_active = 0;
    g_ui.tap_x = x;
    g_ui.tap_y = y;
    // Without game data only the drop screen is shown, whatever the scene says.
    if (g_ui.scene != SCENE_GAME || g_ui.no_data) {
        ui_tap(x, y);
        return;
    }
    // This pause-button zone is tested first, so it wins over the corner toggles and the steering
    // zones. While paused it is the only zone that is not a tap.
    int on_pause_button = fabsf(x - 160) <= 32 && y <= 52;
    if (g_ui.paused) {
        if (on_pause_button) g_ui.paused = 0;
        else ui_tap(x, y);
        return;
    }
    // The zones work whether or not the touch controls are drawn.
    if (on_pause_button) {
        g_ui.paused = 1;
    } else if (x < 90 && y < 32) {
        // Switching pad mode ends any drag and touch direction, so steering from the old mode does
        // not carry over into the new one.
        g_save.analog_pad = !g_save.analog_pad;
        ui_settings_changed();
        save_write();
        g_input.drag_active = 0;
        g_input.touch_dir = 0;
    } else if (x < 150 && y >= 32 && y < 72) {
        g_save.snappy = !g_save.snappy;
        ui_settings_changed();
        save_write();
    } else if (!g_input.analog_pad) {
        input_touch_dir_at(x);
    } else if (fabsf(x - 160) <= 110 && fabsf(y - 432) <= 30) {
        g_input.drag_on_bar = 1;
        g_input.drag_origin_x = 160;
        g_input.drag_origin_y = 432;
        g_input.drag_x = x;
        g_input.drag_y = y;
        g_input.drag_active = 1;
    } else if (y > 400) {
        // Below the play area but off the bar: nothing to steer with.
    } else {
        // A free drag starts with its origin where the finger landed, so it starts at zero tilt.
        g_input.drag_on_bar = 0;
        g_input.drag_origin_x = g_input.drag_x = x;
        g_input.drag_origin_y = g_input.drag_y = y;
        g_input.drag_active = 1;
    }
}

void pointer_move(float x, float y) {
    // In a running game, motion only updates an analog drag or a digital direction. The direction
    // follows the finger only while touch_dir is set, that is, after a press in the steering half.
    if (g_ui.scene == SCENE_GAME && !g_ui.paused) {
        if (g_input.analog_pad) {
            if (g_input.drag_active) {
                g_input.drag_x = x;
                g_input.drag_y = y;
            }
        } else if (g_input.touch_dir != 0) {
            input_touch_dir_at(x);
        }
        return;
    }
    // Outside the game, motion moves the volume slider held by a press, if there is one.
    if (g_ui.slider_id) set_volume_from_x(g_ui.slider_id, x);
}

// ---------------------------------------------------------------- what the event dispatch reports

void input_keyboard_used() { g_input.last_input_device = INPUT_DEVICE_KEYBOARD; }

void input_pad_used() { g_input.last_input_device = INPUT_DEVICE_GAMEPAD; }

static int input_key_code_down(const bool *state, int32_t k) {
    SDL_Keymod mod;
    // The bound keycode is turned into a scancode through the current layout, so the held test
    // uses the physical key. A binding of 0 never counts as held.
    SDL_Scancode sc = k ? SDL_GetScancodeFromKey((SDL_Keycode)k, &mod) : SDL_SCANCODE_UNKNOWN;
    return sc != SDL_SCANCODE_UNKNOWN && state && state[sc];
}

// An action is held while either of its two keys is down.
static int input_action_key_held(int action) {
    const bool *state = SDL_GetKeyboardState(nullptr);
    return input_key_code_down(state, g_save.keys[action][0]) || input_key_code_down(state, g_save.keys[action][1]);
}

// The keyboard state is polled instead of following key events, so a rebinding takes effect at the
// next update.
void input_keys_update() {
    g_input.key_left_held = input_action_key_held(ACTION_LEFT);
    g_input.key_right_held = input_action_key_held(ACTION_RIGHT);
}

void input_keys_release() {
    g_input.key_left_held = 0;
    g_input.key_right_held = 0;
}

void input_pad_button(int button, int down) {
    if (button >= 0 && button < 26) g_input.pad_buttons_held[button] = down;
    // The left and right flags are rebuilt from every held button, so two held buttons or a
    // changed binding never leave a stale flag. A button outside 0..25 is not stored, but the
    // flags are still rebuilt.
    g_input.pad_left_held = g_input.pad_right_held = 0;
    for (int i = 0; i < 26; i++) {
        if (!g_input.pad_buttons_held[i]) continue;
        if (g_save.pad[ACTION_LEFT] == i) g_input.pad_left_held = 1;
        if (g_save.pad[ACTION_RIGHT] == i) g_input.pad_right_held = 1;
    }
}

void input_mouse_down(float x, float y) {
    g_input.last_input_device = INPUT_DEVICE_MOUSE;
    pointer_down(x, y);
}

void input_pointer_release() {
    g_input.drag_active = 0;
    g_input.touch_dir = 0;
    g_ui.slider_id = 0;
    // Releasing writes the save, which stores any volume changed by dragging a slider.
    save_write();
}

void input_steer_reset() {
    g_input.steer = 0;
    g_input.touch_dir = 0;
}

// A running game steered with the digital touch pad: every finger steers.
static int input_digital_game() { return g_ui.scene == SCENE_GAME && !g_ui.paused && !g_input.analog_pad; }

// The slot a finger is held in, or -1.
static int input_finger_slot(uint64_t id) {
    // The scan returns the last active slot with this id, or -1 if there is none.
    int slot = -1;
    for (int i = 0; i < 10; i++)
        if (g_input.fingers[i].active && g_input.fingers[i].id == id) slot = i;
    return slot;
}

void input_finger_down(uint64_t id, float x, float y) {
    g_input.last_input_device = INPUT_DEVICE_TOUCH;
    int slot = input_finger_slot(id);
    if (slot >= 0) {
        // A finger that is down already (its lift was lost) starts afresh.
        g_input.fingers[slot].active = 0;
        if (g_input.primary_finger == slot) {
            g_input.primary_finger = -1;
            input_pointer_release();
        }
    }
    int free_slot = -1;
    for (int i = 0; i < 10 && free_slot < 0; i++)
        if (!g_input.fingers[i].active) free_slot = i;
    // A finger that finds all 10 slots busy is ignored.
    if (free_slot < 0) return;
    g_input.fingers[free_slot] = {id, x, 1};
    // The first finger down becomes the pointer. Later fingers only set the digital direction in a
    // running game.
    if (g_input.primary_finger == -1) {
        g_input.primary_finger = free_slot;
        pointer_down(x, y);
    } else if (input_digital_game()) {
        input_touch_dir_at(x);
    }
}

void input_finger_motion(uint64_t id, float x, float y) {
    int slot = input_finger_slot(id);
    if (slot < 0) return;
    g_input.fingers[slot].x = x;
    if (slot == g_input.primary_finger) pointer_move(x, y);
    else if (input_digital_game()) input_touch_dir_at(x);
}

void input_finger_up(uint64_t id) {
    int slot = input_finger_slot(id);
    if (slot < 0) return;
    g_input.fingers[slot].active = 0;
    int other = -1;
    for (int i = 0; i < 10; i++)
        if (g_input.fingers[i].active) other = i;
    // In a digital game the direction moves to the highest active slot. If the lifted finger was
    // the pointer, that slot becomes the pointer.
    if (other >= 0 && input_digital_game()) {
        // The digital pad follows a finger still down; it also takes the pointer.
        if (g_input.primary_finger == slot) g_input.primary_finger = other;
        input_touch_dir_at(g_input.fingers[other].x);
    } else if (g_input.primary_finger == slot) {
        // The pointer's finger left: every finger is forgotten.
        g_input.primary_finger = -1;
        // Clearing every slot means the fingers still down are ignored: their motion and their
        // lift find no slot.
        input_pointer_release();
        for (FingerSlot &f : g_input.fingers) f.active = 0;
    }
}

// ---------------------------------------------------------------- left stick

// The stick's virtual d-pad buttons 11..14 keep their state across scenes
// (InputState.stick_buttons_held).
void pad_stick_button(int button, int held) {
    if (button < 11 || button > 14) return;
    held = held != 0;
    // A repeated report of the same state returns here. This way a stick held in one direction
    // moves the menu focus only once.
    if (g_input.stick_buttons_held[button - 11] == held) return;
    g_input.stick_buttons_held[button - 11] = held;
    // In menus and the pause overlay, a new stick press becomes one focus step, checked against
    // the LEFT, RIGHT, MENU UP and MENU DOWN bindings in that order.
    if (held && (g_ui.scene != SCENE_GAME || g_ui.paused)) {
        if (button == g_save.pad[ACTION_LEFT]) menu_move(-1, 0);
        else if (button == g_save.pad[ACTION_RIGHT]) menu_move(1, 0);
        else if (button == g_save.pad[ACTION_MENU_UP]) menu_move(0, -1);
        else if (button == g_save.pad[ACTION_MENU_DOWN]) menu_move(0, 1);
    }
    g_input.stick_left_held = g_input.stick_right_held = 0;
    for (int b = 11; b <= 14; b++) {
        if (!g_input.stick_buttons_held[b - 11]) continue;
        if (b == g_save.pad[ACTION_LEFT]) g_input.stick_left_held = 1;
        if (b == g_save.pad[ACTION_RIGHT]) g_input.stick_right_held = 1;
    }
}

// ---------------------------------------------------------------- binding table

static const char *const ACTION_NAMES[ACTION_COUNT] = {"LEFT",   "RIGHT", "MENU UP", "MENU DOWN",
                                                        "SELECT", "BACK",  "PAUSE"};

void input_key_display_name(int32_t key, char *buf, size_t cap) {
    if (!buf || cap == 0) return;
    // An unbound key (0) is shown as "-".
    if (key == 0) {
        SDL_strlcpy(buf, "-", cap);
        return;
    }
    char name[16];
    const char *src = SDL_GetKeyName((SDL_Keycode)key);
    SDL_strlcpy(name, src ? src : "", sizeof name);  // at most 15 characters
    for (char *p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
    char shown[24];
    if (strncmp(name, "KEYPAD ", 7) == 0) SDL_snprintf(shown, sizeof shown, "KP %s", name + 7);
    else SDL_strlcpy(shown, name, sizeof shown);
    char out[24];
    if (strncmp(shown, "LEFT ", 5) == 0) SDL_snprintf(out, sizeof out, "L %s", shown + 5);
    else if (strncmp(shown, "RIGHT ", 6) == 0) SDL_snprintf(out, sizeof out, "R %s", shown + 6);
    else SDL_strlcpy(out, shown, sizeof out);
    out[9] = 0;
    SDL_strlcpy(buf, out, cap);
}

// Negative means unbound and is shown as "-". Button 5 and any number above 14 are shown as "BTN".
const char *input_pad_button_name(int button) {
    if (button < 0) return "-";
    switch (button) {
    case 0: return "A";
    case 1: return "B";
    case 2: return "X";
    case 3: return "Y";
    case 4: return "BACK";
    case 6: return "START";
    case 7: return "L STICK";
    case 8: return "R STICK";
    case 9: return "L1";
    case 10: return "R1";
    case 11: return "D-UP";
    case 12: return "D-DOWN";
    case 13: return "D-LEFT";
    case 14: return "D-RIGHT";
    default: return "BTN";
    }
}

// Only the key and pad bindings are reset to their defaults; the other saved settings stay as they
// are.
void input_bindings_defaults(SaveData *s) {
    SaveData d;
    save_defaults(&d);
    memcpy(s->keys, d.keys, sizeof s->keys);
    memcpy(s->pad, d.pad, sizeof s->pad);
}

void input_bindings_match_screen(SaveData *s) {
    input_bindings_defaults(s);
    // Bindings are always reset to the defaults first. Only the two turned orientations then
    // change the first four actions, which rely on the order LEFT, RIGHT, MENU UP, MENU DOWN.
    if (s->orientation != SAVE_ORIENT_TATE_LEFT && s->orientation != SAVE_ORIENT_TATE_RIGHT) return;
    // Direction table: up, down, left, right.
    static const int32_t ARROWS[4] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};
    static const int32_t LETTERS[4] = {SDLK_W, SDLK_S, SDLK_A, SDLK_D};
    static const int32_t DPAD[4] = {11, 12, 13, 14};
    // The directions that LEFT, RIGHT, MENU UP and MENU DOWN take when the
    // picture is turned a quarter turn one way or the other.
    static const int TATE_LEFT[4] = {1, 0, 2, 3};
    // Example: with TATE_LEFT, action 0 (LEFT) takes index 1, which is the down arrow, S and
    // D-DOWN, while MENU UP takes the left direction. With TATE_RIGHT, LEFT takes up and MENU UP
    // takes right.
    static const int TATE_RIGHT[4] = {0, 1, 3, 2};
    const int *dirs = s->orientation == SAVE_ORIENT_TATE_LEFT ? TATE_LEFT : TATE_RIGHT;
    for (int a = 0; a < 4; a++) {
        s->keys[a][0] = ARROWS[dirs[a]];
        s->keys[a][1] = LETTERS[dirs[a]];
        s->pad[a] = DPAD[dirs[a]];
    }
}

int keys_page_action(int id) {
    if (id >= BOX_KEY_FIRST && id <= BOX_KEY_LAST) {
        audio_play_key("select");
        // binding_wait holds 3 * action + column, the same index draw_keys_page compares against
        // to show PRESS... in that box.
        g_ui.binding_wait = id - BOX_KEY_FIRST;
        return 1;
    }
    if (id == BOX_DEFAULTS) {
        audio_play_key("cancel");
        input_bindings_defaults(&g_save);
        save_write();
        return 1;
    }
    if (id == BOX_MATCH_SCREEN) {
        audio_play_key("decide");
        input_bindings_match_screen(&g_save);
        save_write();
        return 1;
    }
    // A return of 0 means the id is not one of this page's buttons.
    return 0;
}

// ---------------------------------------------------------------- keys page

void draw_keys_page() {
    // The veil is darker when the page is opened from a game.
    draw_veil(g_ui.option_return == SCENE_GAME ? 215 : 170);
    draw_text("KEYS", 160, 30, 20, UI_COLOUR_HIGHLIGHT, 0);
    draw_text("KEY", 131, 66, 8, UI_COLOUR_CAPTION, 0);
    draw_text("KEY", 205, 66, 8, UI_COLOUR_CAPTION, 0);
    draw_text("PAD", 279, 66, 8, UI_COLOUR_CAPTION, 0);
    for (int k = 0; k < ACTION_COUNT; k++) {
        draw_text(ACTION_NAMES[k], 10, 104 + 42 * k, 9, UI_COLOUR_WHITE, 1);
        for (int column = 0; column < 3; column++) {
            // Each action has three box ids: two keys and then the pad button. For example,
            // SELECT's pad box is BOX_KEY_FIRST + 14.
            int id = BOX_KEY_FIRST + 3 * k + column;
            char label[24];
            int colour = g_ui.highlight == id ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON;
            if (g_ui.binding_wait == 3 * k + column) {
                SDL_strlcpy(label, "PRESS...", sizeof label);
                colour = UI_COLOUR_HIGHLIGHT;
            } else if (column < 2) {
                input_key_display_name(g_save.keys[k][column], label, sizeof label);
            } else {
                SDL_strlcpy(label, input_pad_button_name(g_save.pad[k]), sizeof label);
            }
            // The columns start at x = 94, 168 and 242, each 70 wide. Their centres, 131, 205 and
            // 279, are where the KEY, KEY and PAD headings sit.
            draw_button(label, 94 + 74 * column, 80 + 42 * k, 70, id, colour, 8);
        }
    }
    draw_text("TAP A BOX, THEN PRESS THE KEY OR PAD BUTTON.", 160, 386, 7, UI_COLOUR_CAPTION, 0);
    draw_text("ESC CANCELS. A KEY USED TWICE MOVES TO THE NEW SPOT.", 160, 399, 7, UI_COLOUR_CAPTION, 0);
    draw_back_button();
    draw_button("DEFAULTS", 104, 424, 100, BOX_DEFAULTS,
                g_ui.highlight == BOX_DEFAULTS ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON, 10);
    draw_button("MATCH SCREEN", 210, 424, 106, BOX_MATCH_SCREEN,
                g_ui.highlight == BOX_MATCH_SCREEN ? UI_COLOUR_HIGHLIGHT : UI_COLOUR_BUTTON, 9);
}
