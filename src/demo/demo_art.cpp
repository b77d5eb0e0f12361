// Stand-in art drawn by code, and the sprite table that says where each picture is.
//
// Every sheet is 1024 px wide and every sprite is measured in a reference width of 512,
// so the art is drawn at twice the logical resolution. The sprite ids (table rows) are
// the ones the drawing code asks for; rows it never asks for hold small spare pictures
// or point at glyph cells, so that the table still has exactly 224 valid rows.
#include "demo/demo_internal.h"
#include "game/game.h"

#include <cstdlib>
#include <cstring>

// Sheet names in sheet-index order. Sheets 0 and 1 hold the logo banners. Sheet 2 holds the font
// and interface parts, sheet 3 the stage pictures and sheet 4 the shared character parts. From
// sheet 5 on, each stage owns a pair of sheets: the odd index is its map sheet (background,
// platforms) and the following even index is its creature sheet, which is why the layout steps
// stage rows by two sheets.
const char *const DEMO_SHEET_NAMES[DEMO_SHEET_COUNT] = {
    "tovlogo",     "tovr_logo",   "sysparts",    "stages",      "charaparts",  "stage_1_map", "stage_1_cha",
    "stage_2_map", "stage_2_cha", "stage_3_map", "stage_3_cha", "stage_4_map", "stage_4_cha", "stage_5_map",
    "stage_5_cha", "stage_6_map", "stage_6_cha", "stage_7_map", "stage_7_cha", "stage_8_map", "stage_8_cha",
};

// Sprite positions and sizes are counted in units of this reference width. On a 1024-pixel sheet
// one unit is 2 pixels. On the 512-pixel logo sheets one unit is 1 pixel.
#define REF_W 512
#define SHEET_W 1024
// 96 codes at 16 cells per row make 6 rows, and 6 × 32 units gives 192 units of sheet 2 that
// belong to the font.
#define FONT_ROWS_UNITS 192  // six rows of 32-unit glyph cells, codes 32..127

// x, y, w and h are the frame's rectangle in sheet pixels. col and row are the frame's column and
// row within the sprite. param is the per-row value from the layout.
typedef void (*PaintFn)(Canvas *c, float x, float y, float w, float h, int col, int row, int param);

// One sprite row as laid out: its sheet, frame size, frame grid, position and the painter that
// fills each frame. art_layout_now builds these, and the pixel and cell code reads them.
struct SpriteDef {
    int sheet;
    int w, h;      // units
    // The 2-unit pitch gap keeps neighbouring frames apart, so that the edge padding has room and
    // filtering does not bleed across.
    int cols;      // frame columns (pitch w + 2)
    int rows;      // frame rows (pitch h + 2)
    // Stacked frames (the crumbling platforms) touch each other, so their footprint is stack * h +
    // 2 instead of rows * (h + 2).
    int stack;     // > 0: frames stacked without a gap (pitch h), instead of rows
    // How many units span the sheet width. 512 makes units half-pixels of a 1024 sheet; 1024 makes
    // units equal sheet pixels.
    int ref_w;
    int x, y;      // placed position in units, -1 until laid out
    PaintFn paint;  // null: the row points at existing pixels (glyph cells)
    int param;
};

// The title logo: each letter's row is as wide as its place in the title
// layout, from its resting left edge (10, 32, 66, 102, 119, 153, 175, 207,
// 239, 275) to the next letter's; the last one ends under the badge.
static const char DEMO_LOGO[10] = {'K', 'O', 'B', 'B', 'L', 'E', 'J', 'U', 'M', 'P'};
// Consecutive differences of the resting edges give the widths. For example, 32 - 10 = 22 for K
// and 66 - 32 = 34 for O; the fourth letter gets only 119 - 102 = 17 units.
static const int DEMO_LOGO_WIDTH[10] = {22, 34, 36, 17, 34, 22, 32, 32, 36, 36};

// Filled once by art_layout_now, indexed by sprite id. Every later query reads it after
// demo_art_layout has run.
static SpriteDef s_defs[DEMO_SPRITE_ROWS];
// The exported form of s_defs, narrowed to int16 fields, returned by demo_sprite_table.
static DemoSprite s_table[DEMO_SPRITE_ROWS];
// Per-sheet heights in pixels, each rounded up to a power of two during layout.
static int s_sheet_h[DEMO_SHEET_COUNT];

// ---------------------------------------------------------------- palettes

struct Theme {
    // sky_a is the colour at the top and bottom of a background, sky_b the colour at its middle.
    // The emblem also uses both.
    uint32_t sky_a, sky_b;     // background gradient ends
    uint32_t plat_top, plat_body, plat_dark;
    uint32_t accent;
};

// Indexed by theme number 0..7, the same number that picks a backdrop painter, a preview and an
// emblem digit. The static_assert on BACKDROP_FEATURES ties its length to this table.
static const Theme THEMES[8] = {
    {0x1B1446, 0x3E2C80, 0x8EE07A, 0x8A7FA8, 0x4A4266, 0xFFD27A},  // TOMBLE: lantern night
    {0x2A2620, 0x4E4436, 0xF0B85A, 0x8C6A48, 0x4A3626, 0x6FE8D8},  // GRIVEN: crystal cave
    {0x0B2830, 0x145A66, 0xFFD83A, 0x7E8C96, 0x3C4650, 0xFFF06A},  // ZAPRUN: power plant
    {0x050818, 0x14204C, 0x6AF0FF, 0x6C7EA8, 0x323C62, 0xB8C8FF},  // ORBITA: deep space
    {0x5CB8F2, 0xB8E6FF, 0xFFFFFF, 0xD89A5A, 0x8A5A30, 0xFFFFFF},  // ZINDLE: breezy sky
    {0x0C2E18, 0x1E5E30, 0x9AE65A, 0x8A5E3A, 0x4A321E, 0xC8FF8A},  // FERNIX: fern forest
    {0x260C12, 0x4E1E24, 0xE0443A, 0x9A8A86, 0x54484A, 0xFFB04A},  // KELDASPIRE: candle tower
    {0xFF9A4A, 0x5E2A6E, 0xFFE0A0, 0xB84A3A, 0x5A2020, 0xFFE070},  // VANTIR: dusk sky
};

// The shared outline colour of most shapes.
static const Col INK = {0.08f, 0.06f, 0.14f, 1.0f};
static const Col WHITE = {1, 1, 1, 1};

// ---------------------------------------------------------------- small painters

static void paint_glyph_text(Canvas *c, const char *text, float cx, float cy, float cell, Col top, Col bottom,
                             float ol) {
    float tw = cv_text_width(text, cell);
    cv_text(c, text, cx - tw / 2, cy - 3.5f * cell, cell, top, bottom, ol, INK);
}

static void paint_star(Canvas *c, float cx, float cy, float r_out, float r_in, int points, float rot, Col fill,
                       float ol, Col line) {
    // Room for 32 vertices, so a star may have at most 16 points. The shown callers use 4, 5, 8
    // and 9.
    float xy[64];
    int n = points * 2;
    for (int i = 0; i < n; ++i) {
        // Vertex i sits at rot + i·π/points, starting straight up (−π/2). Even vertices lie on the
        // outer radius and odd ones on the inner radius.
        float a = rot + (float)M_PI * i / points - (float)M_PI / 2;
        float r = (i & 1) ? r_in : r_out;
        xy[2 * i] = cx + r * std::cos(a);
        xy[2 * i + 1] = cy + r * std::sin(a);
    }
    // A star is not convex: draw it as a fan of convex kites around the centre.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < points; ++i) {
            // Kite i joins the centre, the inner vertex before outer vertex 2i, vertex 2i itself
            // and the inner vertex after it. Adding n before taking the modulo wraps i = 0 to the
            // last vertex. For points = 5 that is vertex 9, at xy[18] and xy[19].
            float kite[8] = {cx, cy, xy[(2 * (2 * i + n - 1)) % (2 * n)], xy[(2 * (2 * i + n - 1) + 1) % (2 * n)],
                             xy[4 * i], xy[4 * i + 1], xy[4 * i + 2], xy[4 * i + 3]};
            // All outlines are drawn in a first pass and all fills in a second. The fills then
            // cover the outline strokes along the shared kite edges inside the star, so only the
            // outer rim keeps its line.
            if (pass == 0 && ol > 0) cv_poly(c, kite, 4, line, ol, line);
            if (pass == 1) cv_poly(c, kite, 4, fill);
        }
}

static void paint_logo_letter(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // Letters keep their height; a narrow place condenses the letter instead of
    // letting it spill over its neighbour (the outline and the shadow need 9 px).
    float cell_h = (h - 8) / 7.0f;
    // Height is fixed by cell_h; width shrinks only when the place is narrow. With h = 44 px,
    // cell_h = 36/7 ≈ 5.14. A 36-px place gives (36-9)/5 = 5.4, capped to 5.14, while the 17-px
    // place gives 8/5 = 1.6, a strongly condensed letter.
    float cell_w = std::fmin((w - 9) / 5.0f, cell_h);
    float cx = x + w / 2, cy = y + h / 2;
    // A translucent dark copy offset by (1.5, 2.5) is drawn first, so the coloured letter on top
    // reads as casting a shadow.
    cv_glyph_xy(c, param, cx + 1.5f, cy + 2.5f, cell_w, cell_h, col_rgb(0x2A0E40, 0.6f), col_rgb(0x2A0E40, 0.6f),
                3.5f, col_rgb(0x2A0E40, 0.6f));
    cv_glyph_xy(c, param, cx, cy, cell_w, cell_h, col_rgb(0xFFF07A), col_rgb(0xFF7A1E), 3.0f, col_rgb(0x3A1450));
    // A thin highlight along the top of the letter.
    Canvas clip = *c;
    // The clip ends 2 cell heights above the centre, so only the upper band of the glyph receives
    // the white-to-clear highlight.
    cv_clip(&clip, (int)x, (int)y, (int)(x + w), (int)(cy - 2.0f * cell_h));
    cv_glyph_xy(&clip, param, cx, cy, cell_w, cell_h, col_rgb(0xFFFFFF, 0.55f), col_rgb(0xFFFFFF, 0.0f), 0, INK);
}

static void paint_badge(Canvas *c, float x, float y, float w, float h, int, int, int) {
    // The radius is inset by 3 px so the 2.5-px outline stays inside the frame.
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    paint_star(c, cx, cy, r, r * 0.48f, 5, 0, col_rgb(0xFFD23A), 2.5f, col_rgb(0x3A1450));
    cv_circle(c, cx - r * 0.15f, cy - r * 0.2f, r * 0.18f, col_rgb(0xFFFFFF, 0.7f));
}

static void paint_plaque(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // param 0 and 1 pick the two title lines; any other value gives the short plaque used by the
    // spare row 17.
    const char *text = param == 0 ? "DEMO DATA" : (param == 1 ? "DROP YOUR APK TO IMPORT" : "DEMO");
    Col top = param == 1 ? col_rgb(0x2E3A6E, 0.85f) : col_rgb(0xFF6A8A);
    Col bot = param == 1 ? col_rgb(0x1A2244, 0.85f) : col_rgb(0xC8305A);
    cv_rrect_grad(c, x + 3, y + 3, w - 6, h - 6, (h - 6) / 2, top, bot, 2.0f, col_rgb(0x140A24, 0.9f));
    // The cell must fit 7 rows under a 14-px margin and 6 cells per character across. For the 150
    // × 28-unit plaque (300 × 56 px) with "DEMO DATA", that is min(42/7 = 6, 276/54 ≈ 5.11) ≈
    // 5.11.
    float cell = std::fmin((h - 14) / 7.0f, (w - 24) / (6.0f * (float)strlen(text)));
    paint_glyph_text(c, text, x + w / 2, y + h / 2, cell, WHITE, col_rgb(0xFFE8A0), cell * 0.45f);
}

static void paint_digit(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // A digit is 5 cells wide and 7 tall. A 20 × 28-unit digit is 40 × 56 px, so cell = min(34/5 =
    // 6.8, 50/7 ≈ 7.14) = 6.8.
    float cell = std::fmin((w - 6) / 5.0f, (h - 6) / 7.0f);
    cv_glyph(c, '0' + param, x + w / 2, y + h / 2, cell, col_rgb(0xFFFFFF), col_rgb(0xFFD04A), 2.5f,
             col_rgb(0x1C1030));
}

static void paint_label(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    const char *text = param == 0 ? "HEIGHT" : (param == 1 ? "BEST" : "M");
    // The metres label is a bare glyph with no plaque behind it, so it returns before the plaque
    // is drawn.
    if (param == 2) {
        float cell = std::fmin((w - 4) / 5.0f, (h - 4) / 7.0f);
        cv_glyph(c, 'M', x + w / 2, y + h / 2, cell, col_rgb(0xFFFFFF), col_rgb(0xFFD04A), 2.0f, col_rgb(0x1C1030));
        return;
    }
    Col top = param == 0 ? col_rgb(0x4A8CFF) : col_rgb(0xFFC23A);
    Col bot = param == 0 ? col_rgb(0x2A4CC8) : col_rgb(0xD87A14);
    cv_rrect_grad(c, x + 3, y + 3, w - 6, h - 6, 8, top, bot, 2.0f, col_rgb(0x140A24));
    // This uses the same fit as the plaques but with a 20-px side margin. The height label sits in
    // a 168 × 44-px frame: min(30/7 ≈ 4.29, 148/36 ≈ 4.11) ≈ 4.11.
    float cell = std::fmin((h - 14) / 7.0f, (w - 20) / (6.0f * (float)strlen(text)));
    paint_glyph_text(c, text, x + w / 2, y + h / 2, cell, WHITE, col_rgb(0xFFF0C0), cell * 0.4f);
}

// Button pieces: one long rounded bar, clipped to the cell of each piece.
static void paint_button_piece(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // Pieces 0, 1 and 2 each see one third of a bar three pieces wide. Piece 1, for example,
    // starts its bar at x - w, so its own frame shows the bar's middle. The per-frame clip set in
    // demo_sheet_pixels cuts away the rest.
    float bx = x - param * w, bw = w * 3;
    cv_rrect_grad(c, bx + 3, y + 3, bw - 6, h - 6, 12, col_rgb(0xFFFFFF), col_rgb(0xC8C8D4), 2.5f,
                  col_rgb(0x2A2A3A));
    // A translucent strip over the upper part of the bar gives it a glossy top.
    cv_rrect(c, bx + 8, y + 7, bw - 16, (h - 14) * 0.38f, 8, col_rgb(0xFFFFFF, 0.55f));
}

static void paint_pause(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    // The circle's outline stroke is inset 3 px by r, so it stays inside the frame.
    cv_circle(c, cx, cy, r, col_rgb(0x202040, 0.8f), 2.5f, col_rgb(0xFFFFFF, 0.9f));
    cv_rrect(c, cx - r * 0.42f, cy - r * 0.45f, r * 0.28f, r * 0.9f, 3, WHITE);
    cv_rrect(c, cx + r * 0.14f, cy - r * 0.45f, r * 0.28f, r * 0.9f, 3, WHITE);
}

static void paint_arrow(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 4;
    cv_circle(c, cx, cy, r, col_rgb(0xFF9A2A), 3.0f, col_rgb(0x3A1450));
    cv_circle(c, cx, cy - r * 0.1f, r * 0.8f, col_rgb(0xFFC06A));
    // param 0 points the triangle left and param 1 right. The layout gives the two arrow rows
    // params 0 and 1.
    float s = param ? 1.0f : -1.0f;
    float tri[6] = {cx + s * r * 0.55f, cy, cx - s * r * 0.35f, cy - r * 0.5f, cx - s * r * 0.35f, cy + r * 0.5f};
    cv_poly(c, tri, 3, WHITE, 2.0f, col_rgb(0x3A1450));
}

static void paint_start(Canvas *c, float x, float y, float w, float h, int, int, int) {
    cv_rrect_grad(c, x + 4, y + 4, w - 8, h - 8, 18, col_rgb(0x6AF06A), col_rgb(0x1E9A3A), 3.0f, col_rgb(0x0A2A14));
    cv_rrect(c, x + 12, y + 9, w - 24, (h - 18) * 0.35f, 10, col_rgb(0xFFFFFF, 0.35f));
    // The cell is sized so the group fits in height and in width. The triangle (5 cells), a 2-cell
    // gap and "START" form one group, which the next lines centre horizontally.
    float cell = std::fmin((h - 8) / 7.0f * 0.45f, (w - 40) / 38.0f);
    float tw = cv_text_width("START", cell);
    float tri_w = cell * 5;
    // left is the group's left edge: half the group width left of the frame centre.
    float left = x + w / 2 - (tw + tri_w + cell * 2) / 2;
    float tri[6] = {left, y + h / 2 - cell * 3, left, y + h / 2 + cell * 3, left + tri_w, y + h / 2};
    cv_poly(c, tri, 3, WHITE, 2.0f, col_rgb(0x0A2A14));
    cv_text(c, "START", left + tri_w + cell * 2, y + h / 2 - 3.5f * cell, cell, WHITE, col_rgb(0xE0FFE0),
            cell * 0.45f, col_rgb(0x0A2A14));
}

