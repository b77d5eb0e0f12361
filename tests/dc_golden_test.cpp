// Pinned output of the console texture export: the VQ encoder on made-up
// textures and the whole export of the demo pack. Any change to sampling,
// seeding, rounds, tie rules or rounding moves at least one of these hashes.
// On a deliberate change, the failure message prints the new value.
#include "data/data.h"
#include "import/import_internal.h"
#include "tools/tools_internal.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "golden_hash.h"
#include "temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

using goldenfx::golden_fnv;
using goldenfx::golden_hex;

namespace {

// A small generator of its own, so the textures do not depend on the library.
struct GoldenRng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
};

using TextureFn = std::function<uint16_t(int x, int y, GoldenRng &rng)>;

std::vector<uint16_t> golden_texture(int side, uint64_t seed, const TextureFn &fn) {
    GoldenRng rng{seed};
    std::vector<uint16_t> t((size_t)side * side);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) t[(size_t)y * side + x] = fn(x, y, rng);
    return t;
}

uint16_t golden_noise(int, int, GoldenRng &rng) { return (uint16_t)rng.next(); }

// Mostly one block, with a sprinkle of two others.
uint16_t golden_repeated(int x, int y, GoldenRng &) {
    const uint16_t a[4] = {0xF123, 0xF456, 0xF789, 0xFABC}, b[4] = {0x0000, 0x1111, 0x2222, 0x3333},
                   c[4] = {0x8F0F, 0x8F0F, 0x80F0, 0x80F0};
    int bx = x / 2, by = y / 2, t = (x & 1) * 2 + (y & 1);
    if ((bx * 31 + by * 17) % 97 == 0) return b[t];
    if ((bx * 13 + by * 29) % 211 == 0) return c[t];
    return a[t];
}

// Components of 0, 7, 8 and 15 in patterns that sit at equal distances from
// one another, so codeword searches and the worst-served vector meet exact ties,
// and means land on halves.
uint16_t golden_ties(int x, int y, GoldenRng &rng) {
    static const uint16_t levels[4] = {0, 7, 8, 15};
    int bx = x / 2, by = y / 2;
    int kind = (bx ^ by) & 3;
    uint32_t r = rng.next();
    uint16_t v = levels[(kind + (x & 1) + (r & 1)) & 3];
    return (uint16_t)(v << 12 | v << 8 | levels[kind] << 4 | (15 - v));
}

// Soft gradients with a few alpha steps, like anti-aliased sprite edges.
uint16_t golden_gradient(int x, int y, GoldenRng &rng) {
    int a = ((x / 5 + y / 7) & 3) == 0 ? 0 : 15;
    unsigned r = (unsigned)(x * 16 / (y + 17)) & 15, g = (unsigned)((x + y) / 9) & 15, b = (rng.next() >> 29) & 15;
    return (uint16_t)((unsigned)a << 12 | r << 8 | g << 4 | b);
}

uint16_t golden_flat(int, int, GoldenRng &) { return 0xC3A5; }

struct VqGoldenCase {
    const char *name;
    int side;
    TextureFn fn;
    uint64_t hash;
};

TEST(DcGolden, VqOutputOfMadeUpTextures) {
    const VqGoldenCase cases[] = {
        {"noise", 8, golden_noise, 0xe28dac8a1b90f5cbull},
        {"noise", 16, golden_noise, 0xdb612d35488c9d01ull},
        {"noise", 32, golden_noise, 0xfcfc9b2380bc5d58ull},
        {"noise", 64, golden_noise, 0x0fbaa8973a6a926cull},
        {"noise", 128, golden_noise, 0x68ec84f20ae35c6aull},
        {"noise", 256, golden_noise, 0x09055d629a0a6ce8ull},
        {"noise", 512, golden_noise, 0xc9289d6bfe00ffbbull},
        {"noise", 1024, golden_noise, 0xca7da8f708e0f590ull},
        {"flat", 8, golden_flat, 0x63ee9d2364a38465ull},
        {"flat", 1024, golden_flat, 0x5e8ba36d640e4325ull},
        {"repeated", 64, golden_repeated, 0xe2f46e632d6cd080ull},
        {"repeated", 1024, golden_repeated, 0xcd3b0d9f380cacacull},
        {"ties", 16, golden_ties, 0x7fe39c44bc132b9full},
        {"ties", 256, golden_ties, 0x2ced8946b35060ddull},
        {"ties", 512, golden_ties, 0xfaf3defdebcb2016ull},
        {"gradient", 128, golden_gradient, 0x26265e5748acaddbull},
        {"gradient", 512, golden_gradient, 0xfd36240c51cefe21ull},
    };
    // Both forms of the codeword search: the widest the processor offers, and the narrow one.
    for (int wide : {-1, 0}) {
        g_vq_wide_search = wide;
        for (const VqGoldenCase &c : cases) {
            std::vector<uint16_t> t = golden_texture(c.side, (uint64_t)c.side * 7919u + strlen(c.name), c.fn);
            std::vector<uint8_t> out(VQ_CODEBOOK_BYTES + (size_t)(c.side / 2) * (c.side / 2), 0xEE);
            ASSERT_EQ(vq_compress(t.data(), c.side, c.side, out.data()), 1) << c.name << " " << c.side;
            uint64_t h = golden_fnv(out.data(), out.size());
            EXPECT_EQ(golden_hex(h), golden_hex(c.hash)) << c.name << " " << c.side << (wide ? "" : " (narrow search)");
        }
    }
    g_vq_wide_search = -1;
}

