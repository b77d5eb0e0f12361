// Window, renderer and display modes: letterbox or integer scale, the two
// rotated "tate" modes through an off-screen target, HDR output and its test pattern.
#include "app/app.h"
#include "data/data.h"
#include "ui/ui.h"

#include <SDL3/SDL_vulkan.h>

DisplayState g_display;

// Whether the Vulkan loader offers the instance extension through which
// SDL's Vulkan renderer makes a linear swapchain. Without it that renderer
// refuses linear output, but only after it has made the window a Vulkan one
// (under X11 a new window, at the window manager's place), so it is not asked.
static int display_vulkan_linear() {
    // The two entry points and the record they fill, as the Vulkan ABI has them.
    struct VulkanExtension {
        char name[256];
        uint32_t spec_version;
    };
    typedef void (*VulkanFunction)(void);
    typedef VulkanFunction (*VulkanGetProc)(void *instance, const char *name);
    typedef int32_t (*VulkanEnumerate)(const char *layer, uint32_t *count, VulkanExtension *out);
    if (!SDL_Vulkan_LoadLibrary(nullptr)) return 0;
    int found = 0;
    auto get_proc = (VulkanGetProc)SDL_Vulkan_GetVkGetInstanceProcAddr();
    auto enumerate = get_proc ? (VulkanEnumerate)get_proc(nullptr, "vkEnumerateInstanceExtensionProperties") : nullptr;
    uint32_t count = 0;
    if (enumerate && enumerate(nullptr, &count, nullptr) == 0 && count > 0 && count < 4096) {
        auto *list = (VulkanExtension *)SDL_calloc(count, sizeof(VulkanExtension));
        // 0 is VK_SUCCESS; 5 (VK_INCOMPLETE) still fills what fits.
        int32_t rc = list ? enumerate(nullptr, &count, list) : -1;
        for (uint32_t i = 0; (rc == 0 || rc == 5) && i < count; i++) {
            list[i].name[sizeof list[i].name - 1] = 0;
            if (SDL_strcmp(list[i].name, "VK_EXT_swapchain_colorspace") == 0) found = 1;
        }
        SDL_free(list);
    }
    SDL_Vulkan_UnloadLibrary();
    return found;
}

// The render drivers of this SDL that can give linear (HDR) output, in SDL's
// order of preference, as a comma-separated list ("" when there is none).
// Asking the others only fails (SDL's "gpu" renderer takes standard output
// only), and a driver that needs another kind of window (OpenGL ES after
// OpenGL) replaces the program's window on the way.
static void display_linear_drivers(char *out, size_t cap) {
    static const char *const LINEAR[] = {"direct3d12", "direct3d11", "metal", "vulkan"};
    out[0] = 0;
    int n = SDL_GetNumRenderDrivers();
    for (int i = 0; i < n; i++) {
        const char *name = SDL_GetRenderDriver(i);
        if (!name) continue;
        for (const char *linear : LINEAR) {
            if (SDL_strcmp(name, linear) != 0) continue;
            if (SDL_strcmp(name, "vulkan") == 0 && !display_vulkan_linear()) continue;
            if (out[0]) SDL_strlcat(out, ",", cap);
            SDL_strlcat(out, name, cap);
        }
    }
}

// The driver of the last renderer made: tried first when the renderer is
// made again, so that a switch of the HDR setting keeps the same kind of
// window (SDL replaces the window when a driver needs another kind).
static char s_last_driver[32];

static SDL_Renderer *display_remember(SDL_Renderer *r) {
    const char *name = r ? SDL_GetRendererName(r) : nullptr;
    if (name) SDL_strlcpy(s_last_driver, name, sizeof s_last_driver);
    return r;
}

// This SDL's render drivers, comma-separated.
static void display_all_drivers(char *out, size_t cap) {
    out[0] = 0;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        const char *name = SDL_GetRenderDriver(i);
        if (!name) continue;
        if (out[0]) SDL_strlcat(out, ", ", cap);
        SDL_strlcat(out, name, cap);
    }
}

int display_choose_renderer(const char *name) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        const char *known = SDL_GetRenderDriver(i);
        if (known && SDL_strcasecmp(known, name) == 0) {
            // Above SDL_RENDER_DRIVER from the environment: the command line is the later word.
            SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, known, SDL_HINT_OVERRIDE);
            return 1;
        }
    }
    char all[160];
    display_all_drivers(all, sizeof all);
    fprintf(stderr, "renderer: no renderer named '%s' in this build (it has: %s); using the default\n", name, all);
    return 0;
}

