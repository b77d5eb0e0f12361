// Frames drawn with the software renderer on an offscreen window, checked pixel by pixel.
#include "draw_fixture.h"

#include "game/game.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace drawfx;

class DrawPixels : public ::testing::Test {
protected:
    Screen screen;
    void SetUp() override {
        ASSERT_TRUE(screen.open()) << SDL_GetError();
        // One file per test: ctest runs the tests as parallel processes.
        std::string file = std::string("draw_pixels_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pack";
        std::string path = pack_write(file.c_str(), {{"tex/sysparts.png", cell_sheet(2)},
                                                           {"meta/atlas.txt", text_bytes(cell_atlas())}});
        ASSERT_EQ(pack_open(path.c_str()), 1);
        atlas_load();
        ASSERT_EQ(g_atlas.count, 256);
        texture_cache_clear(1);
        g_ui = UiState();
        g_input = InputState();
        g_shell = ShellState();
        g_ui.no_data = 0;
        save_defaults(&g_save);
        g_save.touch_ui = 2;  // no touch controls over the checked pixels
        game_reset(&g_game, 1, 1);
        g_game.cam_y = 0;
    }
    void TearDown() override {
        screen.close();
        pack_close();
    }
    void clear() {
        SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
        SDL_RenderClear(screen.renderer);
    }
    uint32_t at(const std::vector<uint32_t> &px, int x, int y) { return px[(size_t)y * screen.width + x]; }
};

static uint32_t scaled(uint32_t rgb, double f) {
    uint32_t r = (uint32_t)lround(((rgb >> 16) & 255) * f), g = (uint32_t)lround(((rgb >> 8) & 255) * f),
             b = (uint32_t)lround((rgb & 255) * f);
    return (r << 16) | (g << 8) | b;
}

static bool near_rgb(uint32_t a, uint32_t b, int tol = 3) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255)) > tol) return false;
    return true;
}

TEST_F(DrawPixels, TextureCacheRecordsWidthsAndFailures) {
    EXPECT_NE(texture_get(screen.renderer, 2), nullptr);
    EXPECT_EQ(texture_width(2), 1024);
    EXPECT_EQ(texture_get(screen.renderer, 3), nullptr);  // "stages.png" is not in the pack
    EXPECT_EQ(texture_width(3), -1);
    EXPECT_EQ(texture_width(4), 0);
    EXPECT_EQ(texture_loaded_count(), 1);
    texture_cache_clear(1);
    EXPECT_EQ(texture_width(3), 0);
    EXPECT_EQ(texture_loaded_count(), 0);
}

// Sheets of other stages than the last one drawn are dropped once idle; the
// shared sheets and the last stage's stay, and a dropped sheet loads again
// when it is next drawn.
TEST_F(DrawPixels, IdleStageSheetsAreDropped) {
    std::string path = pack_write("draw_pixels_idle_sheets.pack", {{"tex/sysparts.png", cell_sheet(2)},
                                                                   {"tex/stage_1_map.png", cell_sheet(2)},
                                                                   {"tex/stage_2_map.png", cell_sheet(2)},
                                                                   {"meta/atlas.txt", text_bytes(cell_atlas())}});
    ASSERT_EQ(pack_open(path.c_str()), 1);
    const int SYSPARTS = 2, STAGE_1_MAP = 5, STAGE_2_MAP = 7;
    // Loading the sheets may take seconds on a slow machine: each was asked
    // for between these two times.
    uint64_t first_asked = SDL_GetTicks();
    for (int sheet : {SYSPARTS, STAGE_1_MAP, STAGE_2_MAP}) ASSERT_NE(texture_get(screen.renderer, sheet), nullptr);
    uint64_t last_asked = SDL_GetTicks();
    EXPECT_EQ(texture_cache_sweep(first_asked), 0);
    EXPECT_EQ(texture_cache_sweep(first_asked + TEXTURE_IDLE_MS / 2), 0);
    EXPECT_EQ(texture_loaded_count(), 3);
    EXPECT_EQ(texture_cache_sweep(last_asked + TEXTURE_IDLE_MS + 1), 1);  // stage 1's; stage 2 was last
    EXPECT_EQ(texture_loaded_count(), 2);
    EXPECT_EQ(texture_width(STAGE_1_MAP), 1024);  // known to load: drawn at its size at once
    EXPECT_NE(texture_get(screen.renderer, STAGE_1_MAP), nullptr);
    EXPECT_EQ(texture_loaded_count(), 3);
    // Stage 1 is the last one now: stage 2's sheet goes.
    EXPECT_EQ(texture_cache_sweep(SDL_GetTicks() + TEXTURE_IDLE_MS + 1), 1);
    EXPECT_EQ(texture_loaded_count(), 2);
    EXPECT_NE(texture_get(screen.renderer, STAGE_2_MAP), nullptr);
}

