// How the demo art looks where the program shows it: the title logo's letters
// in their places, and sprite edges that stay clean under linear filtering.
#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Sheet {
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    explicit Sheet(int sheet) { EXPECT_EQ(demo_sheet_pixels(sheet, &px, &w, &h), 1) << sheet; }
    ~Sheet() { free(px); }
    const uint8_t *at(int x, int y) const { return px + ((size_t)y * w + x) * 4; }
};

TEST(DemoArt, LogoLettersStayInTheirPlaces) {
    // At rest the letters stand side by side from UI_LOGO_LEFT; what a letter
    // paints must end before the next letter begins.
    const DemoSprite *table = demo_sprite_table();
    for (int i = 0; i < 10; i++) {
        const DemoSprite &r = table[4 + i];
        Sheet sheet(r.sheet);
        ASSERT_NE(sheet.px, nullptr);
        int u = sheet.w / r.ref_w;
        int first = -1, last = -1;
        for (int x = r.x * u; x < (r.x + r.w) * u; x++)
            for (int y = r.y * u; y < (r.y + r.h) * u; y++)
                if (sheet.at(x, y)[3] > 0) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        ASSERT_GE(first, 0) << "letter " << i << " is empty";
        double left = UI_LOGO_LEFT[i] + (double)(first - r.x * u) / u;
        double right = UI_LOGO_LEFT[i] + (double)(last + 1 - r.x * u) / u;
        EXPECT_GE(left, UI_LOGO_LEFT[i]) << "letter " << i;
        if (i < 9) {
            EXPECT_LE(right, UI_LOGO_LEFT[i + 1]) << "letter " << i << " runs into letter " << i + 1;
        }
    }
}

TEST(DemoArt, SpriteEdgesRepeatIntoTheirBorder) {
    // Linear filtering reads past a sprite's edge: up to 2 px around every
    // frame repeat its edge pixels, wherever the frame is the nearest one.
    for (int s = 0; s < DEMO_SHEET_COUNT; s++) {
        int n = demo_sheet_cells(s, nullptr, 0);
        ASSERT_GE(n, 0);
        std::vector<DemoCell> cells((size_t)n);
        ASSERT_EQ(demo_sheet_cells(s, cells.data(), n), n);
        Sheet sheet(s);
        ASSERT_NE(sheet.px, nullptr);
        auto distance = [](const DemoCell &c, int x, int y) {
            int dx = x < c.x0 ? c.x0 - x : (x >= c.x1 ? x - c.x1 + 1 : 0);
            int dy = y < c.y0 ? c.y0 - y : (y >= c.y1 ? y - c.y1 + 1 : 0);
            return std::max(dx, dy);
        };
        int checked = 0, wrong = 0;
        for (const DemoCell &c : cells) {
            for (int y = c.y0 - 2; y < c.y1 + 2; y++)
                for (int x = c.x0 - 2; x < c.x1 + 2; x++) {
                    if (x < 0 || y < 0 || x >= sheet.w || y >= sheet.h) continue;
                    int d = distance(c, x, y);
                    if (d == 0) continue;
                    bool nearest = true;
                    for (const DemoCell &o : cells)
                        if (&o != &c && distance(o, x, y) <= d) nearest = false;
                    if (!nearest) continue;
                    int sx = std::clamp(x, c.x0, c.x1 - 1), sy = std::clamp(y, c.y0, c.y1 - 1);
                    checked++;
                    if (memcmp(sheet.at(x, y), sheet.at(sx, sy), 4) != 0 && wrong++ < 3)
                        ADD_FAILURE() << "sheet " << s << " pixel " << x << "," << y << " does not repeat " << sx
                                      << "," << sy;
                }
        }
        EXPECT_EQ(wrong, 0) << "sheet " << s << ": " << wrong << " of " << checked << " border pixels";
    }
}

}  // namespace
#endif
