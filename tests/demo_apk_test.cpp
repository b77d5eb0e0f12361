// The demo APK: its archive structure, every picture, sound, map and text in it, and the
// variants tests of the importer rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>

// The Ogg decoder comes from Debian's stb library, which the program links.
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "demo/demo.h"
#include "temp_dir.h"

namespace {

// Reads a 32-bit little-endian value one byte at a time, so the result does not depend on the
// host's byte order or alignment. The top byte is cast before its 24-bit shift so that it never
// lands in the sign bit of an int.
uint32_t rd32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// One archive member as read back. It holds the name, the method from the central directory (0
// stored, 8 deflated) and the bytes after unpacking.
struct Entry {
    std::string name;
    int method;
    std::vector<uint8_t> data;  // unpacked
};

// Members are kept in central-directory order with duplicates kept, and comment is the archive
// comment's length in bytes.
struct Archive {
    std::vector<Entry> entries;
    size_t comment = 0;
    // A linear search that returns the first member with exactly this name, or nullptr. When names
    // repeat, the later members can only be reached through entries.
    const Entry *find(const std::string &name) const {
        for (const Entry &e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
};

// An independent, strict reader: the end record, the central directory and every local
// header must agree, and every entry's CRC-32 must match its unpacked bytes.
bool read_zip(const uint8_t *d, size_t n, Archive *out) {
    // The end record is 22 fixed bytes. The search starts where it would sit with no comment and
    // walks back one byte at a time. It gives up beyond 70000 bytes, which covers the largest
    // comment a 16-bit length allows (65535) plus the record.
    if (n < 22) return false;
    size_t eocd = n - 22;
    while (rd32(d + eocd) != 0x06054B50u) {
        if (eocd == 0 || n - eocd > 70000) return false;
        --eocd;
    }
    // Every byte after the record must belong to the comment. For example, a 3-byte comment puts
    // the record at n - 25.
    EXPECT_EQ(eocd + 22 + rd16(d + eocd + 20), n) << "comment length matches the file end";
    out->comment = rd16(d + eocd + 20);
    // These are the entry count on this disk, the central directory's size and its offset. The
    // next check requires the total count at offset 8 to match, which only a single-disk archive
    // satisfies.
    uint32_t count = rd16(d + eocd + 10), cd_size = rd32(d + eocd + 12), cd = rd32(d + eocd + 16);
    EXPECT_EQ(count, rd16(d + eocd + 8));
    EXPECT_EQ((size_t)cd + cd_size, eocd) << "the central directory ends at the end record";
    size_t at = cd;
    for (uint32_t i = 0; i < count; ++i) {
        // Each central header is 46 fixed bytes followed by name, extra field and comment. A
        // missing signature or a header running past the buffer rejects the whole archive.
        if (at + 46 > n || rd32(d + at) != 0x02014B50u) return false;
        uint16_t method = rd16(d + at + 10);
        uint32_t crc = rd32(d + at + 16), csize = rd32(d + at + 20), usize = rd32(d + at + 24);
        uint16_t nl = rd16(d + at + 28), xl = rd16(d + at + 30), cl = rd16(d + at + 32);
        uint32_t lho = rd32(d + at + 42);
        std::string name((const char *)d + at + 46, nl);
        if (lho + 30 > n || rd32(d + lho) != 0x04034B50u) return false;
        // The local header repeats the central directory's facts.
        EXPECT_EQ(rd16(d + lho + 8), method) << name;
        EXPECT_EQ(rd32(d + lho + 14), crc) << name;
        EXPECT_EQ(rd32(d + lho + 18), csize) << name;
        EXPECT_EQ(rd32(d + lho + 22), usize) << name;
        EXPECT_EQ(std::string((const char *)d + lho + 30, rd16(d + lho + 26)), name);
        // The data starts after the local header's own name and extra lengths. The local extra
        // length may differ from the central one, so it is read here rather than reused.
        size_t start = lho + 30 + rd16(d + lho + 26) + rd16(d + lho + 28);
        // Packed data must end before the central directory begins.
        if (start + csize > cd) return false;
        Entry e{name, method, {}};
        if (method == 0) {
            EXPECT_EQ(csize, usize) << name;
            e.data.assign(d + start, d + start + usize);
        } else if (method == 8) {
            // stb's decoder wants 16 bits of look-ahead even for the last code of a stream,
            // so it reads from a copy with a few zero bytes after the data.
            std::vector<uint8_t> padded(d + start, d + start + csize);
            padded.resize(csize + 8, 0);
            int got = 0;
            // The deflate stream has no zlib header, and got receives the unpacked length. The
            // returned buffer is heap-allocated and released with free below.
            char *raw = stbi_zlib_decode_noheader_malloc((const char *)padded.data(), (int)padded.size(), &got);
            if (!raw) return false;
            e.data.assign((uint8_t *)raw, (uint8_t *)raw + got);
            free(raw);
        } else {
            // A method other than stored or deflated rejects the archive.
            return false;
        }
        EXPECT_EQ(e.data.size(), usize) << name;
        // The CRC is computed with the program's own demo_crc32. DemoChecksums.KnownValues checks
        // that function separately.
        EXPECT_EQ(demo_crc32(e.data.data(), e.data.size()), crc) << name;
        out->entries.push_back(std::move(e));
        // The next central header follows this one's name, extra field and comment.
        at += 46 + nl + xl + cl;
    }
    // This returns true even after EXPECT failures, since gtest has already recorded those. false
    // means the structure could not be walked at all.
    return true;
}

// Owns the bytes made by demo_apk_build and releases them with free. ok is true only when both the
// build and the strict read succeed, and data stays null if the build fails.
struct Apk {
    uint8_t *data = nullptr;
    size_t size = 0;
    Archive zip;
    bool ok = false;
    explicit Apk(const DemoApkOptions &o) {
        if (demo_apk_build(&o, &data, &size)) ok = read_zip(data, size, &zip);
    }
    ~Apk() { free(data); }
};

// These defaults are shared by the tests that need no audio.
DemoApkOptions quick_options() {
    // Variants that only look at the archive need no sounds.
    DemoApkOptions o;
    demo_apk_defaults(&o);
    o.sounds = 0;
    o.music = 0;
    o.jingle = 0;
    return o;
}

// Reads only the image header and returns -1 for a missing entry or bytes that are not an image.
// Tests use it to tell sheet variants apart.
int png_width(const Entry *e) {
    int w = 0, h = 0, comp = 0;
    if (!e || !stbi_info_from_memory(e->data.data(), (int)e->data.size(), &w, &h, &comp)) return -1;
    return w;
}

// Builds a small archive directly with the writer and reads it back with the strict reader.
TEST(DemoZip, WriterRoundTrip) {
    DemoZip zip;
    demo_zip_init(&zip);
    // 5000 bytes repeating the 7-character "kobble " give a compressible input, so the deflated
    // copy is a real test of the round trip.
    std::vector<uint8_t> text(5000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = (uint8_t)("kobble "[i % 7]);
    demo_zip_add(&zip, "a/stored.bin", text.data(), text.size(), 0);
    demo_zip_add(&zip, "b/deflated.txt", text.data(), text.size(), 8);
    // The empty entry asks for deflate, and the checks below expect it to be stored anyway.
    demo_zip_add(&zip, "empty", nullptr, 0, 8);
    uint8_t *out;
    size_t n;
    const uint8_t comment[3] = {'x', 'y', 'z'};
    // The 3-byte comment must come back as the comment length that read_zip found.
    ASSERT_TRUE(demo_zip_finish(&zip, comment, 3, &out, &n));
    demo_zip_free(&zip);
    Archive a;
    ASSERT_TRUE(read_zip(out, n, &a));
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].method, 0);
    EXPECT_EQ(a.entries[1].method, 8);
    EXPECT_EQ(a.entries[2].method, 0) << "an empty entry is stored";
    EXPECT_EQ(a.entries[1].data, text);
    EXPECT_TRUE(a.entries[2].data.empty());
    EXPECT_EQ(a.comment, 3u);
    free(out);
}

// Builds the default archive with sounds and music included and checks every resource group the
// import reads.
TEST(DemoApk, FullArchiveHoldsEverythingTheImportReads) {
    DemoApkOptions o;
    demo_apk_defaults(&o);
    Apk apk(o);
    ASSERT_TRUE(apk.ok);
    EXPECT_NE(apk.zip.find("AndroidManifest.xml"), nullptr);
    EXPECT_NE(apk.zip.find("classes.dex"), nullptr);
    // Sheets: real PNGs, 2..20 exactly 1024 wide.
    for (int s = 0; s < DEMO_SHEET_COUNT; ++s) {
        std::string name = std::string("res/drawable-hdpi/") + DEMO_SHEET_NAMES[s] + ".png";
        const Entry *e = apk.zip.find(name);
        ASSERT_NE(e, nullptr) << name;
        int w, h, comp;
        uint8_t *px = stbi_load_from_memory(e->data.data(), (int)e->data.size(), &w, &h, &comp, 4);
        ASSERT_NE(px, nullptr) << name;
        stbi_image_free(px);
        if (s >= 2) {
            EXPECT_EQ(w, 1024) << name;
        }
        // PNG stores the IHDR width big-endian at byte 16, but rd32 reads little-endian. A width
        // of 1024 (00 00 04 00) therefore reads as 0x00040000 and 512 reads as 0x00020000, so
        // sheets 0 and 1 must be 512 wide.
        EXPECT_EQ(rd32(e->data.data() + 16), s >= 2 ? 0x00040000u : 0x00020000u) << "IHDR width bytes of " << name;
    }
    // Maps: 42 of them, each a whole number of 16-cell rows, at most 24 rows, only known
    // cell values, and at least one power orb.
    int maps = 0;
    for (const Entry &e : apk.zip.entries) {
        // Counts names under res/raw/ ending in ".map" with something between them; exactly 12
        // characters would be the bare prefix and suffix.
        if (e.name.rfind("res/raw/", 0) != 0 || e.name.size() <= 12 || e.name.substr(e.name.size() - 4) != ".map")
            continue;
        ++maps;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.data.size() % 16, 0u);
        // 384 is 24 rows of 16 cells.
        EXPECT_LE(e.data.size(), 384u);
        int orbs = 0, dots = 0;
        for (uint8_t v : e.data) {
            // Value 1 is counted as a power orb and value 2 as a dot; every map needs at least one
            // orb and ten dots.
            EXPECT_LE(v, 11);
            orbs += v == 1;
            dots += v == 2;
        }
        EXPECT_GE(orbs, 1);
        EXPECT_GE(dots, 10);
    }
    EXPECT_EQ(maps, DEMO_MAP_COUNT);
    // These 24 names, 8 of one number and 3 of the other, must exist among the maps by these exact
    // names.
    for (int d = 1; d <= 8; ++d)
        for (int v = 1; v <= 3; ++v) {
            char name[64];
            snprintf(name, sizeof name, "res/raw/st0%d_m0%d.map", d, v);
            EXPECT_NE(apk.zip.find(name), nullptr) << name;
        }
    // Sounds and music decode; the tunes are 44100 Hz stereo and several seconds long.
    for (int i = 0; i < DEMO_SOUND_COUNT; ++i) {
        std::string name = std::string("res/raw/") + demo_sound_stem(DEMO_SOUND_NAMES[i]) + ".ogg";
        const Entry *e = apk.zip.find(name);
        ASSERT_NE(e, nullptr) << name;
        int ch = 0, rate = 0;
        short *pcm = nullptr;
        // stb returns the number of frames per channel, or a negative value on failure, so an
        // undecodable file fails the frames > 1000 check.
        int frames = stb_vorbis_decode_memory(e->data.data(), (int)e->data.size(), &ch, &rate, &pcm);
        EXPECT_GT(frames, 1000) << name;
        EXPECT_GE(rate, 4000) << name;
        free(pcm);
    }
    EXPECT_NE(apk.zip.find("res/raw/breeak.ogg"), nullptr);
    for (int t = 1; t <= DEMO_MUSIC_COUNT; ++t) {
        std::string name = "res/raw/brimtolvash_bgm" + std::to_string(t) + ".ogg";
        const Entry *e = apk.zip.find(name);
        ASSERT_NE(e, nullptr) << name;
        int ch = 0, rate = 0;
        short *pcm = nullptr;
        int frames = stb_vorbis_decode_memory(e->data.data(), (int)e->data.size(), &ch, &rate, &pcm);
        EXPECT_EQ(ch, 2) << name;
        EXPECT_EQ(rate, 44100) << name;
        // More than 8 seconds at 44100 Hz.
        EXPECT_GT(frames, 44100 * 8) << name;
        free(pcm);
    }
    // Help text: the last "Game Rules" line is followed by 17 more lines of titles and bodies.
    const Entry *lang = apk.zip.find("assets/language.eng");
    ASSERT_NE(lang, nullptr);
    std::string text(lang->data.begin(), lang->data.end());
    std::vector<std::string> lines;
    size_t pos = 0;
    // Using <= rather than < makes a trailing newline yield a final empty line, and text without
    // any newline still yields one line.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    int g = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (strcasecmp(lines[i].c_str(), "Game Rules") == 0) g = (int)i;
    ASSERT_GE(g, 0);
    ASSERT_LT(g + 17, (int)lines.size());
    for (int j = 0; j < DEMO_HELP_PAGES; ++j) {
        // Page j's title is line g + 2j, so page 1's title is the "Game Rules" line itself, and
        // its body follows on the next line. The body must contain a literal backslash followed by
        // n, not a newline character.
        EXPECT_LE(lines[g + 2 * j].size(), 47u);
        EXPECT_LE(lines[g + 2 * j + 1].size(), 255u);
        EXPECT_NE(lines[g + 2 * j + 1].find("\\n"), std::string::npos) << "body of page " << j + 1;
    }
}

TEST(DemoApk, OutputIsDeterministic) {
    DemoApkOptions o = quick_options();
    uint8_t *a, *b;
    size_t na, nb;
    ASSERT_TRUE(demo_apk_build(&o, &a, &na));
    ASSERT_TRUE(demo_apk_build(&o, &b, &nb));
    EXPECT_EQ(na, nb);
    // The size test short-circuits so memcmp never reads past the shorter buffer.
    EXPECT_TRUE(na == nb && memcmp(a, b, na) == 0);
    free(a);
    free(b);
}

// Checks that the progress callback counts 1, 2, ... up to a fixed total, whatever parts are
// switched on.
TEST(DemoApk, ProgressCountsUpToTheEnd) {
    struct Seen {
        std::vector<int> done;
        int total = -1, totals_differ = 0;
    };
    struct Case {
        int sounds, music, omit_sheet;
        int want_ok;
    } cases[] = {
        {0, 0, 0, 1},
        {1, 0, 0, 1},
        {0, 0, 1, 1},  // a part left out of the archive still counts as made
    };
    for (const Case &c : cases) {
        DemoApkOptions o = quick_options();
        o.sounds = c.sounds;
        o.music = c.music;
        if (c.omit_sheet) o.omit_entry = "res/drawable-hdpi/sysparts.png";
        Seen seen;
        o.progress_user = &seen;
        // A lambda without captures converts to the plain function pointer the option expects, so
        // the per-case state travels through progress_user instead.
        o.progress = [](int done, int total, void *user) {
            Seen *s = (Seen *)user;
            if (s->total >= 0 && s->total != total) s->totals_differ = 1;
            s->total = total;
            s->done.push_back(done);
        };
        uint8_t *data = nullptr;
        size_t size = 0;
        // The trace reads 0 or 10 according to sounds and music. The two cases that both read 0
        // are told apart by their order.
        SCOPED_TRACE(c.sounds * 10 + c.music);
        ASSERT_EQ(demo_apk_build(&o, &data, &size), c.want_ok);
        free(data);
        ASSERT_FALSE(seen.done.empty());
        EXPECT_EQ(seen.totals_differ, 0);
        EXPECT_EQ(seen.done.back(), seen.total) << "the last call ends at the total";
        for (size_t i = 0; i < seen.done.size(); i++) EXPECT_EQ(seen.done[i], (int)i + 1) << "one part at a time";
        // The sheets and the sounds, the slow parts, are each a step of their own.
        EXPECT_GE(seen.total, DEMO_SHEET_COUNT + (c.sounds ? DEMO_SOUND_COUNT : 0));
    }
}

// Each case changes one option on top of quick_options and checks the archive that results.
TEST(DemoApk, Variants) {
    struct Case {
        const char *what;
        void (*set)(DemoApkOptions *);
        void (*check)(const Archive &);
    } cases[] = {
        {"entry left out", [](DemoApkOptions *o) { o->omit_entry = "res/drawable-hdpi/stages.png"; },
         [](const Archive &a) {
             EXPECT_EQ(a.find("res/drawable-hdpi/stages.png"), nullptr);
             EXPECT_NE(a.find("res/drawable-hdpi/sysparts.png"), nullptr);
         }},
        {"narrow sheet", [](DemoApkOptions *o) { o->narrow_sheet = 7; },
         [](const Archive &a) {
             // With narrow_sheet set to 7, stage_2_map.png comes out 512 wide while
             // stage_2_cha.png stays 1024 wide.
             EXPECT_EQ(png_width(a.find("res/drawable-hdpi/stage_2_map.png")), 512);
             EXPECT_EQ(png_width(a.find("res/drawable-hdpi/stage_2_cha.png")), 1024);
         }},
        {"41 maps", [](DemoApkOptions *o) { o->map_count = 41; },
         [](const Archive &a) {
             int n = 0;
             // This is the same map filter as in the full-archive test.
             for (const Entry &e : a.entries) n += e.name.size() > 12 && e.name.rfind("res/raw/", 0) == 0 &&
                                                    e.name.compare(e.name.size() - 4, 4, ".map") == 0;
             EXPECT_EQ(n, 41);
         }},
        {"43 maps", [](DemoApkOptions *o) { o->map_count = 43; },
         [](const Archive &a) {
             int n = 0;
             for (const Entry &e : a.entries) n += e.name.size() > 12 && e.name.rfind("res/raw/", 0) == 0 &&
                                                    e.name.compare(e.name.size() - 4, 4, ".map") == 0;
             EXPECT_EQ(n, 43);
         }},
        {"stored", [](DemoApkOptions *o) { o->compression = DEMO_COMPRESS_STORE; },
         [](const Archive &a) {
             for (const Entry &e : a.entries) EXPECT_EQ(e.method, 0) << e.name;
         }},
        {"deflated", [](DemoApkOptions *o) { o->compression = DEMO_COMPRESS_DEFLATE; },
         [](const Archive &a) {
             for (const Entry &e : a.entries) EXPECT_EQ(e.method, 8) << e.name;
         }},
        {"comment", [](DemoApkOptions *o) { o->comment_size = 65535; },
         [](const Archive &a) { EXPECT_EQ(a.comment, 65535u); }},
        {"duplicate name", [](DemoApkOptions *o) { o->duplicate_name = 1; },
         [](const Archive &a) {
             std::vector<const Entry *> found;
             for (const Entry &e : a.entries)
                 if (e.name == "res/drawable-hdpi/sysparts.png") found.push_back(&e);
             // Both copies of the same name must be present: the 1024-wide sheet first and a
             // 512-wide one second.
             ASSERT_EQ(found.size(), 2u);
             EXPECT_EQ(png_width(found[0]), 1024);
             EXPECT_EQ(png_width(found[1]), 512);
         }},
        {"long names", [](DemoApkOptions *o) { o->long_names = 1; },
         [](const Archive &a) {
             ASSERT_GE(a.entries.size(), 2u);
             // The two long-named entries come first, ahead of the manifest.
             EXPECT_EQ(a.entries[0].name.size(), 160u);
             EXPECT_EQ(a.entries[1].name.size(), 200u);
             EXPECT_EQ(a.entries[2].name, "AndroidManifest.xml");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DemoApkOptions o = quick_options();
        c.set(&o);
        Apk apk(o);
        ASSERT_TRUE(apk.ok);
        c.check(apk.zip);
    }
}

// The jingle is made by ffmpeg in a folder under TMPDIR. The folder's path
// reaches ffmpeg as an argument of its own: a quote or a command substitution
// in it is just part of a name, never run, and the jingle is the same.
TEST(DemoJingle, TemporaryFolderNameIsNeverInterpreted) {
    DemoBlob plain;
    // The jingle is first made with the normal TMPDIR. If that fails, ffmpeg is taken to be
    // missing and the test is skipped.
    if (!demo_jingle_3gp(&plain)) GTEST_SKIP() << "no demo jingle (ffmpeg not installed)";
    std::string base = testdir::make("jingle-tmp");
    ASSERT_FALSE(base.empty());
    std::string marker = base + "/ran";
    // The folder name holds a quote, a $() substitution, backticks and a leading-dash word. If any
    // shell evaluated it, touch would create the marker file.
    std::string odd = base + "/it's $(touch " + marker + ") `touch " + marker + "` -x";
    ASSERT_TRUE(testdir::make_dirs(odd));
    const char *old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    // The environment is restored right after the call, before any check can end the test early.
    setenv("TMPDIR", odd.c_str(), 1);
    DemoBlob blob;
    int made = demo_jingle_3gp(&blob);
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    FILE *f = fopen(marker.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << "a command in the folder name was run";
    if (f) fclose(f);
    EXPECT_EQ(made, 1);
    if (made) {
        // The jingle made under the odd folder must match the plain one byte for byte.
        EXPECT_EQ(std::string((const char *)blob.data, blob.size), std::string((const char *)plain.data, plain.size));
        free(blob.data);
    }
    free(plain.data);
    std::error_code ec;
    // The odd folder must be left empty, showing that the generator cleaned up its temporary
    // files.
    EXPECT_TRUE(std::filesystem::is_empty(testdir::from_utf8(odd), ec)) << "the temporary files are removed";
    testdir::remove_tree(base);
}

}  // namespace
