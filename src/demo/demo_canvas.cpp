// Anti-aliased drawing primitives and the 5x7 glyph shapes used for the demo art.
#include "demo/demo_internal.h"

#include <cstring>

// Stores the clip rectangle as half-open bounds, clamped to the canvas: cx0/cy0 are inclusive and
// cx1/cy1 exclusive. The bounds are not reordered, so an inverted rectangle such as x0 = 50, x1 =
// 20 makes every pixel fail the test in cv_blend and nothing is drawn until the clip is changed.
void cv_clip(Canvas *c, int x0, int y0, int x1, int y1) {
    c->cx0 = x0 < 0 ? 0 : x0;
    c->cy0 = y0 < 0 ? 0 : y0;
    c->cx1 = x1 > c->w ? c->w : x1;
    c->cy1 = y1 > c->h ? c->h : y1;
}

// Restores the clip to the whole canvas, from (0, 0) up to but not including (w, h).
void cv_clip_reset(Canvas *c) { cv_clip(c, 0, 0, c->w, c->h); }

// Composites one pixel of col over the RGBA8 canvas with the non-premultiplied source-over
// formula. Coverage scales the source alpha, and that is how the anti-aliased primitives fade
// their edges.
void cv_blend(Canvas *c, int x, int y, Col col, float cov) {
    // Every primitive writes through this test, so the clip rectangle holds for all drawing,
    // including glow boxes that reach past the canvas edge.
    if (x < c->cx0 || y < c->cy0 || x >= c->cx1 || y >= c->cy1) return;
    float sa = sat(col.a) * sat(cov);
    // Returning when sa is zero keeps oa at sa or above, so it is positive for the divisions
    // below.
    if (sa <= 0) return;
    uint8_t *p = c->px + ((size_t)y * (size_t)c->w + (size_t)x) * 4;
    float da = p[3] / 255.0f;
    // Example: a half-covered source (sa = 0.5) over an opaque pixel (da = 1) gives oa = 0.5 + 0.5
    // = 1. Each channel then becomes the plain average of the source and destination colours.
    float oa = sa + da * (1 - sa);
    float r = sat(col.r), g = sat(col.g), b = sat(col.b);
    float orr = (r * sa + p[0] / 255.0f * da * (1 - sa)) / oa;
    float og = (g * sa + p[1] / 255.0f * da * (1 - sa)) / oa;
    float ob = (b * sa + p[2] / 255.0f * da * (1 - sa)) / oa;
    // Each channel is scaled back to 0..255 and rounded to the nearest value by adding 0.5 before
    // truncation.
    p[0] = (uint8_t)(sat(orr) * 255.0f + 0.5f);
    p[1] = (uint8_t)(sat(og) * 255.0f + 0.5f);
    p[2] = (uint8_t)(sat(ob) * 255.0f + 0.5f);
    p[3] = (uint8_t)(sat(oa) * 255.0f + 0.5f);
}

// Returns the largest signed distance from the point to any edge line. For a convex polygon this
// is negative inside and positive outside. The xy array holds n interleaved x,y pairs.
float sd_poly(float px, float py, const float *xy, int n) {
    // Signed area tells the winding; edges then give inward normals.
    float area = 0;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        // Shoelace sum, twice the signed area. Only its sign is used, so either vertex order
        // works.
        area += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    float sign = area > 0 ? 1.0f : -1.0f;
    float best = -1e9f;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        float ex = xy[2 * j] - xy[2 * i], ey = xy[2 * j + 1] - xy[2 * i + 1];
        float len = std::sqrt(ex * ex + ey * ey);
        // Zero-length edges from repeated vertices are skipped. If every edge is skipped, the
        // result stays at -1e9.
        if (len <= 0) continue;
        // Outward distance from the edge line.
        float d = sign * ((px - xy[2 * i]) * ey - (py - xy[2 * i + 1]) * ex) / len;
        // Example: for the unit square (0,0),(1,0),(1,1),(0,1) the area sum is 2, so sign = 1. The
        // point (0.5,0.5) is -0.5 from every edge, so best = -0.5.
        if (d > best) best = d;
    }
    return best;
}

