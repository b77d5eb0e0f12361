// The console texture export: texel conversion, halving, twiddled order, the VQ
// codebook, the DTX layouts and the output pack as the program reads it back.
#include "data/data.h"
#include "tools/tools_internal.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include "test_images.h"
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The name and bytes of one pack entry, used both as input to dc_make_pack and as output of
// dc_parse_pack. The data is a std::string, so it may hold zero bytes and may be empty.
struct DcEntry {
    std::string name;
    std::string data;
};

// Copies the entries into name and data pairs in the order given and builds the pack bytes with
// testimg::pack_image. The tests list their expected output order against this input order.
std::string dc_make_pack(const std::vector<DcEntry> &entries) {
    std::vector<std::pair<std::string, std::string>> named;
    for (const DcEntry &e : entries) named.push_back({e.name, e.data});
    return testimg::pack_image(named);
}

// The directory of a pack file, parsed independently of the program's reader.
std::vector<DcEntry> dc_parse_pack(const std::string &s, std::vector<uint32_t> *offsets = nullptr) {
    std::vector<DcEntry> out;
    // An input shorter than the 12-byte header (8-byte magic plus a 32-bit count), or one without
    // the magic, gives an empty vector. So an empty result means either no entries or not a pack.
    if (s.size() < 12 || s.compare(0, 8, "KBLPACK1") != 0) return out;
    // Little-endian readers. The uint8_t cast stops a negative char from sign-extending; for
    // example, bytes 0x34 0x12 read as 0x1234.
    auto u16 = [&](size_t p) { return (unsigned)(uint8_t)s[p] | (unsigned)(uint8_t)s[p + 1] << 8; };
    auto u32 = [&](size_t p) { return (uint32_t)u16(p) | (uint32_t)u16(p + 2) << 16; };
    uint32_t n = u32(8);
    size_t p = 12;
    // Each directory record is a 16-bit name length, the name, then a 32-bit offset and a 32-bit
    // size, so the next record starts 10 + len bytes on. An offset past the end makes substr throw
    // std::out_of_range, and a size running past the end is cut short.
    for (uint32_t i = 0; i < n; i++) {
        unsigned len = u16(p);
        DcEntry e;
        e.name = s.substr(p + 2, len);
        uint32_t off = u32(p + 2 + len), size = u32(p + 6 + len);
        e.data = s.substr(off, size);
        // The offsets are collected only when asked for; the layout test uses them to check that
        // entries are packed back to back.
        if (offsets) offsets->push_back(off);
        out.push_back(e);
        p += 10 + len;
    }
    return out;
}