TEST_F(DrawPixels, IntegerScaleToggleDropsTheSheets) {
    display_force_reapply();
    apply_display_mode(screen.window, screen.renderer);
    ASSERT_NE(texture_get(screen.renderer, 2), nullptr);
    EXPECT_EQ(texture_loaded_count(), 1);
    apply_display_mode(screen.window, screen.renderer);  // nothing changed: the sheet stays
    EXPECT_EQ(texture_loaded_count(), 1);
    g_save.int_scale = 1;
    apply_display_mode(screen.window, screen.renderer);
    EXPECT_EQ(texture_loaded_count(), 0);
    EXPECT_EQ(g_display.nearest, 1);
    SDL_Texture *t = texture_get(screen.renderer, 2);
    ASSERT_NE(t, nullptr);
    SDL_ScaleMode mode = SDL_SCALEMODE_LINEAR;
    SDL_GetTextureScaleMode(t, &mode);
    EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);
    g_save.int_scale = 0;
    apply_display_mode(screen.window, screen.renderer);
    EXPECT_EQ(g_display.nearest, 0);
}

TEST_F(DrawPixels, HudDigitsAndUnitSign) {
    struct Case {
        int height;
        const char *digits;
    } cases[] = {{0, "0"}, {305, "305"}, {12345, "12345"}};
    for (const Case &c : cases) {
        g_game.best_y = -100 - c.height;
        ASSERT_EQ(game_height(&g_game), c.height);
        draw_game_frame();
        auto px = screen.read();
        int n = (int)strlen(c.digits);
        for (int k = 0; k < n; k++)
            EXPECT_EQ(at(px, 12 + 20 * k, 51), rgb_of(cell_colour(c.digits[k] - 8))) << c.height << " digit " << k;
        EXPECT_EQ(at(px, 28 + 20 * n, 54), rgb_of(cell_colour(59))) << c.height;
        EXPECT_EQ(at(px, 44, 24), rgb_of(cell_colour(58)));
    }
}

TEST_F(DrawPixels, NumberOfZeroAndNegatives) {
    for (int v : {0, -7}) {
        clear();
        draw_number(v, 100, 200);
        auto px = screen.read();
        EXPECT_EQ(at(px, 92, 216), rgb_of(cell_colour(40))) << v;  // a single "0" ending at x 100
        EXPECT_EQ(at(px, 72, 216), 0u) << v;
    }
}

TEST_F(DrawPixels, SheetFontGlyphBoxes) {
    clear();
    draw_text("a", 100, 100, 20, 0xFFFFFF, 1);  // lower case uses the upper-case cell 33
    draw_text(" B", 160, 300, 20, 0xFFFFFF, 0);
    auto px = screen.read();
    // Glyph box: left 100 - (23 - 16.1) / 2 = 96.55, top 100 - 0.78 * 23 = 82.06, 23 square.
    EXPECT_EQ(at(px, 108, 93), rgb_of(cell_colour(33)));
    EXPECT_EQ(at(px, 97, 83), rgb_of(cell_colour(33)));
    EXPECT_EQ(at(px, 95, 93), 0u);
    EXPECT_EQ(at(px, 120, 93), 0u);
    // " B" centred at 160: pen starts at 143.9; the blank advances 16.1, "B" (cell 34) follows.
    EXPECT_EQ(at(px, 160 + 8, 290), rgb_of(cell_colour(34)));
    EXPECT_EQ(at(px, 148, 290), 0u);
}

