// Command-line parsing and the start-up window size.
#include "app/app.h"

#include <cstdlib>
#include <cstring>

int cli_parse(int argc, char **argv, LaunchOptions *o) {
    *o = LaunchOptions{};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        int has_value = (i + 1 < argc);
        const char *v = has_value ? argv[i + 1] : nullptr;
        if (!strcmp(a, "--selftest")) {
            if (has_value) { o->selftest_steps = atoi(v); i++; }
        } else if (!strcmp(a, "--seed")) {
            if (has_value) { o->seed = (uint32_t)strtoul(v, nullptr, 10); i++; }
        } else if (!strcmp(a, "--stage")) {
            if (has_value) { o->stage = atoi(v); i++; }
        } else if (!strcmp(a, "--level")) {
            if (has_value) { o->level = atoi(v); i++; }
        } else if (!strcmp(a, "--bmp")) {
            if (has_value) { o->bmp_path = v; i++; }
        } else if (!strcmp(a, "--pack")) {
            if (has_value) { o->pack_path = v; i++; }
        } else if (!strcmp(a, "--version")) {
            o->version = 1;
            return 1;
        } else if (!strcmp(a, "--packinfo")) {
            o->packinfo = 1;
        } else if (!strcmp(a, "--import")) {
            if (has_value) { o->import_apk = v; i++; }
        } else if (!strcmp(a, "--out")) {
            if (has_value) { o->out_path = v; i++; }
        } else if (!strcmp(a, "--audiotest")) {
            o->audiotest = 1;
        } else if (!strcmp(a, "--dcpack")) {
            if (has_value) { o->dcpack_src = v; i++; }
        } else if (!strcmp(a, "--fullscreen") || !strcmp(a, "--tate")) {
            o->fullscreen = 1;
        } else if (!strcmp(a, "--windowed")) {
            o->windowed = 1;
        } else if (!strcmp(a, "--hdr")) {
            o->hdr = 1;
        } else if (!strcmp(a, "--no-hdr")) {
            o->hdr = 0;
        } else if (!strcmp(a, "--hdrtest")) {
            o->hdrtest = 1;
            o->hdr = 1;
        } else if (!strcmp(a, "--orient")) {
            if (!has_value) break;
            o->orient = !strcmp(v, "left") ? 1 : !strcmp(v, "right") ? 2 : 0;
            i++;
        }
        // anything else is skipped silently
    }
    return 0;
}

WindowSize startup_window_size(int ok, int W, int H) {
    WindowSize s;
    if (!ok || W <= 0 || H <= 0) return {480, 720};
    if (H <= 1080) {
        s.h = H * 88 / 100;
        s.w = 2 * s.h / 3;
        if (s.w > W * 9 / 10) {
            s.w = W * 9 / 10;
            s.h = s.w * 3 / 2;
        }
    } else if (W <= 711) {
        s.w = W * 9 / 10;
        s.h = s.w * 3 / 2;
    } else {
        return {640, 960};
    }
    if (s.h < 480) s = {320, 480};
    return s;
}