// Encodes a w by h picture as PNG bytes. The callback gives each pixel's colour as 0xRRGGBBAA.
std::string dc_png(int w, int h, const std::function<uint32_t(int, int)> &rgba) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t c = rgba(x, y);
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)(c >> 24);
            p[1] = (uint8_t)(c >> 16);
            p[2] = (uint8_t)(c >> 8);
            p[3] = (uint8_t)c;
        }
    std::string out;
    // The captureless lambda converts to the plain function pointer stb expects, and appends each
    // chunk stb emits to out. The row stride is w * 4 bytes.
    stbi_write_png_to_func([](void *ctx, void *data, int size) { ((std::string *)ctx)->append((const char *)data, size); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

// A ramp rather than one colour: red is x * 16, green is y * 8 (both wrapping at 256), blue is
// 0x40 and alpha is 0xFF. For example, pixel (3, 2) is 0x301040FF. The raw-texel check in the
// layout test depends on these values.
std::string dc_solid_png(int w, int h) {
    return dc_png(w, h, [](int x, int y) { return (uint32_t)((x * 16) & 0xFF) << 24 | (uint32_t)((y * 8) & 0xFF) << 16 | 0x40FFu; });
}

// Each test gets a fresh temporary directory. pack_close runs in both SetUp and TearDown so that a
// pack left open in the global g_pack by one test cannot leak into the next test's export or
// pack_open.
class DcExportTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = testdir::make("dc");
        // A fatal failure in SetUp stops googletest from running the test body.
        ASSERT_FALSE(dir.empty());
        pack_close();
    }
    void TearDown() override {
        pack_close();
        testdir::remove_tree(dir);
    }
    std::string path(const char *name) { return dir + "/" + name; }
    // The ASSERT_TRUE inside this void helper returns only from the helper, so the calling test
    // carries on after a failed open.
    void write_file(const std::string &p, const std::string &data) {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    // Returns an empty string for a missing file, so an empty result cannot tell a missing file
    // from an empty one. The tests use access() when they need to check that a file exists.
    static std::string read_file(const std::string &p) {
        std::string s;
        FILE *f = fopen(p.c_str(), "rb");
        if (!f) return s;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }
    // Runs the export with its standard output and error captured.
    int run(const std::string &in, const std::string &out, std::string *out_text, std::string *err_text) {
        // Both streams are captured before the call and collected after it, so all progress and
        // error text of one export lands in out_text and err_text.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = dc_export(in.c_str(), out.c_str());
        *out_text = testing::internal::GetCapturedStdout();
        *err_text = testing::internal::GetCapturedStderr();
        return rc;
    }
};

// ---------------------------------------------------------------- texels and order

TEST(DcTexel, ChannelsScaleToFourBitsInTheirPlaces) {
    // The cases sit on the edges of each 4-bit step and match rounding v * 15 / 255 to the nearest
    // whole number. For example, 8 gives 0.47 and so 0, 9 gives 0.53 and so 1, 127 gives 7.47 and
    // so 7, 128 gives 7.53 and so 8.
    struct Case {
        uint8_t v;
        uint16_t nibble;
    } cases[] = {{0, 0}, {8, 0}, {9, 1}, {17, 1}, {119, 7}, {127, 7}, {128, 8}, {238, 14}, {246, 14}, {247, 15}, {255, 15}};
    for (const Case &c : cases) {
        // The layout checked here is alpha in bits 12 to 15, red in 8 to 11, green in 4 to 7 and
        // blue in 0 to 3.
        EXPECT_EQ(dtx_texel(c.v, 0, 0, 0), c.nibble << 8) << (int)c.v;
        EXPECT_EQ(dtx_texel(0, c.v, 0, 0), c.nibble << 4) << (int)c.v;
        EXPECT_EQ(dtx_texel(0, 0, c.v, 0), c.nibble) << (int)c.v;
        EXPECT_EQ(dtx_texel(0, 0, 0, c.v), c.nibble << 12) << (int)c.v;
    }
    // 255 gives F, 128 gives 8 and 17 gives 1 (17 * 15 / 255 = 1), so alpha F, red F, green 8 and
    // blue 1 make 0xFF81.
    EXPECT_EQ(dtx_texel(255, 128, 17, 255), 0xFF81);
}

TEST(DcTexel, TwiddleInterleavesYIntoEvenAndXIntoOddBits) {
    // Bit k of y goes to bit 2k and bit k of x to bit 2k + 1. For example, (3, 2): x = 11b sets
    // bits 1 and 3 (2 + 8), y = 10b sets bit 2 (4), giving 14. For (0, 511), nine y bits fill even
    // bits 0 to 16, giving 0x15555.
    struct Case {
        uint32_t x, y, t;
    } cases[] = {{0, 0, 0}, {1, 0, 2}, {0, 1, 1}, {3, 2, 14}, {2, 0, 8}, {0, 2, 4}, {255, 255, 0xFFFF}, {255, 0, 0xAAAA}, {0, 511, 0x15555}};
    for (const Case &c : cases) EXPECT_EQ(dtx_twiddle(c.x, c.y), c.t) << c.x << "," << c.y;
    // A 4x4 block grid fills positions 0..15 exactly once.
    std::vector<int> seen(16, 0);
    // Every pair with x and y below 4 must map to a distinct position in 0..15, so the order
    // neither skips nor repeats a place.
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 4; x++) seen[dtx_twiddle(x, y)]++;
    for (int n : seen) EXPECT_EQ(n, 1);
}

TEST(DcTexel, SidesArePowersOfTwoFromEightTo1024) {
    // 300 and 484 are not powers of two, 1 to 4 are below 8, and 2048 is above 1024.
    for (int v : {8, 16, 64, 512, 1024}) EXPECT_TRUE(dtx_side_ok(v)) << v;
    for (int v : {0, 1, 2, 4, 7, 12, 300, 484, 1023, 2048}) EXPECT_FALSE(dtx_side_ok(v)) << v;
}

