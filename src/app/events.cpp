// Event dispatch: turns SDL events into shell, ui and game effects. Input is
// reported to the ui's input operations, which alone keep the input state.
#include "app/app.h"
#include "audio/audio.h"
#include "data/data.h"
#include "game/game.h"
#include "import/import.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstring>

// Each action has two key slots, and a slot holding 0 is empty; the `key != 0` test keeps such a
// slot from matching. Slots are cleared to 0 when their key is bound elsewhere.
static int key_bound(int action, SDL_Keycode key) {
    return key != 0 && (g_save.keys[action][0] == (int32_t)key || g_save.keys[action][1] == (int32_t)key);
}

// Each action has one pad button. Slots freed by rebinding hold -1, which no button event carries.
static int pad_bound(int action, int button) { return g_save.pad[action] == button; }

// Reads the current fullscreen flag and asks for the opposite. The cursor is shown again after
// every switch.
static void events_toggle_fullscreen() {
    int fs = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(g_window, !fs);
    SDL_ShowCursor();
}

// The results page's WATCH, for a key or button: the game just played again.
static int events_watch_last() {
    // Returns 0, so the caller carries on, unless the results page is showing and the last game's
    // replay was kept. The request is only recorded here: main_loop_frame passes it to
    // replay_take_request after all events are drained, and playback returns to the results page.
    if (g_ui.scene != SCENE_GAME_OVER || !g_ui.replay_kept_last) return 0;
    audio_play_key("decide");
    g_ui.replay_return = SCENE_GAME_OVER;
    g_ui.replay_request = UI_REPLAY_LAST;
    return 1;
}

// BACK means something different in each scene. On the title it clears g_shell.running, which ends
// main_loop. In a playback it leaves the playback. In a game it toggles pause. On the results page
// it is the same fixed tap that any key sends there. On other pages it presses the page's BACK
// box, and does nothing if the page has none.
static void events_back() {
    if (g_ui.scene == SCENE_TITLE) {
        g_shell.running = 0;
        return;
    }
    if (g_ui.scene == SCENE_REPLAY) {
        replay_control(BOX_REPLAY_EXIT);
        return;
    }
    g_ui.nav_active = 1;
    if (g_ui.scene == SCENE_GAME) {
        g_ui.paused = !g_ui.paused;
    } else if (g_ui.scene == SCENE_GAME_OVER) {
        ui_tap(160, 240);
    } else {
        // The loop is bounded by both box_count and UI_MAX_BOXES, so a count larger than the array
        // never reads past it.
        for (int i = 0; i < g_ui.box_count && i < UI_MAX_BOXES; i++) {
            if (g_ui.boxes[i].id == BOX_BACK) {
                menu_press_button(i);
                break;
            }
        }
    }
}

// Only an unpaused game takes LEFT and RIGHT as steering. In every other case, including a paused
// game, they move the menu cursor.
static int in_live_game() { return g_ui.scene == SCENE_GAME && !g_ui.paused; }

// True when an options page or the help page was opened from a game, which shows in its return
// scene being SCENE_GAME. The PAUSE key then leaves the pause flag alone.
static int page_over_paused_game() {
    switch (g_ui.scene) {
    case SCENE_OPTION:
    case SCENE_KEYS:
    case SCENE_SOUND:
    case SCENE_VIDEO:
    case SCENE_CONTROLS:
        return g_ui.option_return == SCENE_GAME;
    case SCENE_HELP:
        return g_ui.help_return == SCENE_GAME;
    default:
        return 0;
    }
}

// SELECT on the drop screen presses its "CHOOSE FILE" button.
static int events_drop_screen_select() {
    // While game data is present it returns 0, so the caller handles SELECT normally. While data
    // is missing, SELECT is always consumed, even on a page without a CHOOSE FILE box.
    if (!g_ui.no_data) return 0;
    for (int i = 0; i < g_ui.box_count && i < UI_MAX_BOXES; i++) {
        if (g_ui.boxes[i].id == BOX_CHOOSE_FILE) {
            menu_press_button(i);
            break;
        }
    }
    return 1;
}

