// Resource extraction, the written pack and the import job around it.
#include "import_fixtures.h"

#include "app/app.h"
#include "data/data.h"

#include <csignal>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

using namespace import_fixtures;

namespace {

struct ImportRun {
    int ok;
    std::string error;
};

// Runs the worker's body on this thread against an APK built from `entries`.
ImportRun run_import(const std::string &dir, const std::vector<ZipSpecEntry> &entries, const std::string &pack) {
    std::string apk = dir + "/game.apk";
    EXPECT_TRUE(write_file(apk, zip_build({entries})));
    snprintf(g_import.apk_path, sizeof g_import.apk_path, "%s", apk.c_str());
    snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s", pack.c_str());
    g_import.error[0] = 0;
    int ok = import_apk();
    return {ok, g_import.error};
}

std::vector<ZipSpecEntry> with(std::vector<ZipSpecEntry> e, void (*change)(std::vector<ZipSpecEntry> &)) {
    change(e);
    return e;
}

void set_entry(std::vector<ZipSpecEntry> &e, const char *name, ZipSpecEntry value) {
    ZipSpecEntry *x = find_entry(e, name);
    ASSERT_NE(x, nullptr) << name;
    *x = value;
}

}  // namespace

TEST(ImportExtract, FailureMessagesInOrder) {
    TempDir tmp("fail");
    std::string dir = tmp.path;
    std::string pack = dir + "/kbl.pack";
    struct Case {
        const char *what;
        std::vector<ZipSpecEntry> entries;
        const char *error;
    } cases[] = {
        {"no manifest", with(apk_entries(), [](auto &e) { remove_entry(e, "AndroidManifest.xml"); }),
         "this is not the Kobble Android APK"},
        {"no sysparts, before any sheet",
         with(apk_entries(),
              [](auto &e) {
                  remove_entry(e, "res/drawable-hdpi/sysparts.png");
                  remove_entry(e, "res/drawable-hdpi/stages.png");
              }),
         "this is not the Kobble Android APK"},
        {"missing sheet", with(apk_entries(), [](auto &e) { remove_entry(e, "res/drawable-hdpi/stages.png"); }),
         "missing res/drawable-hdpi/stages.png"},
        {"sheet that does not unpack",
         with(apk_entries(),
              [](auto &e) {
                  set_entry(e, "res/drawable-hdpi/stage_8_cha.png",
                            {"res/drawable-hdpi/stage_8_cha.png", text_bytes("xxxx"), 14, 4});
              }),
         "could not unpack res/drawable-hdpi/stage_8_cha.png"},
        {"512 px sheet",
         with(apk_entries(),
              [](auto &e) {
                  set_entry(e, "res/drawable-hdpi/charaparts.png",
                            stored("res/drawable-hdpi/charaparts.png", png_header(512, 512)));
              }),
         "res/drawable-hdpi/charaparts.png is not the expected 1024 px sheet"},
        {"sheet shorter than a PNG header",
         with(apk_entries(),
              [](auto &e) {
                  Bytes cut = png_header(1024, 1024);
                  cut.resize(23);
                  set_entry(e, "res/drawable-hdpi/sysparts.png", stored("res/drawable-hdpi/sysparts.png", cut));
              }),
         "res/drawable-hdpi/sysparts.png is not the expected 1024 px sheet"},
        {"damaged code file before missing maps and sounds",
         with(apk_entries(40),
              [](auto &e) {
                  set_entry(e, "classes.dex", stored("classes.dex", text_bytes("dex\n035 but far too short")));
                  remove_entry(e, "res/raw/balloon.ogg");
              }),
         "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"},
        {"no code file", with(apk_entries(), [](auto &e) { remove_entry(e, "classes.dex"); }),
         "could not read the sprite table from classes.dex (is this the 1.1.0 APK?)"},
        {"41 maps before missing sounds",
         with(apk_entries(41), [](auto &e) { remove_entry(e, "res/raw/balloon.ogg"); }),
         "expected 42 level maps, found 41"},
        {"43 maps", apk_entries(43), "expected 42 level maps, found 43"},
        {"a map that does not unpack is not counted",
         with(apk_entries(),
              [](auto &e) { set_entry(e, "res/raw/map07.map", {"res/raw/map07.map", Bytes(8, 0xFF), 8, 30}); }),
         "expected 42 level maps, found 41"},
        {"first missing sound in list order",
         with(apk_entries(),
              [](auto &e) {
                  remove_entry(e, "res/raw/st8_warning.ogg");
                  remove_entry(e, "res/raw/eat_pow.ogg");
              }),
         "missing sound audio/eat_pow.ogg"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(write_file(pack, OLD_PACK));
        ImportRun r = run_import(dir, c.entries, pack);
        EXPECT_EQ(r.ok, 0) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(read_file(pack), OLD_PACK) << c.what << ": the old pack must survive";
    }

    // Not a zip at all.
    ASSERT_TRUE(write_file(dir + "/game.apk", Bytes(99, 'P')));
    g_import.error[0] = 0;
    EXPECT_EQ(import_apk(), 0);
    EXPECT_EQ(std::string(g_import.error), "could not read " + dir + "/game.apk as a zip/APK");
    EXPECT_EQ(read_file(pack), OLD_PACK);
}

TEST(ImportExtract, PackLayoutAndNames) {
    TempDir tmp("layout");
    std::string dir = tmp.path;
    std::string pack = dir + "/kbl.pack";
    ASSERT_TRUE(write_file(pack, OLD_PACK));
    std::vector<ZipSpecEntry> e = apk_entries();
    e.push_back(stored("res/raw/.map", text_bytes("too short a name")));
    e.push_back(stored("res/raw/a.map", text_bytes("the 43rd map?")));
    remove_entry(e, "res/raw/map41.map");
    // Unusable logo sheets are skipped like absent ones.
    set_entry(e, "res/drawable-hdpi/tovlogo.png", {"res/drawable-hdpi/tovlogo.png", text_bytes("xx"), 12, 2});
    remove_entry(e, "res/drawable-hdpi/tovr_logo.png");

    ImportRun r = run_import(dir, e, pack);
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(g_import.progress.load(), 1000);
    EXPECT_EQ(g_import.stage.load(), 5);
    EXPECT_FALSE(SDL_GetPathInfo((pack + IMPORT_TEMP_PACK).c_str(), nullptr)) << "the temporary file is gone";

    PackView v;
    ASSERT_TRUE(pack_check(pack, &v));
    // 19 sheets, 42 maps, 26 sounds, the language text, the atlas, meta.json.
    EXPECT_EQ(v.entries.size(), 19u + 42 + 26 + 1 + 1 + 1);
    char json[128];
    snprintf(json, sizeof json, "{\"importer\":\"kbl-import\",\"apk_size\":%u,\"files\":%d}",
             (unsigned)read_file(dir + "/game.apk").size(), (int)v.entries.size());
    EXPECT_EQ(pack_entry_text(v, "meta.json"), json);
    EXPECT_EQ(pack_entry_text(v, "audio/bgm3.ogg"), "OggS bgm3");
    EXPECT_EQ(pack_entry_text(v, "audio/break.ogg"), "OggS break");
    EXPECT_EQ(pack_entry_text(v, "lang/language.eng"), "Game Rules\n");
    EXPECT_EQ(pack_entry_text(v, "maps/a.map"), "the 43rd map?");
    EXPECT_EQ(pack_entry_text(v, "maps/map00.map"), "map res/raw/map00.map");
    EXPECT_EQ(pack_entry_text(v, "tex/tovlogo.png"), "<absent>");
    EXPECT_EQ(pack_entry_text(v, "tex/tovr_logo.png"), "<absent>");
    EXPECT_EQ(pack_entry_text(v, "tex/stage_8_cha.png"), std::string((const char *)png_header(1024, 2048).data(), png_header(1024, 2048).size()));
    std::string atlas = pack_entry_text(v, "meta/atlas.txt");
    EXPECT_EQ(atlas.substr(0, atlas.find('\n')), "2 0 0 16 20 1024");
    EXPECT_EQ(std::count(atlas.begin(), atlas.end(), '\n'), 224);

    // The folders in byte-wise order.
    std::string order;
    for (const PackView::Entry &x : v.entries) {
        size_t slash = x.name.find('/');
        std::string group = slash == std::string::npos ? x.name : x.name.substr(0, slash + 1);
        if (order.empty() || order.substr(order.rfind(' ') + 1) != group) order += " " + group;
    }
    EXPECT_EQ(order, " audio/ lang/ maps/ meta.json meta/ tex/");
}

TEST(ImportExtract, SoundStems) {
    struct Case {
        const char *stem, *name;
    } cases[] = {
        {"brimtolvash_bgm1", "bgm1"},   {"brimtolvash_bgm10x", "bgm10x"}, {"brimtolvash_bg", "brimtolvash_bg"},
        {"breeak", "break"},            {"breeaks", "breeaks"},           {"break", "break"},
        {"jump", "jump"},
    };
    for (const Case &c : cases) {
        char out[64];
        import_sound_name(c.stem, strlen(c.stem), out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.stem;
    }
    std::string longest(80, 's');
    char out[64];
    import_sound_name(longest.c_str(), longest.size(), out, sizeof out);
    EXPECT_EQ(strlen(out), 63u);
}

TEST(ImportPackWrite, HundredItemsAndUnwritableTemp) {
    TempDir tmp("write");
    std::string dir = tmp.path;
    PackItemList list = {};
    for (int i = 99; i >= 0; i--) {
        char name[32];
        snprintf(name, sizeof name, "maps/m%03d.map", i);
        uint8_t *data = (uint8_t *)malloc(i + 1);
        memset(data, i, i + 1);
        ASSERT_TRUE(pack_items_add(&list, name, data, i));  // sizes 0..99
    }
    std::string pack = dir + "/p.pack";
    ASSERT_TRUE(pack_write_items(&list, 12345, pack.c_str()));
    PackView v;
    ASSERT_TRUE(pack_check(pack, &v));
    ASSERT_EQ(v.entries.size(), 101u);
    EXPECT_EQ(pack_entry_text(v, "meta.json"), "{\"importer\":\"kbl-import\",\"apk_size\":12345,\"files\":101}");
    EXPECT_EQ(v.entries[0].name, "maps/m000.map");
    EXPECT_EQ(v.entries[0].size, 0u);
    pack_items_free(&list);

    // The temporary file cannot be created: the old pack stays, the error names the ".tmp".
    std::string missing = dir + "/no/such/folder/kbl.pack";
    g_import.error[0] = 0;
    uint8_t *data = (uint8_t *)malloc(1);
    ASSERT_TRUE(pack_items_add(&list, "x", data, 1));
    EXPECT_FALSE(pack_write_items(&list, 1, missing.c_str()));
    EXPECT_EQ(std::string(g_import.error), "cannot write " + missing + ".kbl-import.tmp");
    pack_items_free(&list);
}

// A write that fails part-way keeps the old pack and says why.
TEST(ImportPackWrite, WriteFailureKeepsTheOldPack) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork() and a file-size limit (setrlimit), which Windows lacks";
#else
    TempDir tmp("wfail");
    std::string dir = tmp.path;
    std::string pack = dir + "/kbl.pack";
    ASSERT_TRUE(write_file(pack, OLD_PACK));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file-size limit makes the writes fail as a full disk would.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        PackItemList list = {};
        uint8_t *data = (uint8_t *)calloc(1, 1 << 20);
        if (!pack_items_add(&list, "tex/big.png", data, 1 << 20)) _exit(2);
        if (pack_write_items(&list, 0, pack.c_str())) _exit(3);
        if (strcmp(g_import.error, "write failed (disk full?)") != 0) _exit(4);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(pack), OLD_PACK);
    EXPECT_FALSE(SDL_GetPathInfo((pack + IMPORT_TEMP_PACK).c_str(), nullptr)) << "the failed temporary file is removed";
#endif
}

