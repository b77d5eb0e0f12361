// Window events, the mouse's release, the HDR switch and the turned picture,
// all through the running frame loop: events pushed on SDL's queue, frames
// drawn and read back from the window.
#include "draw_fixture.h"
#include "loop_fixture.h"
#include "shell_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class LoopWindow : public loopfx::ProgramLoop {
protected:
    void SetUp() override {
        loopfx::ProgramLoop::SetUp();
        ASSERT_TRUE(audio_open()) << "the dummy audio driver gives a device";
    }
};

TEST_F(LoopWindow, MouseReleaseEndsASliderDragAndSaves) {
    g_ui.option_return = SCENE_MENU;
    scene_switch(SCENE_SOUND);
    frame();
    bool ok = false;
    // The music track runs from x 110 to 290 at y 235.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 200, 235);
    mouse(SDL_EVENT_MOUSE_MOTION, 146, 235);
    frame();
    ASSERT_EQ(g_ui.slider_id, BOX_MUSIC_SLIDER);
    ASSERT_NEAR(g_save.music_volume, 0.2, 0.01);
    EXPECT_NEAR(on_disk(&ok).music_volume, 0.7, 1e-4) << "nothing written in the middle of the drag";
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 146, 235);
    frame();
    EXPECT_EQ(g_ui.slider_id, 0);
    SaveData s = on_disk(&ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(s.music_volume, 0.2, 0.01);
    // The mouse moving on without its button drags nothing.
    mouse(SDL_EVENT_MOUSE_MOTION, 280, 235);
    frame();
    EXPECT_NEAR(g_save.music_volume, 0.2, 0.01);
}

TEST_F(LoopWindow, LosingTheWindowPausesAGameButNotAMenu) {
    struct Case {
        int game;
        Uint32 away, back;
    } cases[] = {
        {1, SDL_EVENT_WINDOW_FOCUS_LOST, SDL_EVENT_WINDOW_FOCUS_GAINED},
        {1, SDL_EVENT_WINDOW_MINIMIZED, SDL_EVENT_WINDOW_RESTORED},
        {0, SDL_EVENT_WINDOW_FOCUS_LOST, SDL_EVENT_WINDOW_FOCUS_GAINED},
        {0, SDL_EVENT_WINDOW_MINIMIZED, SDL_EVENT_WINDOW_RESTORED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.game ? "game, " : "menu, ") +
                     (c.away == SDL_EVENT_WINDOW_MINIMIZED ? "minimised" : "focus lost"));
        if (c.game) {
            ui_start_game(0);
        } else {
            scene_switch(SCENE_MENU);
            g_ui.paused = 0;
        }
        frames(2);
        ASSERT_EQ(audio_device_paused(), 0);
        window_event(c.away);
        frame();
        EXPECT_EQ(g_ui.paused, c.game);
        EXPECT_EQ(audio_device_paused(), 1);
        int ticks = g_ui.tick_count;
        frames(10);
        EXPECT_EQ(g_ui.tick_count - ticks, c.game ? 0 : 10) << "a menu keeps animating";
        window_event(c.back);
        frame();
        EXPECT_EQ(audio_device_paused(), 0);
        EXPECT_EQ(g_ui.paused, c.game) << "the game waits for the player to resume it";
        if (c.game) {
            key(SDLK_P);
            frame();
            EXPECT_EQ(g_ui.paused, 0);
        }
    }
}

TEST_F(LoopWindow, ClockDoesNotCatchUpAfterTheFocusReturns) {
    scene_switch(SCENE_MENU);
    frames(3);
    ASSERT_EQ(g_ui.frame_ticks, 1);
    // The program gets no frame for three seconds (the window was dragged,
    // the system was busy) and the focus comes back at the end of it.
    window_event(SDL_EVENT_WINDOW_FOCUS_LOST);
    frame();
    window_event(SDL_EVENT_WINDOW_FOCUS_GAINED);
    frame(3000);
    EXPECT_EQ(g_ui.frame_ticks, 0) << "time away is not simulated";
    frame();
    EXPECT_EQ(g_ui.frame_ticks, 1);
    // A stall without any focus change: at most five ticks, the rest dropped.
    frame(3000);
    EXPECT_EQ(g_ui.frame_ticks, 5);
    frame(10);
    EXPECT_EQ(g_ui.frame_ticks, 0);

    // In a game the pause keeps the time away out; resuming after a long
    // absence runs one frame's worth.
    ui_start_game(0);
    frame();
    window_event(SDL_EVENT_WINDOW_FOCUS_LOST);
    frame();
    ASSERT_EQ(g_ui.paused, 1);
    frame(3000);
    window_event(SDL_EVENT_WINDOW_FOCUS_GAINED);
    frame(3000);
    key(SDLK_P);
    frame(30);
    EXPECT_EQ(g_ui.paused, 0);
    EXPECT_EQ(g_ui.frame_ticks, 1);
}

