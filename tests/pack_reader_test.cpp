// The pack reader: header and directory rules, entry reads, asset lookup, map index.
#include "app/app.h"
#include "data/data.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include "test_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testimg::put16;
using testimg::put32;

std::string make_pack(const std::vector<std::pair<std::string, std::string>> &entries) {
    return testimg::pack_image(entries);
}

// Every test starts with no pack open and g_no_bundle at 1, so loose files on disk cannot answer a
// lookup (the loose-file test turns it back to 0 on purpose); TearDown closes the pack, restores
// the flag and removes the test's own folder.
class PackTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = testdir::make("pack");
        // A fatal failure here stops the test before its body runs, so no pack file is written
        // outside a folder of its own.
        ASSERT_FALSE(dir.empty());
        pack_close();
        g_no_bundle = 1;
    }
    void TearDown() override {
        pack_close();
        g_no_bundle = 0;
        testdir::remove_tree(dir);
    }
    // Writes the bytes as given, in binary mode, and returns the full path that the tests hand to
    // pack_open.
    std::string write(const std::string &name, const std::string &bytes) {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
    // `ok` tells a missing entry from an empty one, since both come back as an empty string; the
    // buffer from pack_read is freed here.
    std::string read_entry(const char *name, bool *ok) {
        size_t size = 0;
        uint8_t *p = pack_read(name, &size);
        *ok = p != nullptr;
        std::string s = p ? std::string((char *)p, size) : std::string();
        free(p);
        return s;
    }
};

TEST_F(PackTest, RejectsBadHeadersAndDirectories) {
    // The images are built by hand: the magic "KBLPACK1", a 32-bit entry count, then for each
    // entry a 16-bit name length, the name and two 32-bit fields.
    std::string count0 = "KBLPACK1";
    put32(count0, 0);
    std::string count4097 = "KBLPACK1";
    put32(count4097, 4097);
    std::string long_name = "KBLPACK1";
    put32(long_name, 1);
    put16(long_name, 256);
    long_name += std::string(256, 'a');
    put32(long_name, 0);
    put32(long_name, 0);
    std::string short_name = "KBLPACK1";
    put32(short_name, 1);
    put16(short_name, 10);
    short_name += "abc";

    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"short magic", "KBLPACK"},
        {"wrong magic", "KBLPACK2\x01\x00\x00\x00"},
        {"count 0", count0},
        {"count 4097", count4097},
        {"name length 256", long_name},
        {"name cut short", short_name},
    };
    // Nothing was open before each case, so a rejected file must leave the entry count at 0; a
    // count of 0 and one of 4097 are both refused, as is a name length of 256.
    for (const Case &c : cases) {
        EXPECT_EQ(pack_open(write("bad.pack", c.bytes).c_str()), 0) << c.what;
        EXPECT_EQ(g_pack.entry_count, 0) << c.what;
    }
    EXPECT_EQ(pack_open((dir + "/missing.pack").c_str()), 0);
}

