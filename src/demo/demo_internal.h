// Shared helpers of the demo-data generator (not part of its public interface).
#pragma once
#if !defined(KBL_INSIDE_DEMO) && !defined(KBL_INSIDE_TESTS)
#error "demo/demo_internal.h: only the demo generator's own files may use its internal header"
#endif

#include "demo/demo.h"

#include <cmath>
#include <cstdint>

int demo_png_encode(const uint8_t *rgba, int w, int h, DemoBlob *out);

// ---- drawing on an RGBA canvas with anti-aliased signed-distance shapes ----

struct Col {
    float r, g, b, a;
};

static inline Col col_rgb(uint32_t rgb, float a = 1.0f) {
    return Col{((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}
static inline Col col_mix(Col a, Col b, float t) {
    return Col{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
static inline Col col_scale(Col c, float k) { return Col{c.r * k, c.g * k, c.b * k, c.a}; }
static inline Col col_alpha(Col c, float a) { return Col{c.r, c.g, c.b, c.a * a}; }

struct Canvas {
    uint8_t *px;  // RGBA, straight alpha
    int w, h;
    // Clip rectangle in pixels (exclusive right/bottom): keeps each sprite inside its cell.
    int cx0, cy0, cx1, cy1;
};

void cv_clip(Canvas *c, int x0, int y0, int x1, int y1);
void cv_clip_reset(Canvas *c);
// Source-over blend of one pixel with coverage cov (0..1).
void cv_blend(Canvas *c, int x, int y, Col col, float cov);

static inline float sat(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
static inline float sd_circle(float px, float py, float cx, float cy, float r) {
    return std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)) - r;
}
static inline float sd_box(float px, float py, float cx, float cy, float hw, float hh, float r) {
    float qx = std::fabs(px - cx) - hw + r, qy = std::fabs(py - cy) - hh + r;
    float ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    float inside = (qx > qy ? qx : qy);
    return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - r;
}
static inline float sd_ellipse(float px, float py, float cx, float cy, float rx, float ry) {
    float dx = (px - cx) / rx, dy = (py - cy) / ry;
    float k = std::sqrt(dx * dx + dy * dy);
    return (k - 1.0f) * (rx < ry ? rx : ry);
}
static inline float sd_segment(float px, float py, float ax, float ay, float bx, float by, float r) {
    float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    float l = bax * bax + bay * bay;
    float t = l > 0 ? sat((pax * bax + pay * bay) / l) : 0;
    float dx = pax - bax * t, dy = pay - bay * t;
    return std::sqrt(dx * dx + dy * dy) - r;
}
// Convex polygon given counter- or clockwise; distance is exact inside, a bound outside.
float sd_poly(float px, float py, const float *xy, int n);

// Fills every pixel of the box (x0,y0)-(x1,y1) whose signed distance is below 0, with
// a one-pixel soft edge. sdf(px, py) and paint(px, py) take pixel-centre coordinates.
template <class Sdf, class Paint>
void cv_fill(Canvas *c, float x0, float y0, float x1, float y1, Sdf sdf, Paint paint) {
    int ix0 = (int)std::floor(x0) - 1, iy0 = (int)std::floor(y0) - 1;
    int ix1 = (int)std::ceil(x1) + 1, iy1 = (int)std::ceil(y1) + 1;
    if (ix0 < c->cx0) ix0 = c->cx0;
    if (iy0 < c->cy0) iy0 = c->cy0;
    if (ix1 > c->cx1) ix1 = c->cx1;
    if (iy1 > c->cy1) iy1 = c->cy1;
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float d = sdf(fx, fy);
            if (d >= 0.5f) continue;
            float cov = sat(0.5f - d);
            cv_blend(c, x, y, paint(fx, fy), cov);
        }
}

// Simple shapes in pixel units, with an optional dark outline of width `ol` drawn first.
void cv_circle(Canvas *c, float cx, float cy, float r, Col fill, float ol = 0, Col line = Col{0, 0, 0, 0});
void cv_ellipse(Canvas *c, float cx, float cy, float rx, float ry, Col fill, float ol = 0,
                Col line = Col{0, 0, 0, 0});
void cv_rrect(Canvas *c, float x, float y, float w, float h, float r, Col fill, float ol = 0,
              Col line = Col{0, 0, 0, 0});
void cv_line(Canvas *c, float ax, float ay, float bx, float by, float r, Col col);
void cv_poly(Canvas *c, const float *xy, int n, Col fill, float ol = 0, Col line = Col{0, 0, 0, 0});
// Vertical gradient rounded rectangle.
void cv_rrect_grad(Canvas *c, float x, float y, float w, float h, float r, Col top, Col bottom, float ol,
                   Col line);
// Soft radial glow (alpha falls off to 0 at radius r).
void cv_glow(Canvas *c, float cx, float cy, float r, Col col, float power = 2.0f);

// Text with the built-in 5x7 glyph shapes: cell = size of one glyph pixel in canvas pixels.
float cv_text_width(const char *text, float cell);
void cv_text(Canvas *c, const char *text, float x, float y, float cell, Col top, Col bottom, float ol,
             Col line);
// One glyph centred in a box.
void cv_glyph(Canvas *c, int ch, float cx, float cy, float cell, Col top, Col bottom, float ol, Col line);
// The same with glyph pixels of cell_w x cell_h (a condensed or widened letter).
void cv_glyph_xy(Canvas *c, int ch, float cx, float cy, float cell_w, float cell_h, Col top, Col bottom, float ol,
                 Col line);

// Deterministic pseudo-random numbers for scattering decoration.
struct DemoRng {
    uint32_t s;
};
static inline uint32_t demo_rng_next(DemoRng *r) {
    r->s = r->s * 1664525u + 1013904223u;
    uint32_t x = r->s;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}
static inline float demo_rng_float(DemoRng *r) { return (demo_rng_next(r) >> 8) / 16777216.0f; }

// Art: fills the sprite table and draws sheets (demo_art.cpp).
void demo_art_layout();