static void paint_back(Canvas *c, float x, float y, float w, float h, int, int, int) {
    cv_rrect_grad(c, x + 4, y + 4, w - 8, h - 8, 14, col_rgb(0x7A8AC8), col_rgb(0x3A4488), 2.5f, col_rgb(0x10142A));
    float cell = std::fmin((h - 8) / 7.0f * 0.42f, (w - 28) / 30.0f);
    float tw = cv_text_width("BACK", cell);
    // The arrow is 4 cells wide and the text starts 6 cells after ax, so the group width is tw + 6
    // cells. ax centres that group in the frame.
    float ax = x + w / 2 - (tw + cell * 6) / 2;
    float tri[6] = {ax, y + h / 2, ax + cell * 4, y + h / 2 - cell * 3, ax + cell * 4, y + h / 2 + cell * 3};
    cv_poly(c, tri, 3, WHITE);
    cv_text(c, "BACK", ax + cell * 6, y + h / 2 - 3.5f * cell, cell, WHITE, col_rgb(0xDDE4FF), cell * 0.4f,
            col_rgb(0x10142A));
}

static void paint_medal(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // The medal centre is 3 px below the frame centre, leaving room above it for the ribbon, which
    // reaches up to y + 2.
    float cx = x + w / 2, cy = y + h / 2 + 3, r = std::fmin(w, h) / 2 - 8;
    // param picks the face and rim colours: 0 for the locked medal (with its grey ribbon and '?'),
    // 1 and 2 for the two earned grades.
    uint32_t face = param == 2 ? 0xFFC83A : (param == 1 ? 0xD8DCE8 : 0x6A6A78);
    uint32_t rim = param == 2 ? 0xB8761A : (param == 1 ? 0x8A90A4 : 0x3A3A46);
    // The two ribbon quads cross above the medal. The right one is drawn darker so the crossing
    // reads as two bands.
    float rib1[8] = {cx - r * 0.9f, y + 2, cx - r * 0.2f, y + 2, cx + r * 0.1f, cy - r * 0.6f, cx - r * 0.5f, cy - r * 0.6f};
    float rib2[8] = {cx + r * 0.2f, y + 2, cx + r * 0.9f, y + 2, cx + r * 0.5f, cy - r * 0.6f, cx - r * 0.1f, cy - r * 0.6f};
    Col ribbon = param == 0 ? col_rgb(0x50505C) : col_rgb(0xE0405A);
    cv_poly(c, rib1, 4, ribbon, 1.5f, INK);
    cv_poly(c, rib2, 4, col_scale(ribbon, 0.8f), 1.5f, INK);
    cv_circle(c, cx, cy, r, col_rgb(rim), 2.5f, INK);
    cv_circle(c, cx, cy, r * 0.78f, col_rgb(face));
    if (param == 0)
        cv_glyph(c, '?', cx, cy, r * 0.2f, col_rgb(0xA0A0B0), col_rgb(0x8A8A98), 0, INK);
    else
        paint_star(c, cx, cy, r * 0.6f, r * 0.28f, 5, 0, col_rgb(0xFFFFFF, 0.9f), 0, INK);
}

static void paint_slide_bar(Canvas *c, float x, float y, float w, float h, int, int, int) {
    cv_rrect(c, x + 4, y + 4, w - 8, h - 8, (h - 8) / 2, col_rgb(0xFFFFFF, 0.55f), 2.0f, WHITE);
    // Seven tick marks at eighths of the inner width, leaving the two ends bare.
    for (int i = 1; i < 8; ++i) {
        float tx = x + 4 + (w - 8) * i / 8.0f;
        cv_line(c, tx, y + h * 0.35f, tx, y + h * 0.65f, 1.2f, WHITE);
    }
}

static void paint_knob(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 4;
    cv_circle(c, cx, cy, r, col_rgb(0xFFFFFF, 0.85f), 3.0f, WHITE);
    cv_circle(c, cx, cy, r * 0.45f, WHITE);
}

static void paint_touch_arrow(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // The radius is inset by 6 px for the 3-px outline on the circle.
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 6;
    // param 0 mirrors the chevron to point left and param 1 points it right.
    float s = param ? 1.0f : -1.0f;
    cv_circle(c, cx, cy, r, col_rgb(0xFFFFFF, 0.25f), 3.0f, col_rgb(0xFFFFFF, 0.9f));
    float chev[12] = {cx - s * r * 0.35f, cy - r * 0.6f, cx - s * r * 0.05f, cy - r * 0.6f, cx + s * r * 0.55f, cy,
                      cx - s * r * 0.05f, cy + r * 0.6f, cx - s * r * 0.35f, cy + r * 0.6f, cx + s * r * 0.25f, cy};
    // The chevron is concave: draw it as two convex halves.
    float a[8] = {chev[0], chev[1], chev[2], chev[3], chev[4], chev[5], chev[10], chev[11]};
    // Split along the line from the tip (points 4 and 5) to the inner notch (points 10 and 11).
    // Each half is then a convex quad that cv_poly can fill.
    float b[8] = {chev[10], chev[11], chev[4], chev[5], chev[6], chev[7], chev[8], chev[9]};
    cv_poly(c, a, 4, WHITE);
    cv_poly(c, b, 4, WHITE);
}

static void paint_glow(Canvas *c, float x, float y, float w, float h, int, int, int) {
    // A white glow filling the frame, 1 px short of its edge.
    cv_glow(c, x + w / 2, y + h / 2, std::fmin(w, h) / 2 - 1, WHITE, 1.6f);
}

static void paint_ring(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 10;
    // The distance field is negative only within 5 px of the circle of radius r, which gives a
    // 10-px-wide band. Inside that band, alpha 1 - d² falls from 1 on the circle to 0 at the
    // band's edges.
    cv_fill(
        c, x, y, x + w, y + h,
        [&](float px, float py) { return std::fabs(sd_circle(px, py, cx, cy, r)) - 5.0f; },
        [&](float px, float py) {
            float d = std::fabs(sd_circle(px, py, cx, cy, r)) / 5.0f;
            return col_alpha(WHITE, 1.0f - d * d);
        });
}

static void paint_spark(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 1;
    // A glow behind a thin four-pointed star (inner radius only 0.22 of the outer) makes a
    // twinkle.
    cv_glow(c, cx, cy, r, WHITE, 2.0f);
    paint_star(c, cx, cy, r * 0.95f, r * 0.22f, 4, 0, WHITE, 0, INK);
}

static void paint_dark(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // Darkness with a soft hole in the middle; the candle tower's darkness has a warm rim.
    float cx = x + w / 2, cy = y + h / 2;
    // The sizes follow the frame. A 256-unit sprite is 512 px, so the hole is about 56 px and the
    // ramp about 82 px: clear within 56 px of the centre and at full darkness beyond about 138 px.
    float hole = std::fmin(w, h) * 0.11f, edge = std::fmin(w, h) * 0.16f;
    for (int py = (int)y; py < (int)(y + h); ++py)
        for (int px = (int)x; px < (int)(x + w); ++px) {
            float d = std::sqrt((px + 0.5f - cx) * (px + 0.5f - cx) + (py + 0.5f - cy) * (py + 0.5f - cy));
            // t runs from 0 at the hole's edge to 1 at the end of the ramp; sat clamps it to that
            // range.
            float t = sat((d - hole) / edge);
            // A smoothstep curve, so the darkness starts and ends its ramp without a visible edge.
            t = t * t * (3 - 2 * t);
            // With param set, the colour runs from warm at the hole's rim to near black as t
            // grows. Otherwise the darkness is a single colour.
            Col col = param ? col_mix(col_rgb(0x5A2A08), col_rgb(0x080404), t) : col_rgb(0x04060A);
            // The darkness is drawn as per-pixel alpha t · 0.97, so even the outer area lets a
            // trace of the stage through.
            cv_blend(c, px, py, col_alpha(col, t * 0.97f), 1.0f);
        }
}

// ---------------------------------------------------------------- the hero and items

static void paint_hero_body(Canvas *c, float cx, float cy, float r, float squash, int mood, float alpha) {
    // A round little climber: warm orange body, cream belly, a leaf sprout on top.
    float rx = r * (1 + squash * 0.18f), ry = r * (1 - squash * 0.18f);
    Col body = col_alpha(col_rgb(0xFF8A3A), alpha), belly = col_alpha(col_rgb(0xFFE2B0), alpha);
    Col line = col_alpha(INK, alpha);
    // The feet are drawn before the body so the body covers their upper halves.
    cv_ellipse(c, cx - rx * 0.5f, cy + ry * 0.95f, rx * 0.32f, ry * 0.16f, col_alpha(col_rgb(0xC8501E), alpha), 1.5f, line);
    cv_ellipse(c, cx + rx * 0.5f, cy + ry * 0.95f, rx * 0.32f, ry * 0.16f, col_alpha(col_rgb(0xC8501E), alpha), 1.5f, line);
    cv_ellipse(c, cx, cy, rx, ry, body, 2.5f, line);
    cv_ellipse(c, cx, cy + ry * 0.3f, rx * 0.62f, ry * 0.55f, belly);
    float leaf[8] = {cx, cy - ry * 0.9f, cx + r * 0.25f, cy - ry * 1.35f, cx + r * 0.55f, cy - ry * 1.25f,
                     cx + r * 0.2f, cy - ry * 0.95f};
    cv_poly(c, leaf, 4, col_alpha(col_rgb(0x5AD04A), alpha), 1.5f, line);
    // The surprised face returns early and skips the cheeks and the flat mouth that the other
    // moods share.
    if (mood == 2) {  // surprised: round eyes
        cv_circle(c, cx - rx * 0.35f, cy - ry * 0.2f, r * 0.2f, col_alpha(WHITE, alpha), 1.5f, line);
        cv_circle(c, cx + rx * 0.35f, cy - ry * 0.2f, r * 0.2f, col_alpha(WHITE, alpha), 1.5f, line);
        cv_circle(c, cx - rx * 0.35f, cy - ry * 0.2f, r * 0.08f, line);
        cv_circle(c, cx + rx * 0.35f, cy - ry * 0.2f, r * 0.08f, line);
        cv_circle(c, cx, cy + ry * 0.3f, r * 0.1f, line);
        return;
    }
    if (mood == 1) {  // closed happy eyes
        cv_line(c, cx - rx * 0.48f, cy - ry * 0.18f, cx - rx * 0.22f, cy - ry * 0.26f, 1.6f, line);
        cv_line(c, cx + rx * 0.48f, cy - ry * 0.18f, cx + rx * 0.22f, cy - ry * 0.26f, 1.6f, line);
    } else {
        cv_ellipse(c, cx - rx * 0.33f, cy - ry * 0.2f, r * 0.12f, r * 0.18f, line);
        cv_ellipse(c, cx + rx * 0.33f, cy - ry * 0.2f, r * 0.12f, r * 0.18f, line);
        cv_circle(c, cx - rx * 0.3f, cy - ry * 0.28f, r * 0.05f, col_alpha(WHITE, alpha));
        cv_circle(c, cx + rx * 0.36f, cy - ry * 0.28f, r * 0.05f, col_alpha(WHITE, alpha));
    }
    cv_ellipse(c, cx - rx * 0.62f, cy + ry * 0.05f, r * 0.12f, r * 0.07f, col_alpha(col_rgb(0xFF5A6A, 0.6f), alpha));
    cv_ellipse(c, cx + rx * 0.62f, cy + ry * 0.05f, r * 0.12f, r * 0.07f, col_alpha(col_rgb(0xFF5A6A, 0.6f), alpha));
    cv_line(c, cx - r * 0.12f, cy + ry * 0.12f, cx + r * 0.12f, cy + ry * 0.12f, 1.4f, line);
}

static void paint_hero(Canvas *c, float x, float y, float w, float h, int col, int, int param) {
    // The three columns of the hero's row are plain, squashed (landing) and stretched (rising).
    float squash = col == 1 ? 1.0f : (col == 2 ? -1.0f : 0.0f);
    // The rows after the hero's first row pass params 1 and 2, which select the happy and
    // surprised faces.
    int mood = param == 1 ? 1 : (param == 2 ? 2 : 0);
    paint_hero_body(c, x + w / 2, y + h / 2 + 2, std::fmin(w, h) * 0.36f, squash, mood, 1.0f);
}

static void paint_death(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // Frames 0..8 (rows 95..103): the hero turns into a rising, fading sparkle.
    float t = param / 8.0f;
    float cx = x + w / 2, cy = y + h / 2 + (1 - t) * 4;
    float r = std::fmin(w, h) * 0.34f * (1 - 0.6f * t);
    cv_glow(c, cx, cy, r * 1.6f, col_rgb(0xFFF0C0, 0.7f), 1.5f);
    paint_hero_body(c, cx, cy, r, 0, 2, 1 - 0.75f * t);
    paint_star(c, cx + r * 1.1f, cy - r, r * 0.35f + 2, r * 0.12f + 1, 4, t, WHITE, 0, INK);
}

static void paint_pop(Canvas *c, float x, float y, float w, float h, int, int, int) {
    // The radius is inset 3 px so the star's 2-px outline fits inside the frame.
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    cv_glow(c, cx, cy, r, col_rgb(0xFFF6C0, 0.9f), 1.2f);
    paint_star(c, cx, cy, r * 0.95f, r * 0.45f, 8, 0.2f, col_rgb(0xFFE05A), 2.0f, col_rgb(0xB85A10));
    cv_circle(c, cx, cy, r * 0.3f, WHITE);
}

static void paint_dot(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2;
    // The glow fills the frame; the coin sits inside it at 45% of the radius with a small
    // highlight.
    cv_glow(c, cx, cy, r, col_rgb(0xFFF0A0, 0.8f), 2.0f);
    cv_circle(c, cx, cy, r * 0.45f, col_rgb(0xFFE04A), 1.5f, col_rgb(0x8A5A00));
    cv_circle(c, cx - r * 0.12f, cy - r * 0.14f, r * 0.14f, WHITE);
}

static void paint_orb(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2;
    cv_glow(c, cx, cy, r, col_rgb(0xFF7AE0, 0.9f), 1.5f);
    // The orb's core is the circle of radius 0.62r. Its colour runs from white at a point up and
    // left of the centre to magenta 0.8r away from that point, which reads as a lit sphere.
    cv_fill(
        c, cx - r, cy - r, cx + r, cy + r, [&](float px, float py) { return sd_circle(px, py, cx, cy, r * 0.62f); },
        [&](float px, float py) {
            float d = std::sqrt((px - cx + r * 0.2f) * (px - cx + r * 0.2f) + (py - cy + r * 0.2f) * (py - cy + r * 0.2f));
            return col_mix(col_rgb(0xFFFFFF), col_rgb(0xD02AC8), sat(d / (r * 0.8f)));
        });
    paint_star(c, cx, cy, r * 0.4f, r * 0.16f, 4, 0, col_rgb(0xFFFFFF, 0.85f), 0, INK);
}

