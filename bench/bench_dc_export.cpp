// Time of the console texture export on a full pack of 21 sheets.
//
//   bench_dc_export [work folder, default /tmp] [keep] [threads]
//
// With "keep" the input and output packs stay in the folder (any other word
// there removes them). Without a thread count the export picks its own.
// Prints the export's wall and CPU time and a hash of the output file, so runs
// with different thread counts or builds can be compared.
//
// The demo sheets are drawn at their own sizes, which are not powers of two, so
// the export would skip them all; here each is placed on the smallest
// power-of-two canvas that holds it, as a console port's artist would, giving
// the mix of 512 x 512 VQ textures and raw textures a real pack produces.
#include "data/data.h"
#include "tools/tools.h"

#include <SDL3/SDL.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

static int next_pow2(int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

// Sheet pixels: the demo art when the generator is built in, else a pattern of
// soft discs of the demo's sizes.
static std::vector<uint8_t> sheet_pixels(int sheet, int *w, int *h) {
#ifdef KBL_HAVE_DEMO
    uint8_t *rgba = nullptr;
    if (demo_sheet_pixels(sheet, &rgba, w, h)) {
        std::vector<uint8_t> px(rgba, rgba + (size_t)*w * *h * 4);
        free(rgba);
        return px;
    }
#endif
    *w = sheet < 2 ? 512 : 1024;
    *h = 400 + (sheet * 97) % 600;
    std::vector<uint8_t> px((size_t)*w * *h * 4);
    for (int y = 0; y < *h; y++)
        for (int x = 0; x < *w; x++) {
            uint8_t *p = &px[((size_t)y * *w + x) * 4];
            int dx = x % 64 - 32, dy = y % 64 - 32, d = dx * dx + dy * dy;
            p[0] = (uint8_t)(x * 255 / *w);
            p[1] = (uint8_t)(y * 255 / *h);
            p[2] = (uint8_t)(sheet * 12);
            p[3] = d < 900 ? 255 : d < 1024 ? 128 : 0;
        }
    return px;
}

static void put16(std::string &s, unsigned v) {
    s.push_back((char)(v & 0xFF));
    s.push_back((char)(v >> 8));
}

static void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

int main(int argc, char **argv) {
    const char *folder = argc > 1 ? argv[1] : "/tmp";
    std::vector<std::pair<std::string, std::string>> entries;
    entries.push_back({"meta.json", "{\"importer\":\"bench\"}"});
    entries.push_back({"maps/st01_m01.map", std::string(4096, 'm')});
    for (int s = 0; s < SHEET_COUNT; s++) {
        int w = 0, h = 0;
        std::vector<uint8_t> px = sheet_pixels(s, &w, &h);
        int cw = next_pow2(w), ch = next_pow2(h);
        std::vector<uint8_t> canvas((size_t)cw * ch * 4, 0);
        for (int y = 0; y < h; y++) memcpy(&canvas[(size_t)y * cw * 4], &px[(size_t)y * w * 4], (size_t)w * 4);
        std::string png;
        stbi_write_png_to_func([](void *ctx, void *data, int size) { ((std::string *)ctx)->append((const char *)data, size); },
                               &png, cw, ch, 4, canvas.data(), cw * 4);
        entries.push_back({std::string("tex/") + sheet_name(s) + ".png", png});
    }
    std::string pack = "KBLPACK1";
    put32(pack, (uint32_t)entries.size());
    uint32_t off = 12;
    for (auto &e : entries) off += 10 + (uint32_t)e.first.size();
    for (auto &e : entries) {
        put16(pack, (unsigned)e.first.size());
        pack += e.first;
        put32(pack, off);
        put32(pack, (uint32_t)e.second.size());
        off += (uint32_t)e.second.size();
    }
    for (auto &e : entries) pack += e.second;

    char in_path[512], out_path[512];
    snprintf(in_path, sizeof in_path, "%s/bench_dc_in.pack", folder);
    snprintf(out_path, sizeof out_path, "%s/bench_dc_out.pack", folder);
    FILE *f = fopen(in_path, "wb");
    if (!f || fwrite(pack.data(), 1, pack.size(), f) != pack.size()) {
        fprintf(stderr, "cannot write %s\n", in_path);
        if (f) fclose(f);
        return 1;
    }
    fclose(f);

    int threads = argc > 3 ? atoi(argv[3]) : 0;
    Uint64 t0 = SDL_GetPerformanceCounter();
    clock_t c0 = clock();
    int rc = threads > 0 ? dc_export_threads(in_path, out_path, threads) : dc_export(in_path, out_path);
    double cpu = (double)(clock() - c0) / CLOCKS_PER_SEC;
    double secs = (double)(SDL_GetPerformanceCounter() - t0) / (double)SDL_GetPerformanceFrequency();
    // FNV-1a of the output file.
    uint64_t hash = 0xcbf29ce484222325ull;
    long long out_size = 0;
    FILE *o = fopen(out_path, "rb");
    if (o) {
        int c;
        while ((c = fgetc(o)) != EOF) {
            hash = (hash ^ (uint64_t)c) * 0x100000001b3ull;
            out_size++;
        }
        fclose(o);
    } else {
        out_size = -1;
    }
    printf("dc_export: status %d, input %zu bytes, output %lld bytes, hash %016llx, %.3f s wall, %.3f s CPU\n", rc,
           pack.size(), out_size, (unsigned long long)hash, secs, cpu);
    if (argc < 3 || strcmp(argv[2], "keep") != 0) {
        remove(in_path);
        remove(out_path);
    }
    return rc;
}