// The worked cases show that colour is divided by total alpha and truncated. The fourth case gives
// (100 * 100 + 200 * 50) / 150 = 133.3, so 133, and alpha (100 + 50) / 4 = 37.5, so 37. The second
// case gives 255 * 255 / 1020 = 63.75, so 63. A block with no alpha at all comes out as all zero.
TEST(DcTexel, HalvingWeightsColourByAlpha) {
    struct Case {
        uint8_t px[4][4];  // upper-left, upper-right, lower-left, lower-right RGBA
        uint8_t want[4];
    } cases[] = {
        {{{255, 255, 255, 0}, {9, 9, 9, 0}, {0, 0, 0, 0}, {200, 1, 1, 0}}, {0, 0, 0, 0}},  // fully transparent
        {{{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}, {63, 0, 0, 255}},
        {{{255, 40, 0, 255}, {0, 0, 255, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}}, {255, 40, 0, 63}},  // hidden blue ignored
        {{{100, 0, 0, 100}, {200, 0, 0, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {133, 0, 0, 37}},
    };
    for (const Case &c : cases) {
        // The four pixels are laid out as a 2 by 2 picture, row by row: upper-left and upper-right
        // first, then lower-left and lower-right.
        uint8_t src[16] = {};
        memcpy(src + 0, c.px[0], 4);
        memcpy(src + 4, c.px[1], 4);
        memcpy(src + 8, c.px[2], 4);
        memcpy(src + 12, c.px[3], 4);
        uint8_t out[4];
        dtx_halve(src, 2, 2, out);
        EXPECT_EQ(0, memcmp(out, c.want, 4)) << (int)out[0] << " " << (int)out[1] << " " << (int)out[2] << " " << (int)out[3];
    }
    // The opaque red block of 63 becomes the 4-bit red 4.
    uint8_t red[16] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // The width is 512, so dtx_reduce halves the sheet. Only the first two pixels of each row are
    // set, and the rest stays transparent zero.
    std::vector<uint8_t> wide((size_t)512 * 2 * 4, 0);
    memcpy(&wide[0], red, 8);
    memcpy(&wide[512 * 4], red + 8, 8);
    int w = 0, h = 0;
    // The texels come from malloc-style allocation and are released with free. Width 512 and
    // height 2 halve to 256 by 1.
    uint16_t *texels = dtx_reduce(wide.data(), 512, 2, &w, &h);
    ASSERT_TRUE(texels);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    // Red 63 becomes round(63 * 15 / 255) = round(3.7) = 4, and full alpha gives F, so the texel
    // is 0xF400.
    EXPECT_EQ(texels[0], 0xF400);
    EXPECT_EQ(texels[1], 0x0000);
    free(texels);
}

// Only width decides halving, and both sides are halved with truncation. For example, height 9
// becomes 4, and height 1 becomes 0, which gives an empty texture that is still returned as a
// non-null pointer.
TEST(DcTexel, OnlySheetsAtLeast512WideAreHalvedRoundingDown) {
    struct Case {
        int w, h, rw, rh;
    } cases[] = {{511, 9, 511, 9}, {512, 9, 256, 4}, {1025, 3, 512, 1}, {600, 1, 300, 0}, {8, 8, 8, 8}};
    for (const Case &c : cases) {
        // All bytes are 255, so every kept texel must be 0xFFFF whether or not the sheet was
        // halved. The guard below skips the check for empty results.
        std::vector<uint8_t> px((size_t)c.w * c.h * 4, 255);
        int w = -1, h = -1;
        uint16_t *texels = dtx_reduce(px.data(), c.w, c.h, &w, &h);
        ASSERT_TRUE(texels);
        EXPECT_EQ(w, c.rw);
        EXPECT_EQ(h, c.rh);
        if (w * h > 0) {
            EXPECT_EQ(texels[w * h - 1], 0xFFFF);
        }
        free(texels);
    }
}

// ---------------------------------------------------------------- VQ

std::vector<uint16_t> dc_gradient(int s) {
    // Alpha is F, red is x * 16 / s, green is y * 16 / s, and blue is an xor pattern of 3 by 5
    // cells so that neighbouring blocks differ. For example, with s = 64 at (10, 7): red 2, green
    // 1, blue 3 ^ 1 = 2, giving 0xF212.
    std::vector<uint16_t> t((size_t)s * s);
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++)
            t[(size_t)y * s + x] = (uint16_t)(15u << 12 | (unsigned)(x * 16 / s) << 8 | (unsigned)(y * 16 / s) << 4 |
                                              (unsigned)(((x / 3) ^ (y / 5)) & 15));
    return t;
}

// The output starts with the codebook. Entry k holds four little-endian 16-bit texels beginning at
// byte k * 8, and t selects one of them.
uint16_t dc_cb_texel(const std::vector<uint8_t> &out, int entry, int t) {
    return (uint16_t)(out[(size_t)(entry * 4 + t) * 2] | out[(size_t)(entry * 4 + t) * 2 + 1] << 8);
}

// Texel (x, y) of the texture the codebook and indices describe.
uint16_t dc_vq_texel(const std::vector<uint8_t> &out, int x, int y) {
    // The index bytes follow the codebook, one per 2 by 2 block, placed at the twiddled position
    // of the block's coordinates.
    int index = out[VQ_CODEBOOK_BYTES + dtx_twiddle((uint32_t)x / 2, (uint32_t)y / 2)];
    // An odd x adds 2 and an odd y adds 1. For example, (5, 2) gives t = 2, the upper-right texel
    // of its block.
    int t = (x & 1) * 2 + (y & 1);  // upper-left, lower-left, upper-right, lower-right
    return dc_cb_texel(out, index, t);
}

// vq_compress returns 1 on success and 0 for any side that is not square or not a power of two. A
// 2 by 2 texture, a single block, is accepted here even though dtx_side_ok refuses sides below 8.
TEST(DcVq, RefusesTexturesThatAreNotSquarePowersOfTwo) {
    std::vector<uint16_t> t(64 * 64, 0xFFFF);
    std::vector<uint8_t> out(VQ_CODEBOOK_BYTES + 32 * 32);
    EXPECT_EQ(vq_compress(t.data(), 64, 32, out.data()), 0);
    EXPECT_EQ(vq_compress(t.data(), 48, 48, out.data()), 0);
    EXPECT_EQ(vq_compress(t.data(), 1, 1, out.data()), 0);
    EXPECT_EQ(vq_compress(t.data(), 0, 0, out.data()), 0);
    EXPECT_EQ(vq_compress(t.data(), 2, 2, out.data()), 1);
}

// Identical blocks: every codeword is that block, every index 0. 512 x 512 has
// more blocks than the training cap, so this also runs the sampled training set.
TEST(DcVq, IdenticalBlocksGiveOneRepeatedCodewordAndIndexZero) {
    for (int s : {8, 512}) {
        const uint16_t block[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};  // UL, LL, UR, LR
        std::vector<uint16_t> t((size_t)s * s);
        for (int y = 0; y < s; y++)
            for (int x = 0; x < s; x++) t[(size_t)y * s + x] = block[(x & 1) * 2 + (y & 1)];
        // The buffer is prefilled with 0xEE, so any byte the encoder leaves unwritten fails the
        // checks below.
        std::vector<uint8_t> out(VQ_CODEBOOK_BYTES + (size_t)(s / 2) * (s / 2), 0xEE);
        ASSERT_EQ(vq_compress(t.data(), s, s, out.data()), 1);
        // All 256 entries, not just entry 0, must equal the block, so codewords that no block uses
        // are not left holding other values.
        for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++)
            for (int i = 0; i < 4; i++) ASSERT_EQ(dc_cb_texel(out, k, i), block[i]) << s << " entry " << k;
        for (size_t i = VQ_CODEBOOK_BYTES; i < out.size(); i++) ASSERT_EQ(out[i], 0) << s << " index " << i;
    }
}

// ((bx * 7 + by * 3) % 12) gives only 12 kinds of block, far fewer than 256 codewords, so the
// result must be exact. Each texel also encodes its own x & 1 and y & 1, so swapping texels within
// a codeword would fail the check.
TEST(DcVq, FewDistinctBlocksAreReproducedExactlyAtTheirTwiddledPlaces) {
    const int s = 32;
    std::vector<uint16_t> t((size_t)s * s);
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) {
            int kind = ((x / 2) * 7 + (y / 2) * 3) % 12;
            t[(size_t)y * s + x] = (uint16_t)(kind << 12 | (x & 1) << 8 | (y & 1) << 4 | (15 - kind));
        }
    std::vector<uint8_t> out(VQ_CODEBOOK_BYTES + (s / 2) * (s / 2));
    ASSERT_EQ(vq_compress(t.data(), s, s, out.data()), 1);
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) ASSERT_EQ(dc_vq_texel(out, x, y), t[(size_t)y * s + x]) << x << "," << y;
}