// Bonus items (kinds 5..13) and the three special pickups (balloon, candle, hat).
static void paint_item(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    const float ol = 2.0f;
    // The layout gives its twelve bonus rows params 0..11. Cases 0..10 are the named pictures, and
    // any other param falls to the propeller hat.
    switch (param) {
    case 0: {  // twin berries
        cv_line(c, cx, cy - r, cx - r * 0.45f, cy + r * 0.2f, 1.5f, col_rgb(0x3A7A2A));
        cv_line(c, cx, cy - r, cx + r * 0.45f, cy + r * 0.3f, 1.5f, col_rgb(0x3A7A2A));
        cv_circle(c, cx - r * 0.45f, cy + r * 0.45f, r * 0.45f, col_rgb(0xE8304A), ol, INK);
        cv_circle(c, cx + r * 0.45f, cy + r * 0.5f, r * 0.45f, col_rgb(0xE8304A), ol, INK);
        cv_circle(c, cx - r * 0.6f, cy + r * 0.3f, r * 0.12f, WHITE);
        cv_circle(c, cx + r * 0.3f, cy + r * 0.35f, r * 0.12f, WHITE);
        break;
    }
    case 1: {  // lemon drop
        cv_ellipse(c, cx, cy, r, r * 0.72f, col_rgb(0xFFE83A), ol, INK);
        cv_ellipse(c, cx - r * 0.3f, cy - r * 0.25f, r * 0.3f, r * 0.14f, col_rgb(0xFFFFFF, 0.8f));
        break;
    }
    case 2: {  // grape bunch
        for (int i = 0; i < 6; ++i) {
            // Offsets in radii for six grapes: three on top, two below them and one at the bottom
            // tip.
            static const float gx[6] = {-0.45f, 0.0f, 0.45f, -0.22f, 0.22f, 0.0f};
            static const float gy[6] = {-0.35f, -0.35f, -0.35f, 0.1f, 0.1f, 0.55f};
            cv_circle(c, cx + gx[i] * r, cy + gy[i] * r, r * 0.34f, col_rgb(0x8A4AE0), 1.5f, INK);
        }
        cv_line(c, cx, cy - r * 0.7f, cx + r * 0.3f, cy - r, 1.5f, col_rgb(0x3A7A2A));
        break;
    }
    case 3: {  // blue gem
        float gem[10] = {cx - r, cy - r * 0.3f, cx - r * 0.5f, cy - r * 0.8f, cx + r * 0.5f, cy - r * 0.8f,
                         cx + r, cy - r * 0.3f, cx, cy + r};
        cv_poly(c, gem, 5, col_rgb(0x3AB0FF), ol, INK);
        float facet[6] = {cx - r * 0.5f, cy - r * 0.3f, cx + r * 0.5f, cy - r * 0.3f, cx, cy + r * 0.7f};
        cv_poly(c, facet, 3, col_rgb(0x9ADCFF));
        break;
    }
    case 4: {  // crown
        float p1[6] = {cx - r, cy + r * 0.2f, cx - r, cy - r * 0.5f, cx - r * 0.4f, cy + r * 0.2f};
        float p2[6] = {cx - r * 0.45f, cy + r * 0.2f, cx, cy - r * 0.8f, cx + r * 0.45f, cy + r * 0.2f};
        float p3[6] = {cx + r * 0.4f, cy + r * 0.2f, cx + r, cy - r * 0.5f, cx + r, cy + r * 0.2f};
        cv_poly(c, p1, 3, col_rgb(0xFFC83A), ol, INK);
        cv_poly(c, p2, 3, col_rgb(0xFFC83A), ol, INK);
        cv_poly(c, p3, 3, col_rgb(0xFFC83A), ol, INK);
        cv_rrect(c, cx - r, cy + r * 0.1f, 2 * r, r * 0.55f, 2, col_rgb(0xFFC83A), ol, INK);
        cv_circle(c, cx, cy + r * 0.38f, r * 0.14f, col_rgb(0xE8304A));
        break;
    }
    case 5: {  // bell
        cv_ellipse(c, cx, cy, r * 0.75f, r * 0.8f, col_rgb(0xFFD84A), ol, INK);
        cv_rrect(c, cx - r, cy + r * 0.35f, 2 * r, r * 0.35f, 4, col_rgb(0xFFD84A), ol, INK);
        cv_circle(c, cx, cy + r * 0.85f, r * 0.18f, col_rgb(0xB87A1A), 1.5f, INK);
        break;
    }
    case 6: {  // spotted mushroom
        cv_rrect(c, cx - r * 0.35f, cy, r * 0.7f, r, 4, col_rgb(0xFFF0D8), ol, INK);
        cv_ellipse(c, cx, cy - r * 0.1f, r, r * 0.65f, col_rgb(0x3AB05A), ol, INK);
        cv_circle(c, cx - r * 0.45f, cy - r * 0.2f, r * 0.18f, WHITE);
        cv_circle(c, cx + r * 0.3f, cy - r * 0.4f, r * 0.22f, WHITE);
        break;
    }
    case 7: {  // layer cake
        cv_rrect(c, cx - r, cy - r * 0.2f, 2 * r, r * 1.1f, 4, col_rgb(0xFFE0C0), ol, INK);
        cv_rrect(c, cx - r, cy - r * 0.2f, 2 * r, r * 0.35f, 4, col_rgb(0xFF7AB0));
        cv_circle(c, cx, cy - r * 0.45f, r * 0.25f, col_rgb(0xE8304A), 1.5f, INK);
        break;
    }
    case 8: {  // big star
        paint_star(c, cx, cy, r * 1.05f, r * 0.5f, 5, 0, col_rgb(0xFFE03A), ol, INK);
        cv_circle(c, cx - r * 0.2f, cy - r * 0.1f, r * 0.1f, INK);
        cv_circle(c, cx + r * 0.2f, cy - r * 0.1f, r * 0.1f, INK);
        break;
    }
    case 9: {  // balloon pickup
        cv_line(c, cx, cy + r * 0.3f, cx + r * 0.2f, cy + r, 1.2f, INK);
        cv_ellipse(c, cx, cy - r * 0.2f, r * 0.75f, r * 0.85f, col_rgb(0xFF4A6A), ol, INK);
        cv_ellipse(c, cx - r * 0.3f, cy - r * 0.45f, r * 0.15f, r * 0.25f, col_rgb(0xFFFFFF, 0.7f));
        break;
    }
    case 10: {  // candle pickup
        cv_glow(c, cx, cy - r * 0.55f, r * 0.7f, col_rgb(0xFFC04A, 0.9f), 1.5f);
        cv_rrect(c, cx - r * 0.32f, cy - r * 0.2f, r * 0.64f, r * 1.2f, 3, col_rgb(0xFFF4E0), ol, INK);
        cv_ellipse(c, cx, cy - r * 0.55f, r * 0.18f, r * 0.32f, col_rgb(0xFF9A1A), 1.2f, col_rgb(0xC8401A));
        break;
    }
    default: {  // propeller hat pickup
        cv_ellipse(c, cx, cy + r * 0.1f, r * 0.8f, r * 0.55f, col_rgb(0x3A7AFF), ol, INK);
        cv_rrect(c, cx - r, cy + r * 0.2f, 2 * r, r * 0.3f, 3, col_rgb(0xFFD23A), ol, INK);
        cv_line(c, cx, cy - r * 0.45f, cx, cy - r * 0.8f, 1.5f, INK);
        cv_ellipse(c, cx, cy - r * 0.85f, r * 0.7f, r * 0.14f, col_rgb(0xE8304A), 1.5f, INK);
        break;
    }
    }
}

static void paint_balloon(Canvas *c, float x, float y, float w, float h, int col, int, int) {
    float cx = x + w / 2, r = w * 0.36f;
    // Columns 0, 1 and 2 lean the balloon left, centre and right. The string's lower end moves
    // half as far the other way, so the balloon appears to sway on it.
    float sway = (col - 1) * r * 0.15f;
    float by = y + r + 4;
    cv_line(c, cx + sway, by + r * 1.05f, cx - sway * 0.5f, y + h - 2, 1.3f, INK);
    cv_ellipse(c, cx + sway, by, r, r * 1.12f, col_rgb(0xFF4A6A), 2.0f, INK);
    cv_ellipse(c, cx + sway - r * 0.35f, by - r * 0.4f, r * 0.2f, r * 0.32f, col_rgb(0xFFFFFF, 0.7f));
    float knot[6] = {cx + sway, by + r * 1.05f, cx + sway - 3, by + r * 1.25f, cx + sway + 3, by + r * 1.25f};
    cv_poly(c, knot, 3, col_rgb(0xC82A4A));
}

static void paint_hat(Canvas *c, float x, float y, float w, float h, int col, int, int) {
    float cx = x + w / 2, cy = y + h * 0.62f, r = w * 0.34f;
    // Columns 0 and 1 turn the brim one way, and columns 2 and 3 the other.
    float face = col < 2 ? 1.0f : -1.0f;
    cv_ellipse(c, cx, cy, r, r * 0.62f, col_rgb(0x3A7AFF), 2.0f, INK);
    cv_rrect(c, cx - r * 1.15f + face * r * 0.2f, cy + r * 0.15f, r * 2.1f, r * 0.32f, 3, col_rgb(0xFFD23A), 2.0f, INK);
    cv_line(c, cx, cy - r * 0.6f, cx, y + 5, 1.5f, INK);
    // Odd columns squeeze the propeller to 35% of its width, so alternating frames look like it
    // spins.
    float spin = (col & 1) ? 0.35f : 1.0f;
    cv_ellipse(c, cx, y + 5, r * spin, 2.5f, col_rgb(0xE8304A), 1.2f, INK);
}

static void paint_bubble(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 2;
    Col rim = param ? col_rgb(0xFF7AF0) : col_rgb(0x7AC8FF);
    cv_fill(
        c, x, y, x + w, y + h, [&](float px, float py) { return sd_circle(px, py, cx, cy, r); },
        [&](float px, float py) {
            // The alpha rises with the cube of the distance from the centre: 0.15 in the middle
            // and 0.9 at the rim, so the bubble is mostly clear with a strong edge.
            float d = sat(std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)) / r);
            return col_alpha(rim, 0.15f + 0.75f * d * d * d);
        });
    cv_ellipse(c, cx - r * 0.4f, cy - r * 0.45f, r * 0.2f, r * 0.12f, col_rgb(0xFFFFFF, 0.8f));
}

static void paint_spare(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    // Only param modulo 6 matters. The eight spare rows from id 216 get params 0..7, so their last
    // two repeat the heart and the key.
    switch (param % 6) {
    case 0:  // heart
        // The lobes are drawn with outlines first. The plain triangle and the plain refills that
        // follow cover the outline strokes inside the heart, leaving only the outer edge.
        cv_circle(c, cx - r * 0.45f, cy - r * 0.2f, r * 0.5f, col_rgb(0xFF4A6A), 1.5f, INK);
        cv_circle(c, cx + r * 0.45f, cy - r * 0.2f, r * 0.5f, col_rgb(0xFF4A6A), 1.5f, INK);
        {
            float t[6] = {cx - r * 0.92f, cy, cx + r * 0.92f, cy, cx, cy + r};
            cv_poly(c, t, 3, col_rgb(0xFF4A6A));
        }
        cv_circle(c, cx - r * 0.45f, cy - r * 0.2f, r * 0.5f, col_rgb(0xFF4A6A));
        cv_circle(c, cx + r * 0.45f, cy - r * 0.2f, r * 0.5f, col_rgb(0xFF4A6A));
        break;
    case 1:  // key
        cv_circle(c, cx - r * 0.5f, cy, r * 0.4f, col_rgb(0xFFC83A), 1.5f, INK);
        cv_rrect(c, cx - r * 0.2f, cy - r * 0.12f, r * 1.1f, r * 0.24f, 2, col_rgb(0xFFC83A), 1.5f, INK);
        cv_circle(c, cx - r * 0.5f, cy, r * 0.15f, INK);
        break;
    case 2:  // coin
        cv_circle(c, cx, cy, r, col_rgb(0xFFC83A), 1.5f, INK);
        cv_circle(c, cx, cy, r * 0.65f, col_rgb(0xFFE07A));
        break;
    case 3:  // cloud
        cv_circle(c, cx - r * 0.4f, cy + r * 0.1f, r * 0.5f, WHITE, 1.5f, col_rgb(0x8AA0C0));
        cv_circle(c, cx + r * 0.3f, cy - r * 0.1f, r * 0.6f, WHITE, 1.5f, col_rgb(0x8AA0C0));
        cv_circle(c, cx - r * 0.4f, cy + r * 0.1f, r * 0.5f, WHITE);
        break;
    case 4:  // leaf
        cv_ellipse(c, cx, cy, r, r * 0.45f, col_rgb(0x5AD04A), 1.5f, INK);
        cv_line(c, cx - r * 0.8f, cy, cx + r * 0.8f, cy, 1.0f, col_rgb(0x2A7A2A));
        break;
    default:  // flake
        // Three lines through the centre, at 0, π/3 and 2π/3, give six arms.
        for (int i = 0; i < 3; ++i) {
            float a = (float)M_PI * i / 3;
            cv_line(c, cx - r * std::cos(a), cy - r * std::sin(a), cx + r * std::cos(a), cy + r * std::sin(a), 1.6f,
                    col_rgb(0xBFE8FF));
        }
        break;
    }
}

// ---------------------------------------------------------------- creatures

enum Shape { SH_WISP, SH_BALL, SH_BAT, SH_BOX, SH_SPIKY, SH_SAUCER, SH_LIZARD, SH_BIRD, SH_VENT, SH_JET };

// A creature's look: which Shape painter draws it, its body colour and its accent colour.
struct Critter {
    int shape;
    uint32_t body, accent;
};

// Creature styles by sprite id (enemies, divers, flyers, raiders).
static Critter critter_for(int id) {
    // Any id not listed gets a grey ball, so a painter asked for an unknown id still draws
    // something.
    switch (id) {
    case SPRITE_GHOST_FIRST: return {SH_WISP, 0xFF5A3A, 0xFFD0A0};
    case SPRITE_GHOST_FIRST + 1: return {SH_WISP, 0x3AC0FF, 0xD0F0FF};
    case SPRITE_GHOST_FIRST + 2: return {SH_WISP, 0xFFC03A, 0xFFF0B0};
    case SPRITE_GHOST_FIRST + 3: return {SH_WISP, 0xFFA0B0, 0xFFE8EC};
    case SPRITE_SWING: return {SH_BAT, 0xFF8A5A, 0xFFD8B0};
    case SPRITE_PUMP: return {SH_VENT, 0x5AE05A, 0xFF5A5A};
    case SPRITE_OBSTACLE: return {SH_SPIKY, 0xFFF04A, 0xFFFFFF};
    case SPRITE_BUMPER_LEFT: return {SH_BALL, 0xFF4A3A, 0xFFE0A0};
    case SPRITE_BUMPER_RIGHT: return {SH_BALL, 0x5A5AFF, 0xC8D0FF};
    case SPRITE_DIVER_FIRST: return {SH_SAUCER, 0x8A8AFF, 0xFFFFFF};
    case SPRITE_DIVER_FIRST + 1: return {SH_SAUCER, 0x5AE0C8, 0xFFFFFF};
    case SPRITE_DIVER_FIRST + 2: return {SH_SAUCER, 0xFF8AD0, 0xFFFFFF};
    case SPRITE_PATROLLER_SLOW: return {SH_BALL, 0xFF3A3A, 0xFFD0D0};
    case SPRITE_PATROLLER_FAST: return {SH_BALL, 0xFF40D8, 0xFFD0F4};
    case SPRITE_ROLLER_OWNER: return {SH_BOX, 0x4A66FF, 0xFFE04A};
    case SPRITE_CHASER: return {SH_BAT, 0x8AFF8A, 0xFFFFFF};
    case SPRITE_BOBBER: return {SH_SPIKY, 0xE0302A, 0xFFD0A0};
    case SPRITE_ROW_RUNNER: return {SH_LIZARD, 0xE6B400, 0xFFF0A0};
    case SPRITE_EXTRA_RUNNER: return {SH_LIZARD, 0xE64D82, 0xFFD8E8};
    case SPRITE_CROSSER: return {SH_BIRD, 0x2AE6E6, 0xFFFFFF};
    case SPRITE_COMPANION: return {SH_BAT, 0x8AD04A, 0xFFFFE0};
    case SPRITE_RISER: return {SH_BIRD, 0x9A4AE6, 0xF0D8FF};
    case SPRITE_SPINNER: return {SH_SPIKY, 0xDE1A00, 0xFFD04A};
    case SPRITE_BOX: return {SH_BOX, 0xDE6914, 0xFFE0A0};
    case SPRITE_TWIN: return {SH_BAT, 0x21BAEB, 0xE0F8FF};
    case SPRITE_CRUSHER: return {SH_BOX, 0x1E7A1E, 0xC8FFC8};
    case SPRITE_BOX_MONSTER: return {SH_BALL, 0xB03AE0, 0xFFD0FF};
    case SPRITE_SWOOPER: return {SH_JET, 0xE0E8FF, 0xFF5A3A};
    case SPRITE_SHOOTER: return {SH_SAUCER, 0xFFB03A, 0xFFFFFF};
    case SPRITE_SWOOPER_FAST: return {SH_JET, 0xFFE04A, 0x3A7AFF};
    case SPRITE_DASHER: return {SH_SPIKY, 0xFF5A8A, 0xFFFFFF};
    default: return {SH_BALL, 0xA0A0A0, 0xFFFFFF};
    }
}

