// Identifying an APK by its compiled manifest, and importing the game's APK
// out of a bundle (.xapk, .apks, .apkm).
#include "import_fixtures.h"

#include "data/data.h"
#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

using namespace import_fixtures;

namespace {

// A compiled manifest with UTF-16 strings and only resource ids naming the
// version attributes, the way some build tools write it.
Bytes utf16_manifest(const std::string &package, const std::string &version, uint32_t code) {
    // Strings 0 and 1 stay empty because the resource map below ties them to attribute ids, so the
    // two version attributes are named only by id. Strings 2 to 5 are the attribute name
    // "package", the element name "manifest", and the two values the attributes point at.
    std::vector<std::string> strings = {"", "", "package", "manifest", package, version};
    Bytes pool;
    std::vector<uint32_t> offs;
    // Each pool entry is a 16-bit length in units, the characters widened to UTF-16 units, and a
    // 16-bit zero. Its offset is taken before the entry is written, relative to the pool's start,
    // so the offsets run 0, 4, 8, 26, 46 and so on.
    for (const std::string &s : strings) {
        offs.push_back((uint32_t)pool.size());
        put16(pool, (uint32_t)s.size());
        for (char c : s) put16(pool, (uint8_t)c);
        put16(pool, 0);
    }
    while (pool.size() % 4) pool.push_back(0);
    Bytes b;
    // The XML document chunk is type 3 with an 8-byte header. Its total size is written as 0 here
    // and overwritten by set32 at offset 4 once every chunk is in place.
    put16(b, 3), put16(b, 8), put32(b, 0);
    // The string pool chunk has a 28-byte header. Its size covers that header, one 4-byte offset
    // per string and the pool padded to 4, so the chunk after it starts aligned.
    put16(b, 1), put16(b, 28), put32(b, 28 + 4 * (uint32_t)strings.size() + (uint32_t)pool.size());
    // These are the string count, no styles, flags 0 (UTF-16, not UTF-8), and where the characters
    // start relative to this chunk: just past the offset table. The damage cases below reach the
    // count at 8 + 8 and string i's offset at 8 + 28 + 4 * i.
    put32(b, (uint32_t)strings.size()), put32(b, 0), put32(b, 0), put32(b, 28 + 4 * (uint32_t)strings.size()),
        put32(b, 0);
    for (uint32_t o : offs) put32(b, o);
    b.insert(b.end(), pool.begin(), pool.end());
    // The resource map gives one id per string index. By the attributes written below, string 0
    // names the version code and string 1 the version name through these ids alone.
    put16(b, 0x180), put16(b, 8), put32(b, 16), put32(b, 0x0101021B), put32(b, 0x0101021C);
    put16(b, 0x102), put16(b, 16), put32(b, 36 + 3 * 20), put32(b, 1), put32(b, ~0u), put32(b, ~0u), put32(b, 3);
    // Attributes start 20 bytes into the element body, are 20 bytes each, and there are three of
    // them; there is no id, class or style attribute.
    put16(b, 20), put16(b, 20), put16(b, 3), put16(b, 0), put16(b, 0), put16(b, 0);
    // Writes one 20-byte attribute: no namespace, the name's string index, the raw string index
    // (~0 for none), then an 8-byte typed value of size, a zero reserved byte, type and data.
    auto attr = [&](uint32_t name, uint32_t raw, uint8_t type, uint32_t data) {
        put32(b, ~0u), put32(b, name), put32(b, raw), put16(b, 8);
        b.push_back(0), b.push_back(type);
        put32(b, data);
    };
    // The version code is named by string 0's id only and has no raw string.
    attr(0, ~0u, 0x11, code);  // hexadecimal integer
    // The version name is string-typed and points at string 5, both as its raw value and as its
    // data.
    attr(1, 5, 0x03, 5);
    // The package attribute is named by string 2 and its value is string 4.
    attr(2, 4, 0x03, 4);
    // Only now is the whole document's size known, so it is patched into the XML chunk header.
    set32(b, 4, (uint32_t)b.size());
    return b;
}

}  // namespace

