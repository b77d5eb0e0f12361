// The APK zip reader: end-record search, entry table rules, unpacking.
#include "import_fixtures.h"

using namespace import_fixtures;

namespace {

// An archive in memory, or read through a stream as the import reads its file.
struct OpenedZip {
    // Value-initialised before either open call; after a failed open the limit test expects `data`
    // and `io` to read null.
    ZipArchive zip = {};
    int ok = 0;
    // Own copy of the archive bytes: the streamed reader reads through a constant-memory stream
    // over this buffer, so it must stay alive for as long as the archive is open.
    Bytes image;
    // `streamed` picks the file-like path (`zip_open_io`) over the in-memory one, so each case can
    // be run through both readers; `ok` keeps the open call's result.
    explicit OpenedZip(const Bytes &b, bool streamed = false) : image(b) {
        ok = streamed ? zip_open_io(SDL_IOFromConstMem(image.data(), image.size()), &zip)
                      : zip_open_memory(b.data(), b.size(), &zip);
    }
    // Closes even when the open failed, so `zip_close` must accept an archive that was never
    // opened.
    ~OpenedZip() { zip_close(&zip); }
};

// Passes the result of `zip_find` straight through, so a missing name reaches `zip_extract` as -1
// and must come back as null.
Bytes extract(const ZipArchive &zip, const char *name, bool *found) {
    // Seeded with 99, not 0: for the "empty" case to yield no bytes, a successful extract has to
    // write 0 here itself.
    uint64_t size = 99;
    uint8_t *data = zip_extract(&zip, zip_find(&zip, name), &size);
    *found = data != nullptr;
    // The extracted buffer is copied out and released with `free`, so an empty Bytes with `found`
    // false means the extract failed.
    Bytes out = data ? Bytes(data, data + size) : Bytes();
    free(data);
    return out;
}

// Raw deflate stream that the extract test expects to unpack to HELLO_TEXT, whose length it also
// gives as the entry's declared size.
const Bytes HELLO_DEFLATED = {0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x57, 0xC8, 0xC0, 0x41,
                              0x66, 0xE7, 0x27, 0x25, 0xE5, 0xA4, 0x02, 0x00};
const char HELLO_TEXT[] = "hello hello hello hello hello kobble";

}  // namespace

TEST(ImportZipOpen, SizeAndEndRecordLimits) {
    // One stored entry with a one-byte name and no data: exactly 100 bytes.
    Bytes exact = zip_build({{stored("a", {})}});
    // 100 bytes is the smallest archive accepted; removing the first byte gives the 99-byte case,
    // which must be rejected.
    ASSERT_EQ(exact.size(), 100u);
    Bytes short_file(exact.begin() + 1, exact.end());

    // The second field adds bytes after the 22-byte end record, so the record starts exactly 70001
    // bytes before the end; one byte more puts it beyond the search.
    ZipSpec at_limit{{stored("a", text_bytes("x"))}, 70001 - 22};
    ZipSpec past_limit{{stored("a", text_bytes("x"))}, 70001 - 22 + 1};
    // The third field is the entry count the end record states: 3 against 2 real entries, and 0,
    // must both fail.
    ZipSpec more_stated{{stored("a", text_bytes("x")), stored("b", text_bytes("y"))}, 0, 3};
    ZipSpec none_stated{{stored("a", text_bytes("x"))}, 0, 0};

    struct Case {
        const char *what;
        Bytes bytes;
        int ok;
    } cases[] = {
        {"100-byte archive", exact, 1},
        {"99 bytes", short_file, 0},
        {"end record 70001 bytes before the end", zip_build(at_limit), 1},
        {"end record 70002 bytes before the end", zip_build(past_limit), 0},
        {"directory holds fewer entries than stated", zip_build(more_stated), 0},
        {"zero entries", zip_build(none_stated), 0},
        {"no end record", Bytes(200, 0), 0},
    };
    // Every case runs through both readers, and a rejected archive must leave `data` and `io`
    // null.
    for (const Case &c : cases) {
        for (bool streamed : {false, true}) {
            OpenedZip z(c.bytes, streamed);
            EXPECT_EQ(z.ok, c.ok) << c.what << (streamed ? ", streamed" : "");
            if (!z.ok) {
                EXPECT_EQ(z.zip.data, nullptr) << c.what;
                EXPECT_EQ(z.zip.io, nullptr) << c.what;
            }
        }
    }
}