// Reached only for key presses, because events_key returns on releases. F3, F11, Alt+Enter and the
// system back key are checked before any binding, so they work whatever keys the player has bound.
static void events_key_dispatch(const SDL_KeyboardEvent *k, SDL_Keycode key) {
    if (key == SDLK_F3) {
        g_ui.frame_overlay = !g_ui.frame_overlay;
        return;
    }
    if (key == SDLK_F11) {
        events_toggle_fullscreen();
        return;
    }
    if (key == SDLK_RETURN && (k->mod & SDL_KMOD_ALT)) {
        events_toggle_fullscreen();
        return;
    }
    if (key == SDLK_AC_BACK) {
        events_back();
        return;
    }
    // Repeats are ignored here. The else chain lets the first matching action win: a key bound to
    // both PAUSE and LEFT only pauses.
    if (g_ui.scene == SCENE_REPLAY) {
        // A playback: pause, slower, faster, leave.
        if (k->repeat) return;
        if (key_bound(ACTION_PAUSE, key) || key_bound(ACTION_SELECT, key)) replay_control(BOX_REPLAY_PAUSE);
        else if (key_bound(ACTION_LEFT, key)) replay_speed_step(-1);
        else if (key_bound(ACTION_RIGHT, key)) replay_speed_step(1);
        else if (key_bound(ACTION_BACK, key)) events_back();
        return;
    }
    // A key may be bound to several actions, and each bound action runs. `any` then keeps the R
    // and digit shortcuts below from also acting on that key.
    int any = 0;
    if (key_bound(ACTION_LEFT, key)) {
        any = 1;
        // The press is handed to the input operations. The release reaches the same call in
        // events_key, so steering sees both edges.
        if (in_live_game()) input_keys_update();
        else menu_move(-1, 0);
    }
    if (key_bound(ACTION_RIGHT, key)) {
        any = 1;
        if (in_live_game()) input_keys_update();
        else menu_move(1, 0);
    }
    if (key_bound(ACTION_MENU_UP, key)) {
        any = 1;
        if (!in_live_game()) menu_move(0, -1);
    }
    if (key_bound(ACTION_MENU_DOWN, key)) {
        any = 1;
        if (!in_live_game()) menu_move(0, 1);
    }
    if (key_bound(ACTION_SELECT, key)) {
        any = 1;
        // SELECT ignores auto-repeat and any press with Alt held, so Alt+Enter only toggles
        // fullscreen even when Return is bound to SELECT.
        if (!k->repeat && !(k->mod & SDL_KMOD_ALT) && !in_live_game()) menu_activate();
    }
    if (key_bound(ACTION_BACK, key)) {
        any = 1;
        events_back();
    }
    if (key_bound(ACTION_PAUSE, key)) {
        any = 1;
        // A page opened from the pause menu sits over the paused game: the
        // game stays paused until the player resumes it from that menu.
        if (!page_over_paused_game()) g_ui.paused = !g_ui.paused;
    }
    if (any) return;
    // R restarts the current stage whether or not the game is paused. Digit keys 1 to 8 pick stage
    // indices 0 to 7: SDLK_3 minus SDLK_1 gives 2.
    if (key == SDLK_R && g_ui.scene == SCENE_GAME) {
        ui_start_game(g_ui.current_stage);
    } else if (key >= SDLK_1 && key <= SDLK_8 && g_ui.scene == SCENE_STAGE_SELECT) {
        g_ui.selected_stage = (int)(key - SDLK_1);
        game_backdrop_reset(&g_game, g_ui.selected_stage);
    }
}

// Keys that do not count as "any key" on the title and results pages, so pressing one of them does
// not act as a tap.
static int key_is_modifier_or_lock(SDL_Keycode key) {
    switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
    case SDLK_VOLUMEUP: case SDLK_VOLUMEDOWN:
        return 1;
    default:
        return 0;
    }
}

