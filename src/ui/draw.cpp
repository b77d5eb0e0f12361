// The drawing layer: sprites, the sheet font, numbers, buttons, sliders, the logo
// and the scrolling theme background, all on the 320 x 480 logical screen.
#include "ui/ui.h"

#include "data/data.h"
#include "game/game.h"

#include <cmath>
#include <cstring>

// Shared by every draw call in this file; each function here assumes it has been created before a
// frame is drawn.
SDL_Renderer *g_renderer = nullptr;

// Holds the per-frame hit boxes, the focus and highlight, the tick count and the HDR multiplier
// that the drawing functions read and write.
UiState g_ui;


static inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Returns 0 with neither rect written when the row or widths are unusable. The source rect is in
// sheet pixels: atlas units are scaled by sheet_width / ref_w and rounded half up, so ref_w 512 on
// a 1024-wide sheet gives s = 2. The destination is in screen units, row size times scale, centred
// on (cx, cy).
int sprite_rects(const SpriteRow *row, int sheet_width, int column, int frame_row, int row_offset, double cx,
                 double cy, double scale, SDL_FRect *src, SDL_FRect *dst) {
    // A reference width of 0 or below cannot come from a good atlas line, but a
    // value cut to 16 bits can end up there; never divide by it.
    if (!row || row->ref_w <= 0 || sheet_width <= 0) return 0;
    double s = (double)sheet_width / row->ref_w;
    double x = row->x, y = row->y, w = row->w, h = row->h;
    // Frames sit side by side with a 2-unit gap, e.g. x 10, w 30, column 1, s 2 gives (10 + 32) *
    // 2 = 84. row_offset, unlike frame_row, steps by whole heights with no gap.
    src->x = (float)(long long)((x + column * (w + 2)) * s + 0.5);
    src->y = (float)(long long)((y + frame_row * (h + 2) + row_offset * h) * s + 0.5);
    src->w = (float)(long long)(w * s + 0.5);
    src->h = (float)(long long)(h * s + 0.5);
    dst->w = (float)(w * scale);
    dst->h = (float)(h * scale);
    dst->x = (float)(cx - w * scale / 2);
    dst->y = (float)(cy - h * scale / 2);
    return 1;
}

// The texture of a row's sheet, or none (a failed sheet is not asked again).
static SDL_Texture *row_texture(const SpriteRow *row) {
    if (!row || texture_width(row->sheet) < 0) return nullptr;
    return texture_get(g_renderer, row->sheet);
}