TEST_F(DrawPixels, BackgroundScrollAtCameraZeroAndBelow) {
    // Theme 1's background is row 131, 30 units high.
    g_game.stage = 1;
    struct Case {
        double cam;
        int lit[2];
        int dark;
    } cases[] = {{0, {45, 15}, 75}, {-100, {35, 5}, 45}, {250, {30, 10}, 50}};
    for (const Case &c : cases) {
        g_game.cam_y = c.cam;
        clear();
        draw_background();
        auto px = screen.read();
        for (int y : c.lit) EXPECT_NE(at(px, 160, y), 0u) << "cam " << c.cam << " y " << y;
        EXPECT_EQ(at(px, 160, c.dark), 0u) << "cam " << c.cam;
    }
}

TEST_F(DrawPixels, PauseVeilAndButtons) {
    g_game.best_y = -100;
    draw_game_frame();
    auto open = screen.read();
    EXPECT_EQ(g_ui.box_count, 0);
    g_ui.paused = 1;
    draw_game_frame();
    auto paused = screen.read();
    // Black at alpha 160 over the HUD sprite leaves 95/255 of its colour.
    EXPECT_TRUE(near_rgb(at(paused, 44, 24), scaled(at(open, 44, 24), 95.0 / 255))) << std::hex << at(paused, 44, 24);
    ASSERT_EQ(g_ui.box_count, 5);
    const int ids[5] = {BOX_PAUSE_HELP, BOX_PAUSE_OPTION, BOX_PAUSE_EXIT, BOX_PAUSE_QUIT, BOX_RESUME};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(g_ui.boxes[i].id, ids[i]);
        EXPECT_EQ(g_ui.boxes[i].x, 60);
        EXPECT_EQ(g_ui.boxes[i].y, 161 + 40 * i);
        EXPECT_EQ(g_ui.boxes[i].w, 200);
        EXPECT_EQ(g_ui.boxes[i].h, 38);
    }
    // RESUME is lit without a highlight; the others are in the plain button colour.
    auto tint = [](uint32_t cell, uint32_t t) {
        return (((cell >> 16 & 255) * (t >> 16 & 255) / 255) << 16) | (((cell >> 8 & 255) * (t >> 8 & 255) / 255) << 8) |
               ((cell & 255) * (t & 255) / 255);
    };
    EXPECT_TRUE(near_rgb(at(paused, 90, 325), tint(rgb_of(cell_colour(63)), UI_COLOUR_HIGHLIGHT)));
    EXPECT_TRUE(near_rgb(at(paused, 90, 245), tint(rgb_of(cell_colour(63)), UI_COLOUR_BUTTON)));
}

TEST_F(DrawPixels, PauseAndGameOverTaps) {
    g_ui.scene = SCENE_GAME;
    g_ui.paused = 1;
    draw_game_frame();
    ui_tap(274, 340);  // 14 units right of RESUME: nothing
    EXPECT_EQ(g_ui.paused, 1);
    ui_tap(270, 340);  // 10 units right: RESUME
    EXPECT_EQ(g_ui.paused, 0);

    g_ui.paused = 1;
    draw_game_frame();
    ui_tap(160, 170);  // HELP
    EXPECT_EQ(g_ui.scene, SCENE_HELP);
    EXPECT_EQ(g_ui.help_return, SCENE_GAME);
    draw_menu_frame();
    int last = g_ui.box_count - 1;
    EXPECT_EQ(g_ui.boxes[last].id, BOX_BACK);
    ui_tap(300, 440);  // next page
    EXPECT_EQ(g_ui.help_page, 1);
    ui_tap(200, 440);  // previous page twice wraps to the last page
    ui_tap(200, 440);
    EXPECT_EQ(g_ui.help_page, 8);
    draw_menu_frame();
    ui_tap(20, 450);  // back to the paused game
    EXPECT_EQ(g_ui.scene, SCENE_GAME);
    EXPECT_EQ(g_ui.paused, 1);

    g_ui.scene = SCENE_GAME_OVER;
    g_ui.selected_stage = 3;
    draw_menu_frame();
    ASSERT_GE(g_ui.box_count, 1);
    EXPECT_EQ(g_ui.boxes[g_ui.box_count - 1].id, BOX_GAME_OVER);
    ui_tap(160, 240);
    EXPECT_EQ(g_ui.scene, SCENE_STAGE_SELECT);
    EXPECT_EQ(g_game.stage, 3);
    EXPECT_EQ(g_ui.paused, 0);
}