TEST(DcVq, GradientIsDeterministicAndClose) {
    const int s = 64;
    std::vector<uint16_t> t = dc_gradient(s);
    // b is prefilled with 0x55 and a with zero, so equal outputs also show that every byte is
    // written on both runs.
    std::vector<uint8_t> a(VQ_CODEBOOK_BYTES + (s / 2) * (s / 2)), b(a.size(), 0x55);
    ASSERT_EQ(vq_compress(t.data(), s, s, a.data()), 1);
    ASSERT_EQ(vq_compress(t.data(), s, s, b.data()), 1);
    EXPECT_EQ(a, b);
    // 1024 different blocks in 256 codewords. The starting codebook alone gives a
    // mean squared error of about 0.27 per 4-bit component and leaves some 40
    // codewords unused; training brings it to about 0.15 with all of them in use.
    double err = 0;
    int used[VQ_CODEBOOK_ENTRIES] = {};
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) {
            uint16_t want = t[(size_t)y * s + x], got = dc_vq_texel(a, x, y);
            // Each texel is compared as four separate 4-bit components.
            for (int sh = 0; sh < 16; sh += 4) {
                double d = (double)((want >> sh) & 15) - (double)((got >> sh) & 15);
                err += d * d;
            }
        }
    // Counts how many blocks use each codeword.
    for (size_t i = VQ_CODEBOOK_BYTES; i < a.size(); i++) used[a[i]]++;
    int distinct = 0;
    for (int n : used) distinct += n > 0;
    // Divides by texels times 4, giving the mean per component.
    err /= (double)s * s * 4;
    EXPECT_LT(err, 0.2);
    EXPECT_GE(distinct, 250);  // empty codewords were moved onto badly served blocks
}