// Draws the ring as a disc of radius r + ol in the line colour, then the fill disc of radius r
// over it. Only a band ol wide shows as outline, so the two calls must stay in this order.
void cv_circle(Canvas *c, float cx, float cy, float r, Col fill, float ol, Col line) {
    float R = r + ol;
    if (ol > 0)
        cv_fill(
            c, cx - R, cy - R, cx + R, cy + R, [&](float x, float y) { return sd_circle(x, y, cx, cy, R); },
            [&](float, float) { return line; });
    cv_fill(
        c, cx - r, cy - r, cx + r, cy + r, [&](float x, float y) { return sd_circle(x, y, cx, cy, r); },
        [&](float, float) { return fill; });
}

// Uses the same outline-then-fill order as cv_circle. The outline ellipse has both radii grown by
// ol.
void cv_ellipse(Canvas *c, float cx, float cy, float rx, float ry, Col fill, float ol, Col line) {
    if (ol > 0)
        cv_fill(
            c, cx - rx - ol, cy - ry - ol, cx + rx + ol, cy + ry + ol,
            [&](float x, float y) { return sd_ellipse(x, y, cx, cy, rx + ol, ry + ol); },
            [&](float, float) { return line; });
    cv_fill(
        c, cx - rx, cy - ry, cx + rx, cy + ry, [&](float x, float y) { return sd_ellipse(x, y, cx, cy, rx, ry); },
        [&](float, float) { return fill; });
}

// A solid rounded box is the gradient version with the same colour at both ends.
void cv_rrect(Canvas *c, float x, float y, float w, float h, float r, Col fill, float ol, Col line) {
    cv_rrect_grad(c, x, y, w, h, r, fill, fill, ol, line);
}

void cv_rrect_grad(Canvas *c, float x, float y, float w, float h, float r, Col top, Col bottom, float ol,
                   Col line) {
    // sd_box takes the centre and half-extents, so the top-left origin is converted here. The
    // outline grows both the half-extents and the corner radius by ol so its corners stay
    // concentric with the fill.
    float cx = x + w / 2, cy = y + h / 2;
    if (ol > 0)
        cv_fill(
            c, x - ol, y - ol, x + w + ol, y + h + ol,
            [&](float px, float py) { return sd_box(px, py, cx, cy, w / 2 + ol, h / 2 + ol, r + ol); },
            [&](float, float) { return line; });
    // The gradient runs from top at y to bottom at y + h. Example: y = 10, h = 20, py = 20 gives t
    // = 0.5. When h is zero or less, the divisor 1 stands in for h.
    cv_fill(
        c, x, y, x + w, y + h, [&](float px, float py) { return sd_box(px, py, cx, cy, w / 2, h / 2, r); },
        [&](float, float py) { return col_mix(top, bottom, sat((py - y) / (h > 0 ? h : 1))); });
}

void cv_line(Canvas *c, float ax, float ay, float bx, float by, float r, Col col) {
    // The fill box is the bounding box of both endpoints, grown by the stroke radius r on every
    // side.
    float x0 = (ax < bx ? ax : bx) - r, x1 = (ax > bx ? ax : bx) + r;
    float y0 = (ay < by ? ay : by) - r, y1 = (ay > by ? ay : by) + r;
    cv_fill(
        c, x0, y0, x1, y1, [&](float x, float y) { return sd_segment(x, y, ax, ay, bx, by, r); },
        [&](float, float) { return col; });
}