TEST(ImportZipOpen, NamesWithANulByteDropOnlyTheirEntry) {
    OpenedZip z(zip_build({{stored("first", text_bytes("1")), stored(std::string("evil\0x.ogg", 10), text_bytes("2")),
                            stored("last", text_bytes("3"))}}));
    ASSERT_TRUE(z.ok);
    // The entry whose name holds a NUL byte is skipped, and the entries after it move up one
    // place.
    ASSERT_EQ(z.zip.count, 2);
    EXPECT_STREQ(z.zip.entries[0].name, "first");
    EXPECT_STREQ(z.zip.entries[1].name, "last");
    EXPECT_EQ(zip_find(&z.zip, "evil"), -1);
}

TEST(ImportZipOpen, LongNamesDropOnlyTheirEntry) {
    std::string long_name(160, 'n');
    // 159 characters is kept and 160 is dropped, so 159 is the longest name accepted.
    std::string longest(159, 'k');
    OpenedZip z(zip_build({{stored("first", text_bytes("1")), stored(long_name, text_bytes("2")),
                            stored(longest, text_bytes("3")), stored("last", text_bytes("4"))}}));
    ASSERT_TRUE(z.ok);
    ASSERT_EQ(z.zip.count, 3);
    EXPECT_STREQ(z.zip.entries[0].name, "first");
    EXPECT_EQ(std::string(z.zip.entries[1].name), longest);
    EXPECT_STREQ(z.zip.entries[2].name, "last");
    bool found;
    EXPECT_EQ(extract(z.zip, "last", &found), text_bytes("4"));

    // When the only entry is dropped, the open fails just as it does for zero stated entries.
    OpenedZip only_long(zip_build({{stored(long_name, text_bytes("x"))}}));
    EXPECT_FALSE(only_long.ok) << "no entry kept";
}

TEST(ImportZipFind, ExactFirstMatch) {
    OpenedZip z(zip_build({{stored("res/a.png", text_bytes("one")), stored("res/a.png", text_bytes("two")),
                            stored("Res/B.png", text_bytes("three"))}}));
    ASSERT_TRUE(z.ok);
    // Matching is exact and case-sensitive, returns the first of two duplicate names, and accepts
    // neither a prefix nor a trailing slash.
    EXPECT_EQ(zip_find(&z.zip, "res/a.png"), 0);
    EXPECT_EQ(zip_find(&z.zip, "res/B.png"), -1);
    EXPECT_EQ(zip_find(&z.zip, "Res/B.png"), 2);
    EXPECT_EQ(zip_find(&z.zip, "res/a.pn"), -1);
    EXPECT_EQ(zip_find(&z.zip, "res/a.png/"), -1);
}

TEST(ImportZipExtract, MethodsAndSizes) {
    Bytes hello = text_bytes(HELLO_TEXT);
    Bytes big(200000);
    for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)(i * 7 + i / 300);

    // The fourth field is the declared unpacked size. Deflate output one byte short of it or one
    // byte past it must fail, so the output has to match it exactly.
    ZipSpecEntry one_short = {"short", HELLO_DEFLATED, 8, (int64_t)hello.size() - 1};
    ZipSpecEntry one_long = {"long", HELLO_DEFLATED, 8, (int64_t)hello.size() + 1};
    // Methods 12 and 14 are not unpacked; only 0 (stored) and 8 (deflate) succeed.
    ZipSpecEntry bzip2 = {"bzip2", text_bytes("data"), 12, 4};
    ZipSpecEntry lzma = {"lzma", text_bytes("data"), 14, 4};
    // A stored entry that claims 100000 bytes but holds 3 must fail rather than read beyond its
    // data.
    ZipSpecEntry stored_short = {"stored-beyond", text_bytes("abc"), 0, 100000};
    ZipSpecEntry garbage = {"garbage", Bytes(40, 0xFF), 8, 10};
    // Four zero bytes that claim 0x7FFFFFFF bytes of output must be rejected.
    ZipSpecEntry bomb = {"bomb", Bytes(4, 0), 8, 0x7FFFFFFF};
    ZipSpecEntry zeros = {"zeros", deflate_zeros(300001), 8, 300001};
    // Streams whose last codes sit in their final 16 bits, as zip tools write them.
    ZipSpecEntry tail1 = {"tail1", {0xCB, 0x4D, 0x2C, 0x30, 0x00, 0x00}, 8, 4};
    ZipSpecEntry tail2 = {"tail2", {0xF3, 0x4F, 0x4F, 0x0F, 0x06, 0x00}, 8, 4};
    Bytes image = zip_build({{stored("empty", {}), {"real-deflate", HELLO_DEFLATED, 8, (int64_t)hello.size()},
                              deflated("stored-blocks", big), deflated("empty-deflate", {}), one_short, one_long,
                              bzip2, lzma, stored_short, garbage, bomb, tail1, tail2, zeros}});

    struct Case {
        const char *name;
        bool found;
        Bytes data;
    } cases[] = {
        {"empty", true, {}},
        {"real-deflate", true, hello},
        {"stored-blocks", true, big},
        {"empty-deflate", true, {}},
        {"short", false, {}},
        {"long", false, {}},
        {"bzip2", false, {}},
        {"lzma", false, {}},
        {"stored-beyond", false, {}},
        {"garbage", false, {}},
        {"bomb", false, {}},
        {"tail1", true, text_bytes("map0")},
        {"tail2", true, text_bytes("OggS")},
        {"zeros", true, Bytes(300001, 0)},
    };
    // One image serves both readers, and each entry is extracted on its own, so a failed entry
    // must not stop the entries after it.
    for (bool streamed : {false, true}) {
        OpenedZip z(image, streamed);
        ASSERT_TRUE(z.ok);
        for (const Case &c : cases) {
            bool found = false;
            Bytes got = extract(z.zip, c.name, &found);
            EXPECT_EQ(found, c.found) << c.name << (streamed ? ", streamed" : "");
            EXPECT_EQ(got, c.data) << c.name << (streamed ? ", streamed" : "");
        }
    }
}