// SDL's log lines, caught while a test runs.
struct LogCatch {
    SDL_LogOutputFunction old_fn = nullptr;
    void *old_data = nullptr;
    std::vector<std::string> lines;
    static void SDLCALL take(void *data, int, SDL_LogPriority, const char *message) {
        ((LogCatch *)data)->lines.push_back(message ? message : "");
    }
    LogCatch() {
        SDL_GetLogOutputFunction(&old_fn, &old_data);
        SDL_SetLogOutputFunction(take, this);
    }
    ~LogCatch() { SDL_SetLogOutputFunction(old_fn, old_data); }
    int count(const char *prefix) const {
        int n = 0;
        for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(LoopWindow, HdrSwitchRebuildsTheRendererAndFallsBackOnce) {
    std::string pack = drawfx::pack_write("loop_hdr.pack", {{"tex/sysparts.png", drawfx::cell_sheet(1)},
                                                            {"meta/atlas.txt", drawfx::text_bytes(drawfx::cell_atlas())}});
    ASSERT_EQ(pack_open(pack.c_str()), 1);
    atlas_load();
    texture_cache_clear(1);  // as when new game data comes in: sheets missing so far are asked for again
    // Turned, so that the rotation target lives on the renderer as well.
    g_save.orientation = 1;
    g_ui.option_return = SCENE_MENU;
    scene_switch(SCENE_VIDEO);
    frames(2);
    ASSERT_NE(texture_get(g_renderer, 2), nullptr);
    ASSERT_NE(g_display.rotation_target, nullptr);

    // The standard renderers it makes are software ones, as in the other
    // tests: the hint is what a user would set, and is given back at the end.
    struct SoftwareHint {
        SoftwareHint() { SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software"); }
        ~SoftwareHint() { SDL_ResetHint(SDL_HINT_RENDER_DRIVER); }
    } software;
    LogCatch log;
    int fallbacks = 0, linear = 0;
    for (int want : {1, 0, 1}) {
        SCOPED_TRACE("hdr " + std::to_string(want));
        SDL_PropertiesID before = SDL_GetRendererProperties(g_renderer);
        SDL_Texture *old_sheet = texture_get(g_renderer, 2);
        ASSERT_NE(old_sheet, nullptr);
        click(BOX_HDR);
        ASSERT_EQ(g_save.hdr, want);
        ASSERT_NE(g_renderer, nullptr);
        EXPECT_NE(SDL_GetRendererProperties(g_renderer), before) << "a new renderer";
        // Every texture of the frame belongs to the new renderer: the cache
        // and the rotation target were emptied, not carried over.
        SDL_Texture *sheet = texture_get(g_renderer, 2);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(SDL_GetRendererFromTexture(sheet), g_renderer);
        ASSERT_NE(g_display.rotation_target, nullptr);
        EXPECT_EQ(SDL_GetRendererFromTexture(g_display.rotation_target), g_renderer);
        frames(3);
        fallbacks = log.count("hdr:");
        linear = 0;
        for (const std::string &l : log.lines) linear += l.find("(linear output, HDR requested)") != std::string::npos;
    }
    EXPECT_EQ(log.count("renderer:"), 3) << "one rebuild per switch";
    EXPECT_EQ(log.count("renderer: software"), linear == 0 ? 3 : 1);
    if (linear == 0) {
        // No HDR here: one line says so, and the second switch to on makes no new attempt.
        EXPECT_EQ(fallbacks, 1);
        EXPECT_EQ(g_display.hdr_allowed, 0);
    } else {
        EXPECT_EQ(linear, 2);
        EXPECT_EQ(fallbacks, 0);
    }
    pack_close();
}

// The picture in the two turned modes: the last tap's cross (the hit-box
// overlay draws it in pure green at the tapped game point) is found in the
// window's pixels, and window_to_game of where it shows must give its point.
// What the window shows, as 0xRRGGBB row by row.
static std::vector<uint32_t> shown_pixels() {
    std::vector<uint32_t> px = shellfx::grab_pixels(g_renderer, nullptr);
    for (uint32_t &p : px) p &= 0xFFFFFF;
    return px;
}

TEST_F(LoopWindow, TurnedPictureAndTouchesAgreePixelForPixel) {
    // The overlay's switch, back as it was however the test ends.
    struct HitsOverlay {
        bool had = SDL_getenv("KBL_HITS") != nullptr;
        std::string old = had ? SDL_getenv("KBL_HITS") : "";
        HitsOverlay() { SDL_setenv_unsafe("KBL_HITS", "1", 1); }
        ~HitsOverlay() {
            if (had) SDL_setenv_unsafe("KBL_HITS", old.c_str(), 1);
            else SDL_unsetenv_unsafe("KBL_HITS");
        }
    } overlay;
    SDL_SetWindowSize(window, 480, 720);
    SDL_SyncWindow(window);
    const float marks[][2] = {{40, 60}, {280, 90}, {100, 400}, {250, 430}, {160, 240}};
    for (int o = 1; o <= 2; o++) {
        g_save.orientation = o;
        ui_start_game(0);
        g_ui.paused = 1;  // a still picture
        frame();
        SDL_SyncWindow(window);
        frame();
        int ow = 0, oh = 0, w = 0, h = 0;
        SDL_GetCurrentRenderOutputSize(g_renderer, &ow, &oh);
        SDL_GetWindowSize(window, &w, &h);
        ASSERT_GT(w, h) << "a turned mode makes the window landscape";
        for (const auto &m : marks) {
            SCOPED_TRACE("orientation " + std::to_string(o) + ", mark " + std::to_string((int)m[0]) + "," +
                         std::to_string((int)m[1]));
            g_ui.tap_x = m[0];
            g_ui.tap_y = m[1];
            // The same still picture without the overlay, then with it: the
            // cross is where the two differ in its pure green.
            SDL_unsetenv_unsafe("KBL_HITS");
            frame();
            std::vector<uint32_t> plain = shown_pixels();
            SDL_setenv_unsafe("KBL_HITS", "1", 1);
            frame();
            std::vector<uint32_t> marked = shown_pixels();
            ASSERT_EQ(plain.size(), (size_t)ow * oh);
            ASSERT_EQ(marked.size(), (size_t)ow * oh);
            double sum = 0, sx = 0, sy = 0;
            for (int y = 0; y < oh; y++) {
                for (int x = 0; x < ow; x++) {
                    uint32_t p = marked[(size_t)y * ow + x];
                    if (p == plain[(size_t)y * ow + x]) continue;
                    int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                    if (g < 100 || r > 60 || b > 60) continue;
                    sum += g;
                    sx += g * (x + 0.5);
                    sy += g * (y + 0.5);
                }
            }
            ASSERT_GT(sum, 0) << "the cross is not in the picture";
            // The cross's centre in output pixels, then in window coordinates.
            double px = sx / sum, py = sy / sum;
            float gx = 0, gy = 0;
            window_to_game(window, g_renderer, (float)(px * w / ow), (float)(py * h / oh), &gx, &gy);
            EXPECT_NEAR(gx, m[0], 1.0);
            EXPECT_NEAR(gy, m[1], 1.0);
            // And the turn goes the right way: TATE LEFT shows the game's top at
            // the display's left, TATE RIGHT at its right.
            bool upper = m[1] < 240;
            bool on_left = px < ow / 2.0;
            if (m[1] != 240) {
                EXPECT_EQ(on_left, o == 1 ? upper : !upper);
            }
        }
    }
}

}  // namespace