TEST(ImportManifest, IdentifiesPackageAndVersion) {
    // 0x17 is 23; it is written as a hexadecimal-typed integer but must come back as the plain
    // number.
    Bytes m = utf16_manifest("org.example.other", "2.3", 0x17);
    ApkIdentity id;
    ASSERT_EQ(axml_manifest_identity(m.data(), m.size(), &id), 1);
    EXPECT_STREQ(id.package, "org.example.other");
    EXPECT_STREQ(id.version_name, "2.3");
    EXPECT_EQ(id.version_code, 0x17);
    // No split attribute is written, so the identity's split must come back empty.
    EXPECT_STREQ(id.split, "");
#ifdef KBL_HAVE_DEMO
    DemoBlob blob;
    ASSERT_TRUE(demo_manifest(&blob));
    // The generator's own manifest must read the same way as the hand-built UTF-16 one.
    EXPECT_EQ(axml_manifest_identity(blob.data, blob.size, &id), 1);
    EXPECT_STREQ(id.package, "org.kobble.app");
    EXPECT_STREQ(id.version_name, "1.1.0");
    EXPECT_EQ(id.version_code, 110);
    free(blob.data);
    // A split's manifest carries the split name, and the identity must report it.
    DemoManifest split = {"org.kobble.app", "1.1.0", 110, "config.xxhdpi"};
    ASSERT_TRUE(demo_manifest_for(&split, &blob));
    EXPECT_EQ(axml_manifest_identity(blob.data, blob.size, &id), 1);
    EXPECT_STREQ(id.split, "config.xxhdpi");
    free(blob.data);
#endif
}

TEST(ImportManifest, DamagedTruncatedOrTextManifestsAreNotIdentified) {
    Bytes good = utf16_manifest("org.example.other", "2.3", 23);
    ApkIdentity id;
    // Every cut of the document: nothing is read from past the cut (the
    // sanitizers watch), and the package comes out whole or not at all.
    for (size_t n = 0; n < good.size(); n++) {
        // Each prefix of length n is tried, from empty up to one byte short of the whole.
        Bytes cut(good.begin(), good.begin() + (long)n);
        int ok = axml_manifest_identity(cut.data(), cut.size(), &id);
        // A cut may still be accepted. Only then is the package checked, so a half-read name fails
        // the test.
        if (ok) {
            EXPECT_STREQ(id.package, "org.example.other") << n;
        }
    }
    struct Case {
        const char *what;
        void (*damage)(Bytes &b);
    } cases[] = {
        {"text XML", [](Bytes &b) { b = text_bytes("<manifest package=\"org.kobble.app\"/>"); }},
        {"empty", [](Bytes &b) { b.clear(); }},
        {"string offset past the pool", [](Bytes &b) { set32(b, 8 + 28 + 4 * 4, 0x7FFFFFF0); }},
        {"string count past the chunk", [](Bytes &b) { set32(b, 8 + 8, 0x40000000); }},
        {"string length past the pool",
         [](Bytes &b) {
             // The package string's data starts after the 8-byte document header, the 28-byte pool
             // header and six offsets, plus string 4's own offset. Its first two bytes, the
             // length, become 0x7FFF units, far past the pool.
             size_t at = 8 + 28 + 6 * 4 + get32(b, 8 + 28 + 4 * 4);
             b[at] = 0xFF, b[at + 1] = 0x7F;
         }},
        {"chunk size of zero", [](Bytes &b) { set32(b, 8 + 4, 0); }},
        {"attribute start past the element",
         [](Bytes &b) {
             // The attribute start sits 8 bytes past the element's 16-byte header and becomes
             // 0xFFF0.
             size_t element = b.size() - (36 + 3 * 20);
             b[element + 16 + 8] = 0xF0, b[element + 16 + 9] = 0xFF;
         }},
        {"root is not <manifest>",
         [](Bytes &b) {
             size_t element = b.size() - (36 + 3 * 20);
             // The element's name field, 4 bytes past its header, now points at string 2 instead
             // of 3.
             set32(b, element + 16 + 4, 2);  // "package"
         }},
    };
    // Each case damages a fresh copy of the good document.
    for (const Case &c : cases) {
        Bytes b = good;
        c.damage(b);
        EXPECT_EQ(axml_manifest_identity(b.data(), b.size(), &id), 0) << c.what;
        // id is reused from earlier successful calls, so this checks that a failure clears the
        // package rather than leaving an old one.
        EXPECT_STREQ(id.package, "") << c.what;
    }
}

