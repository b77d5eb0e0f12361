// Whole imports of the demo-data generator's APK and of its damaged variants.
#ifdef KBL_HAVE_DEMO

#include "import_fixtures.h"

#include "data/data.h"
#include "demo/demo.h"

using namespace import_fixtures;

namespace {

// The generator's default APK with music and jingle left out; every import below must succeed
// without them.
DemoApkOptions demo_options() {
    DemoApkOptions o;
    demo_apk_defaults(&o);
    o.music = 0;   // optional for the import, and the slowest part to make
    o.jingle = 0;  // needs ffmpeg; the import treats it as optional
    return o;
}

// A failed build is recorded by EXPECT_TRUE, but the test goes on with an empty byte string rather
// than stopping.
Bytes demo_bytes(const DemoApkOptions &o) {
    uint8_t *data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(demo_apk_build(&o, &data, &size));
    Bytes b = data ? Bytes(data, data + size) : Bytes();
    free(data);
    return b;
}

struct ImportResult {
    int ok;
    std::string error;
};

// Fills the global import paths, clears any earlier error, runs import_apk and copies the error
// text out before the next import can overwrite it.
ImportResult import_file(const std::string &apk, const std::string &pack) {
    snprintf(g_import.apk_path, sizeof g_import.apk_path, "%s", apk.c_str());
    snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s", pack.c_str());
    g_import.error[0] = 0;
    int ok = import_apk();
    return {ok, g_import.error};
}

}  // namespace

TEST(ImportDemoApk, CompleteImportsInEveryCompression) {
    TempDir tmp("demo");
    struct Case {
        const char *what;
        void (*change)(DemoApkOptions &o);
    } cases[] = {
        {"as Android packs it", [](DemoApkOptions &) {}},
        {"all stored", [](DemoApkOptions &o) { o.compression = DEMO_COMPRESS_STORE; }},
        {"all deflated, long names, a long comment",
         [](DemoApkOptions &o) {
             o.compression = DEMO_COMPRESS_DEFLATE;
             o.long_names = 1;
             // 65535 is the largest comment a zip's end record can hold, since its length field is
             // 16 bits, so the archive's directory sits behind the longest possible comment.
             o.comment_size = 65535;
         }},
    };
    // Each case rewrites the same APK and pack paths, so it checks only its own import's output.
    for (const Case &c : cases) {
        DemoApkOptions o = demo_options();
        c.change(o);
        std::string apk = tmp.path + "/demo.apk", pack = tmp.path + "/kbl.pack";
        ASSERT_TRUE(write_file(apk, demo_bytes(o))) << c.what;
        ImportResult r = import_file(apk, pack);
        ASSERT_EQ(r.ok, 1) << c.what << ": " << r.error;

        PackView v;
        ASSERT_TRUE(pack_check(pack, &v)) << c.what;
        // pack_open loads the new pack into the global g_pack that maps_index_build and maps_count
        // read, while pack_check parsed the same file into v.
        ASSERT_TRUE(pack_open(pack.c_str())) << c.what;
        maps_index_build();
        EXPECT_EQ(maps_count(), 42) << c.what;
        // The opened pack and the parsed view must agree on the number of entries.
        EXPECT_EQ(g_pack.entry_count, (int)v.entries.size());
        char files[96];
        // meta.json's file count must equal the pack's own entry count.
        snprintf(files, sizeof files, "\"files\":%d,\"package\":\"org.kobble.app\"", (int)v.entries.size());
        EXPECT_NE(pack_entry_text(v, "meta.json").find(files), std::string::npos) << c.what;
        for (const char *s : IMPORT_REQUIRED_SOUNDS)
            EXPECT_NE(pack_entry_text(v, std::string("audio/") + s + ".ogg"), "<absent>") << s;
        EXPECT_NE(pack_entry_text(v, "audio/break.ogg"), "<absent>");

        // The atlas text is the generator's table, row for row.
        std::string atlas = pack_entry_text(v, "meta/atlas.txt");
        // The generator's rows, printed in the six-number line format of meta/atlas.txt, must
        // match that entry exactly.
        const DemoSprite *rows = demo_sprite_table();
        std::string expect;
        for (int i = 0; i < DEMO_SPRITE_ROWS; i++) {
            char line[96];
            snprintf(line, sizeof line, "%d %d %d %d %d %d\n", rows[i].sheet, rows[i].x, rows[i].y, rows[i].w,
                     rows[i].h, rows[i].ref_w);
            expect += line;
        }
        EXPECT_EQ(atlas, expect) << c.what;
    }
}