TEST_F(PackTest, ReadsEntriesByExactName) {
    std::string name255(255, 'n');
    // The duplicate "dup" checks that lookup returns the first entry of a name, and "Dup" checks
    // that names match case by case.
    std::string path = write("a.pack", make_pack({{"tex/sysparts.png", "PNGDATA"},
                                                 {"dup", "first"},
                                                 {"dup", "second"},
                                                 {"empty", ""},
                                                 {name255, "long"},
                                                 {"maps/st01_m01.map", "M1"}}));
    ASSERT_EQ(pack_open(path.c_str()), 1);
    EXPECT_EQ(g_pack.entry_count, 6);
    EXPECT_STREQ(g_pack.path, path.c_str());

    bool ok;
    EXPECT_EQ(read_entry("tex/sysparts.png", &ok), "PNGDATA");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_entry("dup", &ok), "first");
    EXPECT_EQ(read_entry("Dup", &ok), "");
    EXPECT_FALSE(ok);

    // The size starts at 99 so the test proves that pack_read writes 0 for an empty entry while
    // still returning a buffer.
    size_t size = 99;
    uint8_t *p = pack_read("empty", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 0u);
    free(p);

    // A 255-byte name is kept as its first 55 bytes only.
    EXPECT_EQ(strlen(g_pack.entries[4].name), 55u);
    // Only the 55-byte prefix is stored, so the full 255-byte name finds nothing.
    read_entry(name255.c_str(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(read_entry(name255.substr(0, 55).c_str(), &ok), "long");
}

TEST_F(PackTest, EntryPastTheEndOfTheFileReadsNothing) {
    std::string bytes = make_pack({{"a", "xyz"}});
    // Dropping the last byte leaves the directory whole but puts the data past the end: the open
    // succeeds and only the read fails.
    bytes.resize(bytes.size() - 1);  // the data is cut short
    ASSERT_EQ(pack_open(write("cut.pack", bytes).c_str()), 1);
    bool ok;
    read_entry("a", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(PackTest, DirectoryCutShortGivesEmptyEntries) {
    // The count claims 3 entries but the bytes end after the first; the open still succeeds and
    // the entries that are not there read as an empty name with offset and size 0.
    std::string bytes = "KBLPACK1";
    put32(bytes, 3);
    put16(bytes, 1);
    bytes += "a";
    put32(bytes, 0);
    put32(bytes, 4);
    ASSERT_EQ(pack_open(write("short.pack", bytes).c_str()), 1);
    EXPECT_EQ(g_pack.entry_count, 3);
    EXPECT_STREQ(g_pack.entries[1].name, "");
    EXPECT_EQ(g_pack.entries[2].offset, 0u);
    EXPECT_EQ(g_pack.entries[2].size, 0u);
}

// Unlike the cases above, a pack is already open here, and a failed open must not close it.
TEST_F(PackTest, FailedOpenKeepsThePreviousPack) {
    ASSERT_EQ(pack_open(write("good.pack", make_pack({{"x", "1"}})).c_str()), 1);
    EXPECT_EQ(pack_open(write("bad.pack", "nonsense").c_str()), 0);
    bool ok;
    EXPECT_EQ(read_entry("x", &ok), "1");
}

// A bare .png name is found under tex/, while BIG.PNG reads its own entry and not tex/BIG.PNG;
// names with a folder, and names already under tex/, are read as written.
TEST_F(PackTest, AssetNamesMapToTheTextureFolder) {
    ASSERT_EQ(pack_open(write("a.pack", make_pack({{"tex/sysparts.png", "T"},
                                                    {"meta/atlas.txt", "A"},
                                                    {"sub/pic.png", "S"},
                                                    {"BIG.PNG", "U"},
                                                    {"tex/BIG.PNG", "wrong"},
                                                    {".png", "bare"}}))
                            .c_str()),
              1);
    struct Case {
        const char *asked;
        const char *got;
    } cases[] = {{"sysparts.png", "T"}, {"meta/atlas.txt", "A"}, {"sub/pic.png", "S"},
                 {"BIG.PNG", "U"},      {".png", "bare"},       {"tex/sysparts.png", "T"},
                 {"nothing.png", nullptr}};
    for (const Case &c : cases) {
        size_t size = 0;
        uint8_t *p = asset_read(c.asked, &size);
        if (c.got) {
            ASSERT_NE(p, nullptr) << c.asked;
            EXPECT_EQ(std::string((char *)p, size), c.got) << c.asked;
        } else {
            EXPECT_EQ(p, nullptr) << c.asked;
        }
        free(p);
    }
}

// The working directory moves into the test folder because loose files are looked up under assets/
// and native/assets/ relative to it; assets/sysparts.png wins over assets/tex/sysparts.png, and an
// empty loose file reads as null.
TEST_F(PackTest, LooseFilesAreTheFallbackUnlessSwitchedOff) {
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(testdir::from_utf8(dir));
    ASSERT_TRUE(testdir::make_dirs("assets/tex") && testdir::make_dirs("native/assets"));
    write("assets/sysparts.png", "loose");
    write("assets/tex/sysparts.png", "nested");
    write("native/assets/other.txt", "third");
    write("assets/empty.txt", "");

    g_no_bundle = 0;
    size_t size = 0;
    uint8_t *p = asset_read("sysparts.png", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string((char *)p, size), "loose");  // no "tex/" for loose files
    free(p);
    p = asset_read("other.txt", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string((char *)p, size), "third");
    free(p);
    EXPECT_EQ(asset_read("empty.txt", &size), nullptr);

    g_no_bundle = 1;
    EXPECT_EQ(asset_read("sysparts.png", &size), nullptr);
    std::filesystem::current_path(cwd);
}

// Only entries under maps/ are indexed, in pack order, with the folder and the last extension
// removed, so "maps/a.b.c" becomes "a.b"; each map's bytes and size are the entry's data.
TEST_F(PackTest, MapIndexNamesAndCount) {
    ASSERT_EQ(pack_open(write("m.pack", make_pack({{"maps/st01_m01.map", "AAAA"},
                                                    {"tex/x.png", "p"},
                                                    {"maps/st02_r01.map", "BB"},
                                                    {"maps/a.b.c", "C"}}))
                            .c_str()),
              1);
    maps_index_build();
    ASSERT_EQ(maps_count(), 3);
    const PackMap *m = maps_table();
    EXPECT_STREQ(m[0].name, "st01_m01");
    EXPECT_EQ(m[0].size, 4u);
    EXPECT_EQ(memcmp(m[0].bytes, "AAAA", 4), 0);
    EXPECT_STREQ(m[1].name, "st02_r01");
    EXPECT_STREQ(m[2].name, "a.b");
}

}  // namespace