#ifdef KBL_HAVE_DEMO

namespace {

// Builds the generator's default APK with music and jingle turned off. A failed build is recorded
// but still returns whatever bytes came back.
Bytes demo_apk_bytes() {
    DemoApkOptions o;
    demo_apk_defaults(&o);
    o.music = 0;
    o.jingle = 0;
    uint8_t *data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(demo_apk_build(&o, &data, &size));
    Bytes b(data, data + size);
    free(data);
    return b;
}

// method is the zip compression method of the entries (0 stored, 8 deflated, as the cases name
// them). base_last puts base.apk after the split APK instead of before it.
Bytes bundle_of(const Bytes &apk, int method, int base_last) {
    uint8_t *data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(demo_bundle_build(apk.data(), apk.size(), method, base_last, &data, &size));
    Bytes b(data, data + size);
    free(data);
    return b;
}

struct Outcome {
    int ok;
    std::string error, hint, identity;
};

// Points the global import state at the two paths, clears any error left by a previous import, and
// runs import_apk; snprintf cuts a path longer than its field. Outcome copies the strings, so a
// later import does not change them.
Outcome import_path(const std::string &apk, const std::string &pack) {
    snprintf(g_import.apk_path, sizeof g_import.apk_path, "%s", apk.c_str());
    snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s", pack.c_str());
    g_import.error[0] = 0;
    int ok = import_apk();
    return {ok, g_import.error, g_import.hint, g_import.identity};
}

}  // namespace

TEST(ImportBundle, GameApkInsideImportsToTheSamePack) {
    TempDir tmp("bundle");
    const Bytes apk = demo_apk_bytes();
    std::string plain = tmp.path + "/game.apk", pack = tmp.path + "/kbl.pack";
    ASSERT_TRUE(write_file(plain, apk));
    // The plain APK's import is the reference that every bundle import must match byte for byte.
    Outcome r = import_path(plain, pack);
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(r.identity, "org.kobble.app 1.1.0 (version code 110)");
    const Bytes want = read_file(pack);
    PackView v;
    ASSERT_TRUE(pack_check(pack, &v));
    char json[200];
    // meta.json records the APK's size and the file count. Because the bundle packs below must
    // equal this one, a bundle import records the inner APK's size, not the bundle's.
    snprintf(json, sizeof json,
             "{\"importer\":\"kbl-import\",\"apk_size\":%u,\"files\":%d,\"package\":\"org.kobble.app\","
             "\"version_name\":\"1.1.0\",\"version_code\":110}",
             (unsigned)apk.size(), (int)v.entries.size());
    EXPECT_EQ(pack_entry_text(v, "meta.json"), json);

    struct Case {
        const char *what, *suffix;
        int method, base_last;
    } cases[] = {
        {"stored, base after the split", ".xapk", 0, 1},
        {"deflated, base after the split", ".apks", 8, 1},
        {"stored, base first", ".apkm", 0, 0},
    };
    // Each case writes its bundle and pack and then removes both, so the next case starts with
    // only game.apk and kbl.pack present.
    for (const Case &c : cases) {
        std::string bundle = tmp.path + "/game" + c.suffix, out = tmp.path + "/bundle.pack";
        ASSERT_TRUE(write_file(bundle, bundle_of(apk, c.method, c.base_last)));
        r = import_path(bundle, out);
        ASSERT_EQ(r.ok, 1) << c.what << ": " << r.error;
        EXPECT_EQ(r.identity, "org.kobble.app 1.1.0 (version code 110), base.apk in the bundle") << c.what;
        EXPECT_TRUE(read_file(out) == want) << c.what << ": the pack differs from the plain APK's";
        remove(out.c_str());
        remove(bundle.c_str());
    }
    // The bundle suffix is matched whatever its case and directory; a name that is only ".apk" is
    // not a bundle.
    EXPECT_TRUE(import_is_package_name("x/My Game.XAPK"));
    EXPECT_TRUE(import_is_package_name("a.apks"));
    EXPECT_FALSE(import_is_package_name("a.zip"));
    EXPECT_FALSE(import_is_package_name(".apk"));
}