// A rename that cannot replace keeps what stands under the pack's name.
TEST(ImportPackWrite, RenameFailureKeepsWhatStandsThere) {
    TempDir tmp("rfail");
    std::string dir = tmp.path;

    // The pack's name is taken by a folder: the rename fails, and the
    // temporary file goes as on every other failure.
    std::string folder = dir + "/taken";
    ASSERT_TRUE(SDL_CreateDirectory(folder.c_str()));
    ASSERT_TRUE(write_file(folder + "/keep", OLD_PACK));
    PackItemList list = {};
    ASSERT_TRUE(pack_items_add(&list, "x", (uint8_t *)malloc(1), 1));
    g_import.error[0] = 0;
    EXPECT_FALSE(pack_write_items(&list, 0, folder.c_str()));
    EXPECT_STREQ(g_import.error, "could not move the pack into place");
    EXPECT_FALSE(SDL_GetPathInfo((folder + IMPORT_TEMP_PACK).c_str(), nullptr));
    EXPECT_EQ(read_file(folder + "/keep"), OLD_PACK);
    pack_items_free(&list);
}

TEST(ImportPackWrite, DuplicateNamesKeepTheFirstFoundFirst) {
    TempDir tmp("dup");
    std::string dir = tmp.path;
    PackItemList list = {};
    const char *names[] = {"b", "a", "b", "a", "b"};
    for (int i = 0; i < 5; i++) {
        uint8_t *data = (uint8_t *)malloc(1);
        data[0] = (uint8_t)('0' + i);
        ASSERT_TRUE(pack_items_add(&list, names[i], data, 1));
    }
    std::string pack = dir + "/p.pack";
    ASSERT_TRUE(pack_write_items(&list, 0, pack.c_str()));
    PackView v;
    ASSERT_TRUE(pack_check(pack, &v));
    std::string data;
    for (const auto &e : v.entries) data += (char)v.bytes[e.offset];
    EXPECT_EQ(data, "13024{") << "stable order among equal names";
    pack_items_free(&list);
}