static void events_key(const SDL_KeyboardEvent *k) {
    SDL_Keycode key = k->key;
    // Keypad Enter is folded into Return, so bindings and Alt+Enter treat both keys alike.
    if (key == SDLK_KP_ENTER) key = SDLK_RETURN;

    // binding_wait packs action*3 + column. Columns 0 and 1 are the two key slots and column 2 is
    // the pad slot: a value of 7 means action 2, column 1. A keyboard press never fills column 2,
    // and Escape always cancels, so Escape itself can never be bound.
    if (g_ui.binding_wait >= 0) {
        if (!k->down || k->repeat) return;
        if (key == SDLK_ESCAPE) {
            g_ui.binding_wait = -1;
            return;
        }
        int action = g_ui.binding_wait / 3, column = g_ui.binding_wait % 3;
        if (column > 1 || action >= ACTION_COUNT) return;
        // The key is first removed from every slot of every action, so it ends up bound in exactly
        // one place. The change is then saved at once.
        for (auto &row : g_save.keys)
            for (int32_t &slot : row)
                if (slot == (int32_t)key) slot = 0;
        g_save.keys[action][column] = (int32_t)key;
        g_ui.binding_wait = -1;
        save_write();
        audio_play_key("decide");
        return;
    }

    // A release matters only for LEFT and RIGHT, so steering can stop. All other releases are
    // dropped.
    if (!k->down) {
        if (key_bound(ACTION_LEFT, key) || key_bound(ACTION_RIGHT, key)) input_keys_update();
        return;
    }
    // Volume, mute, power and back keys do not mark the keyboard as the device in use.
    if (key != SDLK_VOLUMEUP && key != SDLK_VOLUMEDOWN && key != SDLK_MUTE && key != SDLK_POWER &&
        key != SDLK_AC_BACK)
        input_keyboard_used();
    if (key == SDLK_AC_BACK) {
        events_back();
        return;
    }
    if (!k->repeat && !(k->mod & SDL_KMOD_ALT) && key_bound(ACTION_SELECT, key) && events_drop_screen_select())
        return;
    // On the title and results pages, a fresh press without Ctrl, Alt or GUI acts as a tap. F11 is
    // caught first so it still toggles fullscreen. F3, modifiers, locks and, on the title only,
    // the BACK key fall through to normal dispatch instead. With a modifier held, every key falls
    // through.
    if (!k->repeat && (g_ui.scene == SCENE_TITLE || g_ui.scene == SCENE_GAME_OVER) &&
        !(k->mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI))) {
        if (key == SDLK_F11) {
            events_toggle_fullscreen();
            return;
        }
        int normal = key == SDLK_F3 || key_is_modifier_or_lock(key) ||
                     (g_ui.scene == SCENE_TITLE && key_bound(ACTION_BACK, key));
        // On the results page, PAUSE first tries to watch the last game. If there is no kept
        // replay it falls back to the tap.
        if (!normal && key_bound(ACTION_PAUSE, key) && events_watch_last()) return;
        if (!normal) {
            ui_tap(160, 240);
            return;
        }
    }
    events_key_dispatch(k, key);
}