// ---------------------------------------------------------------- the export

TEST_F(DcExportTest, WritesTexturesFirstThenOtherEntriesThenSheets) {
    // The 16 by 16 sheet is a square power of two and so gets VQ. The 16 by 8 sheet is not square
    // and so stays raw.
    std::string sys = dc_solid_png(16, 16), stages = dc_solid_png(16, 8);
    // The stale dc/ entries are dropped from the output and the textures are regenerated;
    // dc/stale.dtx does not appear in the expected names. The non-PNG tex/other.png and the empty
    // entry are kept as they are.
    std::vector<DcEntry> in = {
        {"meta.json", "{\"files\":7}"},
        {"tex/sysparts.png", sys},
        {"maps/st01_m01.map", std::string("M\0\1\2", 4)},
        {"dc/stale.dtx", "old"},
        {"tex/other.png", "not a sheet"},
        {"empty", ""},
        {"tex/stages.png", stages},
        {"dc/sysparts.dtx", "older"},
    };
    write_file(path("in.pack"), dc_make_pack(in));
    std::string out, err;
    ASSERT_EQ(run(path("in.pack"), path("out.pack"), &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    // The sizes are 2120 = 8 header bytes + 2048 codebook bytes + 8 * 8 indices, and 264 = 8 + 16
    // * 8 * 2. The count stays 8: eight inputs, minus two old textures, plus two new ones.
    EXPECT_EQ(out, "\rsysparts         16x16 VQ     2120 bytes\n"
                   "\rstages           16x8 raw     264 bytes\n" +
                       path("out.pack") + ": 8 files, 2 Dreamcast textures added\n");

    std::string file = read_file(path("out.pack"));
    std::vector<uint32_t> offsets;
    std::vector<DcEntry> got = dc_parse_pack(file, &offsets);
    const char *names[] = {"dc/sysparts.dtx", "dc/stages.dtx", "meta.json", "maps/st01_m01.map",
                           "empty", "tex/sysparts.png", "tex/other.png", "tex/stages.png"};
    ASSERT_EQ(got.size(), 8u);
    // Entry data begins right after the 12-byte header and all directory records of 10 + name
    // length bytes each, and the entries follow one another with no gaps.
    size_t expect_offset = 12;
    for (int i = 0; i < 8; i++) expect_offset += 10 + strlen(names[i]);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(got[i].name, names[i]);
        EXPECT_EQ(offsets[i], expect_offset) << names[i];
        expect_offset += got[i].data.size();
        for (const DcEntry &e : in)
            if (e.name == names[i] && e.name.compare(0, 3, "dc/") != 0) {
                EXPECT_EQ(got[i].data, e.data) << names[i];
                break;
            }
    }
    EXPECT_EQ(file.size(), expect_offset);

    // DTX headers and sizes.
    const std::string &vq = got[0].data, &raw = got[1].data;
    ASSERT_EQ(vq.size(), 2056u + 64);
    // The header is the magic followed by little-endian width and height: 16 by 16 here, and 16 by
    // 8 for the raw texture.
    EXPECT_EQ(vq.substr(0, 8), std::string("DTX2\x10\0\x10\0", 8));
    ASSERT_EQ(raw.size(), 8u + 16 * 8 * 2);
    EXPECT_EQ(raw.substr(0, 8), std::string("DTX1\x10\0\x08\0", 8));
    // Raw texels row by row: pixel (x, y) of the sheet is red x*16, green y*8, blue 0, alpha 0xFF.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            // Raw texels are stored row by row, not in twiddled order, at 2 little-endian bytes
            // each after the 8-byte header.
            size_t p = 8 + ((size_t)y * 16 + x) * 2;
            uint16_t texel = (uint16_t)((uint8_t)raw[p] | (uint8_t)raw[p + 1] << 8);
            EXPECT_EQ(texel, dtx_texel((uint8_t)(x * 16), (uint8_t)(y * 8), 0x40, 0xFF)) << x << "," << y;
        }

    // The program's own reader takes the result.
    ASSERT_EQ(pack_open(path("out.pack").c_str()), 1);
    EXPECT_EQ(g_pack.entry_count, 8);
    size_t size = 0;
    uint8_t *data = pack_read("dc/stages.dtx", &size);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string((const char *)data, size), raw);
    free(data);

    // Exporting the export again drops the old textures and makes the same pack.
    ASSERT_EQ(run(path("out.pack"), path("again.pack"), &out, &err), 0) << err;
    EXPECT_EQ(read_file(path("again.pack")), file);
}

