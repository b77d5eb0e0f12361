// Sprite source/destination math, text pen positions and the display mode math.
#include "data/data.h"
#include "app/app.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawMath, SpriteSourceScalesWithTheSheetAndSkipsFrameGaps) {
    SpriteRow row = {2, 10, 20, 30, 40, 512};
    SDL_FRect src, dst;
    // Sheet twice the reference width: every source value doubles.
    ASSERT_EQ(sprite_rects(&row, 1024, 0, 0, 0, 100, 200, 1, &src, &dst), 1);
    EXPECT_FLOAT_EQ(src.x, 20);
    EXPECT_FLOAT_EQ(src.y, 40);
    EXPECT_FLOAT_EQ(src.w, 60);
    EXPECT_FLOAT_EQ(src.h, 80);
    EXPECT_FLOAT_EQ(dst.x, 85);
    EXPECT_FLOAT_EQ(dst.y, 180);
    EXPECT_FLOAT_EQ(dst.w, 30);
    EXPECT_FLOAT_EQ(dst.h, 40);
    // Column 2, frame row 1, two extra rows without gaps, scale 1.5.
    ASSERT_EQ(sprite_rects(&row, 512, 2, 1, 2, 0, 0, 1.5, &src, &dst), 1);
    EXPECT_FLOAT_EQ(src.x, 10 + 2 * 32);
    EXPECT_FLOAT_EQ(src.y, 20 + 42 + 80);
    EXPECT_FLOAT_EQ(dst.w, 45);
    EXPECT_FLOAT_EQ(dst.x, -22.5f);
    // Rounding to whole pixels at a reduced sheet: 10 * 0.75 = 7.5 -> 8.
    ASSERT_EQ(sprite_rects(&row, 384, 0, 0, 0, 0, 0, 1, &src, &dst), 1);
    EXPECT_FLOAT_EQ(src.x, 8);
    EXPECT_FLOAT_EQ(src.w, 23);  // 22.5 rounds up
}

TEST(DrawMath, BadReferenceWidthIsNotDrawn) {
    SpriteRow row = {2, 0, 0, 8, 8, 0};
    SDL_FRect src, dst;
    EXPECT_EQ(sprite_rects(&row, 512, 0, 0, 0, 0, 0, 1, &src, &dst), 0);
    row.ref_w = -4;
    EXPECT_EQ(sprite_rects(&row, 512, 0, 0, 0, 0, 0, 1, &src, &dst), 0);
    EXPECT_EQ(sprite_rects(nullptr, 512, 0, 0, 0, 0, 0, 1, &src, &dst), 0);
}

TEST(DrawMath, TextPenPositions) {
    struct Case {
        const char *text;
        double x, size;
        int align;
        double pen;
    } cases[] = {
        {"AB", 160, 10, 0, 160 - 2 * 8.05 / 2},   // centred: n x 0.805 x size around x
        {"HELLO", 160, 20, 0, 160 - 5 * 16.1 / 2},
        {"AB", 30, 10, 1, 30},                    // left-aligned
        {"", 160, 10, 0, 160},
        {"A B", 100, 10, 2, 100 - 3 * 8.05 / 2},  // any align but 1 centres; a space counts
    };
    for (const Case &c : cases) EXPECT_NEAR(text_pen_start(c.text, c.x, c.size, c.align), c.pen, 1e-9) << c.text;
}

TEST(DisplayMath, TateTargetSizes) {
    struct Case {
        int ow, oh, int_scale, w, h;
    } cases[] = {
        {1920, 1080, 0, 1080, 1620},  // r = 3.375
        {1920, 1080, 1, 960, 1440},   // r = 3
        {480, 320, 0, 320, 480},
        {960, 600, 0, 600, 900},      // r = 1.875
        {960, 600, 1, 320, 480},      // r = 1
        {1000, 333, 0, 332, 498},     // 333 x 499.5: lowest bits cleared
        {300, 200, 1, 200, 300},      // r = 0.625 stays fractional with integer scaling
        {1, 1, 0, 2, 2},              // never below 2
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        display_target_size(c.ow, c.oh, c.int_scale, &w, &h);
        EXPECT_EQ(w, c.w) << c.ow << "x" << c.oh << " int " << c.int_scale;
        EXPECT_EQ(h, c.h) << c.ow << "x" << c.oh << " int " << c.int_scale;
    }
}

TEST(DisplayMath, TateWindowCornersMapToTheTurnedPicture) {
    // 1920 x 1080 output, target 1080 x 1620 centred: corners of the picture.
    double cx = 960, cy = 540, sx = 1080 / 320.0, sy = 1620 / 480.0;
    float gx = 0, gy = 0;
    // TATE RIGHT: the window's top-left lands in the game's lower-left region.
    display_tate_to_game(2, 150, 0, cx, cy, sx, sy, &gx, &gy);
    EXPECT_NEAR(gx, 0, 1e-3);
    EXPECT_NEAR(gy, 480, 1e-3);
    // TATE LEFT: the same point lands in the upper-right region.
    display_tate_to_game(1, 150, 0, cx, cy, sx, sy, &gx, &gy);
    EXPECT_NEAR(gx, 320, 1e-3);
    EXPECT_NEAR(gy, 0, 1e-3);
    // The centre is the centre in both.
    for (int o = 1; o <= 2; o++) {
        display_tate_to_game(o, cx, cy, cx, cy, sx, sy, &gx, &gy);
        EXPECT_NEAR(gx, 160, 1e-3);
        EXPECT_NEAR(gy, 240, 1e-3);
    }
}

}  // namespace