TEST(ImportBundle, RefusalsSayWhatTheBundleIs) {
    TempDir tmp("bundlebad");
    const Bytes apk = demo_apk_bytes();
    uint8_t *split = nullptr;
    size_t split_size = 0;
    ASSERT_TRUE(demo_split_apk(&split, &split_size));
    const Bytes split_apk(split, split + split_size);
    free(split);
    // A valid bundle, to be nested inside another bundle in the first case.
    const Bytes inner_bundle = bundle_of(apk, 0, 1);

    // error is the short message and hint the explanation. The budget case gives base.apk
    // IMPORT_BUDGET + 1 as its fourth field, one over the budget.
    struct Case {
        const char *what;
        Bytes file;
        const char *error, *hint;
    } cases[] = {
        {"a bundle inside a bundle is not followed",
         zip_build({{stored("manifest.json", text_bytes("{}")), stored("game.xapk.apk", inner_bundle)}}),
         "this is not the Kobble Android APK",
         "this bundle holds another bundle (game.xapk.apk), which is not opened; take it out and import it"},
        {"only the split APK", zip_build({{stored("config.xxhdpi.apk", split_apk)}}),
         "this is not the Kobble Android APK",
         "this is a split APK (config.xxhdpi) of org.kobble.app without its base; import the whole bundle or its "
         "base.apk"},
        {"APKs that are not zips", zip_build({{stored("base.apk", Bytes(200, 'x')), stored("b.apk", Bytes(5, 'y'))}}),
         "this is not the Kobble Android APK",
         "this bundle holds 2 APKs, but none is the game's; import the game's own APK or bundle"},
        {"a deflated base past the memory budget",
         zip_build({{{"base.apk", deflate_stored(apk), 8, (int64_t)IMPORT_BUDGET + 1}}}),
         "the APK is larger than 1 GiB",
         "base.apk in this bundle unpacks to more than 1 GiB; the game's APK is far smaller"},
    };
    // Each case first writes the old pack, so a refused import can be seen to leave it untouched.
    for (const Case &c : cases) {
        std::string path = tmp.path + "/in.xapk", pack = tmp.path + "/kbl.pack";
        ASSERT_TRUE(write_file(path, c.file));
        ASSERT_TRUE(write_file(pack, OLD_PACK));
        Outcome r = import_path(path, pack);
        EXPECT_EQ(r.ok, 0) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.hint, c.hint) << c.what;
        EXPECT_EQ(read_file(pack), OLD_PACK) << c.what << ": the old pack must survive";
        int files = 0;
        // Only the input and the old pack may remain, so a refusal must leave no temporary or
        // partial file in the directory.
        for (const auto &e : std::filesystem::directory_iterator(tmp.path)) files += e.is_regular_file();
        EXPECT_EQ(files, 2) << c.what << ": nothing is left behind";
    }
}

#endif