SDL_Renderer *renderer_create(SDL_Window *window, int hdr) {
    char linear[96];
    if (hdr && g_display.hdr_allowed) {
        // A renderer the user named (--renderer or SDL_RENDER_DRIVER) is the one
        // asked for linear output; when it has none, the fall-back below keeps it.
        const char *chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
        if (chosen && chosen[0]) SDL_strlcpy(linear, chosen, sizeof linear);
        else display_linear_drivers(linear, sizeof linear);
    }
    if (hdr && g_display.hdr_allowed && !linear[0]) {
        SDL_Log("hdr: could not make an HDR renderer: %s", "no render driver here has linear output");
        g_display.hdr_allowed = 0;
    }
    if (hdr && g_display.hdr_allowed) {
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetPointerProperty(props, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, window);
        SDL_SetStringProperty(props, SDL_PROP_RENDERER_CREATE_NAME_STRING, linear);
        SDL_SetNumberProperty(props, SDL_PROP_RENDERER_CREATE_OUTPUT_COLORSPACE_NUMBER, SDL_COLORSPACE_SRGB_LINEAR);
        SDL_SetNumberProperty(props, SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, 1);
        SDL_Renderer *r = SDL_CreateRendererWithProperties(props);
        SDL_DestroyProperties(props);
        if (r) {
            SDL_PropertiesID rp = SDL_GetRendererProperties(r);
            Sint64 cs = SDL_GetNumberProperty(rp, SDL_PROP_RENDERER_OUTPUT_COLORSPACE_NUMBER, SDL_COLORSPACE_SRGB);
            if (cs == SDL_COLORSPACE_SRGB_LINEAR) {
                SDL_Log("renderer: %s%s", SDL_GetRendererName(r), " (linear output, HDR requested)");
                return display_remember(r);
            }
            SDL_Log("hdr: renderer '%s' has no linear output, using SDR", SDL_GetRendererName(r));
            SDL_DestroyRenderer(r);
        } else {
            SDL_Log("hdr: could not make an HDR renderer: %s", SDL_GetError());
        }
        g_display.hdr_allowed = 0;
        // A failed attempt can leave a window surface behind, which would make
        // every later renderer for this window fail.
        if (SDL_WindowHasSurface(window)) SDL_DestroyWindowSurface(window);
    }
    // A driver named in SDL's hint (SDL_RENDER_DRIVER) is SDL's own choice to make.
    const char *named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    int use_last = s_last_driver[0] && !(named && named[0]);
    SDL_Renderer *r = use_last ? SDL_CreateRenderer(window, s_last_driver) : nullptr;
    if (!r) r = SDL_CreateRenderer(window, nullptr);
    if (r) {
        SDL_SetRenderVSync(r, 1);
    } else {
        r = SDL_CreateRenderer(window, "software");
        if (!r) return nullptr;
    }
    SDL_Log("renderer: %s%s", SDL_GetRendererName(r), "");
    return display_remember(r);
}

static void display_drop_target() {
    if (g_display.rotation_target) SDL_DestroyTexture(g_display.rotation_target);
    g_display.rotation_target = nullptr;
    g_display.target_w = g_display.target_h = 0;
}

void display_forget_target() {
    g_display.rotation_target = nullptr;
    g_display.target_w = g_display.target_h = 0;
}

void display_force_reapply() {
    // Called after the renderer was replaced: the old target went with it.
    display_forget_target();
    g_display.applied_scale = -1;
    g_display.applied_orientation = -1;
    g_display.applied_presentation = -1;
}