static void paint_eyes(Canvas *c, float cx, float cy, float r, float face, int mode, int blink) {
    // The eyes sit 0.32r either side of the centre and a little above it. face shifts both eyes,
    // and then the pupils, towards the way the creature looks.
    float ex = r * 0.32f, ey = -r * 0.12f;
    for (int s = -1; s <= 1; s += 2) {
        float x = cx + s * ex + face * r * 0.12f, y = cy + ey;
        // Knocked-out eyes are crosses and skip the whites and pupils; the mouth below also
        // appears only in mode 1.
        if (mode == 3) {  // dizzy: crossed eyes
            cv_line(c, x - r * 0.14f, y - r * 0.14f, x + r * 0.14f, y + r * 0.14f, 1.6f, INK);
            cv_line(c, x - r * 0.14f, y + r * 0.14f, x + r * 0.14f, y - r * 0.14f, 1.6f, INK);
            continue;
        }
        if (blink && mode == 0) {
            cv_line(c, x - r * 0.14f, y, x + r * 0.14f, y, 1.4f, INK);
            continue;
        }
        // In the flashing frightened mood the eye whites turn red.
        Col white = mode == 2 ? col_rgb(0xFF6A6A) : WHITE;
        cv_ellipse(c, x, y, r * 0.17f, r * 0.22f, white, 1.4f, INK);
        // Frightened eyes get smaller pupils (0.05r instead of 0.09r).
        float pr = mode == 1 ? r * 0.05f : r * 0.09f;
        cv_circle(c, x + face * r * 0.06f, y + r * 0.03f, pr, INK);
    }
    if (mode == 1) {  // frightened wavy mouth
        float y = cy + r * 0.35f;
        for (int i = 0; i < 4; ++i) {
            float x0 = cx - r * 0.4f + i * r * 0.2f;
            cv_line(c, x0, y + ((i & 1) ? -2.0f : 2.0f), x0 + r * 0.2f, y + ((i & 1) ? 2.0f : -2.0f), 1.2f, WHITE);
        }
    }
}

// Where and how one frame of a creature is drawn: its middle and size, the way
// it faces, its frame of the walk (anim) and its mood (0 plain, 1 frightened,
// 2 frightened flashing, 3 knocked out) with the colours that go with it.
struct CritterPose {
    // bob is the vertical body offset of the walk frame, −1.5 or +1.5 px. face is −1 for left and
    // +1 for right.
    float cx, cy, r, bob, face;
    int anim, mode, col;
    Col body, accent;
    // The jet's wings use this, so they keep the style's accent while the hull takes the mood
    // colours.
    uint32_t accent_rgb;  // the style's own accent, whatever the mood
};

// One outline width shared by all creature painters.
static const float CRITTER_OUTLINE = 2.2f;

// A will-o'-wisp: a round flame whose tip flickers upward, with one bright spot.
static void critter_wisp(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, bob = p.bob, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    // The tip leans one way or the other on alternate frames, plus a little towards where the
    // creature faces.
    float sway = (anim ? 1.0f : -1.0f) * r * 0.25f + face * r * 0.15f;
    float tip[6] = {cx - r * 0.8f, cy + r * 0.1f, cx + r * 0.8f, cy + r * 0.1f, cx + sway, cy - r * 1.25f};
    float side1[6] = {cx - r * 0.85f, cy + r * 0.3f, cx - r * 0.35f, cy - r * 0.3f, cx - r * 1.05f - sway * 0.3f, cy - r * 0.75f};
    float side2[6] = {cx + r * 0.85f, cy + r * 0.3f, cx + r * 0.35f, cy - r * 0.3f, cx + r * 1.05f - sway * 0.3f, cy - r * 0.75f};
    // The side flames and the outlined tip and circle are drawn first. The tip and circle are then
    // filled again without outlines, which hides their strokes where they overlap and leaves one
    // silhouette.
    cv_poly(c, side1, 3, col_scale(body, 0.85f), ol, INK);
    cv_poly(c, side2, 3, col_scale(body, 0.85f), ol, INK);
    cv_poly(c, tip, 3, body, ol, INK);
    cv_circle(c, cx, cy + r * 0.3f, r * 0.85f, body, ol, INK);
    cv_poly(c, tip, 3, body);
    cv_circle(c, cx, cy + r * 0.3f, r * 0.85f, body);
    cv_ellipse(c, cx, cy + r * 0.55f, r * 0.5f, r * 0.32f, col_alpha(accent, 0.75f));
    paint_eyes(c, cx, cy + r * 0.3f + bob * 0.3f, r * 0.9f, face, mode, 0);
}

// A round flier with two flapping wings.
static void critter_bat(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, bob = p.bob, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    // Frame 1 raises the wings (their tips go 0.7r up) and frame 0 lowers them, making a flap.
    float wing = anim ? -0.7f : 0.25f;
    for (int s = -1; s <= 1; s += 2) {
        float wg[8] = {cx + s * r * 0.6f, cy - r * 0.2f, cx + s * r * 1.35f, cy + wing * r - r * 0.2f,
                       cx + s * r * 1.2f, cy + wing * r + r * 0.4f, cx + s * r * 0.6f, cy + r * 0.3f};
        cv_poly(c, wg, 4, col_scale(body, 0.75f), ol, INK);
    }
    cv_circle(c, cx, cy + bob, r * 0.8f, body, ol, INK);
    cv_ellipse(c, cx, cy + r * 0.35f + bob, r * 0.45f, r * 0.3f, accent);
    paint_eyes(c, cx, cy + bob, r * 0.9f, face, mode, 0);
}

// A block with a frowning brow and two feet.
static void critter_box(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, bob = p.bob, face = p.face;
    int mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    cv_rrect_grad(c, cx - r, cy - r * 0.9f + bob, 2 * r, 1.8f * r, r * 0.3f, body, col_scale(body, 0.7f), ol, INK);
    cv_rrect(c, cx - r * 0.75f, cy + r * 0.3f + bob, 1.5f * r, r * 0.3f, 3, accent);
    cv_line(c, cx - r * 0.55f, cy - r * 0.55f + bob, cx - r * 0.15f, cy - r * 0.4f + bob, 1.6f, INK);
    cv_line(c, cx + r * 0.55f, cy - r * 0.55f + bob, cx + r * 0.15f, cy - r * 0.4f + bob, 1.6f, INK);
    paint_eyes(c, cx, cy + bob, r, face, mode, 0);
    // The feet are drawn without bob, so the body bounces while the feet stay on the ground line.
    cv_rrect(c, cx - r * 0.95f, cy + r * 0.85f, r * 0.5f, r * 0.2f, 2, col_scale(body, 0.5f), 1.2f, INK);
    cv_rrect(c, cx + r * 0.45f, cy + r * 0.85f, r * 0.5f, r * 0.2f, 2, col_scale(body, 0.5f), 1.2f, INK);
}

// A spiked ball that turns a little between frames.
static void critter_spiky(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    // Frame 1 turns the spikes by 0.2 rad, so alternating frames look like rolling.
    float rot = anim ? 0.2f : 0.0f;
    paint_star(c, cx, cy, r * 1.15f, r * 0.75f, 9, rot, col_scale(body, 0.8f), ol, INK);
    cv_circle(c, cx, cy, r * 0.8f, body);
    cv_circle(c, cx - r * 0.3f, cy - r * 0.35f, r * 0.18f, col_alpha(accent, 0.7f));
    paint_eyes(c, cx, cy, r * 0.9f, face, mode, 0);
}

// A flying saucer with a pilot in its dome and blinking lights.
static void critter_saucer(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, bob = p.bob, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    cv_ellipse(c, cx, cy - r * 0.3f + bob, r * 0.55f, r * 0.5f, col_rgb(0xBFEFFF, 0.9f), ol, INK);
    cv_ellipse(c, cx, cy + r * 0.15f + bob, r * 1.15f, r * 0.42f, body, ol, INK);
    for (int i = -1; i <= 1; ++i) {
        // The three lights alternate. Frame 0 lights only the middle one, and frame 1 lights the
        // two outer ones.
        int lit = (i + 1 + anim) & 1;
        cv_circle(c, cx + i * r * 0.6f, cy + r * 0.2f + bob, r * 0.12f, lit ? accent : col_scale(body, 0.5f));
    }
    paint_eyes(c, cx, cy - r * 0.3f + bob, r * 0.6f, face, mode, 0);
}

// A lizard walking towards where it faces, its tail behind.
static void critter_lizard(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, bob = p.bob, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    // The tail points away from the facing direction, and its tip moves with bob.
    float tail[6] = {cx - face * r * 0.5f, cy - r * 0.1f, cx - face * r * 1.3f, cy + r * 0.2f + bob,
                     cx - face * r * 0.5f, cy + r * 0.45f};
    cv_poly(c, tail, 3, body, ol, INK);
    cv_ellipse(c, cx - face * r * 0.1f, cy + r * 0.2f, r * 0.8f, r * 0.5f, body, ol, INK);
    cv_circle(c, cx + face * r * 0.55f, cy - r * 0.25f, r * 0.5f, body, ol, INK);
    cv_ellipse(c, cx - face * r * 0.1f, cy + r * 0.35f, r * 0.5f, r * 0.22f, accent);
    // The two legs swing in opposite directions, and each frame flips the swing.
    float step = anim ? r * 0.2f : -r * 0.2f;
    cv_line(c, cx - r * 0.4f, cy + r * 0.6f, cx - r * 0.4f + step, cy + r * 0.95f, 2.0f, INK);
    cv_line(c, cx + r * 0.3f, cy + r * 0.6f, cx + r * 0.3f - step, cy + r * 0.95f, 2.0f, INK);
    paint_eyes(c, cx + face * r * 0.55f, cy - r * 0.25f, r * 0.6f, face, mode, 0);
}

// A bird with a beak and one flapping wing.
static void critter_bird(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    // Frame 1 raises the wing and frame 0 lowers it.
    float wing = anim ? -0.6f : 0.3f;
    cv_ellipse(c, cx, cy, r, r * 0.75f, body, ol, INK);
    float beak[6] = {cx + face * r * 0.85f, cy - r * 0.15f, cx + face * r * 1.35f, cy, cx + face * r * 0.85f, cy + r * 0.15f};
    cv_poly(c, beak, 3, col_rgb(0xFFB03A), 1.5f, INK);
    float wg[8] = {cx - face * r * 0.1f, cy - r * 0.1f, cx - face * r * 0.9f, cy + wing * r, cx - face * r * 0.6f,
                   cy + wing * r + r * 0.35f, cx + face * r * 0.2f, cy + r * 0.25f};
    cv_poly(c, wg, 4, accent, 1.5f, INK);
    paint_eyes(c, cx + face * r * 0.35f, cy - r * 0.2f, r * 0.7f, face, mode, 0);
}

// A mound with a lamp on top that flashes.
static void critter_vent(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, face = p.face;
    int anim = p.anim, mode = p.mode, col = p.col;
    Col body = p.body;
    const float ol = CRITTER_OUTLINE;
    float mound[8] = {cx - r * 1.15f, cy + r * 0.95f, cx - r * 0.5f, cy - r * 0.7f, cx + r * 0.5f, cy - r * 0.7f,
                      cx + r * 1.15f, cy + r * 0.95f};
    cv_poly(c, mound, 4, col_rgb(0x7A6A5A), ol, INK);
    // Columns with bit 1 set (2, 3, 6 and 7) light the lamp red, and odd columns add a glow around
    // it, so the frame sequence flashes.
    Col lamp = (col & 2) ? col_rgb(0xFF5A5A) : body;
    cv_circle(c, cx, cy - r * 0.55f, r * 0.3f, lamp, 1.5f, INK);
    if (anim) cv_glow(c, cx, cy - r * 0.55f, r * 0.6f, col_alpha(lamp, 0.6f), 1.5f);
    paint_eyes(c, cx, cy + r * 0.3f, r * 0.8f, face, mode, 0);
}

// A rocket with swept wings and a flame under it.
static void critter_jet(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r;
    int col = p.col;
    Col body = p.body;
    const float ol = CRITTER_OUTLINE;
    // col % 4 gives a tilt of −0.12, −0.04, 0.04 or 0.12 radii, and odd columns draw a longer
    // flame. This painter ignores mood and facing.
    float tilt = (col % 4) * 0.08f - 0.12f;
    float hull[8] = {cx, cy - r * 1.1f, cx + r * 0.55f + tilt * r, cy + r * 0.6f, cx, cy + r * 0.3f,
                     cx - r * 0.55f + tilt * r, cy + r * 0.6f};
    float wl[6] = {cx - r * 0.25f, cy - r * 0.1f, cx - r * 1.1f, cy + r * 0.7f, cx - r * 0.2f, cy + r * 0.5f};
    float wr[6] = {cx + r * 0.25f, cy - r * 0.1f, cx + r * 1.1f, cy + r * 0.7f, cx + r * 0.2f, cy + r * 0.5f};
    cv_poly(c, wl, 3, col_rgb(p.accent_rgb), ol, INK);
    cv_poly(c, wr, 3, col_rgb(p.accent_rgb), ol, INK);
    cv_poly(c, hull, 4, body, ol, INK);
    cv_ellipse(c, cx, cy - r * 0.25f, r * 0.18f, r * 0.3f, col_rgb(0x3A4A8A));
    float flame = (col & 1) ? 0.55f : 0.35f;
    cv_glow(c, cx, cy + r * (0.5f + flame), r * flame, col_rgb(0xFFB03A, 0.9f), 1.2f);
}

// A round walker with little feet and horns.
static void critter_ball(Canvas *c, const CritterPose &p) {
    float cx = p.cx, cy = p.cy, r = p.r, bob = p.bob, face = p.face;
    int anim = p.anim, mode = p.mode;
    Col body = p.body, accent = p.accent;
    const float ol = CRITTER_OUTLINE;
    // The feet step in opposite directions, and each frame flips them.
    float step = anim ? r * 0.22f : -r * 0.22f;
    cv_ellipse(c, cx - r * 0.45f + step, cy + r * 0.9f, r * 0.3f, r * 0.16f, col_scale(body, 0.6f), 1.5f, INK);
    cv_ellipse(c, cx + r * 0.45f - step, cy + r * 0.9f, r * 0.3f, r * 0.16f, col_scale(body, 0.6f), 1.5f, INK);
    float hl[6] = {cx - r * 0.6f, cy - r * 0.5f, cx - r * 0.8f, cy - r * 1.15f, cx - r * 0.2f, cy - r * 0.75f};
    float hr[6] = {cx + r * 0.6f, cy - r * 0.5f, cx + r * 0.8f, cy - r * 1.15f, cx + r * 0.2f, cy - r * 0.75f};
    cv_poly(c, hl, 3, accent, 1.5f, INK);
    cv_poly(c, hr, 3, accent, 1.5f, INK);
    cv_circle(c, cx, cy + bob * 0.5f, r * 0.9f, body, ol, INK);
    cv_ellipse(c, cx, cy + r * 0.4f + bob * 0.5f, r * 0.5f, r * 0.3f, col_alpha(accent, 0.8f));
    paint_eyes(c, cx, cy + bob * 0.5f, r, face, mode, 0);
}

// The table is indexed by a Critter's shape value. The static_assert below checks the count only,
// so the entries must stay in the enum's order by hand.
typedef void (*CritterPainter)(Canvas *c, const CritterPose &p);
// One painter per Shape, in the enum's order.
static const CritterPainter CRITTER_PAINTERS[] = {
    critter_wisp,
    critter_ball,
    critter_bat,
    critter_box,
    critter_spiky,
    critter_saucer,
    critter_lizard,
    critter_bird,
    critter_vent,
    critter_jet,
};
static_assert(sizeof CRITTER_PAINTERS / sizeof CRITTER_PAINTERS[0] == SH_JET + 1, "one painter per shape");