#ifdef KBL_HAVE_DEMO

struct GoldenDir {
    std::string path;
    GoldenDir() {
        path = testdir::make("dcgold");
    }
    ~GoldenDir() {
        std::error_code ec;
        std::filesystem::remove_all(testdir::from_utf8(path), ec);
        if (path.empty() || ec) ADD_FAILURE() << "cleanup";
    }
};

std::string golden_read(const std::string &p) {
    std::string s;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// The demo pack: the demo APK (without music and jingle, which need time or
// ffmpeg) through the importer.
bool golden_demo_pack(const std::string &dir, std::string *pack_path) {
    DemoApkOptions o;
    demo_apk_defaults(&o);
    o.music = 0;
    o.jingle = 0;
    std::string apk = dir + "/demo.apk";
    *pack_path = dir + "/kbl.pack";
    if (!demo_apk_write(apk.c_str(), &o)) return false;
    snprintf(g_import.apk_path, sizeof g_import.apk_path, "%s", apk.c_str());
    snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s", pack_path->c_str());
    g_import.error[0] = 0;
    return import_apk() == 1;
}

// ---------------------------------------------------------------- an independent decoder
// Written from the texture format alone (header, ARGB4444 texels, the VQ
// codebook of 2 x 2 blocks in the order upper-left, lower-left, upper-right,
// lower-right, one index byte per block at the interleaved position), so that
// a fault shared by the exporter and its own helpers cannot hide here.

uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// The 8-bit RGBA picture of a ".dtx" file; false when it is not well formed.
bool dtx_decode_rgba(const std::string &file, int *w, int *h, std::vector<uint8_t> *rgba) {
    if (file.size() < 8) return false;
    const uint8_t *d = (const uint8_t *)file.data();
    *w = le16(d + 4);
    *h = le16(d + 6);
    rgba->assign((size_t)*w * *h * 4, 0);
    auto put = [&](int x, int y, uint16_t t) {
        uint8_t *p = rgba->data() + ((size_t)y * *w + x) * 4;
        p[0] = (uint8_t)((t >> 8 & 15) * 17);
        p[1] = (uint8_t)((t >> 4 & 15) * 17);
        p[2] = (uint8_t)((t & 15) * 17);
        p[3] = (uint8_t)((t >> 12) * 17);
    };
    if (!memcmp(d, "DTX1", 4)) {
        if (file.size() != 8 + (size_t)*w * *h * 2) return false;
        for (int y = 0; y < *h; y++)
            for (int x = 0; x < *w; x++) put(x, y, le16(d + 8 + ((size_t)y * *w + x) * 2));
        return true;
    }
    if (memcmp(d, "DTX2", 4) != 0 || *w != *h || file.size() != 2056 + (size_t)(*w / 2) * (*w / 2)) return false;
    for (int by = 0; by < *h / 2; by++)
        for (int bx = 0; bx < *w / 2; bx++) {
            uint32_t at = 0;
            for (int k = 0; k < 16; k++) at |= ((uint32_t)by >> k & 1) << (2 * k) | ((uint32_t)bx >> k & 1) << (2 * k + 1);
            const uint8_t *entry = d + 8 + d[2056 + at] * 8;
            put(2 * bx, 2 * by, le16(entry));
            put(2 * bx, 2 * by + 1, le16(entry + 2));
            put(2 * bx + 1, 2 * by, le16(entry + 4));
            put(2 * bx + 1, 2 * by + 1, le16(entry + 6));
        }
    return true;
}

// What the console should show for a source sheet: halved when at least 512
// wide, each 2 x 2 block averaged with alpha weights, as real numbers.
std::vector<double> dtx_expected(const uint8_t *src, int sw, int sh, int *w, int *h) {
    bool halve = sw >= 512;
    *w = halve ? sw / 2 : sw;
    *h = halve ? sh / 2 : sh;
    std::vector<double> out((size_t)*w * *h * 4, 0.0);
    for (int y = 0; y < *h; y++)
        for (int x = 0; x < *w; x++) {
            double *o = &out[((size_t)y * *w + x) * 4];
            if (!halve) {
                for (int c = 0; c < 4; c++) o[c] = src[((size_t)y * sw + x) * 4 + c];
                continue;
            }
            double weight = 0;
            for (int k = 0; k < 4; k++) {
                const uint8_t *p = src + ((size_t)(2 * y + k / 2) * sw + 2 * x + k % 2) * 4;
                for (int c = 0; c < 3; c++) o[c] += p[c] * (double)p[3];
                weight += p[3];
            }
            for (int c = 0; c < 3; c++) o[c] = weight > 0 ? o[c] / weight : 0;
            o[3] = weight / 4;
        }
    return out;
}

// Root-mean-square differences, in 8-bit steps, between the decoded console
// texture and what it should show: of the alpha, and of the colour weighted by
// the source's alpha (what is drawn; the colour of invisible texels is free).
struct DtxError {
    double alpha, colour;
};
DtxError dtx_error(const std::vector<uint8_t> &got, const std::vector<double> &want) {
    double sa = 0, sc = 0, weight = 0;
    size_t n = want.size() / 4;
    for (size_t i = 0; i < n; i++) {
        double a = want[i * 4 + 3] / 255;
        sa += (got[i * 4 + 3] - want[i * 4 + 3]) * (got[i * 4 + 3] - want[i * 4 + 3]);
        for (int c = 0; c < 3; c++) sc += a * (got[i * 4 + c] - want[i * 4 + c]) * (got[i * 4 + c] - want[i * 4 + c]);
        weight += 3 * a;
    }
    return {std::sqrt(sa / (double)n), weight > 0 ? std::sqrt(sc / weight) : 0};
}

struct SheetGolden {
    const char *entry;
    uint64_t hash;
};

// Every console texture of the demo pack, and the whole output file. The
// demo art and the importer feed these: a change there moves them too.
TEST(DcGolden, DemoPackExport) {
    const SheetGolden sheets[] = {
        {"dc/tovlogo.dtx", 0x1d534100686ab980ull},
        {"dc/tovr_logo.dtx", 0x4857499f872b4866ull},
        {"dc/sysparts.dtx", 0x16e1ada8ca453c51ull},
        {"dc/stages.dtx", 0x7c0a526cc2bcbf71ull},
        {"dc/charaparts.dtx", 0xe360e1452a4edc11ull},
        {"dc/stage_1_map.dtx", 0x31d47f0583cfa906ull},
        {"dc/stage_1_cha.dtx", 0x3b488e44a4d71b82ull},
        {"dc/stage_2_map.dtx", 0xa936c49204e63304ull},
        {"dc/stage_2_cha.dtx", 0x5b04211a8f7dfebfull},
        {"dc/stage_3_map.dtx", 0x52eaae0abb48fdf3ull},
        {"dc/stage_3_cha.dtx", 0x9f1a55c01bab8f37ull},
        {"dc/stage_4_map.dtx", 0x9c8e49acc4842f8aull},
        {"dc/stage_4_cha.dtx", 0x04fc8859b270d00dull},
        {"dc/stage_5_map.dtx", 0x22d88862700ca480ull},
        {"dc/stage_5_cha.dtx", 0x7f38fd45f4bfaa35ull},
        {"dc/stage_6_map.dtx", 0xa27892574061a1ffull},
        {"dc/stage_6_cha.dtx", 0xcbd9613a4afb33dfull},
        {"dc/stage_7_map.dtx", 0x666d0993ce164654ull},
        {"dc/stage_7_cha.dtx", 0x62cbf5585f0d12acull},
        {"dc/stage_8_map.dtx", 0x9f307bcf7716f245ull},
        {"dc/stage_8_cha.dtx", 0x3481d3c3a8b7a729ull},
    };
    const uint64_t whole = 0x887601678d61038full;  // meta.json names the APK
    GoldenDir dir;
    std::string in;
    ASSERT_TRUE(golden_demo_pack(dir.path, &in)) << g_import.error;
    pack_close();
    // The same bytes and lines whatever the number of threads.
    std::string out_path = dir.path + "/dc.pack", out, text;
    for (int threads : {1, 2, 4}) {
        std::string path = dir.path + "/dc" + std::to_string(threads) + ".pack";
        testing::internal::CaptureStdout();
        int rc = dc_export_threads(in.c_str(), path.c_str(), threads);
        std::string lines = testing::internal::GetCapturedStdout();
        pack_close();
        ASSERT_EQ(rc, 0) << threads;
        std::string bytes = golden_read(path);
        lines.erase(lines.rfind(path));  // the summary names the output file
        if (threads == 1) {
            out = bytes, text = lines;
            out_path = path;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
        } else {
            EXPECT_TRUE(bytes == out) << threads << " threads";
            EXPECT_EQ(lines, text) << threads << " threads";
        }
    }

    std::string listing;
    ASSERT_TRUE(pack_open(out_path.c_str()));
    for (int i = 0; i < g_pack.entry_count; i++) {
        const char *name = g_pack.entries[i].name;
        if (strncmp(name, "dc/", 3) != 0) continue;
        size_t size = 0;
        uint8_t *data = pack_read(name, &size);
        ASSERT_TRUE(data) << name;
        listing += std::string("        {\"") + name + "\", " + golden_hex(golden_fnv(data, size)) + "},\n";
        free(data);
    }
    pack_close();
    std::string want;
    for (const SheetGolden &s : sheets) want += std::string("        {\"") + s.entry + "\", " + golden_hex(s.hash) + "},\n";
    EXPECT_EQ(listing, want);
    EXPECT_EQ(golden_hex(golden_fnv((const uint8_t *)out.data(), out.size())), golden_hex(whole));

    // The hashes only say that nothing changed. Decoded by the decoder above,
    // every texture must show its source sheet: raw textures within the 4-bit
    // rounding (at most 8 steps of 255, 4.9 RMS for evenly spread values), VQ
    // textures within what a 256-entry codebook of 2 x 2 blocks can keep of
    // the demo art (measured at most 8.9 in alpha and 18.4 in colour, bounds
    // 14 and 26). A swapped codebook order, a wrong block position or a lost
    // channel gives tens of steps.
    ASSERT_TRUE(pack_open(in.c_str()));
    std::vector<std::pair<std::string, std::string>> sources;
    for (const SheetGolden &s : sheets) {
        std::string tex = std::string("tex/") + (s.entry + 3);
        tex.replace(tex.size() - 4, 4, ".png");
        size_t size = 0;
        uint8_t *png = pack_read(tex.c_str(), &size);
        ASSERT_TRUE(png) << tex;
        sources.push_back({s.entry, std::string((const char *)png, size)});
        free(png);
    }
    pack_close();
    ASSERT_TRUE(pack_open(out_path.c_str()));
    for (const auto &[entry, png] : sources) {
        SCOPED_TRACE(entry);
        size_t size = 0;
        uint8_t *dtx = pack_read(entry.c_str(), &size);
        ASSERT_TRUE(dtx);
        std::string file((const char *)dtx, size);
        free(dtx);
        int sw = 0, sh = 0, ch = 0, w = 0, h = 0, ew = 0, eh = 0;
        uint8_t *src = stbi_load_from_memory((const uint8_t *)png.data(), (int)png.size(), &sw, &sh, &ch, 4);
        ASSERT_TRUE(src);
        std::vector<double> expected = dtx_expected(src, sw, sh, &ew, &eh);
        stbi_image_free(src);
        std::vector<uint8_t> got;
        ASSERT_TRUE(dtx_decode_rgba(file, &w, &h, &got));
        ASSERT_EQ(w, ew);
        ASSERT_EQ(h, eh);
        DtxError e = dtx_error(got, expected);
        bool vq = !memcmp(file.data(), "DTX2", 4);
        EXPECT_LE(e.alpha, vq ? 14.0 : 8.0);
        EXPECT_LE(e.colour, vq ? 26.0 : 8.0);
    }
    pack_close();
}

#endif

}  // namespace