// A pad press only fills column 2 of a binding wait, and the guide button is never bound. Keyboard
// waits in columns 0 and 1 ignore the pad.
static void events_pad_button(const SDL_GamepadButtonEvent *b) {
    int button = b->button;
    if (g_ui.binding_wait >= 0) {
        if (!b->down || g_ui.binding_wait % 3 != 2 || button == SDL_GAMEPAD_BUTTON_GUIDE) return;
        int action = g_ui.binding_wait / 3;
        if (action >= ACTION_COUNT) return;
        for (int32_t &slot : g_save.pad)
            if (slot == button) slot = -1;
        g_save.pad[action] = button;
        g_ui.binding_wait = -1;
        save_write();
        audio_play_key("decide");
        return;
    }
    // Press-only shortcuts come first, and each one that acts returns before the input state is
    // touched. Releases skip all of them and always reach input_pad_button.
    if (b->down) {
        input_pad_used();
        if (pad_bound(ACTION_SELECT, button) && events_drop_screen_select()) return;
        if (pad_bound(ACTION_PAUSE, button) && events_watch_last()) return;
        if (g_ui.scene == SCENE_REPLAY) {
            if (pad_bound(ACTION_PAUSE, button) || pad_bound(ACTION_SELECT, button)) replay_control(BOX_REPLAY_PAUSE);
            else if (pad_bound(ACTION_LEFT, button)) replay_speed_step(-1);
            else if (pad_bound(ACTION_RIGHT, button)) replay_speed_step(1);
            else if (pad_bound(ACTION_BACK, button)) events_back();
            return;
        }
        if (g_ui.scene == SCENE_TITLE || g_ui.scene == SCENE_GAME_OVER) {
            ui_tap(160, 240);
            return;
        }
    }
    input_pad_button(button, b->down);
    if (!b->down) return;
    // Outside a live game, each binding of the pressed button moves or activates the menu.
    if (!in_live_game()) {
        if (pad_bound(ACTION_LEFT, button)) menu_move(-1, 0);
        if (pad_bound(ACTION_RIGHT, button)) menu_move(1, 0);
        if (pad_bound(ACTION_MENU_UP, button)) menu_move(0, -1);
        if (pad_bound(ACTION_MENU_DOWN, button)) menu_move(0, 1);
        if (pad_bound(ACTION_SELECT, button)) menu_activate();
    }
    if (pad_bound(ACTION_BACK, button) && g_ui.scene != SCENE_TITLE) events_back();
    // In a game, PAUSE toggles pause even while playing. On other scenes it acts as SELECT.
    if (pad_bound(ACTION_PAUSE, button)) {
        if (g_ui.scene == SCENE_GAME) g_ui.paused = !g_ui.paused;
        else menu_activate();
    }
}

// The left stick becomes four digital directions, each with a threshold of 12000 out of SDL's
// ±32767. Every event sets both directions of its axis, so crossing the centre releases the
// opposite one: -20000 on X gives true for 13 and false for 14.
static void events_pad_axis(const SDL_GamepadAxisEvent *a) {
    if (g_ui.binding_wait >= 0) return;
    if (a->axis == SDL_GAMEPAD_AXIS_LEFTX) {
        pad_stick_button(13, a->value < -12000);
        pad_stick_button(14, a->value > 12000);
    } else if (a->axis == SDL_GAMEPAD_AXIS_LEFTY) {
        pad_stick_button(11, a->value < -12000);
        pad_stick_button(12, a->value > 12000);
    }
}

static void events_finger(const SDL_TouchFingerEvent *f) {
    // Indirect touch devices, such as touchpads, are skipped; only direct touch is handled as
    // fingers.
    if (SDL_GetTouchDeviceType(f->touchID) == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE ||
        SDL_GetTouchDeviceType(f->touchID) == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE)
        return;
    int ww = 1, wh = 1;
    SDL_GetWindowSize(g_window, &ww, &wh);
    float gx = 0, gy = 0;
    // Finger coordinates arrive normalised from 0 to 1 and are scaled to window pixels before
    // mapping into game coordinates. For example, x = 0.5 in an 800-wide window becomes 400.
    window_to_game(g_window, g_renderer, f->x * ww, f->y * wh, &gx, &gy);
    if (f->type == SDL_EVENT_FINGER_DOWN) {
        SDL_HideCursor();
        input_finger_down(f->fingerID, gx, gy);
    } else if (f->type == SDL_EVENT_FINGER_MOTION) {
        input_finger_motion(f->fingerID, gx, gy);
    } else if (f->type == SDL_EVENT_FINGER_UP || f->type == SDL_EVENT_FINGER_CANCELED) {
        input_finger_up(f->fingerID);
    }
}

static void events_mouse(const SDL_Event *ev) {
    SDL_MouseID which = ev->type == SDL_EVENT_MOUSE_MOTION ? ev->motion.which : ev->button.which;
    // Mouse events that SDL made from touches are dropped, because events_finger already handles
    // the touch itself.
    if (which == SDL_TOUCH_MOUSEID) return;
    SDL_ShowCursor();
    float x = ev->type == SDL_EVENT_MOUSE_MOTION ? ev->motion.x : ev->button.x;
    float y = ev->type == SDL_EVENT_MOUSE_MOTION ? ev->motion.y : ev->button.y;
    float gx = 0, gy = 0;
    window_to_game(g_window, g_renderer, x, y, &gx, &gy);
    if (ev->type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
        input_mouse_down(gx, gy);
    } else if (ev->type == SDL_EVENT_MOUSE_MOTION) {
        pointer_move(gx, gy);
    } else {
        // Every event that is neither a button press nor motion, that is a button release,
        // releases the pointer.
        input_pointer_release();
    }
}