static void paint_critter(Canvas *c, float x, float y, float w, float h, int col, int row, int id) {
    // id picks the creature's style; col and row pick the frame within its 10 × 2 grid.
    Critter cr = critter_for(id);
    // Frames: 0,1 facing left; 2,3 facing right; 4,5 frightened; 6,7 frightened flashing;
    // 8, 9 knocked out. Row 1 is the mirror image of row 0; row 2 repeats row 0.
    int anim = col & 1;
    // For example, col 5 gives anim 1 and mode 1 (frightened, second frame), and col 9 gives mode
    // 3.
    int mode = col >= 8 ? 3 : (col >= 6 ? 2 : (col >= 4 ? 1 : 0));
    float face = (col == 2 || col == 3) ? 1.0f : -1.0f;
    // Row 1 mirrors row 0 by flipping the facing.
    if (row == 1) face = -face;
    // This runs after the row flip, so the knocked-out frames face a fixed way (col 8 left, col 9
    // right) in every row.
    if (col >= 8) face = col == 9 ? 1.0f : -1.0f;
    Col body = col_rgb(cr.body), accent = col_rgb(cr.accent);
    // Frightened moods replace the style's colours with blue or a flashing white. The knocked-out
    // mood keeps the creature's own colours.
    if (mode == 1) {
        body = col_rgb(0x3A4AD8);
        accent = col_rgb(0x9AA8FF);
    } else if (mode == 2) {
        body = col_rgb(0xF4F4FF);
        accent = col_rgb(0xFFFFFF);
    }
    // The radius is 36% of the smaller frame side, leaving room for horns, wings and tails that
    // reach past r.
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) * 0.36f;
    float bob = anim ? -1.5f : 1.5f;
    CritterPose pose = {cx, cy, r, bob, face, anim, mode, col, body, accent, cr.accent};
    // The style's shape selects its painter from CRITTER_PAINTERS.
    CRITTER_PAINTERS[cr.shape](c, pose);
    if (mode == 3) {  // little stars around a knocked-out creature
        paint_star(c, cx - r * 0.8f, cy - r * 1.0f, 4.5f, 1.8f, 4, 0, col_rgb(0xFFF04A), 0, INK);
        paint_star(c, cx + r * 0.8f, cy - r * 1.05f, 4.5f, 1.8f, 4, 0.4f, col_rgb(0xFFF04A), 0, INK);
    }
}

// Flames of the pumps (rows grow with the frame row) and shots of the twins.
static void paint_flame(Canvas *c, float x, float y, float w, float h, int col, int row, int param) {
    // A param of 100 or more marks the twin shots, whose size grows with the column; pump flames
    // grow with the row. Both yield 1/3, 2/3 or 1.
    float size = param >= 100 ? (col + 1) / 3.0f : (row + 1) / 3.0f;
    // param 1 and param 101 draw the blue variant. The layout gives the even-flame rows param 1
    // and the second twin shot param 101.
    bool blue = (param % 100) == 1;
    Col outer = blue ? col_rgb(0x4A8AFF) : col_rgb(0xFF6A1A);
    Col inner = blue ? col_rgb(0xC8F0FF) : col_rgb(0xFFE05A);
    // Size scales the radius from 0.45 + 0.55/3 ≈ 0.63 at the smallest frame to 1.0 at the
    // largest.
    float cx = x + w / 2, cy = y + h * 0.6f, r = std::fmin(w, h) * 0.38f * (0.45f + 0.55f * size);
    cv_glow(c, cx, cy, r * 1.5f, col_alpha(outer, 0.6f), 1.5f);
    float tip[6] = {cx - r * 0.8f, cy, cx + r * 0.8f, cy, cx + r * 0.1f, cy - r * 1.9f};
    cv_poly(c, tip, 3, outer);
    cv_circle(c, cx, cy, r * 0.85f, outer);
    cv_circle(c, cx, cy + r * 0.1f, r * 0.5f, inner);
}

static void paint_roller(Canvas *c, float x, float y, float w, float h, int, int row, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    cv_circle(c, cx, cy, r, col_rgb(0x5A6A8A), 2.2f, INK);
    // Three rows of 2.0944 rad each add up to 6.2832, one full turn, so the rows rotate the bar
    // through its cycle.
    float a = row * 2.0944f;
    cv_line(c, cx - r * 0.8f * std::cos(a), cy - r * 0.8f * std::sin(a), cx + r * 0.8f * std::cos(a),
            cy + r * 0.8f * std::sin(a), 2.5f, col_rgb(0xFFE04A));
    cv_circle(c, cx, cy, r * 0.25f, col_rgb(0xC8D0E0), 1.2f, INK);
}

static void paint_gift(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    cv_rrect(c, cx - r, cy - r * 0.6f, 2 * r, r * 1.6f, 3, col_rgb(0x4ACB6A), 2.0f, INK);
    cv_rrect(c, cx - r * 0.15f, cy - r * 0.6f, r * 0.3f, r * 1.6f, 0, col_rgb(0xFFD23A));
    cv_ellipse(c, cx - r * 0.35f, cy - r * 0.75f, r * 0.35f, r * 0.2f, col_rgb(0xFFD23A), 1.5f, INK);
    cv_ellipse(c, cx + r * 0.35f, cy - r * 0.75f, r * 0.35f, r * 0.2f, col_rgb(0xFFD23A), 1.5f, INK);
}

static void paint_explosion(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // t runs 0.2, 0.4, …, 1.0 over the five frames. As it grows, the ring expands from 0.5R to
    // 0.95R and the flash and ring fade.
    float t = (param + 1) / 5.0f;
    float cx = x + w / 2, cy = y + h / 2, R = std::fmin(w, h) / 2 - 2;
    cv_glow(c, cx, cy, R * (0.5f + 0.5f * t), col_rgb(0xFFE07A, 1.0f - 0.7f * t), 1.2f);
    float rr = R * (0.3f + 0.65f * t);
    cv_fill(
        c, x, y, x + w, y + h, [&](float px, float py) { return std::fabs(sd_circle(px, py, cx, cy, rr)) - R * 0.1f; },
        [&](float, float) { return col_rgb(0xFF7A2A, 1.0f - 0.8f * t); });
    for (int i = 0; i < 6; ++i) {
        // Six steps of 1.047 rad go around the circle. Adding t turns the sparks a little each
        // frame, and they shrink as t grows.
        float a = i * 1.047f + t;
        cv_circle(c, cx + std::cos(a) * rr, cy + std::sin(a) * rr, R * 0.1f * (1.2f - t), col_rgb(0xFFF0B0));
    }
}

static void paint_mothership(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    float cx = x + w / 2, cy = y + h / 2;
    // Row param 1 is only the halo, drawn as a separate sprite so the game can lay it over the
    // ship.
    if (param) {  // the pulsing halo drawn on top
        cv_fill(
            c, x, y, x + w, y + h, [&](float px, float py) { return sd_ellipse(px, py, cx, cy, w / 2 - 2, h / 2 - 2); },
            [&](float px, float py) {
                // d is the depth inside the ellipse, measured in units of a quarter of the height.
                // d(1 − d)·3 peaks at alpha 0.75 when d = 0.5, one eighth of the height in from
                // the rim, and fades to nothing at the rim and at the centre.
                float d = sat(-sd_ellipse(px, py, cx, cy, w / 2 - 2, h / 2 - 2) / (h * 0.25f));
                return col_rgb(0xFFE0A0, d * (1 - d) * 3.0f);
            });
        return;
    }
    cv_ellipse(c, cx, cy - h * 0.12f, w * 0.2f, h * 0.28f, col_rgb(0xBFEFFF, 0.9f), 2.5f, INK);
    cv_ellipse(c, cx, cy + h * 0.08f, w * 0.46f, h * 0.26f, col_rgb(0x8A4AC8), 2.5f, INK);
    cv_ellipse(c, cx, cy + h * 0.02f, w * 0.38f, h * 0.1f, col_rgb(0xC89AFF));
    for (int i = -3; i <= 3; ++i) cv_circle(c, cx + i * w * 0.11f, cy + h * 0.18f, h * 0.05f, col_rgb(0xFFF04A));
}

static void paint_bullet(Canvas *c, float x, float y, float w, float h, int col, int, int) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 1;
    cv_glow(c, cx, cy, r, col_rgb(0xFF5AD0), 1.3f);
    // Each of the four columns turns the star a further 0.39 rad.
    paint_star(c, cx, cy, r * 0.8f, r * 0.35f, 4, col * 0.39f, WHITE, 0, INK);
}

static void paint_trampoline(Canvas *c, float x, float y, float w, float h, int col, int, int) {
    // Frames 0..4 press the pad down, 5..8 stretch it up.
    float press = col <= 4 ? col / 4.0f : 0.0f, lift = col >= 5 ? (col - 4) / 4.0f : 0.0f;
    float base = y + h - 5, top = y + 7 + press * 8 - lift * 5;
    // Three springs, each a zigzag of four segments running from the pad down to the base.
    for (int i = 0; i < 3; ++i) {
        float sx = x + w * (0.25f + 0.25f * i);
        int turns = 4;
        for (int k = 0; k < turns; ++k) {
            float y0 = top + (base - top) * k / turns, y1 = top + (base - top) * (k + 1) / turns;
            cv_line(c, sx - 4, y0, sx + 4, y1, 1.3f, col_rgb(0x8A96A8));
        }
    }
    cv_rrect(c, x + 4, base - 3, w - 8, 6, 3, col_rgb(0x5A6070), 1.2f, INK);
    cv_rrect_grad(c, x + 2, top - 5, w - 4, 8, 4, col_rgb(0xFF6AB0), col_rgb(0xD02A78), 1.5f, INK);
}

// ---------------------------------------------------------------- stage pictures

static void paint_platform_shape(Canvas *c, float x, float y, float w, float h, int theme, float crack, float alpha,
                                 int fragile) {
    const Theme &t = THEMES[theme];
    Col top = col_alpha(col_rgb(t.plat_top), alpha), body = col_alpha(col_rgb(t.plat_body), alpha);
    Col dark = col_alpha(col_rgb(t.plat_dark), alpha), line = col_alpha(INK, alpha);
    // The outline and inset scale with width. A 72-unit platform is 144 px on its sheet, so it
    // gets 2 px, while a preview's 96-px platform gets about 1.33 px.
    float ol = 2.0f * (w / 144.0f);
    float pad = 2.0f * (w / 144.0f);
    cv_rrect_grad(c, x + pad, y + pad, w - 2 * pad, h - 2 * pad, h * 0.3f, body, dark, ol, line);
    cv_rrect(c, x + pad, y + pad, w - 2 * pad, h * 0.3f, h * 0.15f, top);
    if (fragile) {
        // Fragile platforms wear a dashed band so they read differently at a glance.
        for (int i = 0; i < 6; ++i) {
            float dx = x + w * (0.12f + i * 0.14f);
            cv_rrect(c, dx, y + h * 0.5f, w * 0.07f, h * 0.16f, 2, col_alpha(col_rgb(0xFFFFFF), 0.7f * alpha));
        }
    }
    // crack opens four lines that lean in alternating directions and reach deeper as crack rises
    // to 1.
    if (crack > 0) {
        for (int i = 0; i < 4; ++i) {
            float cx = x + w * (0.2f + 0.2f * i);
            cv_line(c, cx, y + pad, cx + (i & 1 ? 4.0f : -4.0f) * crack, y + h * (0.3f + 0.6f * crack), 1.2f, line);
        }
    }
}

static void paint_platform(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    paint_platform_shape(c, x, y, w, h, param, 0, 1, 0);
}

static void paint_crumble(Canvas *c, float x, float y, float w, float h, int, int row, int param) {
    // Stacked frames: 0 intact (fragile look), then cracking and falling apart.
    if (row == 0) {
        paint_platform_shape(c, x, y, w, h, param, 0, 1, 1);
        return;
    }
    // Rows 1..14 give t from 1/14 to 1. The crack is complete by row 5, where t·3 ≈ 1.07.
    float t = row / 14.0f;
    int pieces = 4;
    // Each of four vertical slices is clipped to its own quarter of the frame and drawn as a whole
    // platform that falls away.
    for (int i = 0; i < pieces; ++i) {
        Canvas clip = *c;
        float px0 = x + w * i / pieces, px1 = x + w * (i + 1) / pieces;
        // The fall grows with t². Odd slices fall 0.6 h at the end and even slices 0.4 h. At row 7
        // (t = 0.5) an even slice has fallen 0.1 h.
        float drop = t * t * h * (0.4f + 0.2f * (i & 1));
        // Only the x range is narrowed; the caller's y clip is kept, so a falling slice cannot
        // reach into the next stacked frame.
        cv_clip(&clip, (int)std::floor(px0), c->cy0, (int)std::ceil(px1), c->cy1);
        // The slices also spread sideways around the centre (offsets −1.5 to +1.5 times 3t) and
        // fade to 15% alpha.
        paint_platform_shape(&clip, x + (i - 1.5f) * t * 3.0f, y + drop, w, h - drop * 0.5f, param, sat(t * 3), 1 - t * 0.85f, 1);
    }
}

// A theme background being painted: its place on the sheet, the feature scale,
// the theme's accent and the random numbers that scatter its features.
struct Backdrop {
    // The canvas, already clipped by the caller to the picture's frame.
    Canvas *c;
    // The picture's rectangle in sheet pixels.
    float x, y, w, h;
    float k;  // feature scale (a full-size background is 640 px wide)
    Col acc;
    // Seeded per theme in paint_background, so each theme scatters its features the same way every
    // time.
    DemoRng rng;
};

// Draws a feature at fy and at its copies one picture up and down, so that
// features near an edge continue across it.
template <class Fn>
static void bg_wrap(const Backdrop &bg, float fy, float reach, Fn fn) {
    // A feature near the top edge is also drawn one picture height lower, and one near the bottom
    // also one height higher. The parts cut off at one edge then reappear at the other, and the
    // tiled picture shows no seam.
    for (int s = -1; s <= 1; ++s) {
        float yy = fy + s * bg.h;
        // Copies whose reach cannot touch the picture are skipped. For example, a lantern 5 px
        // below the top edge with reach 40 gets its lower copy, but not the upper one.
        if (yy + reach < bg.y || yy - reach > bg.y + bg.h) continue;
        fn(yy);
    }
}

// n lines from top to bottom, spread evenly across the picture.
static void bg_vertical_lines(const Backdrop *bg, int n, float width, Col col) {
    for (int i = 0; i < n; ++i) {
        // Spacing by (i + 0.5)/n keeps every line half a gap away from the sides.
        float fx = bg->x + (i + 0.5f) / (float)n * bg->w;
        cv_line(bg->c, fx, bg->y, fx, bg->y + bg->h, width, col);
    }
}

// The sky: a gradient from one colour to the other and back over the height.
static void backdrop_sky(Canvas *c, float x, float y, float w, float h, const Theme &t) {
    Col a = col_rgb(t.sky_a), b = col_rgb(t.sky_b);
    for (int py = (int)y; py < (int)(y + h); ++py) {
        float v = (py + 0.5f - y) / h;
        // 0.5 − 0.5·cos(2πv) is 0 at the top and bottom and 1 at the middle. The first and last
        // rows are therefore both sky_a and the picture tiles vertically.
        Col row = col_mix(a, b, 0.5f - 0.5f * std::cos(v * 2 * (float)M_PI));
        for (int px = (int)x; px < (int)(x + w); ++px) cv_blend(c, px, py, row, 1.0f);
    }
}

// Floating lanterns and faint stars.
static void backdrop_lanterns(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    Col acc = bg->acc;
    DemoRng *rng = &bg->rng;
    for (int i = 0; i < 90; ++i) {
        // 90 faint stars, each 1..3 feature-units in radius, scattered anywhere in the picture.
        float fx = x + demo_rng_float(rng) * w, fy = y + demo_rng_float(rng) * h, s = 1 + demo_rng_float(rng) * 2;
        bg_wrap(*bg, fy, 4, [&](float yy) { cv_circle(c, fx, yy, s * k, col_rgb(0xFFFFFF, 0.6f)); });
    }
    for (int i = 0; i < 9; ++i) {
        // Nine lanterns, one per ninth of the height, kept between 8% and 92% of the width so
        // their glow stays inside the sides.
        float fx = x + (0.08f + 0.84f * demo_rng_float(rng)) * w, fy = y + (i + 0.5f) / 9.0f * h;
        bg_wrap(*bg, fy, 40 * k, [&](float yy) {
            cv_glow(c, fx, yy, 34 * k, col_alpha(acc, 0.5f), 1.8f);
            cv_rrect(c, fx - 8 * k, yy - 11 * k, 16 * k, 22 * k, 5 * k, col_rgb(0xFF9A4A), 2 * k, col_rgb(0x2A1A3A));
            cv_rrect(c, fx - 4 * k, yy - 6 * k, 8 * k, 12 * k, 3 * k, col_rgb(0xFFE8A0));
        });
    }
}

