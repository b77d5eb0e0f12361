// Steering keys held on a real keyboard. The program's window lives on an X
// server of the test's own (Xvfb), and xdotool presses keys through the XTEST
// extension, so SDL's keyboard state moves exactly as it does for a player;
// the frame loop then polls the events and runs the game's ticks.
#if defined(__linux__)
#include "app/app.h"
#include "game/game.h"
#include "ui/ui.h"
#include "program_window.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Xvfb on a display it picks itself (-displayfd), stopped when the test ends.
struct XServer {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(fds[0]);
            int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd >= 0) {
                dup2(null_fd, 1);
                dup2(null_fd, 2);
            }
            char fd_text[16];
            snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "640x640x24", "-nolisten", "tcp",
                   (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        // The display named is this server's own only while the server runs.
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = -1;
            return false;
        }
        display = ":" + number;
        return true;
    }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

class ShellRealKeys : public ::testing::Test {
protected:
    XServer x;
    std::string old_display;
    bool had_display = false;
    std::string dir;
    SDL_Window *window = nullptr;
    unsigned long xid = 0;
    // The X11 driver renames some keys (Application becomes "Menu") for the rest
    // of the process; later tests expect SDL's own names back.
    const char *key_names[SDL_SCANCODE_COUNT] = {};

    void SetUp() override {
        ASSERT_EQ(system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null"), 0)
            << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
        char tmpl[] = "/tmp/kbl-keys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        data_dir_override(dir.c_str());
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        const char *d = getenv("DISPLAY");
        had_display = d != nullptr;
        if (d) old_display = d;
        setenv("DISPLAY", x.display.c_str(), 1);

        for (int sc = 0; sc < SDL_SCANCODE_COUNT; sc++) key_names[sc] = SDL_GetScancodeName((SDL_Scancode)sc);
        SDL_Quit();  // whatever video driver an earlier test used
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        window = progfx::window_open("kbl keys", 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        xid = (unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER,
                                                   0);
        ASSERT_NE(xid, 0u);

        save_defaults(&g_save);
        progfx::state_reset(true);
        main_loop_begin(g_renderer);
        // Without a window manager nobody gives the window the focus: ask for it
        // once it is shown, then let the window events of the start settle.
        for (int i = 0; i < 50; i++) {
            main_loop_frame(window);
            SDL_Delay(2);
        }
        ASSERT_EQ(xdotool("windowfocus --sync " + std::to_string(xid)), 0);
        for (int i = 0; i < 500 && SDL_GetKeyboardFocus() != window; i++) {
            main_loop_frame(window);
            SDL_Delay(2);
        }
        ASSERT_EQ(SDL_GetKeyboardFocus(), window) << "the window never got the keyboard focus";
        for (int i = 0; i < 50; i++) {
            main_loop_frame(window);
            SDL_Delay(2);
        }
    }
    void TearDown() override {
        if (window) main_loop_end(window);  // also quits SDL
        window = nullptr;
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        for (int sc = 0; sc < SDL_SCANCODE_COUNT; sc++)
            if (key_names[sc] && SDL_strcmp(SDL_GetScancodeName((SDL_Scancode)sc), key_names[sc]) != 0)
                SDL_SetScancodeName((SDL_Scancode)sc, key_names[sc]);
        if (had_display) setenv("DISPLAY", old_display.c_str(), 1);
        else unsetenv("DISPLAY");
        data_dir_override(nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }

    int xdotool(const std::string &args) {
        std::string cmd = "DISPLAY=" + x.display + " xdotool " + args + " >/dev/null 2>&1";
        return system(cmd.c_str());
    }

    // Frames until `ticks` game ticks have run (or five seconds have passed).
    void run_ticks(int ticks) {
        int start = g_ui.tick_count;
        uint64_t until = SDL_GetTicks() + 5000;
        while (g_ui.tick_count - start < ticks && SDL_GetTicks() < until) {
            main_loop_frame(window);
            SDL_Delay(2);
        }
    }
};

TEST_F(ShellRealKeys, EitherBoundKeySteersAndLightsItsArrow) {
    struct Case {
        const char *key;       // X key name
        const char *sdl_name;  // SDL's name of its scancode
        int tate_left;      // bindings from MATCH SCREEN in TATE LEFT instead of the defaults
        int direction;      // -1 left, +1 right
    } cases[] = {
        {"Left", "Left", 0, -1}, {"a", "A", 0, -1}, {"Right", "Right", 0, 1}, {"d", "D", 0, 1},
        // TATE LEFT turns the game's left to the bottom of the display.
        {"Down", "Down", 1, -1}, {"s", "S", 1, -1}, {"Up", "Up", 1, 1}, {"w", "W", 1, 1},
    };
    for (const Case &c : cases) {
        save_defaults(&g_save);
        if (c.tate_left) {
            g_save.orientation = 1;
            input_bindings_match_screen(&g_save);
            g_save.orientation = 0;  // the picture stays upright; only the keys matter here
        }
        game_reset(&g_game, 5, 0);
        g_ui.scene = SCENE_GAME;
        g_ui.paused = 0;
        g_input.steer = 0;
        main_loop_frame(window);

        ASSERT_EQ(xdotool(std::string("keydown ") + c.key), 0);
        SDL_Scancode sc = SDL_GetScancodeFromName(c.sdl_name);
        ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << c.sdl_name;
        for (int i = 0; i < 1000 && !SDL_GetKeyboardState(nullptr)[sc]; i++) {
            main_loop_frame(window);
            SDL_Delay(2);
        }
        ASSERT_TRUE(SDL_GetKeyboardState(nullptr)[sc]) << c.key << " never reached the keyboard state";
        ASSERT_EQ(g_ui.paused, 0) << c.key << ": the window lost its focus";
        g_input.steer = 0;
        run_ticks(20);
        // The game frame lights its on-screen arrow from the same held flag.
        int held = c.direction < 0 ? g_input.key_left_held : g_input.key_right_held;
        EXPECT_EQ(held, 1) << c.key;
        EXPECT_GE(c.direction * g_input.steer, 0.25 - 1e-9) << c.key << " steers " << g_input.steer;

        ASSERT_EQ(xdotool(std::string("keyup ") + c.key), 0);
        for (int i = 0; i < 100 && (g_input.key_left_held || g_input.key_right_held); i++) {
            main_loop_frame(window);
            SDL_Delay(2);
        }
        EXPECT_EQ(g_input.key_left_held + g_input.key_right_held, 0) << c.key << " released";
    }
}

}  // namespace
#else
#include <gtest/gtest.h>

TEST(ShellRealKeys, EitherBoundKeySteersAndLightsItsArrow) {
    GTEST_SKIP() << "real key presses come from xdotool on an Xvfb X server (Linux peer tools)";
}
#endif
