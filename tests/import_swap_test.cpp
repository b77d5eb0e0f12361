// Importing over the pack the running program has open. Windows cannot
// rename over a file that is held open, so the import must close the loaded
// pack for the swap and open the old one again when the swap fails.
#include "import_fixtures.h"

#include "app/app.h"
#include "data/data.h"
#include "ui/ui.h"

#include "program_window.h"
#include "temp_dir.h"

#include <string>

using namespace import_fixtures;

namespace {

struct SwapScratch {
    std::string dir;  // ends with a separator: it is the data folder
    SDL_Window *window = nullptr;
    SwapScratch() {
        dir = testdir::make("swap") + "/";
        data_dir_override(dir.c_str());
        save_defaults(&g_save);
        g_shell = ShellState{};
        g_ui = UiState{};
        g_input = InputState{};
        pack_close();
    }
    ~SwapScratch() {
        if (g_renderer) SDL_DestroyRenderer(g_renderer);
        if (window) SDL_DestroyWindow(window);
        g_renderer = nullptr;
        g_window = nullptr;
        pack_close();
        data_dir_override(nullptr);
        testdir::remove_tree(dir);
    }
};

// Drops `apk` on the window through the event dispatch and runs the main
// loop's frames until the import has finished.
void drop_and_wait(SDL_Window *window, const std::string &apk) {
    SDL_Event ev = {};
    ev.type = SDL_EVENT_DROP_FILE;
    ev.drop.data = apk.c_str();
    dispatch_event(&ev);
    ASSERT_EQ(g_import.running, 1) << g_import.message;
    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
}

TEST(ImportSwap, DroppedApkReplacesTheLoadedPack) {
    SwapScratch s;
    ASSERT_NE(s.dir, "/");
    s.window = progfx::window_open("kbl");
    ASSERT_NE(s.window, nullptr) << SDL_GetError();
    main_loop_begin(g_renderer);

    std::string pack = s.dir + "kbl.pack";
    std::string first = s.dir + "first.apk", second = s.dir + "second.apk";
    std::vector<ZipSpecEntry> other = apk_entries();
    find_entry(other, "assets/language.eng")->data = text_bytes("Other Rules, a longer text\n");
    Bytes first_apk = zip_build({apk_entries()}), second_apk = zip_build({other});
    ASSERT_NE(first_apk.size(), second_apk.size());
    ASSERT_TRUE(write_file(first, first_apk));
    ASSERT_TRUE(write_file(second, second_apk));
    // The APK's size, as the loaded pack's "meta.json" states it.
    auto loaded_apk_size = [] {
        size_t size = 0;
        uint8_t *meta = pack_read("meta.json", &size);
        std::string text = meta ? std::string((const char *)meta, size) : "";
        free(meta);
        size_t at = text.find("\"apk_size\":");
        return at == std::string::npos ? std::string("none") : text.substr(at + 11, text.find(',', at) - at - 11);
    };

    // The first import makes the data folder's pack, which stays open.
    drop_and_wait(s.window, first);
    EXPECT_STREQ(ui_last_message_box(), "Game data ready") << g_import.message;
    ASSERT_EQ(std::string(g_pack.path), pack);
    EXPECT_EQ(loaded_apk_size(), std::to_string(first_apk.size()));

    // The second import replaces the open pack.
    drop_and_wait(s.window, second);
    EXPECT_STREQ(ui_last_message_box(), "Game data ready") << g_import.message;
    EXPECT_EQ(std::string(g_pack.path), pack);
    EXPECT_EQ(loaded_apk_size(), std::to_string(second_apk.size()));
    EXPECT_EQ(maps_count(), 42);
    PackView v;
    ASSERT_TRUE(pack_check(pack, &v));
    EXPECT_EQ(g_pack.entry_count, (int)v.entries.size());
    EXPECT_FALSE(SDL_GetPathInfo((pack + IMPORT_TEMP_PACK).c_str(), nullptr)) << "no temporary file is left";
    EXPECT_TRUE(SDL_GetPathInfo(second.c_str(), nullptr)) << "the user's APK is never deleted";

    // A swap that fails keeps the old pack open and readable.
    std::string taken = s.dir + "taken";
    ASSERT_TRUE(SDL_CreateDirectory(taken.c_str()));
    ASSERT_TRUE(write_file(taken + "/keep", Bytes(3, 'k')));
    ASSERT_EQ(import_start(first.c_str(), taken.c_str(), 0), 1);
    while (!g_import.done.load()) SDL_Delay(5);
    EXPECT_EQ(import_finish(), 0);
    EXPECT_STREQ(g_import.message, "Import failed: could not move the pack into place\n"
                                   "check that the pack's folder can be written and has free space");
    EXPECT_EQ(std::string(g_pack.path), pack);
    EXPECT_EQ(g_pack.entry_count, (int)v.entries.size());
    EXPECT_EQ(loaded_apk_size(), std::to_string(second_apk.size())) << "the old pack is open again";
    EXPECT_EQ(read_file(pack), v.bytes);
}

}  // namespace