void cv_poly(Canvas *c, const float *xy, int n, Col fill, float ol, Col line) {
    // The bounding box starts inverted and is grown by each vertex. With n = 0 it stays inverted.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < n; ++i) {
        x0 = std::fmin(x0, xy[2 * i]);
        x1 = std::fmax(x1, xy[2 * i]);
        y0 = std::fmin(y0, xy[2 * i + 1]);
        y1 = std::fmax(y1, xy[2 * i + 1]);
    }
    if (ol > 0)
        cv_fill(
            c, x0 - ol, y0 - ol, x1 + ol, y1 + ol, [&](float x, float y) { return sd_poly(x, y, xy, n) - ol; },
            [&](float, float) { return line; });
    cv_fill(
        c, x0, y0, x1, y1, [&](float x, float y) { return sd_poly(x, y, xy, n); },
        [&](float, float) { return fill; });
}

void cv_glow(Canvas *c, float cx, float cy, float r, Col col, float power) {
    // Truncation to int can shift the box by up to a pixel, so it is widened by 1 on the low side
    // and 2 on the high side to keep the whole disc inside.
    int x0 = (int)(cx - r) - 1, y0 = (int)(cy - r) - 1, x1 = (int)(cx + r) + 2, y1 = (int)(cy + r) + 2;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Distance from the pixel centre, normalised so that d = 1 falls on the rim.
            float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy)) / r;
            if (d >= 1) continue;
            // Falloff curve. Example: power = 2 at d = 0.5 gives k = 0.25. Larger powers make the
            // glow fall off faster away from the centre.
            float k = std::pow(1 - d, power);
            cv_blend(c, x, y, col, k);
        }
}

// ---- glyphs ----

// 5x7 shapes for codes 32..127, one byte per row, bit 4 = leftmost column.
static const uint8_t GLYPHS[96][7] = {
    {0, 0, 0, 0, 0, 0, 0},                          // space
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},     // !
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00},     // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},     // #
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},     // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},     // %
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},     // &
    {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},     // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},     // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},     // )
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},     // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},     // +
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},     // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},     // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},     // .
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},     // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},     // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},     // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},     // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},     // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},     // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},     // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},     // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},     // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},     // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},     // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},     // :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},     // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},     // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},     // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},     // >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},     // ?
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},     // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},     // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},     // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},     // C
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},     // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},     // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},     // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},     // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},     // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},     // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},     // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},     // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},     // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},     // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},     // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},     // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},     // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},     // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},     // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},     // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},     // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},     // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},     // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},     // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},     // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},     // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},     // Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},     // [
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00},     // backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},     // ]
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},     // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},     // _
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00},     // `
    {0, 0, 0, 0, 0, 0, 0},                          // a..z are filled from A..Z below
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},     // {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},     // |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},     // }
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},     // ~
    {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F},     // 127: a hollow box
};

// The a..z rows of the table are all zero, so lowercase letters are folded onto uppercase.
// Example: 'g' (103) becomes 'G' (71), row 39. Codes outside 32..127 draw as '?'.
static const uint8_t *glyph_rows(int ch) {
    if (ch >= 'a' && ch <= 'z') ch -= 32;
    if (ch < 32 || ch > 127) ch = '?';
    return GLYPHS[ch - 32];
}

// Union of the lit cells as boxes (rounded by r), measured in cell units.
static float glyph_sdf(const uint8_t *rows, float gx, float gy, float r) {
    // A glyph with no lit cells, such as space, keeps best at 1e9, so no point counts as inside
    // it.
    float best = 1e9f;
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
            // Bit 4 is column 0, so 0x10 >> col walks the row from left to right.
            if (!(rows[row] & (0x10 >> col))) continue;
            float d = sd_box(gx, gy, col + 0.5f, row + 0.5f, 0.5f, 0.5f, 0) ;
            if (d < best) best = d;
        }
    // Subtracting r grows the union of square cells by r cell units. This rounds the outer corners
    // and fuses neighbouring cells.
    return best - r;
}