// A process killed while it writes leaves the old pack, complete, under the
// pack's name (or, had it got that far, the new one, complete).
TEST(ImportPackWrite, KilledWriterLeavesACompletePack) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork() and kill(), which Windows lacks";
#else
    TempDir tmp("crash");
    std::string dir = tmp.path;
    std::string pack = dir + "/kbl.pack", tmp_pack = pack + IMPORT_TEMP_PACK;
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(write_file(pack, OLD_PACK));
        remove(tmp_pack.c_str());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PackItemList list = {};
            for (int i = 0; i < 64; i++) {
                char name[32];
                snprintf(name, sizeof name, "tex/sheet%02d.png", i);
                uint8_t *data = (uint8_t *)malloc(1 << 20);
                if (!data) _exit(2);
                memset(data, i, 1 << 20);
                if (!pack_items_add(&list, name, data, 1 << 20)) _exit(2);
            }
            _exit(pack_write_items(&list, 0, pack.c_str()) ? 0 : 1);
        }
        // Wait until the temporary file has grown, then kill at once.
        long long threshold = (long long)(round + 1) << 22;
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; i++) {
            struct stat st;
            if (stat(tmp_pack.c_str(), &st) == 0 && st.st_size >= threshold) seen = true;
            else usleep(200);
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(seen) << "round " << round << ": the writer was not caught writing";
        Bytes now = read_file(pack);
        if (now != OLD_PACK) {
            PackView v;
            EXPECT_TRUE(pack_check(pack, &v)) << "round " << round;
        }
        EXPECT_TRUE(pack_open(pack.c_str())) << "round " << round;
    }