TEST_F(DrawPixels, GameOverShowsResultAndBest) {
    g_ui.scene = SCENE_GAME_OVER;
    g_ui.result_height = 4321;
    g_ui.result_new_best = 0;
    g_save.best[0][0] = 4321;  // equal to the best: not a new best, the record is shown
    g_ui.tick_count = 0;
    draw_menu_frame();
    auto px = screen.read();
    // 4 digits centred: digit k at 160 - 40 + 12 + 20k.
    const char *d = "4321";
    for (int k = 0; k < 4; k++) EXPECT_EQ(at(px, 132 + 20 * k, 231), rgb_of(cell_colour(d[k] - 8))) << k;
    EXPECT_EQ(at(px, 100, 300), rgb_of(cell_colour(61)));
    EXPECT_EQ(at(px, 240 - 80 + 12, 304), rgb_of(cell_colour('4' - 8)));
}

// A turned window larger than the usable area shrinks with its shape kept and
// moves in, frame included; one that fits keeps its size and place.
// A sheet of four round sprites with soft edges on a transparent ground whose
// hidden colour is `ground` (0xRRGGBB): Android's packaging tools write black
// there, image editors often white.
static Bytes soft_disc_sheet(uint32_t ground) {
    const int n = 1024;  // twice the reference width: every draw is smooth-scaled
    const uint32_t colours[4] = {0xE04020, 0x30C060, 0x4080F0, 0xF0E0A0};
    std::vector<uint32_t> px((size_t)n * n, ground << 8);
    for (int i = 0; i < 4; i++)
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
                double a = std::clamp(28.0 - d, 0.0, 1.0) * (i == 3 ? std::clamp(d - 12.0, 0.0, 1.0) : 1.0);
                if (a > 0) px[(size_t)y * n + i * 64 + x] = colours[i] << 8 | (uint32_t)lround(a * 255);
            }
    return png_encode(n, n, px);
}

// What the transparent pixels of a sheet hold cannot be seen, and must not be:
// in smooth scaling, a sheet with black and one with white transparent pixels
// draw the same picture (rotated, scaled, at fractions of a pixel, faded and
// added), and the inside of a sprite keeps its exact colour.
TEST_F(DrawPixels, TransparentPixelColourDoesNotShowAtSmoothEdges) {
    const char *atlas = "2 0 0 32 32 512\n2 32 0 32 32 512\n2 64 0 32 32 512\n2 96 0 32 32 512\n";
    g_texture_nearest = 0;
    std::vector<uint32_t> pictures[2];
    const uint32_t grounds[2] = {0x000000, 0xFFFFFF};
    for (int k = 0; k < 2; k++) {
        std::string path = pack_write(k ? "draw_pixels_white_ground.pack" : "draw_pixels_black_ground.pack",
                                      {{"tex/sysparts.png", soft_disc_sheet(grounds[k])},
                                       {"meta/atlas.txt", text_bytes(atlas)}});
        ASSERT_EQ(pack_open(path.c_str()), 1);
        atlas_load();
        ASSERT_EQ(g_atlas.count, 4);
        texture_cache_clear(1);
        SDL_SetRenderDrawColor(screen.renderer, 128, 128, 128, 255);
        SDL_RenderClear(screen.renderer);
        for (int i = 0; i < 4; i++) {
            draw_sprite(i, 0, 40 + 80 * i, 40, 0, 1, 1);                      // whole units
            draw_sprite(i, 0, 40.3 + 80 * i, 120.6, 33, 1.37, 1);             // turned, scaled, off the grid
            draw_sprite(i, 0, 40 + 80 * i, 200, 0, 0.55, 0.6);                // shrunk and faded
            draw_sprite_ex(i, 0, 0, 0, 40 + 80 * i, 280, 71, 2.2, 0.8, 0, 1, 0.5, 0.25);  // tinted
            draw_sprite_ex(i, 0, 0, 0, 40.5 + 80 * i, 400, 12, 1.8, 1, 1, 1, 1, 1);      // added
        }
        pictures[k] = screen.read();
        ASSERT_EQ(pictures[k].size(), (size_t)320 * 480);
        // The middle of the first disc drawn at whole units: its own colour, exactly.
        EXPECT_EQ(at(pictures[k], 40, 40), 0xE04020u);
        EXPECT_EQ(at(pictures[k], 36, 44), 0xE04020u);
    }
    size_t differ = 0;
    for (size_t i = 0; i < pictures[0].size(); i++) differ += pictures[0][i] != pictures[1][i];
    EXPECT_EQ(differ, 0u) << "pixels that show the colour of the transparent ground";
    texture_cache_clear(1);
}

