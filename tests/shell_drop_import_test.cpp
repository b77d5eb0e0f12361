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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program as it starts without game data, with `dir` as its data folder:
// a hidden window, a software renderer, default settings, the drop prompt.
void open_program_without_data(const std::string &dir, SDL_Window **window) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    *window = SDL_CreateWindow("kbl", 320, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(*window, nullptr);
    g_window = *window;
    g_renderer = SDL_CreateRenderer(*window, "software");
    ASSERT_NE(g_renderer, nullptr);
    data_dir_override(dir.c_str());
    save_defaults(&g_save);
    g_shell = ShellState{};
    g_ui.no_data = 1;
    g_ui = UiState{};
    g_input = InputState{};
}

void close_program(SDL_Window *window) {
    SDL_DestroyRenderer(g_renderer);
    SDL_DestroyWindow(window);
    g_renderer = nullptr;
    g_window = nullptr;
    data_dir_override(nullptr);
}

void drop(const std::string &path) {
    SDL_Event ev = {};
    ev.type = SDL_EVENT_DROP_FILE;
    ev.drop.data = path.c_str();
    dispatch_event(&ev);
}

TEST(ShellDropImport, DroppedFilesAreNeverRemoved) {
    char tmpl[] = "/tmp/kbl-drop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = std::string(tmpl) + "/";
    mkdir((dir + "import.apk.d").c_str(), 0700);
    mkdir((dir + "other").c_str(), 0700);
    // The user's own files; none of them is a usable APK.
    const std::string first = dir + "import.apk";
    const std::vector<std::string> later = {
        dir + "other/import.apk",        // dropped while the first import runs
        dir + "import.apk.bak",          // not an APK by its name
        dir + "import.apk.d/notes.txt",
    };
    for (const std::string &p : std::vector<std::string>{first, later[0], later[1], later[2]}) {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr) << p;
        fputs("the user's own bytes", f);
        fclose(f);
    }

    SDL_Window *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_program_without_data(dir, &window));
    main_loop_begin(g_renderer);

    drop(first);
    ASSERT_EQ(g_import.running, 1) << g_import.message;
    for (const std::string &p : later) drop(p);
    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
    EXPECT_STREQ(ui_last_message_box(), "Import failed");

    EXPECT_EQ(access(first.c_str(), F_OK), 0) << "an imported file is the user's own";
    for (const std::string &p : later) EXPECT_EQ(access(p.c_str(), F_OK), 0) << p << " was not imported";

    close_program(window);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

#ifdef KBL_HAVE_DEMO

std::vector<uint32_t> grab(SDL_Renderer *r) {
    std::vector<uint32_t> px;
    SDL_Surface *s = SDL_RenderReadPixels(r, nullptr);
    SDL_Surface *c = s ? SDL_ConvertSurface(s, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    if (c) {
        for (int y = 0; y < c->h; y++) {
            const uint32_t *row = (const uint32_t *)((const uint8_t *)c->pixels + y * c->pitch);
            px.insert(px.end(), row, row + c->w);
        }
    }
    SDL_DestroySurface(c);
    SDL_DestroySurface(s);
    return px;
}

TEST(ShellDropImport, DroppedApkBecomesTheGameData) {
    char tmpl[] = "/tmp/kbl-drop-XXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    std::string apk = dir + "Game.APK";  // the suffix test ignores case
    DemoApkOptions opts;
    demo_apk_defaults(&opts);
    ASSERT_EQ(demo_apk_write(apk.c_str(), &opts), 1);

    SDL_Window *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_program_without_data(dir, &window));

    main_loop_begin(g_renderer);
    main_loop_frame(window);
    std::vector<uint32_t> prompt = grab(g_renderer);

    SDL_Event ev = {};
    ev.type = SDL_EVENT_DROP_FILE;
    ev.drop.data = apk.c_str();
    dispatch_event(&ev);
    ASSERT_EQ(g_import.running, 1) << g_import.message;

    main_loop_frame(window);
    std::vector<uint32_t> importing = grab(g_renderer);
    EXPECT_NE(prompt, importing) << "the import screen replaces the drop prompt";

    for (int i = 0; i < 3000 && g_import.running; i++) main_loop_frame(window);
    ASSERT_EQ(g_import.running, 0);
    EXPECT_STREQ(ui_last_message_box(), "Game data ready") << g_import.message;
    EXPECT_EQ(g_ui.no_data, 0);
    EXPECT_EQ(std::string(g_pack.path), dir + "kbl.pack");
    EXPECT_EQ(maps_count(), 42);
    EXPECT_EQ(access(apk.c_str(), F_OK), 0) << "the user's APK is never deleted";

    // The loop now runs the game's own frames.
    main_loop_frame(window);
    EXPECT_NE(grab(g_renderer), importing);

    pack_close();
    close_program(window);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

#endif  // KBL_HAVE_DEMO

}  // namespace
