// kbl-icon: draws the program icon for installation and for the window.
//   kbl-icon OUTDIR
// writes OUTDIR/hicolor/NxN/apps/kobble.png for the sizes a desktop asks for,
// and OUTDIR/kbl_icon_pixels.h, the window icon as pixel data for the program.
#include "demo/demo.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#define ICON_WINDOW_SIZE 128

// Returns 0 if opening, writing or closing fails; the close check catches errors that only show up
// at the final flush.
static int write_file(const char *path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    int ok = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0) ok = 0;
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kbl-icon OUTDIR\n");
        return 2;
    }
    static const int SIZES[] = {48, 64, 128, 256, 512};
    char path[1024];
    // Each size gets its own directory. demo_icon_png hands back a malloc'd PNG, which is freed
    // right after writing, and any failure ends the program with status 1.
    for (int size : SIZES) {
        SDL_snprintf(path, sizeof path, "%s/hicolor/%dx%d/apps", argv[1], size, size);
        DemoBlob png;
        if (!SDL_CreateDirectory(path) || !demo_icon_png(size, &png)) {
            fprintf(stderr, "kbl-icon: cannot make %s\n", path);
            return 1;
        }
        SDL_snprintf(path, sizeof path, "%s/hicolor/%dx%d/apps/org.kobble.Kobble.png", argv[1], size, size);
        int ok = write_file(path, png.data, png.size);
        free(png.data);
        if (!ok) {
            fprintf(stderr, "kbl-icon: cannot write %s\n", path);
            return 1;
        }
    }

    // The window icon is written as C source holding the raw RGBA bytes, 128*128*4 = 65536 of them
    // at 24 to a line, for the program to compile in.
    uint8_t *rgba;
    if (!demo_icon_pixels(ICON_WINDOW_SIZE, &rgba)) return 1;
    SDL_snprintf(path, sizeof path, "%s/kbl_icon_pixels.h", argv[1]);
    FILE *f = fopen(path, "w");
    if (!f) {
        free(rgba);
        return 1;
    }
    fprintf(f, "// Made by kbl-icon: the window icon, %d x %d RGBA.\n#define KBL_ICON_SIZE %d\n",
            ICON_WINDOW_SIZE, ICON_WINDOW_SIZE, ICON_WINDOW_SIZE);
    fprintf(f, "static const unsigned char KBL_ICON_PIXELS[] = {\n");
    size_t n = (size_t)ICON_WINDOW_SIZE * ICON_WINDOW_SIZE * 4;
    for (size_t i = 0; i < n; i++) fprintf(f, "%u,%s", rgba[i], i % 24 == 23 ? "\n" : "");
    fprintf(f, "};\n");
    free(rgba);
    // A failed close means the header may be incomplete, so it becomes a nonzero exit.
    return fclose(f) == 0 ? 0 : 1;
}
