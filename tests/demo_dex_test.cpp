// The demo classes.dex and the checksums behind it, checked by an independent reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "demo/demo.h"

namespace {

// Reads a 32-bit little-endian value byte by byte, as the dex format stores all integers.
uint32_t rd32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Owns the blob that demo_dex fills and releases it with free.
struct Dex {
    DemoBlob blob{nullptr, 0};
    ~Dex() { free(blob.data); }
};

// Reads every record of the sprite table by looking for the pattern a compiler writes:
// a six-argument invoke-static/range followed by a three-argument invoke-direct. Constant
// loads are tracked so that the values can be compared with the table.
struct Walk {
    // Each row of values holds the sheet taken from the invoke-direct, then the five values
    // captured from the range call. The array caps the records at 300.
    int records = 0;
    int values[300][6];
    int branches = 0;
    bool ok = true;
};

// Steps through the instructions of one method and knows only the opcodes the demo initialiser
// uses. Any other opcode stops the walk with ok false, so unexpected code fails the test instead
// of being misread.
Walk walk_clinit(const uint8_t *insns, uint32_t units) {
    Walk w;
    // Register numbers are masked to 4 bits, so every write lands in this 16-entry file.
    int32_t regs[16] = {0};
    int32_t captured[5] = {0};
    bool pending = false;
    uint32_t pc = 0;
    while (pc < units) {
        uint16_t u = rd16(insns + 2 * pc);
        int op = u & 0xFF;
        int a = (u >> 8) & 0xF, b = (u >> 12) & 0xF, aa = u >> 8;
        uint32_t len = 1;
        switch (op) {
        // const/4 sign-extends its 4-bit value: shifting up 28 then down 28 turns 0xF into -1.
        case 0x12: regs[a] = (int32_t)(b << 28) >> 28; break;
        case 0x13: regs[aa & 15] = (int16_t)rd16(insns + 2 * pc + 2); len = 2; break;
        case 0x14: regs[aa & 15] = (int32_t)rd32(insns + 2 * pc + 2); len = 3; break;
        // const/high16 puts its 16-bit literal in the top half, so 0x0004 becomes 0x00040000.
        case 0x15: regs[aa & 15] = (int32_t)((uint32_t)rd16(insns + 2 * pc + 2) << 16); len = 2; break;
        case 0x77: {
            // For invoke-static/range the third unit holds the first argument register. Only calls
            // with 6 arguments are remembered, and only their first five registers.
            int first = rd16(insns + 2 * pc + 4);
            if (aa == 6)
                for (int k = 0; k < 5; ++k) captured[k] = regs[(first + k) & 15];
            pending = aa == 6;
            len = 3;
            break;
        }
        case 0x70: {
            // The second unit packs argument registers as nibbles, so >> 4 selects the second
            // argument, whose value becomes the record's sheet.
            int count = b, arg = (rd16(insns + 2 * pc + 4) >> 4) & 15;
            EXPECT_EQ(a, 0) << "bits 8-11 of invoke-direct must be zero";
            // A record counts only when a 3-argument invoke-direct follows a captured range call,
            // and then the pairing is cleared.
            if (count == 3 && pending && w.records < 300) {
                w.values[w.records][0] = regs[arg];
                for (int k = 0; k < 5; ++k) w.values[w.records][1 + k] = captured[k];
                ++w.records;
                pending = false;
            }
            len = 3;
            break;
        }
        // return-void ends the walk successfully.
        case 0x0E: return w;
        // Conditional branches (if-eqz) are counted, and the DEMO_CLINIT_BRANCH form must contain
        // exactly one.
        case 0x38: ++w.branches; len = 2; break;
        case 0x22: case 0x62: case 0x69: case 0x23: len = 2; break;
        // move-result-object takes one code unit and aput-object takes two.
        case 0x0C: case 0x4D: len = op == 0x4D ? 2 : 1; break;
        default: w.ok = false; return w;
        }
        pc += len;
    }
    w.ok = false;  // ran off the end without a return
    return w;
}

// Finds the code item of "<clinit>" of class "Lorg/kobble/app/b/i;" through the tables.
const uint8_t *find_clinit(const uint8_t *d, size_t n, uint32_t *units) {
    // These header fields give the string, type, method and class-definition tables.
    uint32_t nstr = rd32(d + 56), str_off = rd32(d + 60), type_off = rd32(d + 68);
    uint32_t meth_off = rd32(d + 92), ncls = rd32(d + 96), cls_off = rd32(d + 100);
    auto str = [&](uint32_t i) -> const char * {
        // An out-of-range index yields an empty name that matches nothing.
        if (i >= nstr) return "";
        uint32_t at = rd32(d + str_off + 4 * i);
        while (d[at] & 0x80) ++at;  // skip the length prefix
        return (const char *)d + at + 1;
    };
    auto uleb = [&](size_t *at) {
        uint32_t v = 0;
        // At most 5 bytes are read, enough for any 32-bit uleb128.
        for (int s = 0; s < 35; s += 7) {
            uint8_t byte = d[(*at)++];
            v |= (uint32_t)(byte & 0x7F) << s;
            if (!(byte & 0x80)) break;
        }
        return v;
    };
    for (uint32_t c = 0; c < ncls; ++c) {
        const uint8_t *def = d + cls_off + 32 * c;
        // Class definitions are 32 bytes each. Their first field is a type index, which leads to a
        // string index and then to the descriptor.
        if (strcmp(str(rd32(d + type_off + 4 * rd32(def))), "Lorg/kobble/app/b/i;") != 0) continue;
        size_t at = rd32(def + 24);
        // class_data begins with four counts: static fields, instance fields, direct methods and
        // virtual methods. The virtual count is skipped, and each field then takes two uleb128
        // values.
        uint32_t sf = uleb(&at), inf = uleb(&at), dm = uleb(&at);
        uleb(&at);
        for (uint32_t k = 0; k < 2 * (sf + inf); ++k) uleb(&at);
        uint32_t idx = 0;
        for (uint32_t k = 0; k < dm; ++k) {
            // Method indices are stored as differences from the previous one. Each direct method
            // is followed by its access flags and code offset.
            idx += uleb(&at);
            uleb(&at);
            uint32_t code = uleb(&at);
            if (strcmp(str(rd32(d + meth_off + 8 * idx + 4)), "<clinit>") == 0 && code + 16 <= n) {
                *units = rd32(d + code + 12);
                return d + code + 16;
            }
        }
    }
    return nullptr;
}

// The expected values are standard check values: CRC-32 of "123456789", Adler-32 of "Wikipedia",
// and SHA-1 of the empty string, "abc" and the 448-bit test message.
TEST(DemoChecksums, KnownValues) {
    const uint8_t *digits = (const uint8_t *)"123456789";
    EXPECT_EQ(demo_crc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(demo_adler32((const uint8_t *)"Wikipedia", 9), 0x11E60398u);
    struct {
        const char *text;
        const char *hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (auto &c : cases) {
        uint8_t dg[20];
        char hex[41];
        demo_sha1((const uint8_t *)c.text, strlen(c.text), dg);
        for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", dg[i]);
        EXPECT_STREQ(hex, c.hex) << "sha1 of \"" << c.text << "\"";
    }
}

TEST(DemoDex, HeaderChecksumAndSignatureAreValid) {
    Dex dex;
    ASSERT_TRUE(demo_dex(DEMO_SPRITE_ROWS, DEMO_CLINIT_PLAIN, &dex.blob));
    const uint8_t *d = dex.blob.data;
    size_t n = dex.blob.size;
    ASSERT_GE(n, 112u);
    EXPECT_EQ(memcmp(d, "dex\n035", 8), 0);
    // Header fields: file size at 32, a header size of 0x70 and the little-endian tag.
    EXPECT_EQ(rd32(d + 32), n);
    EXPECT_EQ(rd32(d + 36), 0x70u);
    EXPECT_EQ(rd32(d + 40), 0x12345678u);
    // The Adler-32 checksum covers everything after itself (from byte 12). The SHA-1 signature at
    // 12 covers everything after itself (from byte 32).
    EXPECT_EQ(rd32(d + 8), demo_adler32(d + 12, n - 12));
    uint8_t sig[20];
    demo_sha1(d + 32, n - 32, sig);
    EXPECT_EQ(memcmp(sig, d + 12, 20), 0);
    // The map list sits inside the file and starts with the header item.
    uint32_t map = rd32(d + 52);
    ASSERT_LT(map + 16, n);
    // The map list starts with a 4-byte count, so the first item's type is at map + 4, and type 0
    // is the header item.
    EXPECT_EQ(rd16(d + map + 4), 0x0000);
    // Strings are sorted, as the format requires.
    uint32_t nstr = rd32(d + 56), soff = rd32(d + 60);
    for (uint32_t i = 1; i < nstr; ++i) {
        // The + 1 skips a one-byte length prefix. A strict less-than also rules out duplicate
        // strings.
        const char *p = (const char *)d + rd32(d + soff + 4 * (i - 1)) + 1;
        const char *q = (const char *)d + rd32(d + soff + 4 * i) + 1;
        EXPECT_LT(strcmp(p, q), 0) << p << " / " << q;
    }
}

// Builds the initialiser with different record counts and forms, then reads the records back from
// the bytecode.
TEST(DemoDex, InitialiserBuildsTheSpriteTable) {
    const DemoSprite *table = demo_sprite_table();
    struct Case {
        int records, clinit, branches;
        bool broken;
    } cases[] = {
        {DEMO_SPRITE_ROWS, DEMO_CLINIT_PLAIN, 0, false},
        {223, DEMO_CLINIT_PLAIN, 0, false},
        {225, DEMO_CLINIT_PLAIN, 0, false},
        {DEMO_SPRITE_ROWS, DEMO_CLINIT_BRANCH, 1, false},
        {DEMO_SPRITE_ROWS, DEMO_CLINIT_BROKEN, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "records " << c.records << " clinit " << c.clinit);
        Dex dex;
        ASSERT_TRUE(demo_dex(c.records, c.clinit, &dex.blob));
        uint32_t units = 0;
        const uint8_t *insns = find_clinit(dex.blob.data, dex.blob.size, &units);
        ASSERT_NE(insns, nullptr);
        // room is the number of 16-bit units left in the file after the instructions begin.
        size_t room = (dex.blob.size - (size_t)(insns - dex.blob.data)) / 2;
        if (c.broken) {
            EXPECT_GT(units, room) << "the broken form claims more code than the file holds";
            continue;
        }
        ASSERT_LE(units, room);
        Walk w = walk_clinit(insns, units);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.records, c.records);
        EXPECT_EQ(w.branches, c.branches);
        // Only rows that the table has are compared, so extra records in the 225 case are counted
        // but not checked.
        for (int r = 0; r < w.records && r < DEMO_SPRITE_ROWS; ++r) {
            const DemoSprite &s = table[r];
            int want[6] = {s.sheet, s.x, s.y, s.w, s.h, s.ref_w};
            for (int k = 0; k < 6; ++k) ASSERT_EQ(w.values[r][k], want[k]) << "row " << r << " value " << k;
        }
    }
}

// Frames the drawing code asks for, by sprite id: highest frame column and row used.
struct FrameUse {
    int id, max_col, max_row;
};
// Kept sorted by id. Ids not listed use a single frame at column 0, row 0.
const FrameUse FRAME_USE[] = {
    {92, 2, 0},   {119, 2, 0},  {122, 3, 0},  {150, 8, 0},  {151, 9, 1}, {152, 9, 1}, {153, 9, 1},
    {154, 9, 1},  {155, 8, 0},  {156, 8, 0},  {157, 0, 2},  {160, 0, 2}, {163, 9, 0}, {164, 9, 0},
    {166, 1, 0},  {174, 8, 0},  {176, 7, 0},  {177, 0, 2},  {180, 5, 0}, {181, 9, 0}, {182, 9, 1},
    {184, 9, 1},  {186, 9, 1},  {187, 9, 0},  {190, 9, 0},  {191, 2, 0}, {192, 2, 0}, {193, 1, 0},
    {194, 7, 0},  {195, 6, 0},  {196, 5, 0},  {197, 5, 0},  {200, 3, 0},
};

TEST(DemoSprites, EveryRowIsValidAndItsFramesFitTheSheet) {
    const DemoSprite *t = demo_sprite_table();
    for (int id = 0; id < DEMO_SPRITE_ROWS; ++id) {
        SCOPED_TRACE(testing::Message() << "sprite " << id);
        ASSERT_GE(t[id].sheet, 0);
        ASSERT_LE(t[id].sheet, 20);
        ASSERT_GT(t[id].ref_w, 0);
        ASSERT_GT(t[id].w, 0);
        ASSERT_GT(t[id].h, 0);
        int w, h;
        demo_sheet_size(t[id].sheet, &w, &h);
        // s converts the table's reference units to sheet pixels. For example, a 1024-pixel sheet
        // with ref_w 512 gives s = 2.
        double s = (double)w / t[id].ref_w;
        int max_col = 0, max_row = 0;
        for (const FrameUse &f : FRAME_USE)
            if (f.id == id) max_col = f.max_col, max_row = f.max_row;
        // Crumbling platforms stack 13 frames without a gap.
        int stack = (id >= 126 && id < 150 && (id - 126) % 3 == 1) ? 13 : 0;
        // Frames sit w + 2 apart. For example, x = 10, w = 20 and max_col = 2 give a right edge of
        // 10 + 44 + 20 = 74 units, times s.
        double right = (t[id].x + max_col * (t[id].w + 2) + t[id].w) * s;
        // Rows are h + 2 apart, and a stacking sprite adds 13 more frame heights below its first
        // frame.
        double bottom = (t[id].y + max_row * (t[id].h + 2) + (stack + 1) * t[id].h) * s;
        EXPECT_LE(right, w);
        EXPECT_LE(bottom, h);
    }
    // Fixed uses: digits and the sheet font live on sheet 2; each theme has its three rows.
    for (int d = 0; d < 10; ++d) EXPECT_EQ(t[40 + d].sheet, 2);
    for (int theme = 0; theme < 8; ++theme) {
        // Themes 0 to 7 start at ids 126, 129, … and use sheets 5, 7, … 19.
        EXPECT_EQ(t[126 + 3 * theme].sheet, 5 + 2 * theme);
        EXPECT_EQ(t[128 + 3 * theme].w, 320);
    }
}

}  // namespace