// Rock layers and crystals.
static void backdrop_rocks(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    Col acc = bg->acc;
    DemoRng *rng = &bg->rng;
    for (int i = 0; i < 16; ++i) {
        // Sixteen evenly spaced dark bands, so they repeat exactly with the height.
        float fy = y + i / 16.0f * h;
        bg_wrap(*bg, fy, 10, [&](float yy) { cv_rrect(c, x, yy, w, 5 * k, 2 * k, col_rgb(0x000000, 0.18f)); });
    }
    for (int i = 0; i < 14; ++i) {
        // Each crystal is 10..26 feature-units tall, with a glow in the theme's accent.
        float fx = x + demo_rng_float(rng) * w, fy = y + demo_rng_float(rng) * h, s = (10 + demo_rng_float(rng) * 16) * k;
        bg_wrap(*bg, fy, s * 2, [&](float yy) {
            cv_glow(c, fx, yy, s * 2.2f, col_alpha(acc, 0.35f), 2);
            float cry[8] = {fx, yy - s * 1.6f, fx + s * 0.5f, yy, fx, yy + s * 0.5f, fx - s * 0.5f, yy};
            cv_poly(c, cry, 4, col_alpha(acc, 0.9f), 1.5f * k, col_rgb(0x10302C));
        });
    }
}

// Circuit lines and bolts.
static void backdrop_circuits(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    Col acc = bg->acc;
    DemoRng *rng = &bg->rng;
    // Ten faint vertical lines run the full height and need no wrapping.
    bg_vertical_lines(bg, 10, 1.5f * k, col_rgb(0x3AE0E0, 0.25f));
    for (int i = 0; i < 10; ++i) {
        float fx = x + demo_rng_float(rng) * w, fy = y + demo_rng_float(rng) * h;
        bg_wrap(*bg, fy, 50 * k, [&](float yy) {
            // A three-segment zigzag bolt of about 82 feature-units from top to bottom, hence a
            // reach of 50.
            float z[8] = {fx, yy - 40 * k, fx - 12 * k, yy, fx + 10 * k, yy + 2 * k, fx - 4 * k, yy + 42 * k};
            cv_line(c, z[0], z[1], z[2], z[3], 3 * k, col_alpha(acc, 0.8f));
            cv_line(c, z[2], z[3], z[4], z[5], 3 * k, col_alpha(acc, 0.8f));
            cv_line(c, z[4], z[5], z[6], z[7], 3 * k, col_alpha(acc, 0.8f));
        });
    }
}

// Stars and planets.
static void backdrop_space(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    DemoRng *rng = &bg->rng;
    // 160 small stars, with their positions and sizes drawn from the theme's random stream.
    for (int i = 0; i < 160; ++i) {
        float fx = x + demo_rng_float(rng) * w, fy = y + demo_rng_float(rng) * h, s = 0.8f + demo_rng_float(rng) * 2.2f;
        bg_wrap(*bg, fy, 4,
                [&](float yy) { cv_circle(c, fx, yy, s * k, col_rgb(0xFFFFFF, 0.5f + 0.4f * demo_rng_float(rng))); });
    }
    for (int i = 0; i < 3; ++i) {
        // Three planets at fixed fractions of the picture, with radii of 26, 40 and 54
        // feature-units.
        float fx = x + (0.2f + 0.3f * i) * w, fy = y + (0.15f + 0.33f * i) * h, s = (26 + 14 * i) * k;
        static const uint32_t pc[3] = {0xFF8A5A, 0x5AD0FF, 0xC88AFF};
        bg_wrap(*bg, fy, s * 2, [&](float yy) {
            cv_circle(c, fx, yy, s, col_rgb(pc[i]));
            cv_circle(c, fx - s * 0.3f, yy - s * 0.3f, s * 0.6f, col_rgb(0xFFFFFF, 0.2f));
            // Each planet's ring is a thin band along a flat ellipse 1.7 radii wide and 0.35 tall.
            cv_fill(
                c, fx - s * 1.8f, yy - s, fx + s * 1.8f, yy + s,
                [&](float px, float py) { return std::fabs(sd_ellipse(px, py, fx, yy, s * 1.7f, s * 0.35f)) - 1.5f * k; },
                [&](float, float) { return col_rgb(0xFFFFFF, 0.6f); });
        });
    }
}

// Clouds.
static void backdrop_clouds(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    DemoRng *rng = &bg->rng;
    for (int i = 0; i < 12; ++i) {
        // Twelve clouds, one per twelfth of the height, each made of three overlapping discs.
        float fx = x + demo_rng_float(rng) * w, fy = y + (i + 0.5f) / 12.0f * h, s = (18 + demo_rng_float(rng) * 18) * k;
        bg_wrap(*bg, fy, s * 2, [&](float yy) {
            cv_circle(c, fx - s, yy + s * 0.2f, s * 0.8f, col_rgb(0xFFFFFF, 0.85f));
            cv_circle(c, fx, yy - s * 0.2f, s, col_rgb(0xFFFFFF, 0.85f));
            cv_circle(c, fx + s, yy + s * 0.2f, s * 0.75f, col_rgb(0xFFFFFF, 0.85f));
        });
    }
}

// Fern fronds and vines.
static void backdrop_ferns(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    Col acc = bg->acc;
    DemoRng *rng = &bg->rng;
    bg_vertical_lines(bg, 6, 3 * k, col_rgb(0x0A2010, 0.5f));
    for (int i = 0; i < 22; ++i) {
        float fx = x + demo_rng_float(rng) * w, fy = y + demo_rng_float(rng) * h, s = (20 + demo_rng_float(rng) * 20) * k;
        // Fronds lean right and left in turn.
        float dir = (i & 1) ? 1.0f : -1.0f;
        bg_wrap(*bg, fy, s * 2, [&](float yy) {
            cv_line(c, fx, yy, fx + dir * s * 1.5f, yy - s * 0.8f, 1.5f * k, col_alpha(acc, 0.5f));
            // Five leaves sit at sixths along each frond's stem.
            for (int j = 1; j < 6; ++j) {
                float px = fx + dir * s * 1.5f * j / 6.0f, py = yy - s * 0.8f * j / 6.0f;
                cv_ellipse(c, px, py - s * 0.15f, s * 0.16f, s * 0.3f, col_alpha(acc, 0.45f));
            }
        });
    }
}

// Bricks and lit windows.
static void backdrop_bricks(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    Col acc = bg->acc;
    // Thirty brick rows, evenly spaced, with no wrapping. The count is even, so the half-brick
    // offset of odd rows also alternates correctly across the seam between tiles.
    for (int row = 0; row < 30; ++row) {
        float fy = y + row / 30.0f * h;
        float off = (row & 1) ? 32 * k : 0;
        // Bricks from −1 to 10 span −64 to 704 feature-units, so even the shifted rows cover the
        // full 640-unit width.
        for (int i = -1; i < 11; ++i)
            cv_rrect(c, x + off + i * 64 * k + 2 * k, fy + 2 * k, 60 * k, h / 30.0f - 4 * k, 3 * k, col_rgb(0x000000, 0.22f));
    }
    for (int i = 0; i < 6; ++i) {
        // Six arched windows alternate between the right and left quarters of the width.
        float fx = x + ((i & 1) ? 0.25f : 0.75f) * w, fy = y + (i + 0.5f) / 6.0f * h;
        bg_wrap(*bg, fy, 60 * k, [&](float yy) {
            cv_glow(c, fx, yy, 60 * k, col_alpha(acc, 0.35f), 2);
            cv_rrect(c, fx - 14 * k, yy - 24 * k, 28 * k, 48 * k, 14 * k, col_rgb(0xFFC86A, 0.9f), 3 * k, col_rgb(0x1A0808));
            cv_line(c, fx, yy - 24 * k, fx, yy + 24 * k, 2 * k, col_rgb(0x1A0808));
        });
    }
}

// Dusk: sun discs and mountain bands.
static void backdrop_dusk(Backdrop *bg) {
    Canvas *c = bg->c;
    float x = bg->x, y = bg->y, w = bg->w, h = bg->h, k = bg->k;
    for (int i = 0; i < 2; ++i) {
        // Two suns, upper left and lower right.
        float fx = x + (i ? 0.72f : 0.3f) * w, fy = y + (i ? 0.7f : 0.2f) * h;
        bg_wrap(*bg, fy, 80 * k, [&](float yy) {
            cv_glow(c, fx, yy, 80 * k, col_rgb(0xFFE070, 0.5f), 1.5f);
            cv_circle(c, fx, yy, 34 * k, col_rgb(0xFFE8A0, 0.9f));
        });
    }
    for (int band = 0; band < 4; ++band) {
        // Four mountain bands, with bases at a quarter, half, three quarters and the full height.
        // The last band sits on the bottom edge and reappears at the top through the wrap.
        float base = y + (band + 1) / 4.0f * h;
        Col mc = col_rgb(0x3A1A4A, 0.35f);
        for (int i = 0; i < 7; ++i) {
            // Seven peaks per band at sixths of the width, shifted 40 units on odd bands. Heights
            // cycle through 40, 60 and 80 units.
            float mx = x + (i / 6.0f) * w + (band & 1) * 40 * k;
            float tri[6] = {mx - 70 * k, base, mx, base - (40 + 20 * ((i + band) % 3)) * k, mx + 70 * k, base};
            // The wrap is centred 20 units above the base. The lambda moves the triangle by the
            // copy's offset from that point.
            bg_wrap(*bg, base - 20 * k, 80 * k, [&](float yy) {
                float tt[6] = {tri[0], tri[1] - base + yy + 20 * k, tri[2], tri[3] - base + yy + 20 * k, tri[4],
                               tri[5] - base + yy + 20 * k};
                cv_poly(c, tt, 3, mc);
            });
        }
    }
}

// The features of each theme, in theme order.
static void (*const BACKDROP_FEATURES[])(Backdrop *bg) = {
    backdrop_lanterns,
    backdrop_rocks,
    backdrop_circuits,
    backdrop_space,
    backdrop_clouds,
    backdrop_ferns,
    backdrop_bricks,
    backdrop_dusk,
};
// Ties the backdrop painters to THEMES, so a theme index valid in one is valid in the other.
static_assert(sizeof BACKDROP_FEATURES / sizeof BACKDROP_FEATURES[0] == sizeof THEMES / sizeof THEMES[0],
              "one painter per theme");

// Vertically seamless theme backgrounds: everything repeats with the picture height.
static void paint_background(Canvas *c, float x, float y, float w, float h, int, int, int theme) {
    // theme must be 0..7; it indexes both THEMES and BACKDROP_FEATURES.
    const Theme &t = THEMES[theme];
    backdrop_sky(c, x, y, w, h, t);
    // k is 1 for a full 320-unit (640-px) background. A preview's 392-px picture gets about 0.61,
    // so its features shrink with it.
    Backdrop bg = {c, x, y, w, h, w / 640.0f, col_rgb(t.accent), {0x9E3779B9u ^ (uint32_t)(theme * 7919)}};
    // The sky is painted first, and the theme's features are then laid over it.
    BACKDROP_FEATURES[theme](&bg);
}

static void paint_preview(Canvas *c, float x, float y, float w, float h, int, int, int theme) {
    Canvas in = *c;
    // The clip is inset 4 px so the background and the scene stay inside the white frame drawn
    // last.
    cv_clip(&in, (int)x + 4, (int)y + 4, (int)(x + w) - 4, (int)(y + h) - 4);
    paint_background(&in, x + 4, y + 4, w - 8, h - 8, 0, 0, theme);
    // The platforms keep the 3:1 shape of the 72 × 24-unit stage platform.
    float pw = w * 0.24f, ph = pw / 3;
    paint_platform_shape(&in, x + w * 0.12f, y + h * 0.78f, pw, ph, theme, 0, 1, 0);
    paint_platform_shape(&in, x + w * 0.58f, y + h * 0.55f, pw, ph, theme, 0, 1, 0);
    paint_platform_shape(&in, x + w * 0.2f, y + h * 0.3f, pw, ph, theme, 0, 1, 1);
    paint_hero_body(&in, x + w * 0.24f, y + h * 0.62f, h * 0.09f, -1, 0, 1);
    // One creature id per theme, passed as the style id to paint_critter, and so to critter_for.
    static const int enemy[8] = {151, 155, 164, 166, 174, 182, 189, 194};
    paint_critter(&in, x + w * 0.62f, y + h * 0.18f, h * 0.28f, h * 0.28f, 0, 0, enemy[theme]);
    // The frame is drawn on c, not on the inset clip, as a rounded band 2.5 px either side of the
    // box's edge.
    cv_fill(
        c, x, y, x + w, y + h,
        [&](float px, float py) { return std::fabs(sd_box(px, py, x + w / 2, y + h / 2, w / 2 - 4, h / 2 - 4, 14)) - 2.5f; },
        [&](float, float) { return col_rgb(0xFFFFFF); });
}

static void paint_emblem(Canvas *c, float x, float y, float w, float h, int, int, int theme) {
    float cx = x + w / 2, cy = y + h / 2, r = std::fmin(w, h) / 2 - 3;
    const Theme &t = THEMES[theme];
    cv_circle(c, cx, cy, r, col_rgb(t.sky_b), 2.5f, INK);
    cv_circle(c, cx, cy, r * 0.75f, col_rgb(t.sky_a));
    // Themes 0..7 show the digits 1..8.
    cv_glyph(c, '1' + theme, cx, cy, r * 0.16f, col_rgb(t.plat_top), col_rgb(t.accent), 2.0f, INK);
}

static void paint_help_steer(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2, cy = y + h / 2;
    paint_hero_body(c, cx, cy, h * 0.28f, 0, 0, 1);
    for (int s = -1; s <= 1; s += 2) {
        // Two triangles pointing outward on either side of the hero, each with a short shaft
        // towards the body.
        float tri[6] = {cx + s * w * 0.45f, cy, cx + s * w * 0.28f, cy - h * 0.22f, cx + s * w * 0.28f, cy + h * 0.22f};
        cv_poly(c, tri, 3, col_rgb(0xFFC83A), 2.0f, INK);
        cv_line(c, cx + s * w * 0.14f, cy, cx + s * w * 0.28f, cy, 3.0f, col_rgb(0xFFC83A));
    }
}

static void paint_help_bounce(Canvas *c, float x, float y, float w, float h, int, int, int) {
    float cx = x + w / 2;
    // The help picture always uses theme 4's platform colours.
    paint_platform_shape(c, cx - w * 0.2f, y + h * 0.72f, w * 0.4f, h * 0.22f, 4, 0, 1, 0);
    for (int i = 0; i < 5; ++i) {
        float t = i / 4.0f;
        // Five dots trace an arc that rises from the left towards the hero.
        cv_circle(c, cx - w * 0.3f + t * w * 0.3f, y + h * 0.2f + (1 - std::sin(t * (float)M_PI / 2)) * h * 0.4f, 2.0f,
                  col_rgb(0xFFFFFF, 0.8f));
    }
    // The hero is drawn stretched (squash −1) with the happy face, as if just bounced up.
    paint_hero_body(c, cx + w * 0.15f, y + h * 0.35f, h * 0.22f, -1, 1, 1);
    float up[6] = {cx + w * 0.38f, y + h * 0.1f, cx + w * 0.3f, y + h * 0.3f, cx + w * 0.46f, y + h * 0.3f};
    cv_poly(c, up, 3, col_rgb(0x6AF06A), 2.0f, INK);
    cv_line(c, cx + w * 0.38f, y + h * 0.3f, cx + w * 0.38f, y + h * 0.6f, 3.0f, col_rgb(0x6AF06A));
}

static void paint_logo_sheet(Canvas *c, float x, float y, float w, float h, int, int, int param) {
    // The optional logo sheets: a banner with the program name (and a white pixel at the
    // corner, which the drawing code uses as a flat patch).
    Col top = param ? col_rgb(0x2A6AFF) : col_rgb(0xFF8A3A), bot = param ? col_rgb(0x1A2A8A) : col_rgb(0xB8401A);
    cv_rrect_grad(c, x + 8, y + 8, w - 16, h - 16, 28, top, bot, 4, INK);
    // The cell fits 7 rows in the height and six cells for each of the 6 characters of the name
    // across.
    float cell = std::fmin((h - 40) / 7.0f, (w - 60) / (6.0f * 6));
    paint_glyph_text(c, "KOBBLE", x + w / 2, y + h / 2, cell, col_rgb(0xFFF07A), col_rgb(0xFF9A2A), cell * 0.4f);
}

// ---------------------------------------------------------------- the table