#endif
}

// A writer killed part-way leaves its temporary file, and a kill during the
// jingle step leaves the converters' ones; the next import removes them, even
// one that fails at once, and leaves the user's files of the plain names alone.
TEST(ImportPackWrite, KilledImportsTemporariesGoAtTheNextImport) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork() and kill(), which Windows lacks";
#else
    TempDir tmp("stale");
    std::string dir = tmp.path;
    std::string pack = dir + "/kbl.pack", tmp_pack = pack + IMPORT_TEMP_PACK;
    ASSERT_TRUE(write_file(pack, OLD_PACK));
    const std::string users[] = {pack + ".tmp", pack + ".jingle.3gp", pack + ".jingle.wav"};
    for (const std::string &u : users) ASSERT_TRUE(write_file(u, text_bytes("mine")));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PackItemList list = {};
        for (int i = 0; i < 64; i++) {
            char name[32];
            snprintf(name, sizeof name, "tex/sheet%02d.png", i);
            uint8_t *data = (uint8_t *)malloc(1 << 20);
            if (!data) _exit(2);
            memset(data, i, 1 << 20);
            if (!pack_items_add(&list, name, data, 1 << 20)) _exit(2);
        }
        _exit(pack_write_items(&list, 0, pack.c_str()) ? 0 : 1);
    }
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; i++) {
        struct stat st;
        if (stat(tmp_pack.c_str(), &st) == 0 && st.st_size >= (1 << 22)) seen = true;
        else usleep(200);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(seen) << "the writer was not caught writing";
    ASSERT_TRUE(SDL_GetPathInfo(tmp_pack.c_str(), nullptr)) << "the kill left the temporary file";
    ASSERT_TRUE(write_file(pack + IMPORT_TEMP_JINGLE_IN, text_bytes("3gp")));
    ASSERT_TRUE(write_file(pack + IMPORT_TEMP_JINGLE_OUT, text_bytes("RIFF")));
    ASSERT_TRUE(write_file(pack, OLD_PACK));

    ASSERT_TRUE(write_file(dir + "/game.apk", Bytes(300, 'x')));
    snprintf(g_import.apk_path, sizeof g_import.apk_path, "%s/game.apk", dir.c_str());
    snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s", pack.c_str());
    EXPECT_EQ(import_apk(), 0);
    EXPECT_EQ(std::string(g_import.error), "could not read " + dir + "/game.apk as a zip/APK");
    for (const char *suffix : {IMPORT_TEMP_PACK, IMPORT_TEMP_JINGLE_IN, IMPORT_TEMP_JINGLE_OUT})
        EXPECT_FALSE(SDL_GetPathInfo((pack + suffix).c_str(), nullptr)) << suffix;
    EXPECT_EQ(read_file(pack), OLD_PACK);
    for (const std::string &u : users) EXPECT_EQ(read_file(u), text_bytes("mine")) << u;
#endif
}