void display_present_logical(SDL_Renderer *renderer, int integer_scale) {
    SDL_SetRenderLogicalPresentation(renderer, UI_SCREEN_W, UI_SCREEN_H,
                                     integer_scale ? SDL_LOGICAL_PRESENTATION_INTEGER_SCALE
                                                   : SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

void apply_display_mode(SDL_Window *window, SDL_Renderer *renderer) {
    int int_scale = g_save.int_scale ? 1 : 0;
    int o = g_save.orientation;
    if (o < 0 || o >= SAVE_ORIENT_COUNT) o = SAVE_ORIENT_UPRIGHT;
    if (int_scale != g_display.applied_scale) {
        g_display.nearest = int_scale;
        g_texture_nearest = int_scale;
        texture_cache_clear(1);
        display_drop_target();
        g_display.applied_scale = int_scale;
        g_display.applied_presentation = -1;
    }
    if (!int_scale) {
        if (!(o == g_display.applied_orientation && g_display.applied_presentation == 0)) {
            if (o != SAVE_ORIENT_UPRIGHT) SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
            else display_present_logical(renderer, 0);
            g_display.applied_presentation = 0;
        }
    } else if (o != SAVE_ORIENT_UPRIGHT) {
        if (!(o == g_display.applied_orientation && g_display.applied_presentation == 0)) {
            SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
            g_display.applied_presentation = 0;
        }
    } else {
        if (!(g_display.applied_orientation == SAVE_ORIENT_UPRIGHT && g_display.applied_presentation == 1)) {
            display_present_logical(renderer, 1);
            g_display.applied_presentation = 1;
        }
    }
    if (o == g_display.applied_orientation) return;
    if (o != SAVE_ORIENT_UPRIGHT) SDL_SetWindowMinimumSize(window, 360, 240);
    else SDL_SetWindowMinimumSize(window, 240, 360);
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        int fits = (o == SAVE_ORIENT_UPRIGHT) ? (h >= w) : (w > h);
        if (!fits) display_turn_window(window, h, w);
    }
    g_display.applied_orientation = o;
}

WindowPlace display_fit_window(WindowPlace want, SDL_Rect usable, int border_left, int border_top, int border_right,
                               int border_bottom) {
    WindowPlace out = want;
    int room_w = usable.w - border_left - border_right;
    int room_h = usable.h - border_top - border_bottom;
    if (room_w < 1 || room_h < 1 || want.w < 1 || want.h < 1) return out;
    // Both sides by the same factor, so the shape the orientation asked for
    // stays: the side with less room sets it.
    if (want.w > room_w || want.h > room_h) {
        if ((int64_t)want.w * room_h > (int64_t)want.h * room_w) {
            out.w = room_w;
            out.h = (int)((int64_t)want.h * room_w / want.w);
        } else {
            out.h = room_h;
            out.w = (int)((int64_t)want.w * room_h / want.h);
        }
    }
    // The frame stays on the display: moved in where it sticks out.
    int min_x = usable.x + border_left, max_x = usable.x + usable.w - border_right - out.w;
    int min_y = usable.y + border_top, max_y = usable.y + usable.h - border_bottom - out.h;
    if (out.x > max_x) out.x = max_x;
    if (out.x < min_x) out.x = min_x;
    if (out.y > max_y) out.y = max_y;
    if (out.y < min_y) out.y = min_y;
    return out;
}

// Gives the window the turned size w x h, made smaller (same shape) and moved
// where it would not fit the usable area of its display.
void display_turn_window(SDL_Window *window, int w, int h) {
    WindowPlace want = {0, 0, w, h};
    SDL_GetWindowPosition(window, &want.x, &want.y);
    SDL_Rect usable;
    SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    if (!display || !SDL_GetDisplayUsableBounds(display, &usable)) {
        SDL_SetWindowSize(window, w, h);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right)) top = left = bottom = right = 0;
    WindowPlace got = display_fit_window(want, usable, left, top, right, bottom);
    SDL_SetWindowSize(window, got.w, got.h);
    if (got.x != want.x || got.y != want.y) SDL_SetWindowPosition(window, got.x, got.y);
}

void display_target_size(int ow, int oh, int int_scale, int *tw, int *th) {
    // The turned screen: its width lies along the output's height.
    double r = oh / (double)UI_SCREEN_W;
    if (ow / (double)UI_SCREEN_H < r) r = ow / (double)UI_SCREEN_H;
    if (int_scale && r >= 1) r = (double)(int)r;
    int w = (int)(UI_SCREEN_W * r) & ~1;
    int h = (int)(UI_SCREEN_H * r) & ~1;
    *tw = w < 2 ? 2 : w;
    *th = h < 2 ? 2 : h;
}

static void display_update_hdr(SDL_Renderer *renderer) {
    g_display.hdr_active = 0;
    g_display.hdr_peak = 1;
    g_display.hdr_boost = 1;
    if (!g_save.hdr) return;
    SDL_PropertiesID rp = SDL_GetRendererProperties(renderer);
    if (!SDL_GetBooleanProperty(rp, SDL_PROP_RENDERER_HDR_ENABLED_BOOLEAN, false)) return;
    double headroom = SDL_GetFloatProperty(rp, SDL_PROP_RENDERER_HDR_HEADROOM_FLOAT, 1.0f);
    if (headroom <= 1) return;
    g_display.hdr_active = 1;
    g_display.hdr_peak = headroom;
    g_display.hdr_boost = ((headroom < 4 ? headroom : 4) - 1) * 0.85 + 1;
}

// The frame's picture: the HDR test pattern of "--hdrtest", else the ui's
// frame, which is told what the display offers.
static void display_draw(SDL_Renderer *renderer) {
    if (g_hdr_test) {
        draw_hdr_test();
        return;
    }
    g_ui.hdr_active = g_display.hdr_active;
    g_ui.hdr_peak = g_display.hdr_peak;
    g_ui.hdr_boost = g_display.hdr_boost;
    draw_frame(renderer);
}