// One line of the layout: a sprite row, or a run of `count` rows. Row i of a
// run has the id id + i * id_step (default 1), the sheet sheet + i *
// sheet_step and the param param + i * param_step. A missing cols, rows or
// ref_w counts as 1, 1 and REF_W; a row with `placed` sits at (x, y) on its
// sheet, the others are shelf-packed. Rows without a painter point at the
// glyph cell of their id.
struct LayoutRow {
    // count is how many consecutive rows the entry produces, and id_step is the id distance
    // between them.
    int id, count, id_step;
    int sheet, sheet_step;
    int w, h, cols, rows, stack, ref_w;
    int placed, x, y;
    // When null, the ids of this entry become glyph cells through def_glyph_cell.
    PaintFn paint;
    int param, param_step;
};

// Rows the drawing code never asks for keep their numbers: they hold spare
// pictures or point at glyph cells, so that every row of the table is valid.
static const LayoutRow LAYOUT[] = {
    {.id = 0, .sheet = 0, .w = 512, .h = 256, .placed = 1, .paint = paint_logo_sheet},
    {.id = 1, .sheet = 1, .w = 512, .h = 256, .placed = 1, .paint = paint_logo_sheet, .param = 1},
    {.id = 2, .count = 2, .sheet = 4, .w = 48, .h = 48, .paint = paint_bubble, .param_step = 1},
    {.id = SPRITE_LOGO_BADGE, .sheet = 2, .w = 32, .h = 32, .paint = paint_badge},
    {.id = SPRITE_TITLE_LINE_UPPER, .sheet = 2, .w = 150, .h = 28, .paint = paint_plaque},
    {.id = SPRITE_TITLE_LINE_LOWER, .sheet = 2, .w = 290, .h = 22, .paint = paint_plaque, .param = 1},
    {.id = 17, .sheet = 2, .w = 72, .h = 24, .paint = paint_plaque, .param = 2},
    {.id = SPRITE_HELP_STEER, .sheet = 2, .w = 120, .h = 56, .paint = paint_help_steer},
    {.id = SPRITE_HELP_BOUNCE, .sheet = 2, .w = 120, .h = 56, .paint = paint_help_bounce},
    {.id = 20, .count = 20},
    {.id = SPRITE_DIGIT_0, .count = 10, .sheet = 2, .w = 20, .h = 28, .paint = paint_digit, .param_step = 1},
    {.id = 50, .count = 8},
    {.id = SPRITE_LABEL_HEIGHT, .sheet = 2, .w = 84, .h = 22, .paint = paint_label},
    {.id = SPRITE_LABEL_METRES, .sheet = 2, .w = 16, .h = 18, .paint = paint_label, .param = 2},
    {.id = 60},
    {.id = SPRITE_LABEL_BEST, .sheet = 2, .w = 72, .h = 24, .paint = paint_label, .param = 1},
    {.id = SPRITE_BUTTON_LEFT, .count = 3, .sheet = 2, .w = 19, .h = 38, .paint = paint_button_piece, .param_step = 1},
    {.id = SPRITE_PAUSE, .sheet = 2, .w = 40, .h = 40, .paint = paint_pause},
    {.id = SPRITE_ARROW_LEFT, .count = 2, .sheet = 2, .w = 48, .h = 48, .paint = paint_arrow, .param_step = 1},
    {.id = SPRITE_START, .sheet = 2, .w = 128, .h = 56, .paint = paint_start},
    {.id = SPRITE_BACK, .sheet = 2, .w = 64, .h = 44, .paint = paint_back},
    {.id = SPRITE_MEDAL_LOCKED, .count = 3, .sheet = 2, .w = 48, .h = 48, .paint = paint_medal, .param_step = 1},
    {.id = 73, .count = 2},
    {.id = SPRITE_SLIDE_BAR, .sheet = 2, .w = 220, .h = 20, .paint = paint_slide_bar},
    {.id = SPRITE_SLIDE_KNOB, .sheet = 2, .w = 36, .h = 36, .paint = paint_knob},
    {.id = SPRITE_TOUCH_LEFT, .count = 2, .sheet = 2, .w = 56, .h = 56, .paint = paint_touch_arrow, .param_step = 1},
    {.id = 79},
    {.id = SPRITE_GLOW, .sheet = 4, .w = 64, .h = 64, .paint = paint_glow},
    {.id = SPRITE_RING, .sheet = 4, .w = 100, .h = 100, .paint = paint_ring},
    {.id = SPRITE_SPARK, .sheet = 4, .w = 16, .h = 16, .paint = paint_spark},
    {.id = SPRITE_STAGE_PREVIEW_FIRST, .count = 8, .sheet = 3, .w = 200, .h = 140, .paint = paint_preview, .param_step = 1},
    {.id = 91, .sheet = 4, .w = 24, .h = 24, .paint = paint_spare, .param = 2},
    {.id = SPRITE_HERO, .sheet = 4, .w = 36, .h = 40, .cols = 3, .paint = paint_hero},
    {.id = SPRITE_HERO + 1, .count = 2, .sheet = 4, .w = 36, .h = 40, .paint = paint_hero, .param = 1, .param_step = 1},
    {.id = SPRITE_DEATH_FIRST, .count = 9, .sheet = 4, .w = 36, .h = 40, .paint = paint_death, .param_step = 1},
    {.id = SPRITE_POPUP, .sheet = 4, .w = 32, .h = 32, .paint = paint_pop},
    {.id = SPRITE_POWER_ORB, .sheet = 4, .w = 22, .h = 22, .paint = paint_orb},
    {.id = SPRITE_DOT, .sheet = 4, .w = 12, .h = 12, .paint = paint_dot},
    {.id = SPRITE_BONUS_FIRST, .count = 12, .sheet = 4, .w = 26, .h = 26, .paint = paint_item, .param_step = 1},
    {.id = SPRITE_BALLOON, .sheet = 4, .w = 32, .h = 46, .cols = 3, .paint = paint_balloon},
    {.id = 120, .count = 2, .sheet = 4, .w = 48, .h = 48, .paint = paint_bubble, .param_step = 1},
    {.id = SPRITE_HAT, .sheet = 4, .w = 30, .h = 24, .cols = 4, .paint = paint_hat},
    {.id = 123, .count = 3, .sheet = 4, .w = 20, .h = 20, .paint = paint_spare, .param_step = 1},
    // Each stage's map sheet: its background at the top left, its platform
    // and its crumbling platform (15 frames stacked) beside it.
    {.id = SPRITE_BACKGROUND_FIRST, .count = 8, .id_step = SPRITE_STAGE_STRIDE, .sheet = 5, .sheet_step = 2, .w = 320,
     .h = 480, .placed = 1, .paint = paint_background, .param_step = 1},
    {.id = SPRITE_PLATFORM_FIRST, .count = 8, .id_step = SPRITE_STAGE_STRIDE, .sheet = 5, .sheet_step = 2, .w = 72,
     .h = 24, .placed = 1, .x = 330, .paint = paint_platform, .param_step = 1},
    {.id = SPRITE_CRUMBLING_FIRST, .count = 8, .id_step = SPRITE_STAGE_STRIDE, .sheet = 5, .sheet_step = 2, .w = 72,
     .h = 24, .stack = 15, .placed = 1, .x = 410, .paint = paint_crumble, .param_step = 1},
    // The trampoline's nine frames need more room than 512 units allow, so its
    // row counts in sheet pixels (reference width 1024).
    {.id = SPRITE_TRAMPOLINE, .sheet = 13, .w = 72, .h = 28, .cols = 9, .ref_w = SHEET_W, .placed = 1, .y = 966,
     .paint = paint_trampoline},
    {.id = SPRITE_GHOST_FIRST, .count = 4, .sheet = 6, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_GHOST_FIRST, .param_step = 1},
    {.id = SPRITE_SWING, .count = 2, .sheet = 8, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_SWING, .param_step = 1},
    {.id = SPRITE_FLAME_ODD_FIRST, .count = 3, .sheet = 8, .w = 36, .h = 40, .rows = 3, .paint = paint_flame},
    {.id = SPRITE_FLAME_EVEN_FIRST, .count = 3, .sheet = 8, .w = 36, .h = 40, .rows = 3, .paint = paint_flame, .param = 1},
    {.id = SPRITE_OBSTACLE, .count = 3, .sheet = 10, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_OBSTACLE, .param_step = 1},
    {.id = SPRITE_DIVER_FIRST, .count = 3, .sheet = 12, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_DIVER_FIRST, .param_step = 1},
    {.id = SPRITE_DIVER_BLAST_FIRST, .count = 5, .sheet = 12, .w = 48, .h = 48, .paint = paint_explosion, .param_step = 1},
    {.id = SPRITE_PATROLLER_SLOW, .count = 3, .sheet = 14, .w = 40, .h = 40, .cols = 10, .rows = 2,
     .paint = paint_critter, .param = SPRITE_PATROLLER_SLOW, .param_step = 1},
    {.id = SPRITE_ROLLER, .sheet = 14, .w = 32, .h = 32, .rows = 3, .paint = paint_roller},
    {.id = 178, .sheet = 14, .w = 24, .h = 24, .paint = paint_spare, .param = 3},
    {.id = SPRITE_GIFT, .sheet = 14, .w = 32, .h = 32, .paint = paint_gift},
    {.id = SPRITE_CHASER, .sheet = 14, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_CHASER},
    {.id = SPRITE_BOBBER, .count = 6, .sheet = 16, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_BOBBER, .param_step = 1},
    {.id = SPRITE_SPINNER, .count = 4, .sheet = 18, .w = 40, .h = 40, .cols = 10, .rows = 2, .paint = paint_critter,
     .param = SPRITE_SPINNER, .param_step = 1},
    {.id = SPRITE_TWIN_SHOT_FIRST, .count = 2, .sheet = 18, .w = 32, .h = 32, .cols = 3, .paint = paint_flame,
     .param = 100, .param_step = 1},
    {.id = SPRITE_BOX_MONSTER, .sheet = 18, .w = 32, .h = 32, .cols = 10, .paint = paint_critter,
     .param = SPRITE_BOX_MONSTER},
    {.id = SPRITE_SWOOPER, .sheet = 20, .w = 40, .h = 40, .cols = 8, .paint = paint_critter, .param = SPRITE_SWOOPER},
    {.id = SPRITE_SHOOTER, .sheet = 20, .w = 40, .h = 40, .cols = 7, .paint = paint_critter, .param = SPRITE_SHOOTER},
    {.id = SPRITE_SWOOPER_FAST, .count = 2, .sheet = 20, .w = 40, .h = 40, .cols = 6, .paint = paint_critter,
     .param = SPRITE_SWOOPER_FAST, .param_step = 1},
    {.id = SPRITE_MOTHERSHIP, .count = 2, .sheet = 20, .w = 96, .h = 56, .paint = paint_mothership, .param_step = 1},
    {.id = SPRITE_BULLET, .sheet = 20, .w = 14, .h = 14, .cols = 4, .paint = paint_bullet},
    {.id = SPRITE_BLAST_FIRST, .count = 5, .sheet = 20, .w = 48, .h = 48, .paint = paint_explosion, .param_step = 1},
    {.id = SPRITE_DARKNESS, .sheet = 8, .w = 256, .h = 256, .paint = paint_dark},
    {.id = SPRITE_CANDLE_DARKNESS, .sheet = 18, .w = 256, .h = 256, .paint = paint_dark, .param = 1},
    {.id = SPRITE_STAGE_EMBLEM_FIRST, .count = 8, .sheet = 3, .w = 48, .h = 48, .paint = paint_emblem, .param_step = 1},
    {.id = 216, .count = 8, .sheet = 4, .w = 24, .h = 24, .paint = paint_spare, .param_step = 1},
};
// The demo table must have exactly as many rows as the game's sprite table, since the game indexes
// it by the same ids.
static_assert(DEMO_SPRITE_ROWS == SPRITE_ROWS, "the demo's sprite table has the game's rows");

// Rows that the drawing code never asks for point at glyph cells of the sheet font
// (row = character code - 8, as for the digits), or hold small spare pictures.
static void def_glyph_cell(SpriteDef *d, int id) {
    // The character code is the id plus 8; ids whose code falls outside 32..127 get the space
    // cell. For example, id 60 maps to code 68, the cell at (4·32, 2·32) = (128, 64) units of
    // sheet 2.
    int code = id + 8;
    if (code < 32 || code > 127) code = 32;
    *d = SpriteDef{2, 32, 32, 1, 1, 0, REF_W, (code & 15) * 32, ((code >> 4) - 2) * 32, nullptr, 0};
}

// The area a row takes in units, including the 2-unit gaps. A 40 × 40 creature with 10 columns and
// 2 rows needs 420 × 84. A stack of 15 frames of 72 × 24 needs 74 × 362.
static void footprint(const SpriteDef &d, int *fw, int *fh) {
    *fw = d.cols * (d.w + 2);
    *fh = d.stack ? d.stack * d.h + 2 : d.rows * (d.h + 2);
}

// Forward declaration, so demo_art_layout can run the layout through a static initialiser.
static int art_layout_now();

// Laid out once per process; the static initialisation is thread-safe.
void demo_art_layout() { static const int done = art_layout_now(); (void)done; }

static int art_layout_now() {
    // Rows no layout entry touches stay zeroed, which puts them at (0, 0) on sheet 0.
    memset(s_defs, 0, sizeof s_defs);
    for (const LayoutRow &r : LAYOUT) {
        // Zero count and zero id_step both mean 1, so a bare {.id = n} entry produces one row.
        int count = r.count ? r.count : 1, id_step = r.id_step ? r.id_step : 1;
        for (int i = 0; i < count; ++i) {
            // Row i of a run goes to id + i·id_step. The stage rows step by SPRITE_STAGE_STRIDE,
            // so one entry fills the same slot of every stage.
            SpriteDef &d = s_defs[r.id + i * id_step];
            // Entries with no painter become glyph cells.
            if (!r.paint) {
                def_glyph_cell(&d, r.id + i * id_step);
                continue;
            }
            // Zero cols, rows and ref_w become 1, 1 and REF_W. Rows without placed get x = y = −1,
            // which marks them for shelf packing below.
            d = SpriteDef{r.sheet + i * r.sheet_step, r.w, r.h, r.cols ? r.cols : 1, r.rows ? r.rows : 1, r.stack,
                          r.ref_w ? r.ref_w : REF_W, r.placed ? r.x : -1, r.placed ? r.y : -1, r.paint,
                          r.param + i * r.param_step};
        }
    }
    // The title's letters: each as wide as its place in the title.
    for (int i = 0; i < 10; ++i)
        s_defs[SPRITE_LOGO_LETTER_FIRST + i] =
            SpriteDef{2, DEMO_LOGO_WIDTH[i], 44, 1, 1, 0, REF_W, -1, -1, paint_logo_letter, DEMO_LOGO[i]};

    // Shelf packing of everything not placed by hand, in id order per sheet.
    for (int s = 0; s < DEMO_SHEET_COUNT; ++s) {
        // Packing starts below what a sheet already holds: on sheet 2 below the 192 font units
        // plus a 4-unit gap.
        int start_y = 0;
        int sheet_h_units = 0;
        if (s == 2) start_y = FONT_ROWS_UNITS + 4;
        // On a map sheet (odd index from 5), packing starts 2 units below the 480-unit background
        // placed at the top left.
        if (s >= 5 && (s & 1)) start_y = 482;  // below the background of a map sheet
        int x = 0, y = start_y, shelf = 0;
        // Rows are packed in id order, so the layout of a sheet depends only on which ids it
        // holds.
        for (int id = 0; id < DEMO_SPRITE_ROWS; ++id) {
            SpriteDef &d = s_defs[id];
            // Skip rows of other sheets and rows that are already placed. Placed rows are never
            // moved.
            if (d.sheet != s || d.x >= 0) continue;
            int fw, fh;
            footprint(d, &fw, &fh);
            // Packing always measures against REF_W units. A row that would pass the right edge
            // starts a new shelf below the tallest row of the current one. For example, two
            // 420-unit creature rows land at (0, 0) and (0, 84).
            if (x + fw > REF_W) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            d.x = x;
            d.y = y;
            x += fw;
            if (fh > shelf) shelf = fh;
        }
        for (int id = 0; id < DEMO_SPRITE_ROWS; ++id) {
            const SpriteDef &d = s_defs[id];
            if (d.sheet != s) continue;
            int fw, fh;
            footprint(d, &fw, &fh);
            // The bottom is converted to pixels of a 1024-wide sheet: ×2 for units of 512, ×1 for
            // units of 1024. The trampoline, for example, reaches 966 + 30 = 996 px.
            int bottom_px = (d.y + fh) * (SHEET_W / d.ref_w);
            // Sheets 0 and 1 are only 512 px wide, so their units are already pixels. The logo
            // banner's 256 + 2 units become a 258-px bottom.
            if (s < 2) bottom_px = d.y + fh;
            if (bottom_px > sheet_h_units) sheet_h_units = bottom_px;
        }
        int hpx = sheet_h_units;
        // Sheet 2 is always at least 384 px tall, so all six font rows (192 units, 64 px each)
        // fit.
        if (s == 2 && hpx < FONT_ROWS_UNITS * 2) hpx = FONT_ROWS_UNITS * 2;
        // A map sheet is at least 960 px tall, the full height of its 480-unit background.
        if (s >= 5 && (s & 1) && hpx < 960) hpx = 960;
        // Power-of-two heights keep every sheet usable by the console texture
        // export, which wants power-of-two sides after halving.
        int h = 8;
        while (h < hpx) h *= 2;
        // A 960-px need, for example, doubles 8 up to 1024; 258 px becomes 512.
        s_sheet_h[s] = h;
    }
    for (int id = 0; id < DEMO_SPRITE_ROWS; ++id) {
        const SpriteDef &d = s_defs[id];
        // Every position and size here is at most a little over 1024, well within int16.
        s_table[id] = DemoSprite{(int16_t)d.sheet, (int16_t)d.x, (int16_t)d.y, (int16_t)d.w, (int16_t)d.h,
                                 (int16_t)d.ref_w};
    }
    return 1;
}