TEST(DisplayWindow, TurnedWindowFitsTheUsableArea) {
    struct Case {
        WindowPlace want;
        SDL_Rect usable;
        WindowPlace got;
    } cases[] = {
        // 1200 x 700 on 1280 x 1024 turned: 700 x 1200 is too tall; 999 rows are free below a 20-row title bar.
        {{40, 120, 700, 1200}, {0, 0, 1280, 1024}, {40, 20, 582, 999}},
        {{100, 100, 400, 600}, {0, 0, 1280, 1024}, {100, 100, 400, 600}},
        // Fits in size but sticks out at the right and bottom: moved in.
        {{1100, 900, 400, 600}, {0, 0, 1280, 1024}, {879, 419, 400, 600}},
        // A second display to the right, with a panel at its top.
        {{1300, 0, 900, 2030}, {1280, 40, 1920, 1040}, {1300, 60, 450, 1015}},
    };
    for (const Case &c : cases) {
        WindowPlace got = display_fit_window(c.want, c.usable, 1, 20, 1, 5);
        EXPECT_EQ(got.x, c.got.x) << c.want.w << "x" << c.want.h;
        EXPECT_EQ(got.y, c.got.y) << c.want.w << "x" << c.want.h;
        EXPECT_EQ(got.w, c.got.w) << c.want.w << "x" << c.want.h;
        EXPECT_EQ(got.h, c.got.h) << c.want.w << "x" << c.want.h;
    }
}