// In additive mode with a multiplier above 1 the float colour mod is used unclamped, so red 0.8 at
// multiplier 1.5 becomes 1.2 and can brighten past white. Every other case clamps each channel to
// 0..1 and truncates to a byte.
static void set_texture_colour(SDL_Texture *t, double alpha, int additive, double red, double green, double blue) {
    SDL_SetTextureBlendMode(t, additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
    // Alpha is clamped and then truncated, so 0.5 becomes 127, not 128.
    SDL_SetTextureAlphaMod(t, (Uint8)(clamp01(alpha) * 255));
    double m = g_ui.hdr_multiplier;
    if (additive && m > 1) {
        SDL_SetTextureColorModFloat(t, (float)(red * m), (float)(green * m), (float)(blue * m));
    } else {
        SDL_SetTextureColorMod(t, (Uint8)(255 * clamp01(red)), (Uint8)(255 * clamp01(green)),
                               (Uint8)(255 * clamp01(blue)));
    }
}

void draw_sprite_ex(int row, int column, int frame_row, int row_offset, double x, double y, double angle,
                    double scale, double alpha, int additive, double red, double green, double blue) {
    const SpriteRow *r = atlas_row(row);
    SDL_Texture *t = row_texture(r);
    if (!t) return;
    SDL_FRect src, dst;
    if (!sprite_rects(r, texture_width(r->sheet), column, frame_row, row_offset, x, y, scale, &src, &dst)) return;
    // Nothing to see: fully transparent, or wholly off the screen even when turned
    // (the half diagonal bounds the turned picture). Skipping these keeps a busy
    // frame cheap on the software renderer.
    if (alpha * 255 < 1) return;
    // Half the diagonal of the destination, e.g. 30 x 40 gives 25, covers the sprite at any angle
    // around its centre.
    double reach = 0.5 * sqrt((double)dst.w * dst.w + (double)dst.h * dst.h);
    if (x + reach < 0 || x - reach > UI_SCREEN_W || y + reach < 0 || y - reach > UI_SCREEN_H) return;
    set_texture_colour(t, alpha, additive, red, green, blue);
    // Whole turns, including negative ones such as -360, take the cheaper unrotated path.
    if (fmod(angle, 360.0) == 0) SDL_RenderTexture(g_renderer, t, &src, &dst);
    else SDL_RenderTextureRotated(g_renderer, t, &src, &dst, angle, nullptr, SDL_FLIP_NONE);
}

// Frame row 0, normal blending and a white tint, so the sheet's own colours show.
void draw_sprite(int row, int column, double x, double y, double angle, double scale, double alpha) {
    draw_sprite_ex(row, column, 0, 0, x, y, angle, scale, alpha, 0, 1, 1, 1);
}

// Only the source rect from sprite_rects is kept; the destination is replaced by the given left,
// top and width at a fixed height of 38.
void draw_sprite_stretched(int row, double left, double top, double width, int colour) {
    // Without the row a tiny patch of the logo sheet keeps the button visible as a tinted bar.
    static const SpriteRow PATCH = {0, 0, 0, 1, 1, 512};
    const SpriteRow *r = atlas_row(row);
    if (!r) r = &PATCH;
    SDL_Texture *t = row_texture(r);
    if (!t) return;
    SDL_FRect src, dst;
    if (!sprite_rects(r, texture_width(r->sheet), 0, 0, 0, 0, 0, 1, &src, &dst)) return;
    dst = SDL_FRect{(float)left, (float)top, (float)width, 38.0f};
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(t, 255);
    // colour is 0xRRGGBB, e.g. 0xFF8800 gives 255, 136, 0; the casts keep only the low byte of
    // each shift.
    SDL_SetTextureColorMod(t, (Uint8)(colour >> 16), (Uint8)(colour >> 8), (Uint8)colour);
    SDL_RenderTexture(g_renderer, t, &src, &dst);
}

// ---------------------------------------------------------------- sheet font

double text_pen_start(const char *text, double x, double size, int align) {
    // Align 1 starts the pen at x; any other value centres. Each character advances 0.805 * size,
    // so "ABC" at size 20 starts 24.15 left of x.
    if (align == 1) return x;
    double a = 0.7 * 1.15 * size;
    return x - (double)strlen(text) * a / 2;
}

static void draw_text_alpha(const char *text, double x, double y, double size, int colour, int align,
                            double alpha) {
    if (!text || !*text) return;
    static const SpriteRow FONT = {2, 0, 0, 32, 32, 512};
    if (texture_width(2) < 0) return;
    SDL_Texture *t = texture_get(g_renderer, 2);
    if (!t) return;
    // Glyph cells are laid out in 512-unit coordinates and scaled to the real sheet width.
    double s = texture_width(2) / 512.0;
    double m = 1.15 * size, a = 0.7 * m;
    double pen = text_pen_start(text, x, size, align);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(t, (Uint8)(clamp01(alpha) * 255));
    SDL_SetTextureColorMod(t, (Uint8)(colour >> 16), (Uint8)(colour >> 8), (Uint8)colour);
    float cell = (float)(long long)(FONT.w * s + 0.5);
    // The pen advances in the loop header, so skipped characters (space, control codes, bytes
    // above 127) still leave a gap.
    for (const char *p = text; *p; p++, pen += a) {
        int c = (unsigned char)*p;
        if (c >= 'a' && c <= 'z') c -= 32;
        if (c < 33 || c > 127) continue;
        // The sheet is a 16-column grid starting at code 32: 'A' (65) is column 1, row 2. Lower
        // case was folded to upper above.
        SDL_FRect src = {(float)(long long)((c & 15) * 32 * s + 0.5),
                         (float)(long long)(((c >> 4) - 2) * 32 * s + 0.5), cell, cell};
        // Each glyph is m wide but advances only a, so it is shifted left by half the overlap; its
        // top sits 0.78 m above y, which acts as the baseline.
        SDL_FRect dst = {(float)(pen - (m - a) / 2), (float)(y - 0.78 * m), (float)m, (float)m};
        SDL_RenderTexture(g_renderer, t, &src, &dst);
    }
}

void draw_text(const char *text, double x, double y, double size, int colour, int align) {
    draw_text_alpha(text, x, y, size, colour, align, 1);
}

void draw_text_pulse(const char *text, double y, double size) {
    // Over each 30 ticks the phase runs from 0 to 174 degrees, so the text fades in, peaks at tick
    // 15 and is skipped at tick 0.
    double alpha = clamp01(sin(((g_ui.tick_count % 30) * 6) * GAME_DEG));
    if (alpha <= 0) return;
    draw_text_alpha(text, 160, y, size, 0xFFFFFF, 0, alpha);
}

void draw_number(int value, double right_x, double y) {
    char buf[16];
    // Negative values show as 0. Digits are 20 apart and right-aligned: with 3 digits the last is
    // centred at right_x - 8. Digit rows must be consecutive from SPRITE_DIGIT_0.
    SDL_snprintf(buf, sizeof buf, "%d", value < 0 ? 0 : value);
    int n = (int)strlen(buf);
    for (int k = 0; k < n; k++) draw_sprite(SPRITE_DIGIT_0 + (buf[k] - '0'), 0, right_x - 20 * n + 12 + 20 * k, y + 16, 0, 1, 1);
}

// ---------------------------------------------------------------- rectangles, boxes, buttons

void draw_fill_rect(double x, double y, double w, double h, int r, int g, int b, int a) {
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(g_renderer, (Uint8)r, (Uint8)g, (Uint8)b, (Uint8)a);
    SDL_FRect rect = {(float)x, (float)y, (float)w, (float)h};
    SDL_RenderFillRect(g_renderer, &rect);
}

void draw_veil(int alpha) { draw_fill_rect(0, 0, UI_SCREEN_W, UI_SCREEN_H, 0, 0, 0, alpha); }

void ui_clear_boxes() { g_ui.box_count = 0; }

void ui_add_box(int x, int y, int w, int h, int id) {
    // Boxes past UI_MAX_BOXES are dropped silently, so controls drawn late in a crowded frame
    // cannot be hit.
    if (g_ui.box_count >= UI_MAX_BOXES) return;
    g_ui.boxes[g_ui.box_count++] = HitBox{x, y, w, h, id};
}

// The hit box is recorded with the drawing, so a button is tappable only in frames that draw it.
// The caps are 19 wide and the middle fills width - 38; the label is centred at mid-height,
// lowered by 0.42 * size.
void draw_button(const char *label, double left, double top, double width, int id, int colour, double size) {
    ui_add_box((int)left, (int)top, (int)width, 38, id);
    draw_sprite_stretched(SPRITE_BUTTON_LEFT, left, top, 19, colour);
    draw_sprite_stretched(SPRITE_BUTTON_MIDDLE, left + 19, top, width - 38, colour);
    draw_sprite_stretched(SPRITE_BUTTON_RIGHT, left + width - 19, top, 19, colour);
    draw_text(label, left + width / 2, top + 18.5 + 0.42 * size, size, 0xFFFFFF, 0);
}

// The hit box spans the whole band from x 60 to 260, while the 38-high button (19 + 162 + 19) is
// centred vertically in it.
void draw_wide_button(const char *label, double top, double band_height, int id, int colour, double size) {
    ui_add_box(60, (int)top, 200, (int)band_height, id);
    double t = top + (band_height - 38) / 2;
    draw_sprite_stretched(SPRITE_BUTTON_LEFT, 60, t, 19, colour);
    draw_sprite_stretched(SPRITE_BUTTON_MIDDLE, 79, t, 162, colour);
    draw_sprite_stretched(SPRITE_BUTTON_RIGHT, 241, t, 19, colour);
    draw_text(label, 160, t + 18.5 + 0.42 * size, size, 0xFFFFFF, 0);
}

void draw_back_button() {
    // The arrow is drawn only if the atlas has that row, but the bottom-left 96 x 70 hit box is
    // always added.
    if (g_atlas.count > SPRITE_BACK) draw_sprite(SPRITE_BACK, 0, 40, 448, 0, 1, 1);
    ui_add_box(0, 410, 96, 70, BOX_BACK);
}

// The hit box is 8 wider than the 180-wide track on each side. The filled part is at least 6 wide,
// so zero still shows a stub; the 16-wide knob is centred on 110 + value * 180, e.g. left edge 192
// at 0.5.
void draw_volume_slider(double y, double value, int enabled, int id) {
    value = clamp01(value);
    ui_add_box(102, (int)(y - 14), 196, 28, id);
    int track = enabled ? 51 : 34;
    draw_fill_rect(110, y - 3, 180, 6, track, track, track, 255);
    double level = value * 180 < 6 ? 6 : value * 180;
    if (enabled) draw_fill_rect(110, y - 3, level, 6, 255, 212, 0, 255);
    else draw_fill_rect(110, y - 3, level, 6, 102, 90, 0, 255);
    int knob = enabled ? 255 : 136;
    draw_fill_rect(110 + value * 180 - 8, y - 8, 16, 16, knob, knob, knob, 255);
}

// ---------------------------------------------------------------- logo and background

// Draws a row with its top-left corner at (left, top), scale 1.
static void draw_sprite_at(int row, double left, double top) {
    const SpriteRow *r = atlas_row(row);
    if (!r) return;
    // draw_sprite places by centre, so half the row's size is added to the corner.
    draw_sprite(row, 0, left + r->w / 2.0, top + r->h / 2.0, 0, 1, 1);
}

// Resting left edges of the ten letters, indexed like the letter rows.
const int UI_LOGO_LEFT[10] = {10, 32, 66, 102, 119, 153, 175, 207, 239, 275};

// Letter i has e = 660 + 90 i and f = e - 15 * elapsed, floored at 0. While f > 180 it sits f -
// 180 below rest; from 180 to 0 it bounces up to 40 above. Its sideways offset shrinks in
// proportion to f / e. Letter 0 settles at elapsed 44, letter 9 at 98, and the badge shows from
// 104.
void draw_logo(int elapsed, int still) {
    for (int i = 0; i < 10; i++) {
        double left = UI_LOGO_LEFT[i], top = 36;
        if (!still) {
            double e = 660 + 90 * i;
            double f = e - 15.0 * elapsed;
            if (f < 0) f = 0;
            double g = 0;
            if (f > 180) g = f - 180;
            else if (f > 0) g = -40 * sin(f * GAME_DEG);
            left += g_ui.logo_offset[i] * f / e;
            top += g;
        }
        draw_sprite_at(SPRITE_LOGO_LETTER_FIRST + i, left, top);
    }
    if (still || elapsed >= 104) draw_sprite(SPRITE_LOGO_BADGE, 0, 308, 82.5, 0, 1, 1);
}

// Theme-0 colour ramp: nothing up to the threshold, then 0.3 per 1000 units climbed.
static double ramp(int height, int threshold) {
    // For example, height 39000 over threshold 29000 gives 0.3.
    return height <= threshold ? 0.0 : (height - threshold) / 1000.0 * 0.3;
}

void draw_background() { draw_background_at(g_game.cam_y); }

void draw_background_at(double cam) {
    const GameState *st = &g_game;
    int t = st->stage;
    int row = SPRITE_BACKGROUND_FIRST + SPRITE_STAGE_STRIDE * t;
    const SpriteRow *r = atlas_row(row);
    // A missing or empty row uses height 1 so the modulo below never divides by zero.
    int c = (r && r->h > 0) ? r->h : 1;
    long long top;
    // The background scrolls at a tenth of the camera speed; top lies in 0..c. With c 480 and cam
    // 1000, top is 380 and the two copies are centred at 620 and 140.
    if (cam < 0) top = (long long)(-cam / 10) % c;
    else top = c - ((long long)floor(cam / 10) % c);
    // Pulses between 0.2 and 0.6 over 30 steps; the double modulo keeps the index non-negative for
    // negative steps.
    double h = 0.2 * sin(((st->step % 30 + 30) % 30) * 6 * GAME_DEG) + 0.4;
    double saved = g_ui.hdr_multiplier;
    // Forced to 1 so the additive background always uses clamped byte colours; the caller's value
    // is restored at the end.
    g_ui.hdr_multiplier = 1;
    int additive = 0;
    double red = 1, green = 1, blue = 1, alpha = 1;
    if (t == 0) {
        additive = 1;
        if (st->power) {
            red = green = blue = 0.48;
        } else {
            int H = game_height(st);
            // N counts whole 10000s of height and picks the tint. For example, at 39000 (N 3) q is
            // 0, giving red h and blue h + 0.3, which are then scaled by h again and clamped.
            int N = H / 10000;
            if (N <= 2) {
                red = h, green = h, blue = h + ramp(H, 29000);
            } else if (N <= 5) {
                double q = ramp(H, 59000);
                red = h + q, green = h + q, blue = h + 0.3 - q;
            } else if (N <= 8) {
                red = h + 0.3, green = h + 0.3 - ramp(H, 89000), blue = h;
            } else {
                red = h + 0.3, green = h, blue = h;
            }
            red = clamp01(red * h), green = clamp01(green * h), blue = clamp01(blue * h);
        }
    } else {
        // Other stages pulse in alpha, except stages 5 and 7, which stay opaque.
        alpha = (t == 5 || t == 7) ? 1 : h;
    }
    // Two copies one tile apart cover the screen as the tile wraps.
    draw_sprite_ex(row, 0, 0, 0, 160, top + c / 2.0, 0, 1, alpha, additive, red, green, blue);
    draw_sprite_ex(row, 0, 0, 0, 160, top - c + c / 2.0, 0, 1, alpha, additive, red, green, blue);
    g_ui.hdr_multiplier = saved;
}

// ---------------------------------------------------------------- end of a UI frame

// Set while a frame is drawn underneath another screen: its boxes are dropped
// afterwards, so the overlay must not show them.
static int s_underlay = 0;

void ui_set_underlay(int on) { s_underlay = on; }

// The frame-time overlay: time since the previous frame, the ticks this frame
// ran and the renderer, on a dark band at the foot of the screen.
void draw_frame_overlay() {
    char buf[80];
    SDL_snprintf(buf, sizeof buf, "%.2f MS  %d TICKS  %s", g_ui.frame_ms, g_ui.frame_ticks, g_ui.renderer_name);
    draw_fill_rect(0, UI_SCREEN_H - 16, UI_SCREEN_W, 16, 0, 0, 0, 170);
    draw_text(buf, 4, 476, 9, 0x66FF66, 1);
}

void ui_end_frame() {
    // The stage select and the records page show a focus their up and down moved onto.
    int paging = g_ui.scene == SCENE_HELP || g_ui.scene == SCENE_ACHIEVEMENTS;
    g_ui.highlight = -1;
    // The focus counts only if it indexes a box recorded this frame and was set in this same scene
    // and pause state, encoded as scene * 2 + paused.
    if (g_ui.nav_active && (!paging || g_ui.paused) && g_ui.focus_index >= 0 && g_ui.focus_index < g_ui.box_count &&
        g_ui.focus_owner == g_ui.scene * 2 + g_ui.paused)
        g_ui.highlight = g_ui.boxes[g_ui.focus_index].id;

    // An underlay frame's boxes are discarded, so neither the overlay nor the debug outlines are
    // drawn over it.
    if (g_ui.frame_overlay && !s_underlay) draw_frame_overlay();
    // Setting KBL_HITS outlines every hit box in red and marks the last tap with a green cross and
    // its coordinates.
    if (s_underlay || !SDL_getenv("KBL_HITS")) return;
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(g_renderer, 255, 0, 0, 255);
    for (int i = 0; i < g_ui.box_count; i++) {
        const HitBox &b = g_ui.boxes[i];
        SDL_FRect rect = {(float)b.x, (float)b.y, (float)b.w, (float)b.h};
        SDL_RenderRect(g_renderer, &rect);
    }
    SDL_SetRenderDrawColor(g_renderer, 0, 255, 0, 255);
    float tx = (float)g_ui.tap_x, ty = (float)g_ui.tap_y;
    SDL_RenderLine(g_renderer, tx - 10, ty, tx + 10, ty);
    SDL_RenderLine(g_renderer, tx, ty - 10, tx, ty + 10);
    char buf[64];
    SDL_snprintf(buf, sizeof buf, "tap %d,%d", (int)g_ui.tap_x, (int)g_ui.tap_y);
    draw_text(buf, 160, 8, 8, 0x66FF66, 0);
    draw_text(KBL_VERSION, 160, 8, 20, 0x66FF66, 0);
}