// A pack the reader would refuse or misread is refused before its temporary
// file exists: the old pack stays and nothing is left.
TEST(ImportPackWrite, PackTheReaderWouldRefuseIsNeverWritten) {
    TempDir tmp("limits");
    std::string pack = tmp.path + "/kbl.pack";
    struct Case {
        const char *what;
        int items;
        size_t name_len;
        uint64_t item_size;
        std::string error;  // empty: written
    } cases[] = {
        {"4,096 entries with meta.json", 4095, 12, 1, ""},
        {"4,097 entries", 4096, 12, 1, "the pack would hold 4097 files, more than 4096"},
        {"a 55-byte name", 1, 55, 1, ""},
        {"a 56-byte name", 1, 56, 1, "the name " + std::string(56, 'n') + " is too long for the pack"},
        // Sizes the writer must refuse before it reads a byte of the data.
        {"4 GiB of data", 2, 12, 1ull << 31, "the pack would be 4 GiB or larger"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(pack, OLD_PACK));
        PackItemList list = {};
        for (int i = 0; i < c.items; i++) {
            char suffix[16];
            snprintf(suffix, sizeof suffix, "%05d", i);
            std::string name = std::string(c.name_len - 5, 'n') + suffix;
            if (c.items == 1) name = std::string(c.name_len, 'n');
            ASSERT_TRUE(pack_items_add(&list, name.c_str(), (uint8_t *)calloc(1, 1), c.item_size));
        }
        g_import.error[0] = 0;
        int ok = pack_write_items(&list, 0, pack.c_str());
        pack_items_free(&list);
        EXPECT_FALSE(SDL_GetPathInfo((pack + IMPORT_TEMP_PACK).c_str(), nullptr));
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << g_import.error;
            EXPECT_TRUE(pack_open(pack.c_str()));
            EXPECT_EQ(g_pack.entry_count, c.items + 1);
            EXPECT_NE(pack_find("meta.json"), nullptr);
            pack_close();  // the next case writes the file again
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(std::string(g_import.error), c.error);
            EXPECT_EQ(read_file(pack), OLD_PACK);
        }
    }
    pack_close();
}

// A NUL inside an entry name would cut the pack name short; such an entry is
// not taken, as other unusable names are not.
TEST(ImportExtract, EntryNamesWithANulByteAreNotTaken) {
    TempDir tmp("nul");
    std::vector<ZipSpecEntry> e = apk_entries();
    e.push_back(stored(std::string("res/raw/evil\0x.ogg", 18), text_bytes("OggS evil")));
    e.push_back(stored(std::string("res/raw/map\0extra.map", 21), text_bytes("map 43")));
    ImportRun r = run_import(tmp.path, e, tmp.path + "/kbl.pack");
    ASSERT_EQ(r.ok, 1) << r.error;
    PackView v;
    ASSERT_TRUE(pack_check(tmp.path + "/kbl.pack", &v));
    for (const PackView::Entry &x : v.entries) {
        EXPECT_EQ(x.name.find("evil"), std::string::npos) << x.name;
        EXPECT_EQ(x.name.find("maps/map.map"), std::string::npos) << x.name;
    }
}