TEST(ImportDemoApk, DamagedVariantsFailInOrderAndKeepTheOldPack) {
    TempDir tmp("demobad");
    std::string apk = tmp.path + "/demo.apk", pack = tmp.path + "/kbl.pack";
    ASSERT_TRUE(write_file(apk, demo_bytes(demo_options())));
    // A first good import produces the pack that each case restores before its own import, so
    // every refusal is checked against the same old pack.
    ASSERT_EQ(import_file(apk, pack).ok, 1);
    const Bytes good_pack = read_file(pack);

    struct Case {
        const char *what;
        void (*change)(DemoApkOptions &o);
        // An empty error means the import must succeed. This holds for a missing logo and for a
        // later archive entry that repeats a sheet's name.
        const char *error;
    } cases[] = {
        {"no manifest", [](DemoApkOptions &o) { o.omit_entry = "AndroidManifest.xml"; },
         "this is not the Kobble Android APK"},
        {"no sheet", [](DemoApkOptions &o) { o.omit_entry = "res/drawable-hdpi/stage_3_cha.png"; },
         "missing res/drawable-hdpi/stage_3_cha.png"},
        {"narrow sheet", [](DemoApkOptions &o) { o.narrow_sheet = 7; },
         "res/drawable-hdpi/stage_2_map.png is not the expected 1024 px sheet"},
        {"no logo", [](DemoApkOptions &o) { o.omit_entry = "res/drawable-hdpi/tovlogo.png"; }, ""},
        {"branch in the initialiser", [](DemoApkOptions &o) { o.clinit = DEMO_CLINIT_BRANCH; },
         "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"},
        {"code cut short", [](DemoApkOptions &o) { o.clinit = DEMO_CLINIT_BROKEN; },
         "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"},
        {"223 records", [](DemoApkOptions &o) { o.sprite_records = 223; },
         "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"},
        {"225 records and 41 maps",
         [](DemoApkOptions &o) {
             // With both faults the sprite-table message is expected, so the table is checked
             // before the map count.
             o.sprite_records = 225;
             o.map_count = 41;
         },
         "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"},
        {"41 maps and no sounds",
         [](DemoApkOptions &o) {
             // Here the map-count message wins, so maps are checked before sounds.
             o.map_count = 41;
             o.sounds = 0;
         },
         "expected 42 level maps, found 41"},
        {"43 maps", [](DemoApkOptions &o) { o.map_count = 43; }, "expected 42 level maps, found 43"},
        {"a later entry of a sheet's name is not looked at", [](DemoApkOptions &o) { o.duplicate_name = 1; }, ""},
        {"no sounds", [](DemoApkOptions &o) { o.sounds = 0; }, "missing sound audio/balloon.ogg"},
    };
    for (const Case &c : cases) {
        DemoApkOptions o = demo_options();
        c.change(o);
        ASSERT_TRUE(write_file(pack, good_pack));
        ASSERT_TRUE(write_file(apk, demo_bytes(o))) << c.what;
        ImportResult r = import_file(apk, pack);
        // Success is expected exactly when the expected message is empty.
        EXPECT_EQ(r.ok, c.error[0] == 0) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // Only refusals are checked against the old pack; a successful case replaces it, and the
        // next case writes it back first.
        if (!r.ok) {
            EXPECT_EQ(read_file(pack), good_pack) << c.what << ": the old pack must survive";
        }
    }
}

#else
#include <gtest/gtest.h>

// Without the generator the demo tests are reported as skipped rather than silently absent.
TEST(ImportDemo, NeedsTheDemoApk) {
    GTEST_SKIP() << "needs the demo APK generator, a Linux build tool (the Vorbis encoder and ffmpeg)";
}
#endif