// 256 by 512 is not square, so raw: 8 + 256 * 512 * 2 = 262152. 8 by 8 gives VQ with 2056 + 16 =
// 2072. 1024 by 16 halves to 512 by 8 raw, 8200 bytes. 1024 by 600 halves to 512 by 300, and the
// error reports the halved size. 511 by 8 is not halved, and 511 fails the side check.
TEST_F(DcExportTest, SheetSizesDecideFormatOrSkip) {
    struct Case {
        int w, h;
        const char *line;  // standard output line, or "" when skipped
        const char *error;
    } cases[] = {
        {256, 512, "\rsysparts         256x512 raw  262152 bytes\n", ""},
        {8, 8, "\rsysparts         8x8 VQ     2072 bytes\n", ""},
        {1024, 16, "\rsysparts         512x8 raw    8200 bytes\n", ""},
        {4, 4, "", "tex/sysparts.png: size 4x4 does not suit the console, skipped\n"},
        {1024, 600, "", "tex/sysparts.png: size 512x300 does not suit the console, skipped\n"},
        {511, 8, "", "tex/sysparts.png: size 511x8 does not suit the console, skipped\n"},
    };
    for (const Case &c : cases) {
        // The 8 by 16 stages sheet is always valid, so the run succeeds even when sysparts is
        // skipped.
        std::vector<DcEntry> in = {{"tex/sysparts.png", dc_solid_png(c.w, c.h)}, {"tex/stages.png", dc_solid_png(8, 16)}};
        write_file(path("in.pack"), dc_make_pack(in));
        std::string out, err;
        ASSERT_EQ(run(path("in.pack"), path("out.pack"), &out, &err), 0) << err;
        EXPECT_EQ(err, c.error) << c.w << "x" << c.h;
        std::string want = std::string(c.line) + "\rstages           8x16 raw     264 bytes\n" + path("out.pack") + ": " +
                           (c.line[0] ? "4 files, 2" : "3 files, 1") + " Dreamcast textures added\n";
        EXPECT_EQ(out, want) << c.w << "x" << c.h;
    }
}