TEST(ImportJobRun, StartFinishAndRefusals) {
    TempDir tmp("job");
    std::string dir = tmp.path;
    std::string apk = dir + "/import.apk";  // the platform's temporary-copy name
    std::string pack = dir + "/kbl.pack";
    ASSERT_TRUE(write_file(apk, zip_build({apk_entries()})));
    ASSERT_FALSE(g_import.running);

    ASSERT_EQ(import_start(apk.c_str(), pack.c_str(), 1), 1);
    snprintf(g_import.message, sizeof g_import.message, "untouched");
    EXPECT_EQ(import_start(apk.c_str(), pack.c_str(), 0), 0) << "refused while running";
    EXPECT_STREQ(g_import.message, "untouched");

    // Progress and stage never go back while the worker runs.
    int last = -1, last_stage = -1, polls = 0;
    while (!g_import.done.load()) {
        int p = g_import.progress.load(), s = g_import.stage.load();
        EXPECT_GE(p, last);
        EXPECT_GE(s, last_stage);
        last = p, last_stage = s, polls++;
        SDL_Delay(1);
    }
    EXPECT_EQ(g_import.progress.load(), 1000);
    g_ui.no_data = 1;
    EXPECT_EQ(shell_import_finish(), 1) << g_import.message;
    EXPECT_FALSE(g_import.running);
    EXPECT_EQ(g_import.thread, nullptr);
    PackView v;
    ASSERT_TRUE(pack_check(pack, &v));
    char expect[64];
    snprintf(expect, sizeof expect, "Imported %d files from your APK.", (int)v.entries.size());
    EXPECT_STREQ(g_import.message, expect);
    EXPECT_EQ(g_pack.entry_count, (int)v.entries.size());
    EXPECT_EQ(g_ui.no_data, 0);
    EXPECT_FALSE(SDL_GetPathInfo(apk.c_str(), nullptr)) << "the temporary copy is removed";

    // A failed import of the user's own file: the file stays, the message says why.
    std::string own = dir + "/mine.apk";
    ASSERT_TRUE(write_file(own, Bytes(300, 'x')));
    ASSERT_EQ(import_start(own.c_str(), pack.c_str(), 1), 1);
    while (!g_import.done.load()) SDL_Delay(1);
    EXPECT_EQ(import_finish(), 0);
    // The reason, then what the file is and what would help.
    EXPECT_EQ(std::string(g_import.message), "Import failed: could not read " + own +
                                                 " as a zip/APK\nthis file is not a zip archive at all; an APK is "
                                                 "one, so choose the game's .apk file");
    EXPECT_TRUE(SDL_GetPathInfo(own.c_str(), nullptr)) << "the user's own APK is never removed";
    PackView again;
    EXPECT_TRUE(pack_check(pack, &again));
    EXPECT_EQ(again.bytes, v.bytes);

    // The failure text is cut to 200 in the message.
    std::string long_dir = dir + "/" + std::string(220, 'd');
    ASSERT_EQ(import_start((long_dir + "/x.apk").c_str(), pack.c_str(), 0), 1);
    while (!g_import.done.load()) SDL_Delay(1);
    EXPECT_EQ(import_finish(), 0);
    EXPECT_EQ(strlen(g_import.error), 239u);
    std::string message = g_import.message;
    EXPECT_EQ(message.find('\n'), strlen("Import failed: ") + 200);
    EXPECT_EQ(message.substr(message.find('\n') + 1), "the file does not exist or cannot be read; check its name");
}

TEST(ImportJobRun, StageTexts) {
    const char *expect[] = {"OPENING APK",      "UNPACKING FILES",   "READING SPRITE TABLE",
                            "CONVERTING AUDIO", "WRITING GAME DATA", "DONE"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(import_stage_text(i), expect[i]);
    EXPECT_STREQ(import_stage_text(6), "OPENING APK");
    EXPECT_STREQ(import_stage_text(-1), "OPENING APK");
}