TEST(ImportZipExtract, LocalHeaderChecks) {
    Bytes b = zip_build({{stored("a", text_bytes("payload")), stored("b", text_bytes("second"))}});
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        int bytes;
    } cases[] = {
        {"local signature damaged", 0, 0x12345678, 4},
        {"local extra length runs past the file", 28, 0xFFFF, 2},
    };
    for (const Case &c : cases) {
        Bytes damaged = b;
        for (int i = 0; i < c.bytes; i++) damaged[c.at + i] = (uint8_t)(c.value >> (8 * i));
        OpenedZip z(damaged);
        ASSERT_TRUE(z.ok) << c.what;
        bool found;
        extract(z.zip, "a", &found);
        EXPECT_FALSE(found) << c.what;
        // The open still succeeds and the second entry still extracts, so a damaged local header
        // only affects its own entry.
        EXPECT_EQ(extract(z.zip, "b", &found), text_bytes("second")) << c.what;
    }
    // A local header with its own, longer extra field moves the data start.
    Bytes extra = zip_build({{stored("a", text_bytes("XYpayload"))}});
    // An extra length of 2 makes the reader skip "XY", so the data starts at "payload"; only those
    // first 7 bytes are checked.
    extra[28] = 2;
    OpenedZip z(extra);
    ASSERT_TRUE(z.ok);
    bool found;
    // The central sizes still say 9 bytes; two of them now lie past the data.
    Bytes got = extract(z.zip, "a", &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 7), "payload");
}

TEST(ImportZipOpen, FileReadPublishesProgress) {
    TempDir tmp("zipfile");
    std::string dir = tmp.path;
    Bytes big(600000, 'z');
    Bytes b = zip_build({{stored("big", big)}});
    std::string path = dir + "/a.apk";
    ASSERT_TRUE(write_file(path, b));
    // Sentinel values, so the asserts below can only pass if `zip_open` itself wrote 35 and stage
    // 0.
    g_import.progress.store(-1);
    g_import.stage.store(3);
    ZipArchive zip;
    ASSERT_TRUE(zip_open(path.c_str(), &zip));
    EXPECT_EQ(g_import.progress.load(), 35);
    EXPECT_EQ(g_import.stage.load(), 0);
    EXPECT_EQ(zip.size, b.size());
    zip_close(&zip);

    // The file is cut to 99 bytes, below the 100-byte minimum, and so must fail to open, just as a
    // path that does not exist.
    ASSERT_TRUE(write_file(path, Bytes(b.begin(), b.begin() + 99)));
    EXPECT_FALSE(zip_open(path.c_str(), &zip));
    EXPECT_FALSE(zip_open((dir + "/missing.apk").c_str(), &zip));
}