// All three sheets fail, each in its own way: not a PNG, a truncated PNG, and a size too small.
// With no sheet left, the export returns 1, prints nothing on standard output and leaves no output
// file, while errors appear in entry order.
TEST_F(DcExportTest, BadSheetsAreSkippedAndNoSheetAtAllFails) {
    std::string broken = dc_solid_png(16, 16);
    broken.resize(broken.size() / 2);  // header intact, data cut
    std::vector<DcEntry> in = {{"tex/tovlogo.png", "plain text"}, {"tex/sysparts.png", broken}, {"tex/stages.png", dc_solid_png(4, 4)}, {"maps/x.map", "m"}};
    write_file(path("in.pack"), dc_make_pack(in));
    std::string out, err;
    EXPECT_EQ(run(path("in.pack"), path("out.pack"), &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "cannot decode tex/tovlogo.png\n"
                   "cannot decode tex/sysparts.png\n"
                   "tex/stages.png: size 4x4 does not suit the console, skipped\n"
                   "no sprite sheets found in the pack\n");
    EXPECT_NE(access(path("out.pack").c_str(), F_OK), 0);
}

TEST_F(DcExportTest, UnreadableInputAndUnwritableOutputFail) {
    std::string out, err;
    // A missing file and a wrong magic give the same message.
    EXPECT_EQ(run(path("missing.pack"), path("out.pack"), &out, &err), 1);
    EXPECT_EQ(err, "cannot read the pack " + path("missing.pack") + "\n");

    // The magic differs only in its last character.
    write_file(path("junk.pack"), "KBLPACK2 not a pack");
    EXPECT_EQ(run(path("junk.pack"), path("out.pack"), &out, &err), 1);
    EXPECT_EQ(err, "cannot read the pack " + path("junk.pack") + "\n");

    // An entry that runs past the end of the file.
    std::string pack = dc_make_pack({{"tex/sysparts.png", dc_solid_png(8, 8)}, {"audio/a.ogg", "abcdef"}});
    // Cutting two bytes off the end shortens the data of audio/a.ogg. The failure names that entry
    // and leaves no output file.
    pack.resize(pack.size() - 2);
    write_file(path("cut.pack"), pack);
    EXPECT_EQ(run(path("cut.pack"), path("out.pack"), &out, &err), 1);
    EXPECT_EQ(err, "cannot read audio/a.ogg from the pack\n");
    EXPECT_NE(access(path("out.pack").c_str(), F_OK), 0);

    write_file(path("in.pack"), dc_make_pack({{"tex/sysparts.png", dc_solid_png(8, 8)}}));
    // The parent folder does not exist, so the write fails and nothing is created at the target.
    std::string target = path("no-such-folder/out.pack");
    EXPECT_EQ(run(path("in.pack"), target, &out, &err), 1);
    EXPECT_EQ(err, "cannot write " + target + "\n");
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
}

// A failed write leaves an existing file of the output's name as it was, even
// when the output is the input itself.
TEST_F(DcExportTest, ExportInPlaceReplacesThePackWhole) {
    std::vector<DcEntry> in = {{"tex/sysparts.png", dc_solid_png(8, 8)}, {"lang/language.eng", "Game Rules"}};
    write_file(path("kbl.pack"), dc_make_pack(in));
    std::string out, err;
    // Input and output are the same path. The pack afterwards holds the new texture, the language
    // entry, then the sheet, and no kbl.pack.tmp is left behind.
    ASSERT_EQ(run(path("kbl.pack"), path("kbl.pack"), &out, &err), 0) << err;
    std::vector<DcEntry> got = dc_parse_pack(read_file(path("kbl.pack")));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].name, "dc/sysparts.dtx");
    EXPECT_EQ(got[1].data, "Game Rules");
    EXPECT_EQ(got[2].data, in[0].data);
    EXPECT_NE(access((path("kbl.pack") + ".tmp").c_str(), F_OK), 0);
}