void present_frame(SDL_Renderer *renderer) {
    display_update_hdr(renderer);
    int o = g_save.orientation;
    if (o != SAVE_ORIENT_TATE_LEFT && o != SAVE_ORIENT_TATE_RIGHT) {
        display_draw(renderer);
        SDL_RenderPresent(renderer);
        return;
    }
    int ow = 0, oh = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh);
    int tw = 0, th = 0;
    display_target_size(ow, oh, g_save.int_scale ? 1 : 0, &tw, &th);
    if (g_display.rotation_target &&
        (g_display.target_w != tw || g_display.target_h != th || g_display.target_hdr != g_display.hdr_active))
        display_drop_target();
    if (!g_display.rotation_target) {
        SDL_PixelFormat fmt = g_display.hdr_active ? SDL_PIXELFORMAT_RGBA64_FLOAT : SDL_PIXELFORMAT_ARGB8888;
        g_display.rotation_target = SDL_CreateTexture(renderer, fmt, SDL_TEXTUREACCESS_TARGET, tw, th);
        if (g_display.rotation_target)
            SDL_SetTextureScaleMode(g_display.rotation_target,
                                    g_display.nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
        g_display.target_w = tw;
        g_display.target_h = th;
        g_display.target_hdr = g_display.hdr_active;
    }
    if (!g_display.rotation_target || !SDL_SetRenderTarget(renderer, g_display.rotation_target)) {
        display_draw(renderer);
        SDL_RenderPresent(renderer);
        return;
    }
    SDL_SetRenderScale(renderer, tw / (float)UI_SCREEN_W, th / (float)UI_SCREEN_H);
    display_draw(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderScale(renderer, 1, 1);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    int x0 = (ow - tw) / 2, y0 = (oh - th) / 2;
    g_display.rotated_cx = x0 + tw / 2;
    g_display.rotated_cy = y0 + th / 2;
    SDL_FRect dst = {(float)x0, (float)y0, (float)tw, (float)th};
    SDL_RenderTextureRotated(renderer, g_display.rotation_target, nullptr, &dst, o == SAVE_ORIENT_TATE_RIGHT ? 90.0 : -90.0, nullptr,
                             SDL_FLIP_NONE);
    SDL_RenderPresent(renderer);
}

void display_tate_to_game(int orientation, double px, double py, double cx, double cy, double sx, double sy,
                          float *gx, float *gy) {
    double a = (py - cy) / sx, b = (px - cx) / sy;
    if (orientation == SAVE_ORIENT_TATE_LEFT) {
        *gx = (float)(UI_SCREEN_W / 2 - a);
        *gy = (float)(UI_SCREEN_H / 2 + b);
    } else {
        *gx = (float)(UI_SCREEN_W / 2 + a);
        *gy = (float)(UI_SCREEN_H / 2 - b);
    }
}

void window_to_game(SDL_Window *window, SDL_Renderer *renderer, float wx, float wy, float *gx, float *gy) {
    int o = g_save.orientation;
    if (o != SAVE_ORIENT_TATE_LEFT && o != SAVE_ORIENT_TATE_RIGHT) {
        if (!SDL_RenderCoordinatesFromWindow(renderer, wx, wy, gx, gy)) {
            *gx = wx;
            *gy = wy;
        }
        return;
    }
    int w = 1, h = 1, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh);
    double px = (double)wx * ow / w, py = (double)wy * oh / h;
    double cx = ow / 2, cy = oh / 2, sx = 1, sy = 1;
    if (g_display.rotation_target) {
        cx = g_display.rotated_cx;
        cy = g_display.rotated_cy;
        sx = g_display.target_w ? g_display.target_w / (double)UI_SCREEN_W : 1;
        sy = g_display.target_h ? g_display.target_h / (double)UI_SCREEN_H : 1;
    }
    display_tate_to_game(o, px, py, cx, cy, sx, sy, gx, gy);
}

void draw_hdr_test() {
    SDL_Renderer *r = g_renderer;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColorFloat(r, 0.04f, 0.04f, 0.04f, 1.0f);
    SDL_RenderClear(r);
    static const float LEVELS[5] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 5; i++) {
        float l = LEVELS[i];
        SDL_SetRenderDrawColorFloat(r, l, l, l, 1.0f);
        SDL_FRect rect = {30, (float)(70 * i + 40), 260, 56};
        SDL_RenderFillRect(r, &rect);
        char label[16];
        SDL_snprintf(label, sizeof label, "%.1fX", (double)l);
        pixel_text(label, (float)(70 * i + 60), 2, 0x141414);
    }
    char line[48];
    if (g_display.hdr_active) SDL_snprintf(line, sizeof line, "HDR ON PEAK %.1fX", g_display.hdr_peak);
    else SDL_snprintf(line, sizeof line, "SDR");
    pixel_text(line, 410, 2, 0xFFE07A);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}
