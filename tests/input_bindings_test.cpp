// The binding table: key and pad names on the keys page, DEFAULTS and MATCH
// SCREEN, and the rebinding flow from a tapped key box to the saved record.
#include "menu_fixture.h"

#include <cstring>
#include <string>

namespace {

using menufx::MenuFixture;

// The table expects upper-case names. A keycode of 0 shows as "-", and a long name is cut to nine
// characters, so APPLICATION becomes "APPLICATI".
TEST(InputBindings, KeyDisplayNames) {
    struct Case {
        SDL_Keycode key;
        const char *shown;
    };
    const Case cases[] = {
        {0, "-"},
        {SDLK_A, "A"},
        {SDLK_KP_8, "KP 8"},
        {SDLK_LSHIFT, "L SHIFT"},
        {SDLK_RCTRL, "R CTRL"},
        {SDLK_BACKSPACE, "BACKSPACE"},
        {SDLK_APPLICATION, "APPLICATI"},
        {SDLK_KP_MEMSUBTRACT, "KP MEMSUB"},  // cut to 15, shortened, cut to 9
        {SDLK_LEFT, "LEFT"},
        {SDLK_RETURN, "RETURN"},
    };
    for (const Case &c : cases) {
        char buf[16];
        input_key_display_name((int32_t)c.key, buf, sizeof buf);
        // The SDL name is streamed with the assertion so that a failing row names its key.
        EXPECT_STREQ(buf, c.shown) << SDL_GetKeyName(c.key);
    }
    // A four-byte buffer leaves room for three characters and the terminator, so "BACKSPACE"
    // shrinks to "BAC" even below the nine-character cut.
    char tiny[4];
    input_key_display_name(SDLK_BACKSPACE, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "BAC");
}

TEST(InputBindings, PadButtonNames) {
    // Any negative index gives "-". Indices 5 and 15 have no name of their own in the table and
    // fall back to "BTN".
    const std::pair<int, const char *> cases[] = {{-1, "-"},     {0, "A"},        {3, "Y"},      {4, "BACK"},
                                                  {5, "BTN"},    {6, "START"},    {9, "L1"},     {14, "D-RIGHT"},
                                                  {15, "BTN"},   {-7, "-"}};
    for (auto &c : cases) EXPECT_STREQ(input_pad_button_name(c.first), c.second) << c.first;
}

TEST(InputBindings, MatchScreenTurnsTheDirections) {
    SaveData defaults;
    save_defaults(&defaults);
    SaveData s;
    save_defaults(&s);
    // Orientation 0 must put back the whole default keys and pad arrays, so one custom key is
    // enough to see the reset.
    s.keys[ACTION_SELECT][0] = SDLK_X;  // any custom binding goes back to the defaults
    s.orientation = 0;
    input_bindings_match_screen(&s);
    EXPECT_EQ(memcmp(s.keys, defaults.keys, sizeof s.keys), 0);
    EXPECT_EQ(memcmp(s.pad, defaults.pad, sizeof s.pad), 0);

    struct Row {
        int action;
        SDL_Keycode arrow, letter;
        int dpad;
    };
    // TATE LEFT: the game's left faces the bottom of the display.
    const Row tate_left[4] = {{ACTION_LEFT, SDLK_DOWN, SDLK_S, 12},
                              {ACTION_RIGHT, SDLK_UP, SDLK_W, 11},
                              {ACTION_MENU_UP, SDLK_LEFT, SDLK_A, 13},
                              {ACTION_MENU_DOWN, SDLK_RIGHT, SDLK_D, 14}};
    const Row tate_right[4] = {{ACTION_LEFT, SDLK_UP, SDLK_W, 11},
                               {ACTION_RIGHT, SDLK_DOWN, SDLK_S, 12},
                               {ACTION_MENU_UP, SDLK_RIGHT, SDLK_D, 14},
                               {ACTION_MENU_DOWN, SDLK_LEFT, SDLK_A, 13}};
    // Orientations 1 and 2 turn the four direction actions. The arrow goes to key column 0, the
    // letter to column 1 and the d-pad index to pad. For example, under orientation 1 ACTION_LEFT
    // gets DOWN, S and 12.
    for (int orientation = 1; orientation <= 2; orientation++) {
        SCOPED_TRACE(orientation);
        save_defaults(&s);
        s.orientation = orientation;
        input_bindings_match_screen(&s);
        for (const Row &r : orientation == 1 ? tate_left : tate_right) {
            EXPECT_EQ(s.keys[r.action][0], (int32_t)r.arrow);
            EXPECT_EQ(s.keys[r.action][1], (int32_t)r.letter);
            EXPECT_EQ(s.pad[r.action], r.dpad);
        }
        // The loop checks that the turned actions are the only ones changed, so it relies on them
        // all lying below ACTION_SELECT.
        for (int a = ACTION_SELECT; a < ACTION_COUNT; a++) {
            EXPECT_EQ(s.keys[a][0], defaults.keys[a][0]);
            EXPECT_EQ(s.pad[a], defaults.pad[a]);
        }
    }
}

class InputRebind : public MenuFixture {
protected:
    // Each action has three boxes: key columns 0 and 1, then the pad column 2. For example, action
    // 2, column 1 is BOX_KEY_FIRST + 7, and binding_wait then holds 7.
    static int box(int action, int column) { return BOX_KEY_FIRST + action * 3 + column; }
};

// Binding a key that another action already uses clears that other slot to 0. The change reaches
// both g_save and the file that saved() reads back.
TEST_F(InputRebind, KeyMovesToTheNewSpotAndIsSaved) {
    enter(SCENE_KEYS);
    press(box(ACTION_SELECT, 1));
    EXPECT_EQ(g_ui.binding_wait, ACTION_SELECT * 3 + 1);
    key(SDLK_A);  // "a" was LEFT's second key
    EXPECT_EQ(g_ui.binding_wait, -1);
    EXPECT_EQ(g_save.keys[ACTION_SELECT][1], (int32_t)SDLK_A);
    EXPECT_EQ(g_save.keys[ACTION_LEFT][1], 0);
    bool ok;
    SaveData s = saved(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s.keys[ACTION_SELECT][1], (int32_t)SDLK_A);
    EXPECT_EQ(s.keys[ACTION_LEFT][1], 0);
    EXPECT_EQ(g_ui.scene, SCENE_KEYS);  // the captured key did nothing else
}

// Escape ends the wait without binding anything. SELECT keeps RETURN and BACK keeps Escape.
TEST_F(InputRebind, EscapeCancelsAndCannotBeBound) {
    enter(SCENE_KEYS);
    press(box(ACTION_SELECT, 0));
    key(SDLK_ESCAPE);
    EXPECT_EQ(g_ui.binding_wait, -1);
    EXPECT_EQ(g_save.keys[ACTION_SELECT][0], (int32_t)SDLK_RETURN);
    EXPECT_EQ(g_save.keys[ACTION_BACK][0], (int32_t)SDLK_ESCAPE);
    EXPECT_EQ(g_ui.scene, SCENE_KEYS);  // the Escape that cancels does not go back
    bool ok;
    // ok stays false because a cancelled wait writes no save file.
    saved(&ok);
    EXPECT_FALSE(ok);
}

// While the pad column waits, keys and the guide button leave the wait open. SOUTH is index 0, so
// SELECT's default button moves to PAUSE and SELECT is left at -1.
TEST_F(InputRebind, PadButtonBindingAndGuide) {
    enter(SCENE_KEYS);
    press(box(ACTION_PAUSE, 2));
    key(SDLK_Q);  // a key while the pad column waits is ignored
    EXPECT_EQ(g_ui.binding_wait, ACTION_PAUSE * 3 + 2);
    button(SDL_GAMEPAD_BUTTON_GUIDE);
    EXPECT_EQ(g_ui.binding_wait, ACTION_PAUSE * 3 + 2);
    button(SDL_GAMEPAD_BUTTON_SOUTH);  // SELECT's button moves to PAUSE
    EXPECT_EQ(g_ui.binding_wait, -1);
    EXPECT_EQ(g_save.pad[ACTION_PAUSE], 0);
    EXPECT_EQ(g_save.pad[ACTION_SELECT], -1);
    bool ok;
    EXPECT_EQ(saved(&ok).pad[ACTION_PAUSE], 0);
    EXPECT_TRUE(ok);
}

TEST_F(InputRebind, KeysPageShowsTheWaitAndTheNewNames) {
    enter(SCENE_KEYS);
    press(box(ACTION_LEFT, 0));
    key(SDLK_KP_4);
    EXPECT_EQ(g_save.keys[ACTION_LEFT][0], (int32_t)SDLK_KP_4);
    char name[16];
    input_key_display_name(g_save.keys[ACTION_LEFT][0], name, sizeof name);
    EXPECT_STREQ(name, "KP 4");
}

TEST_F(InputRebind, DefaultsAndMatchScreenButtonsSave) {
    // These custom values give DEFAULTS something to undo. Orientation 1 then decides what MATCH
    // SCREEN does.
    g_save.orientation = 1;
    g_save.keys[ACTION_BACK][1] = SDLK_Q;
    g_save.pad[ACTION_BACK] = 9;
    enter(SCENE_KEYS);
    press(BOX_DEFAULTS);
    SaveData defaults;
    save_defaults(&defaults);
    EXPECT_EQ(memcmp(g_save.keys, defaults.keys, sizeof g_save.keys), 0);
    EXPECT_EQ(memcmp(g_save.pad, defaults.pad, sizeof g_save.pad), 0);
    EXPECT_EQ(g_save.orientation, 1);  // bindings only
    bool ok;
    saved(&ok);
    EXPECT_TRUE(ok);

    // With orientation 1, LEFT's first key becomes DOWN, matching the tate_left row, and the
    // change is saved at once.
    press(BOX_MATCH_SCREEN);
    EXPECT_EQ(g_save.keys[ACTION_LEFT][0], (int32_t)SDLK_DOWN);
    EXPECT_EQ(saved(&ok).keys[ACTION_LEFT][0], (int32_t)SDLK_DOWN);

    // Back to the controls page saves as well.
    press(BOX_BACK);
    EXPECT_EQ(g_ui.scene, SCENE_CONTROLS);
}

TEST_F(InputRebind, RebindingLeftSteersWithTheNewKeyOnly) {
    enter(SCENE_KEYS);
    press(box(ACTION_LEFT, 0));
    key(SDLK_J);
    press(box(ACTION_LEFT, 1));
    key(SDLK_K);
    // Menus now move left with J; the old arrow does nothing.
    enter(SCENE_OPTION);
    // Only LEFT was rebound, so DOWN still moves the focus, and two steps reach BOX_VIDEO.
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    ASSERT_EQ(focused(), BOX_VIDEO);
    enter(SCENE_MENU);
    key(SDLK_LEFT);
    // A highlight of -1 shows that the old LEFT arrow moved nothing in the menu.
    EXPECT_EQ(g_ui.highlight, -1);
    key(SDLK_J);
    EXPECT_EQ(g_ui.highlight, BOX_PLAY);
}

}  // namespace