// A damaged sheet is reported as one that cannot be decoded, also when its
// header claims a size the console could not take.
TEST_F(DcExportTest, DamagedSheetIsReportedAsUndecodableWhateverItsHeaderSays) {
    struct Case {
        const char *what;
        int w, h;
        bool damaged;
        const char *error;
    } cases[] = {
        {"damaged, 1024x600 in its header", 1024, 600, true, "cannot decode tex/sysparts.png\n"},
        {"damaged, 4x4 in its header", 4, 4, true, "cannot decode tex/sysparts.png\n"},
        {"whole, 1024x600", 1024, 600, false, "tex/sysparts.png: size 512x300 does not suit the console, skipped\n"},
    };
    // Each case keeps a valid stages sheet, so the export always returns 0 and only the message
    // for sysparts differs.
    for (const Case &c : cases) {
        std::string png = dc_solid_png(c.w, c.h);
        if (c.damaged) png.resize(png.size() / 2);  // header intact, data cut
        write_file(path("in.pack"), dc_make_pack({{"tex/sysparts.png", png}, {"tex/stages.png", dc_solid_png(8, 16)}}));
        std::string out, err;
        ASSERT_EQ(run(path("in.pack"), path("out.pack"), &out, &err), 0) << c.what;
        EXPECT_EQ(err, c.error) << c.what;
    }
}

// The export writes through a temporary file of its own: a file of the user's
// named like the output plus ".tmp" is neither overwritten nor removed, on
// success or on failure.
TEST_F(DcExportTest, UsersFilesBesideTheOutputAreLeftAlone) {
    // A file of the user's with the output name plus ".tmp" must come through the run unchanged.
    write_file(path("out.pack.tmp"), "mine");
    write_file(path("in.pack"), dc_make_pack({{"tex/sysparts.png", dc_solid_png(8, 8)}}));
    std::string out, err;
    ASSERT_EQ(run(path("in.pack"), path("out.pack"), &out, &err), 0) << err;
    EXPECT_EQ(read_file(path("out.pack.tmp")), "mine");

    // The output's name is taken by a folder: the rename fails.
    ASSERT_TRUE(testdir::make_dirs(path("taken")));
    write_file(path("taken.tmp"), "mine too");
    EXPECT_EQ(run(path("in.pack"), path("taken"), &out, &err), 1);
    EXPECT_EQ(err, "cannot write " + path("taken") + "\n");
    EXPECT_EQ(read_file(path("taken.tmp")), "mine too");
    EXPECT_NE(access((path("taken") + ".kbl-export.tmp").c_str(), F_OK), 0) << "its own temporary file is gone";
    EXPECT_NE(access((path("out.pack") + ".kbl-export.tmp").c_str(), F_OK), 0);
}

// Entries that share a name each keep their own bytes, and a PNG header that
// claims a huge picture is refused without decoding it.
TEST_F(DcExportTest, DuplicateNamesKeepTheirOwnBytesAndHugeHeadersAreRefused) {
    std::string huge = dc_solid_png(8, 8);
    // Width and height in the IHDR chunk (the CRC no longer matches, which the
    // size check never gets to).
    const unsigned char big[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
    // Bytes 16 to 23 are the IHDR width and height fields, after the 8-byte signature and the
    // 4-byte chunk length and type. They are big-endian, so 0x00002000 is 8192, reported halved as
    // 4096 by 4096.
    huge.replace(16, 8, (const char *)big, 8);
    std::vector<DcEntry> in = {{"audio/a.ogg", "first"}, {"tex/stages.png", huge}, {"audio/a.ogg", "second"}, {"tex/sysparts.png", dc_solid_png(8, 8)}};
    write_file(path("in.pack"), dc_make_pack(in));
    std::string out, err;
    ASSERT_EQ(run(path("in.pack"), path("out.pack"), &out, &err), 0) << err;
    EXPECT_EQ(err, "tex/stages.png: size 4096x4096 does not suit the console, skipped\n");
    std::vector<DcEntry> got = dc_parse_pack(read_file(path("out.pack")));
    // Four inputs plus dc/sysparts.dtx make 5 entries. The texture comes first, then both
    // audio/a.ogg entries in input order, each with its own bytes.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].data, "first");
    EXPECT_EQ(got[2].data, "second");
}

}  // namespace