const DemoSprite *demo_sprite_table() {
    // The layout runs before the first use, so the table is filled when returned.
    demo_art_layout();
    return s_table;
}

void demo_sheet_size(int sheet, int *width, int *height) {
    // The layout must have run before heights are read.
    demo_art_layout();
    *width = sheet < 2 ? 512 : SHEET_W;
    *height = (sheet >= 0 && sheet < DEMO_SHEET_COUNT) ? s_sheet_h[sheet] : 0;
}

// Only sheet 2 gets the font, drawn before any sprite so the rows packed below it cannot be
// overwritten.
static void paint_font(Canvas *c) {
    // Glyph cells: 32 units (64 px) square; the baseline sits at 0.78 of the cell.
    for (int code = 33; code < 128; ++code) {
        // This is the same cell mapping as def_glyph_cell, in pixels (64 per cell) instead of
        // units. Code 33 lies in row 0, column 1; code 32 (space) is left empty.
        float x = (code & 15) * 64.0f, y = ((code >> 4) - 2) * 64.0f;
        float cell = 6.0f;
        float cx = x + 32, cy = y + 0.78f * 64 - 3.5f * cell;
        // The clip is set on c itself, one glyph cell at a time. It is reset after the loop so the
        // sprites painted next are not confined to the last cell.
        cv_clip(c, (int)x, (int)y, (int)x + 64, (int)y + 64);
        cv_glyph(c, code, cx, cy, cell, WHITE, col_rgb(0xD8D8E4), 3.0f, col_rgb(0x101018, 0.9f));
    }
    cv_clip_reset(c);
}

// One frame's rectangle in sheet pixels, as used by the padding and cell export.
struct CellRect {
    int x0, y0, x1, y1;  // pixels, exclusive right and bottom
    // Glyph-cell rows still claim their pixels, so no neighbour's padding writes into them, but
    // they get no border of their own.
    int painted;         // 0: a row pointing at glyph cells, kept free but not padded
};

// The pixel rectangle of every frame of every row on a sheet.
static int sheet_cells(int sheet, int w, CellRect **out) {
    // The first pass only counts frames. The second pass fills the array sized from that count,
    // visiting rows and frames in the same order.
    int n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        int k = 0;
        for (int id = 0; id < DEMO_SPRITE_ROWS; ++id) {
            const SpriteDef &d = s_defs[id];
            if (d.sheet != sheet) continue;
            // Integer scale from units to pixels: 2 for 512-unit rows on a 1024 sheet, 1
            // otherwise. The layout only produces these exact ratios.
            int u = w / d.ref_w;
            int frames_y = d.stack ? d.stack : d.rows;
            for (int fy = 0; fy < frames_y; ++fy)
                for (int fx = 0; fx < d.cols; ++fx) {
                    if (pass == 1) {
                        int x = (d.x + fx * (d.w + 2)) * u;
                        // Stacked frames follow each other with no gap, so their rectangles touch.
                        int y = d.stack ? (d.y + fy * d.h) * u : (d.y + fy * (d.h + 2)) * u;
                        (*out)[k] = CellRect{x, y, x + d.w * u, y + d.h * u, d.paint != nullptr};
                    }
                    ++k;
                }
        }
        if (pass == 0) {
            n = k;
            *out = (CellRect *)malloc((size_t)(n ? n : 1) * sizeof(CellRect));
            // Allocation failure returns −1; callers treat it as an error, not as an empty sheet.
            if (!*out) return -1;
        }
    }
    return n;
}

// Linear filtering reads a little past a sprite's edge. Every painted cell gets
// a border of up to 2 px that repeats its edge pixels, so that a scaled sprite
// (the three pieces of a button above all) shows no seam from the transparent
// gap or a neighbouring cell. A gap pixel goes to the nearest cell; cells that
// touch (stacked frames) or lie 2 px apart (frames counted in sheet pixels)
// share what room there is.
static int pad_cells(uint8_t *px, int w, int h, int sheet) {
    // The border is at most 2 px wide. dist is stored in a byte, with 255 meaning unclaimed.
    const int PAD = 2;
    CellRect *cells = nullptr;
    // A sheet with no cells still runs through, and then only allocates and frees the grids.
    int n = sheet_cells(sheet, w, &cells);
    if (n < 0) return 0;
    // Per pixel: the cell it belongs to, or the cell whose border it is, and how far.
    int32_t *owner = (int32_t *)malloc((size_t)w * (size_t)h * sizeof(int32_t));
    uint8_t *dist = (uint8_t *)malloc((size_t)w * (size_t)h);
    if (!owner || !dist) {
        free(owner);
        free(dist);
        free(cells);
        return 0;
    }
    // Start with every pixel unowned and unclaimed.
    for (size_t i = 0; i < (size_t)w * (size_t)h; ++i) {
        owner[i] = -1;
        dist[i] = 255;
    }
    // Interiors are claimed at distance 0. Where rectangles overlap, the later cell in id order
    // keeps the pixel.
    for (int k = 0; k < n; ++k) {
        const CellRect &r = cells[k];
        for (int y = r.y0 < 0 ? 0 : r.y0; y < r.y1 && y < h; ++y)
            for (int x = r.x0 < 0 ? 0 : r.x0; x < r.x1 && x < w; ++x) {
                owner[(size_t)y * w + x] = k;
                dist[(size_t)y * w + x] = 0;
            }
    }
    // Only painted cells claim border pixels.
    for (int k = 0; k < n; ++k) {
        const CellRect &r = cells[k];
        if (!r.painted) continue;
        for (int y = r.y0 - PAD; y < r.y1 + PAD; ++y)
            for (int x = r.x0 - PAD; x < r.x1 + PAD; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                // This is the Chebyshev distance to the rectangle. A pixel 1 px left of x0 is at
                // distance 1, and x1 + 1 (the second pixel past the exclusive right edge) is at
                // distance 2.
                int dx = x < r.x0 ? r.x0 - x : (x >= r.x1 ? x - r.x1 + 1 : 0);
                int dy = y < r.y0 ? r.y0 - y : (y >= r.y1 ? y - r.y1 + 1 : 0);
                int d = dx > dy ? dx : dy;
                size_t i = (size_t)y * w + x;
                // Interior pixels and pixels already held at an equal or smaller distance are left
                // alone. The first claimant keeps a tie here; ties are settled by the next sweep.
                if (d == 0 || d >= dist[i]) continue;
                dist[i] = (uint8_t)d;
                owner[i] = k;
            }
    }
    // A pixel claimed at the same distance by two cells belongs to neither.
    for (int k = 0; k < n; ++k) {
        const CellRect &r = cells[k];
        if (!r.painted) continue;
        for (int y = r.y0 - PAD; y < r.y1 + PAD; ++y)
            for (int x = r.x0 - PAD; x < r.x1 + PAD; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                size_t i = (size_t)y * w + x;
                // Only pixels another cell holds as border are checked for a tie with cell k.
                if (dist[i] == 0 || dist[i] == 255 || owner[i] == k) continue;
                int dx = x < r.x0 ? r.x0 - x : (x >= r.x1 ? x - r.x1 + 1 : 0);
                int dy = y < r.y0 ? r.y0 - y : (y >= r.y1 ? y - r.y1 + 1 : 0);
                if ((dx > dy ? dx : dy) == dist[i]) owner[i] = -2;
            }
    }
    // Each border pixel copies the nearest edge pixel of its owner, with the coordinates clamped
    // into the owner's rectangle.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t i = (size_t)y * w + x;
            // Interiors, unclaimed pixels and tied pixels keep what the painters left.
            if (dist[i] == 0 || owner[i] < 0) continue;
            const CellRect &r = cells[owner[i]];
            int sx = x < r.x0 ? r.x0 : (x >= r.x1 ? r.x1 - 1 : x);
            int sy = y < r.y0 ? r.y0 : (y >= r.y1 ? r.y1 - 1 : y);
            // All four RGBA bytes are copied, so the border also repeats the edge's alpha.
            memcpy(px + i * 4, px + ((size_t)sy * w + sx) * 4, 4);
        }
    free(owner);
    free(dist);
    free(cells);
    // Returns 1 on success and 0 when any buffer could not be allocated; the pixels are unchanged
    // in that case.
    return 1;
}

// Lists only painted frames, in the same order as sheet_cells. The return value counts all of them
// even when it exceeds cap, so a caller can ask with cap 0 for the size and then call again.
int demo_sheet_cells(int sheet, DemoCell *out, int cap) {
    demo_art_layout();
    // An out-of-range sheet has no cells and returns 0; allocation failure returns −1.
    if (sheet < 0 || sheet >= DEMO_SHEET_COUNT) return 0;
    int w, h;
    demo_sheet_size(sheet, &w, &h);
    CellRect *cells = nullptr;
    int n = sheet_cells(sheet, w, &cells);
    if (n < 0) return -1;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (!cells[i].painted) continue;
        // Cells past cap are counted but not written.
        if (k < cap) out[k] = DemoCell{cells[i].x0, cells[i].y0, cells[i].x1, cells[i].y1};
        ++k;
    }
    free(cells);
    return k;
}

int demo_sheet_pixels(int sheet, uint8_t **rgba, int *width, int *height) {
    // On any failure *rgba stays null and 0 is returned. On success the caller owns the buffer and
    // releases it with free.
    demo_art_layout();
    *rgba = nullptr;
    if (sheet < 0 || sheet >= DEMO_SHEET_COUNT) return 0;
    int w, h;
    demo_sheet_size(sheet, &w, &h);
    // calloc starts the sheet fully transparent; gaps and unpainted rows stay that way.
    uint8_t *px = (uint8_t *)calloc((size_t)w * (size_t)h, 4);
    if (!px) return 0;
    // The clip starts as the whole sheet.
    Canvas c = {px, w, h, 0, 0, w, h};
    // The font goes on first, so packed sprites below it paint after it.
    if (sheet == 2) paint_font(&c);
    for (int id = 0; id < DEMO_SPRITE_ROWS; ++id) {
        const SpriteDef &d = s_defs[id];
        if (d.sheet != sheet || !d.paint) continue;
        // The float scale puts frames at exactly the pixel rectangles sheet_cells computes with
        // its integer scale.
        float u = (float)w / (float)d.ref_w;
        int frames_y = d.stack ? d.stack : d.rows;
        for (int fy = 0; fy < frames_y; ++fy)
            for (int fx = 0; fx < d.cols; ++fx) {
                float x = (d.x + fx * (d.w + 2)) * u;
                float y = d.stack ? (d.y + fy * d.h) * u : (d.y + fy * (d.h + 2)) * u;
                float fw = d.w * u, fh = d.h * u;
                // Each frame is clipped to its own rectangle. Painters such as the button pieces
                // and the ring can draw past it without touching the neighbouring frames.
                cv_clip(&c, (int)x, (int)y, (int)(x + fw), (int)(y + fh));
                // Frame column and row are passed as col and row, so the painters can vary by
                // frame.
                d.paint(&c, x, y, fw, fh, fx, fy, d.param);
            }
    }
    // The clip is reset after painting, leaving the canvas unclipped.
    cv_clip_reset(&c);
    // Padding runs on the finished sheet. If it fails for lack of memory, the whole sheet fails
    // rather than ship without borders.
    if (!pad_cells(px, w, h, sheet)) {
        free(px);
        return 0;
    }
    // The patch is written after padding, so the border pass cannot overwrite it. The first four
    // bytes of sheet 0, its top-left pixel, are set to opaque white.
    if (sheet == 0) {
        // The flat patch used for stretched drawing without an atlas row.
        for (int k = 0; k < 4; ++k) px[k] = 255;
    }
    *rgba = px;
    *width = w;
    *height = h;
    return 1;
}

int demo_sheet_png(int sheet, int width_override, DemoBlob *out) {
    // The blob is cleared first, so a failed call leaves it empty.
    out->data = nullptr;
    out->size = 0;
    uint8_t *px;
    int w, h;
    if (!demo_sheet_pixels(sheet, &px, &w, &h)) return 0;
    int ok;
    if (width_override > 0 && width_override != w) {
        // A sheet at another resolution: nearest-pixel resampling is enough for a variant.
        int nw = width_override, nh = (int)((int64_t)h * nw / w);
        if (nh < 1) nh = 1;
        uint8_t *np = (uint8_t *)malloc((size_t)nw * (size_t)nh * 4);
        if (!np) {
            free(px);
            return 0;
        }
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x) {
                // 64-bit products keep x·w and y·h from overflowing. Each target pixel takes the
                // source pixel at the same fraction of the sheet, so halving the width reads every
                // second pixel.
                int sx = (int)((int64_t)x * w / nw), sy = (int)((int64_t)y * h / nh);
                memcpy(np + ((size_t)y * nw + x) * 4, px + ((size_t)sy * w + sx) * 4, 4);
            }
        // The source pixels are freed after either branch, and the encoder's result is returned.
        ok = demo_png_encode(np, nw, nh, out);
        free(np);
    } else {
        ok = demo_png_encode(px, w, h, out);
    }
    free(px);
    return ok;
}

// ---------------------------------------------------------------- program icon

int demo_icon_pixels(int size, uint8_t **rgba) {
    *rgba = nullptr;
    // Sizes outside 16..1024 return 0 with *rgba null.
    if (size < 16 || size > 1024) return 0;
    Canvas c;
    c.w = c.h = size;
    c.px = (uint8_t *)calloc((size_t)size * size, 4);
    if (!c.px) return 0;
    cv_clip_reset(&c);
    // The design is laid out on 64 units. A 256-px icon gets u = 4, so the tile spans 8 to 248 px.
    float u = size / 64.0f;  // the design is drawn on a 64-unit square
    const Theme &t = THEMES[0];
    // A rounded tile of the first theme's night sky, a platform, the hero in
    // mid-bounce and two dots on his way up.
    cv_rrect_grad(&c, 2 * u, 2 * u, 60 * u, 60 * u, 12 * u, col_rgb(t.sky_a), col_rgb(t.sky_b), 1.5f * u, INK);
    // A soft glow in the theme's accent behind the hero.
    cv_glow(&c, 32 * u, 30 * u, 22 * u, col_rgb(t.accent, 0.35f));
    paint_platform_shape(&c, 12 * u, 47 * u, 40 * u, 9 * u, 0, 0, 1, 0);
    cv_circle(&c, 14 * u, 16 * u, 3.2f * u, col_rgb(0xFFD27A), 1.0f * u, INK);
    cv_circle(&c, 50 * u, 12 * u, 2.6f * u, col_rgb(0xFFD27A), 1.0f * u, INK);
    // The hero is stretched (squash −1), as when rising from the platform below.
    paint_hero_body(&c, 32 * u, 29 * u, 12.5f * u, -1.0f, 0, 1.0f);
    *rgba = c.px;
    return 1;
}

// The pixels are freed once encoded; the result is the encoder's, and 0 if the size is refused.
int demo_icon_png(int size, DemoBlob *out) {
    uint8_t *rgba;
    if (!demo_icon_pixels(size, &rgba)) return 0;
    int ok = demo_png_encode(rgba, size, size, out);
    free(rgba);
    return ok;
}
