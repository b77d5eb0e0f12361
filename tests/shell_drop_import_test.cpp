// Dropping an APK on the running program: the loop shows the import screen
// while the worker runs, then opens the new pack and says "Game data ready".
#ifdef KBL_HAVE_DEMO
#include "app/app.h"
#include "data/data.h"
#include "demo/demo.h"
#include "import/import.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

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

    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS));
    SDL_Window *window = SDL_CreateWindow("kbl", 320, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    g_window = window;
    g_renderer = SDL_CreateRenderer(window, "software");
    ASSERT_NE(g_renderer, nullptr);
    data_dir_override(dir.c_str());
    save_defaults(&g_save);
    g_shell = ShellState{};
    g_shell.no_data = 1;
    g_ui = UiState{};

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
    EXPECT_STREQ(shell_last_message_box(), "Game data ready") << g_import.message;
    EXPECT_EQ(g_shell.no_data, 0);
    EXPECT_EQ(std::string(g_pack.path), dir + "kbl.pack");
    EXPECT_EQ(maps_count(), 42);
    EXPECT_EQ(access(apk.c_str(), F_OK), 0) << "the user's APK is never deleted";

    // The loop now runs the game's own frames.
    main_loop_frame(window);
    EXPECT_NE(grab(g_renderer), importing);

    SDL_DestroyRenderer(g_renderer);
    SDL_DestroyWindow(window);
    g_renderer = nullptr;
    g_window = nullptr;
    pack_close();
    data_dir_override(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
}

}  // namespace
#else
#include <gtest/gtest.h>

TEST(ShellDropImport, NeedsTheDemoApk) {
    GTEST_SKIP() << "needs the demo APK generator, a Linux build tool (the Vorbis encoder and ffmpeg)";
}
#endif
