// The pixel font, the drop prompt and the import screen, drawn with the
// software renderer onto a 320 x 480 surface.
#include "app/app.h"
#include "import/import.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Canvas {
    SDL_Surface *surface = nullptr;
    SDL_Renderer *saved = nullptr;
    Canvas() {
        surface = SDL_CreateSurface(320, 480, SDL_PIXELFORMAT_ARGB8888);
        saved = g_renderer;
        g_renderer = SDL_CreateSoftwareRenderer(surface);
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_renderer);
    }
    ~Canvas() {
        SDL_DestroyRenderer(g_renderer);
        g_renderer = saved;
        SDL_DestroySurface(surface);
    }
    uint32_t at(int x, int y) {
        SDL_FlushRenderer(g_renderer);
        const uint8_t *row = (const uint8_t *)surface->pixels + y * surface->pitch;
        return ((const uint32_t *)row)[x] & 0xFFFFFF;
    }
    // Leftmost lit column in a row band, or -1.
    int left_edge(int y0, int y1) {
        for (int x = 0; x < 320; x++)
            for (int y = y0; y < y1; y++)
                if (at(x, y)) return x;
        return -1;
    }
};

}  // namespace

TEST(ImportPixelFont, PositionsAndColours) {
    struct Case {
        const char *text;
        float y;
        int scale, colour;
        int left;        // leftmost lit pixel
        uint32_t shown;  // colour on screen
    } cases[] = {
        // "I" lights columns 1-3 of its cell: the cell starts at 54.
        {"IMPORTING", 110, 4, 0x123456, 54 + 4, 0xFFE07A},
        {"THE ORIGINAL ANDROID FILE", 300, 1, 0xAAAABE, 86, 0xAAAABE},
        {"100%", 268, 3, 0xFFFFFF, 126 + 3, 0xFFFFFF},
        {"2:05", 336.4f, 2, 0x78788C, 137, 0x78788C},
    };
    for (const Case &c : cases) {
        Canvas canvas;
        pixel_text(c.text, c.y, c.scale, c.colour);
        int top = (int)std::floor(c.y + 0.5f);
        EXPECT_EQ(canvas.left_edge(top, top + 7 * c.scale), c.left) << c.text;
        EXPECT_EQ(canvas.left_edge(0, top), -1) << c.text << ": nothing above the top";
        int x = c.left, y = top;
        while (!canvas.at(x, y) && y < top + 7 * c.scale) y++;
        EXPECT_EQ(canvas.at(x, y), c.shown) << c.text;
    }
}

TEST(ImportPixelFont, UnknownCharactersKeepTheirPlace) {
    Canvas a;
    pixel_text("a B", 10, 1, 0xFFFFFF);
    int with_blanks = a.left_edge(10, 17);
    Canvas b;
    pixel_text("  B", 10, 1, 0xFFFFFF);
    EXPECT_EQ(b.left_edge(10, 17), with_blanks);
    EXPECT_EQ(with_blanks, 160 - 8 + 12);  // third cell of a text 17 units wide
}

TEST(ImportScreenSmooth, FollowsAndJumps) {
    float s = 0;
    for (int i = 0; i < 2000; i++) s = import_screen_smooth(s, 500);
    EXPECT_LT(s, 502.5f);
    EXPECT_GT(s, 502.0f);
    int i = (int)s;
    EXPECT_EQ(i / 10, 50);
    EXPECT_EQ(i * 234 / 1000, 117);

    EXPECT_EQ(import_screen_smooth(10, 1000), 1000.0f);
    EXPECT_EQ(import_screen_smooth(990, 1000), 1000.0f);
    EXPECT_EQ(import_screen_smooth(10, 1001), 1000.0f);
    EXPECT_FLOAT_EQ(import_screen_smooth(1000, 100), 910.0f);  // far ahead: no push
    EXPECT_FLOAT_EQ(import_screen_smooth(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(import_screen_smooth(100, -5), 90.0f);
    EXPECT_FLOAT_EQ(import_screen_smooth(5, -5), 4.75f);

    // Never backwards while the worker moves forward.
    s = 0;
    for (int p = 0; p <= 1000; p += 7) {
        float next = import_screen_smooth(s, p);
        EXPECT_GE(next, s);
        s = next;
    }
}

TEST(ImportScreenDraw, BarAndPrompt) {
    Canvas canvas;
    g_import.progress.store(1000);
    g_import.stage.store(5);
    g_import.shown_progress = 0;
    g_import.start_ticks = SDL_GetTicks();
    draw_import_screen();
    EXPECT_EQ(g_import.shown_progress, 1000.0f);
    EXPECT_EQ(canvas.at(40, 232), 0xC8C8D2u) << "frame";
    EXPECT_EQ(canvas.at(43, 235), 0xFFE07Au) << "bar start";
    EXPECT_EQ(canvas.at(43 + 233, 250), 0xFFE07Au) << "bar end at full";
    EXPECT_EQ(canvas.at(43 + 234, 250), 0u);

    g_import.progress.store(0);
    g_import.shown_progress = 0;
    draw_import_screen();
    EXPECT_EQ(canvas.at(43, 240), 0u) << "empty bar";
    EXPECT_EQ(canvas.at(40, 240), 0xC8C8D2u);

    draw_drop_prompt();
    EXPECT_EQ(canvas.at(40, 232), 0u) << "cleared";
    EXPECT_NE(canvas.left_edge(170, 191), -1);
    EXPECT_NE(canvas.left_edge(300, 307), -1);
}

TEST(ImportScreenDraw, NamesTheApkOnceTheWorkerHasReadIt) {
    Canvas canvas;
    g_import.progress.store(300);
    g_import.stage.store(1);
    g_import.shown_progress = 300;
    g_import.start_ticks = SDL_GetTicks();
    g_import.identity_ready.store(0);
    SDL_strlcpy(g_import.identity, "org.kobble.app 1.1.0 (version code 110)", sizeof g_import.identity);
    draw_import_screen();
    EXPECT_EQ(canvas.left_edge(200, 219), -1) << "nothing before the worker says it is ready";

    g_import.identity_ready.store(1);
    draw_import_screen();
    // 39 characters at scale 1, centred, in capitals (lower case would be blank).
    EXPECT_EQ(canvas.left_edge(204, 211), 44);
    EXPECT_EQ(canvas.at(44, 205), 0xAAAABEu);  // the O's left side
    // The bar, the percentage and the stage stay where they were.
    EXPECT_EQ(canvas.at(40, 232), 0xC8C8D2u);
    EXPECT_EQ(canvas.left_edge(179, 200), -1) << "clear of the title";

    // From a bundle: the inner APK's name goes on a line of its own.
    SDL_strlcpy(g_import.identity, "org.kobble.app 1.1.0 (version code 110), base.apk in the bundle",
                sizeof g_import.identity);
    draw_import_screen();
    EXPECT_EQ(canvas.left_edge(200, 207), 44);
    EXPECT_EQ(canvas.left_edge(212, 219), 95) << "\"BASE.APK IN THE BUNDLE\", 22 characters";
    g_import.identity_ready.store(0);
    g_import.identity[0] = 0;
}
