// Dropping files on the running program: the loop shows the import screen
// while the worker runs, then opens the new pack and says "Game data ready";
// whatever is dropped stays where the user keeps it.
#include "app/app.h"
#include "data/data.h"
#include "import/import.h"
#include "ui/ui.h"
#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

#include <gtest/gtest.h>

#include "shell_fixture.h"
#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using shellfx::close_program;
using shellfx::open_program_without_data;

// Dispatches the drop straight to the handler rather than through the event queue; `ev.drop.data`
// borrows the string's buffer, so `path` must outlive the call.
void drop(const std::string &path) {
    SDL_Event ev = {};
    ev.type = SDL_EVENT_DROP_FILE;
    ev.drop.data = path.c_str();
    dispatch_event(&ev);
}

// Drops one file, then three more while the worker is still busy. Every file holds plain text, so
// the import ends in "Import failed", and all four files must still exist afterwards.
TEST(ShellDropImport, DroppedFilesAreNeverRemoved) {
    std::string made = testdir::make("drop");
    ASSERT_NE(made, "");
    std::string dir = made + "/";
    // These folders give the later drops a same-named file in another folder and a file inside a
    // folder whose name ends in ".apk".
    testdir::make_dirs(dir + "import.apk.d");
    testdir::make_dirs(dir + "other");
    // The user's own files; none of them is a usable APK.
    const std::string first = dir + "import.apk";
    const std::vector<std::string> later = {
        dir + "other/import.apk",        // dropped while the first import runs
        dir + "import.apk.bak",          // not an APK by its name
        dir + "import.apk.d/notes.txt",
    };
    // Each file gets the same short text, which no zip reader accepts.
    for (const std::string &p : std::vector<std::string>{first, later[0], later[1], later[2]}) {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr) << p;
        fputs("the user's own bytes", f);
        fclose(f);
    }

    SDL_Window *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_program_without_data(dir, &window));
    main_loop_begin(g_renderer);

    // The worker must already be running here, so the three later drops arrive mid-import.
    drop(first);
    ASSERT_EQ(g_import.running, 1) << g_import.message;
    for (const std::string &p : later) drop(p);
    // Up to 3000 frames are allowed for the worker to finish; the assertion after the loop turns a
    // hang into a failure instead of a stuck test.
    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
    EXPECT_STREQ(ui_last_message_box(), "Import failed");

    EXPECT_EQ(access(first.c_str(), F_OK), 0) << "an imported file is the user's own";
    for (const std::string &p : later) EXPECT_EQ(access(p.c_str(), F_OK), 0) << p << " was not imported";

    close_program(window);
    testdir::remove_tree(dir);
}

#ifdef KBL_HAVE_DEMO

TEST(ShellDropImport, DroppedApkBecomesTheGameData) {
    std::string made = testdir::make("drop");
    ASSERT_NE(made, "");
    std::string dir = made + "/";
    std::string apk = dir + "Game.APK";  // the suffix test ignores case
    DemoApkOptions opts;
    demo_apk_defaults(&opts);
    // A valid demo APK, so this import is expected to succeed, unlike in the test above.
    ASSERT_EQ(demo_apk_write(apk.c_str(), &opts), 1);

    SDL_Window *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_program_without_data(dir, &window));

    main_loop_begin(g_renderer);
    // One frame before the drop captures the drop prompt, for comparison with the import screen.
    main_loop_frame(window);
    std::vector<uint32_t> prompt = shellfx::grab_pixels(g_renderer, nullptr);

    SDL_Event ev = {};
    ev.type = SDL_EVENT_DROP_FILE;
    ev.drop.data = apk.c_str();
    dispatch_event(&ev);
    ASSERT_EQ(g_import.running, 1) << g_import.message;

    // A single frame after the drop must already show the import screen.
    main_loop_frame(window);
    std::vector<uint32_t> importing = shellfx::grab_pixels(g_renderer, nullptr);
    EXPECT_NE(prompt, importing) << "the import screen replaces the drop prompt";

    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
    EXPECT_STREQ(ui_last_message_box(), "Game data ready") << g_import.message;
    EXPECT_EQ(g_ui.no_data, 0);
    // The new pack is written into the data folder as kbl.pack, and the demo APK yields 42 maps.
    EXPECT_EQ(std::string(g_pack.path), dir + "kbl.pack");
    EXPECT_EQ(maps_count(), 42);
    EXPECT_EQ(access(apk.c_str(), F_OK), 0) << "the user's APK is never deleted";

    // The loop now runs the game's own frames.
    main_loop_frame(window);
    // Once the pack is open, the next frame must differ from the import screen.
    EXPECT_NE(shellfx::grab_pixels(g_renderer, nullptr), importing);

    // The pack opened by the import is closed before the window and renderer go.
    pack_close();
    close_program(window);
    testdir::remove_tree(dir);
}

TEST(ShellDropImport, DroppedBundleBecomesTheGameDataAndARefusalSaysWhy) {
    std::string made = testdir::make("dropbundle");
    ASSERT_NE(made, "");
    std::string dir = made + "/";
    DemoApkOptions opts;
    demo_apk_defaults(&opts);
    opts.music = 0;
    opts.jingle = 0;
    uint8_t *apk = nullptr, *bundle = nullptr;
    size_t apk_size = 0, bundle_size = 0;
    // Both buffers come back allocated and are freed only after they have been written to disk.
    ASSERT_TRUE(demo_apk_build(&opts, &apk, &apk_size));
    ASSERT_TRUE(demo_bundle_build(apk, apk_size, 8, 1, &bundle, &bundle_size));
    std::string path = dir + "Game.XAPK", cut = dir + "cut.apk";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bundle, 1, bundle_size, f);
    fclose(f);
    f = fopen(cut.c_str(), "wb");
    ASSERT_TRUE(f);
    // Only the first half of the APK is written, so the zip's end record is missing; that is the
    // case the exact message below describes.
    fwrite(apk, 1, apk_size / 2, f);  // a download cut short
    fclose(f);
    free(apk);
    free(bundle);

    SDL_Window *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_program_without_data(dir, &window));
    main_loop_begin(g_renderer);
    main_loop_frame(window);

    // The broken file is dropped first: its failure must set `no_data` back to 1, so the second
    // drop lands on the same drop screen.
    drop(cut);
    ASSERT_EQ(g_import.running, 1) << g_import.message;
    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
    EXPECT_STREQ(ui_last_message_box(), "Import failed");
    EXPECT_EQ(std::string(g_import.message), "Import failed: could not read " + cut +
                                                 " as a zip/APK\nthe zip's end record is missing: the download was "
                                                 "cut short; download the file again");
    EXPECT_EQ(g_ui.no_data, 1) << "the drop screen comes back";

    drop(path);
    ASSERT_EQ(g_import.running, 1) << g_import.message;
    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
    EXPECT_STREQ(ui_last_message_box(), "Game data ready") << g_import.message;
    // For a bundle, the identity also names the APK inside it that was used.
    EXPECT_STREQ(g_import.identity, "org.kobble.app 1.1.0 (version code 110), base.apk in the bundle");
    EXPECT_EQ(g_ui.no_data, 0);
    EXPECT_EQ(maps_count(), 42);
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the user's bundle is never deleted";

    // The same cleanup order as the APK test: pack, then program, then folder.
    pack_close();
    close_program(window);
    testdir::remove_tree(dir);
}

#endif  // KBL_HAVE_DEMO

}  // namespace