void drop_import(const char *path) {
    if (!path) return;
    size_t n = strlen(path);
    // The case-insensitive ".kblr" test needs at least one character before the suffix. Replays
    // are ignored while an import runs.
    if (n > 5 && SDL_strcasecmp(path + n - 5, ".kblr") == 0 && !g_import.running) {
        // A replay: one of today's column is kept as the ghost; any other is played back.
        char message[900];
        if (daily_import(path, message, sizeof message)) {
            ui_message_box(SDL_MESSAGEBOX_INFORMATION, "Ghost ready", message);
        } else if (g_ui.scene != SCENE_GAME || g_ui.paused) {
            char error[160];
            if (!replay_start_file(path, g_ui.scene == SCENE_GAME ? SCENE_STAGE_SELECT : g_ui.scene, error,
                                   sizeof error))
                ui_message_box(SDL_MESSAGEBOX_ERROR, "Replay", message);
        }
        // The message box blocks the loop, so the clock restarts to keep the waiting time from
        // turning into catch-up ticks.
        shell_restart_clock();
        return;
    }
    if (!import_is_package_name(path) || g_import.running) return;
    // A dropped file is the user's own, whatever its name: it is read, never removed.
    if (!import_start(path, nullptr, 0)) {
        ui_message_box(SDL_MESSAGEBOX_ERROR, "Import failed", g_import.message);
        return;
    }
    // While an import runs, dispatch_event drops key events, so any release would be lost. A
    // pending binding is cancelled and held keys are released now.
    g_ui.binding_wait = -1;
    input_keys_release();
}

void dispatch_event(const SDL_Event *ev) {
    Uint32 t = ev->type;
    int window_event = t >= SDL_EVENT_WINDOW_FIRST && t <= SDL_EVENT_WINDOW_LAST;
    // The picker sees every event first and may consume it.
    if (picker_event(ev)) return;
    // While an import runs, only quit, app lifecycle, window and drop events get through. Dropped
    // files are then ignored by drop_import's own checks.
    if (g_import.running && !(t == SDL_EVENT_QUIT || t == SDL_EVENT_WILL_ENTER_BACKGROUND ||
                              t == SDL_EVENT_DID_ENTER_FOREGROUND || window_event || t == SDL_EVENT_DROP_FILE))
        return;
    switch (t) {
    case SDL_EVENT_QUIT:
        g_shell.running = 0;
        break;
    case SDL_EVENT_WILL_ENTER_BACKGROUND:
        // Going to the background sets pause in any scene. Minimising or losing focus pauses only
        // a game.
        g_ui.paused = 1;
        audio_pause_device(1);
        break;
    case SDL_EVENT_DID_ENTER_FOREGROUND:
        audio_pause_device(0);
        break;
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (g_ui.scene == SCENE_GAME) g_ui.paused = 1;
        audio_pause_device(1);
        break;
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        audio_pause_device(0);
        // The clock restarts so the time away is not run as catch-up ticks; the loop caps these at
        // five per frame.
        shell_restart_clock();
        break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        events_key(&ev->key);
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        // SDL may announce one pad twice (once more for a pad found at start,
        // which the start-up has opened already): each open would need its
        // own close.
        if (!SDL_GetGamepadFromID(ev->gdevice.which)) SDL_OpenGamepad(ev->gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        // Its buttons were let go before this event came; what is left is the
        // handle, which would otherwise stay open until the program ends,
        // one more with every plug and unplug.
        SDL_CloseGamepad(SDL_GetGamepadFromID(ev->gdevice.which));
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        events_pad_axis(&ev->gaxis);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        events_pad_button(&ev->gbutton);
        break;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        events_mouse(ev);
        break;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_CANCELED:
        events_finger(&ev->tfinger);
        break;
    case SDL_EVENT_DROP_FILE:
        drop_import(ev->drop.data);
        break;
    default:
        break;
    }
}
