// Pinned output of the console texture export: the VQ encoder on made-up
// textures and the whole export of the demo pack. Any change to sampling,
// seeding, rounds, tie rules or rounding moves at least one of these hashes.
// On a deliberate change, the failure message prints the new value.
#include "data/data.h"
#include "import/import.h"
#include "tools/tools.h"

#include <gtest/gtest.h>

#include "golden_hash.h"
#include "temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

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
}

#endif

}  // namespace