TEST(DisplayWindow, TateModesTurnTouchesAndSizeTheTarget) {
    Screen screen;
    ASSERT_TRUE(screen.open(1920, 1080)) << SDL_GetError();
    g_shell = ShellState();
    g_ui.no_data = 1;  // any screen will do: the drop prompt
    save_defaults(&g_save);
    for (int o = SAVE_ORIENT_TATE_LEFT; o <= SAVE_ORIENT_TATE_RIGHT; o++) {
        g_save.orientation = o;
        display_force_reapply();
        apply_display_mode(screen.window, screen.renderer);
        present_frame(screen.renderer);
        ASSERT_NE(g_display.rotation_target, nullptr);
        int mw = 0, mh = 0;
        SDL_GetWindowMinimumSize(screen.window, &mw, &mh);
        EXPECT_EQ(mw, 360);
        EXPECT_EQ(mh, 240);
        EXPECT_EQ(g_display.target_w, 1080);
        EXPECT_EQ(g_display.target_h, 1620);
        float gx = 0, gy = 0;
        window_to_game(screen.window, screen.renderer, 150, 0, &gx, &gy);
        if (o == 2) {
            EXPECT_NEAR(gx, 0, 0.01);
            EXPECT_NEAR(gy, 480, 0.01);
        } else {
            EXPECT_NEAR(gx, 320, 0.01);
            EXPECT_NEAR(gy, 0, 0.01);
        }
    }
    g_save.int_scale = 1;
    apply_display_mode(screen.window, screen.renderer);
    present_frame(screen.renderer);
    EXPECT_EQ(g_display.target_w, 960);
    EXPECT_EQ(g_display.target_h, 1440);
    // Back to standard: the window turns portrait (1080 x 1920, made smaller
    // with the same shape where the display is smaller) and the letterbox
    // maps directly.
    g_save.orientation = SAVE_ORIENT_UPRIGHT;
    g_save.int_scale = 0;
    apply_display_mode(screen.window, screen.renderer);
    int w = 0, h = 0;
    SDL_GetWindowSize(screen.window, &w, &h);
    SDL_Rect usable;
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(screen.window), &usable));
    if (usable.w >= 1080 && usable.h >= 1920) {
        EXPECT_EQ(w, 1080);
        EXPECT_EQ(h, 1920);
    } else {
        EXPECT_LE(w, usable.w);
        EXPECT_LE(h, usable.h);
        EXPECT_NEAR((double)h / w, 1920.0 / 1080.0, 0.01);
    }
    SDL_SyncWindow(screen.window);
    present_frame(screen.renderer);
    float gx = 0, gy = 0;
    window_to_game(screen.window, screen.renderer, w / 2.0f, h / 2.0f, &gx, &gy);
    EXPECT_NEAR(gx, 160, 0.5);
    EXPECT_NEAR(gy, 240, 0.5);
    if (g_display.rotation_target) SDL_DestroyTexture(g_display.rotation_target);
    display_forget_target();
    screen.close();
}

}  // namespace

namespace {

using namespace drawfx;

TEST_F(DrawPixels, HitOverlayOutlinesOnlyTheTappableBoxes) {
    SDL_setenv_unsafe("KBL_HITS", "1", 1);
    g_ui.scene = SCENE_HELP;
    g_ui.help_return = SCENE_GAME;
    g_ui.paused = 1;
    g_ui.tap_x = 100;
    g_ui.tap_y = 300;
    draw_menu_frame();
    auto px = screen.read();
    SDL_unsetenv_unsafe("KBL_HITS");
    // The help page's boxes: previous, next, back; the pause buttons underneath are not outlined.
    EXPECT_EQ(g_ui.box_count, 3);
    EXPECT_EQ(at(px, 186, 440), 0xFF0000u);  // left edge of the previous-page box
    EXPECT_EQ(at(px, 0, 440), 0xFF0000u);    // back box
    EXPECT_NE(at(px, 60, 200), 0xFF0000u);   // where the HELP button's outline would be
    EXPECT_EQ(at(px, 95, 300), 0x00FF00u);   // the tap cross
    EXPECT_EQ(at(px, 100, 305), 0x00FF00u);
}

}  // namespace

namespace {

using namespace drawfx;

TEST_F(DrawPixels, PackWithoutAtlasKeepsThePreviousAtlasAndResetsHelp) {
    std::string rules = "Game Rules\n";
    for (int i = 0; i < 17; i++) rules += "text\n";
    std::string first = pack_write("draw_pixels_help.pack", {{"meta/atlas.txt", text_bytes("2 0 0 8 8 64\n")},
                                                            {"lang/language.eng", text_bytes(rules)}});
    ASSERT_EQ(pack_open(first.c_str()), 1);
    atlas_load();
    EXPECT_EQ(g_atlas.count, 1);
    EXPECT_STREQ(g_help[0].title, "GAME RULES");
    std::string second = pack_write("draw_pixels_bare.pack", {{"tex/other.png", text_bytes("x")}});
    ASSERT_EQ(pack_open(second.c_str()), 1);
    atlas_load();
    EXPECT_EQ(g_atlas.count, 1);           // the previous table stays in use
    EXPECT_STREQ(g_help[0].title, "HELP");  // the pages fall back to their defaults
}

}  // namespace