void cv_glyph(Canvas *c, int ch, float cx, float cy, float cell, Col top, Col bottom, float ol, Col line) {
    const uint8_t *rows = glyph_rows(ch);
    // (x0, y0) is the top-left corner of the 5x7 cell grid, placed so that the grid is centred on
    // (cx, cy). Example: cell = 4 gives a 20x28 pixel glyph with x0 = cx - 10.
    float x0 = cx - 2.5f * cell, y0 = cy - 3.5f * cell;
    // The outline box extends past the grid by ol plus the rounding margin.
    float pad = ol + cell * 0.3f;
    float round = 0.12f;
    auto sdf = [&](float px, float py) {
        // The glyph is sampled in cell units, and the result is multiplied by cell to give a
        // distance in pixels for cv_fill.
        return glyph_sdf(rows, (px - x0) / cell, (py - y0) / cell, round) * cell;
    };
    if (ol > 0)
        cv_fill(
            c, x0 - pad, y0 - pad, x0 + 5 * cell + pad, y0 + 7 * cell + pad,
            [&](float px, float py) { return sdf(px, py) - ol; }, [&](float, float) { return line; });
    cv_fill(c, x0, y0, x0 + 5 * cell, y0 + 7 * cell, sdf,
            [&](float, float py) { return col_mix(top, bottom, sat((py - y0) / (7 * cell))); });
}

void cv_glyph_xy(Canvas *c, int ch, float cx, float cy, float cell_w, float cell_h, Col top, Col bottom, float ol,
                 Col line) {
    const uint8_t *rows = glyph_rows(ch);
    float x0 = cx - 2.5f * cell_w, y0 = cy - 3.5f * cell_h;
    // With unequal cells the distance is measured directly in pixels. The rounding is 0.12 of the
    // smaller cell side, which matches cv_glyph when the cells are square.
    float round = 0.12f * (cell_w < cell_h ? cell_w : cell_h);
    // The union of the lit cells as pixel boxes of cell_w x cell_h.
    auto sdf = [&](float px, float py) {
        float best = 1e9f;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(rows[row] & (0x10 >> col))) continue;
                float d = sd_box(px, py, x0 + (col + 0.5f) * cell_w, y0 + (row + 0.5f) * cell_h, 0.5f * cell_w,
                                 0.5f * cell_h, 0);
                if (d < best) best = d;
            }
        return best - round;
    };
    float pad = ol + (cell_w < cell_h ? cell_w : cell_h) * 0.3f;
    if (ol > 0)
        cv_fill(
            c, x0 - pad, y0 - pad, x0 + 5 * cell_w + pad, y0 + 7 * cell_h + pad,
            [&](float px, float py) { return sdf(px, py) - ol; }, [&](float, float) { return line; });
    cv_fill(c, x0, y0, x0 + 5 * cell_w, y0 + 7 * cell_h, sdf,
            [&](float, float py) { return col_mix(top, bottom, sat((py - y0) / (7 * cell_h))); });
}

// Each character advances 6 cells, 5 for the glyph and 1 for the gap, and the trailing gap is
// dropped. Example: "AB" at cell = 2 gives 2*6*2 - 2 = 22. An empty string gives -cell.
float cv_text_width(const char *text, float cell) { return (float)strlen(text) * 6 * cell - cell; }

void cv_text(Canvas *c, const char *text, float x, float y, float cell, Col top, Col bottom, float ol,
             Col line) {
    // Outlines of all letters first so that neighbouring letters never cover each other's fill.
    size_t n = strlen(text);
    // Pass 0 draws only outlines, and pass 1 draws the fills with ol = 0.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            // Spaces are skipped, but the position comes from the index i, so they still take up
            // one advance.
            if (text[i] == ' ') continue;
            // (x, y) is the top-left corner of the text, and the offsets 2.5 and 3.5 cells turn it
            // into the glyph centre that cv_glyph expects.
            float gx = x + i * 6 * cell + 2.5f * cell, gy = y + 3.5f * cell;
            if (pass == 0) {
                // The outline is drawn by passing the line colour for both gradient ends. With ol
                // = 0 this pass draws nothing.
                if (ol > 0) cv_glyph(c, text[i], gx, gy, cell, line, line, ol, line);
            } else {
                cv_glyph(c, text[i], gx, gy, cell, top, bottom, 0, line);
            }
        }
}
