// The drop screen's "CHOOSE FILE" button: SELECT, a click or the pad's SELECT
// button opens the system's file picker, and the file chosen there is imported.
// The picker is SDL's zenity one, played here by a small script on the PATH
// that answers as the test tells it to (a file, cancel, or "cannot show").
#include "app/app.h"
#include "import/import.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
TEST(FilePickerTest, StandInPicker) {
    GTEST_SKIP() << "the stand-in picker plays the Linux peer tool zenity (a shell script)";
}
#else
namespace {

std::string read_text(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_text(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::trunc);
    f << text;
}

std::vector<uint32_t> grab_rect(SDL_Renderer *r, SDL_Rect rect) { return shellfx::grab_pixels(r, &rect); }

class FilePickerTest : public ::testing::Test {
protected:
    std::string dir;
    SDL_Window *window = nullptr;
    std::string old_path;
    bool had_path = false;

    void SetUp() override {
        char tmpl[] = "/tmp/kbl-picker-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        // The stand-in picker: "--version" says it exists; a file selection
        // answers from answer.txt ("pick PATH", "cancel" or "fail").
        std::string script = dir + "zenity";
        write_text(script, "#!/bin/sh\n"
                           "here=$(dirname \"$0\")\n"
                           "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
                           "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                           "read -r what path < \"$here/answer.txt\"\n"
                           "case \"$what\" in\n"
                           "  pick) printf '%s\\n' \"$path\"; exit 0;;\n"
                           "  cancel) exit 1;;\n"
                           "  *) exit 2;;\n"
                           "esac\n");
        chmod(script.c_str(), 0755);
        had_path = getenv("PATH") != nullptr;
        if (had_path) old_path = getenv("PATH");
        std::string path = dir.substr(0, dir.size() - 1) + ":" + (had_path ? old_path : "/usr/bin:/bin");
        // The search for the program uses the process's PATH, the child gets SDL's copy.
        setenv("PATH", path.c_str(), 1);
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", path.c_str(), true);
        SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");

        ASSERT_NO_FATAL_FAILURE(shellfx::open_program_without_data(dir, &window));
        display_present_logical(g_renderer, 0);
        g_picker = FilePicker{};
        main_loop_begin(g_renderer);
        main_loop_frame(window);
    }

    void TearDown() override {
        for (int i = 0; i < 500 && g_import.running; i++) main_loop_frame(window);
        shellfx::close_program(window);
        SDL_Quit();
        // PATH and the dialog driver back as they were, for the tests after this one.
        if (had_path) setenv("PATH", old_path.c_str(), 1);
        else unsetenv("PATH");
        if (had_path) SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", old_path.c_str(), true);
        else SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "PATH");
        SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }

    const HitBox *choose_box() const {
        for (int i = 0; i < g_ui.box_count; i++)
            if (g_ui.boxes[i].id == BOX_CHOOSE_FILE) return &g_ui.boxes[i];
        return nullptr;
    }

    // Presses the button the way a player does, through the event queue.
    void press(const char *how) {
        SDL_Event ev;
        SDL_zero(ev);
        std::string h = how;
        if (h == "key") {
            ev.type = SDL_EVENT_KEY_DOWN;
            ev.key.key = SDLK_RETURN;
            ev.key.down = true;
        } else if (h == "pad") {
            ev.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
            ev.gbutton.button = SDL_GAMEPAD_BUTTON_SOUTH;
            ev.gbutton.down = true;
        } else {
            const HitBox *b = choose_box();
            ASSERT_NE(b, nullptr);
            ev.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.down = true;
            ev.button.x = (float)(b->x + b->w / 2);
            ev.button.y = (float)(b->y + b->h / 2);
        }
        SDL_PushEvent(&ev);
        main_loop_frame(window);
    }

    // Frames until the picker has answered (its answer comes as an event).
    void wait_for_answer() {
        for (int i = 0; i < 600 && g_picker.open; i++) main_loop_frame(window);
        ASSERT_EQ(g_picker.open, 0) << "the picker never answered";
        main_loop_frame(window);
    }
};

TEST_F(FilePickerTest, ChosenFileIsImported) {
    for (const char *how : {"key", "click", "pad"}) {
        SCOPED_TRACE(how);
        std::string apk = dir + "My Game (" + how + ").apk";
        write_text(apk, "not a zip archive at all");
        write_text(dir + "answer.txt", "pick " + apk + "\n");
        ASSERT_NE(choose_box(), nullptr) << "the drop screen offers the button";
        press(how);
        EXPECT_EQ(g_picker.open, 1) << "the picker is on screen";
        wait_for_answer();
        // The worker started with the chosen file; it is no APK, so the import fails.
        EXPECT_STREQ(g_import.apk_path, apk.c_str());
        for (int i = 0; i < 500 && g_import.running; i++) main_loop_frame(window);
        EXPECT_EQ(g_import.running, 0);
        EXPECT_STREQ(ui_last_message_box(), "Import failed");
        EXPECT_NE(std::string(g_import.message).find("My Game"), std::string::npos) << g_import.message;
        EXPECT_EQ(access(apk.c_str(), F_OK), 0) << "the user's file is never deleted";
        EXPECT_EQ(g_picker.unavailable, 0);
        EXPECT_EQ(g_ui.no_data, 1) << "the drop screen comes back";
    }
    std::string args = read_text(dir + "args.txt");
    EXPECT_NE(args.find("--file-selection"), std::string::npos) << args;
    EXPECT_NE(args.find("*.apk"), std::string::npos) << "the picker shows APK files: " << args;
    for (const char *bundle : {"*.xapk", "*.apks", "*.apkm"})
        EXPECT_NE(args.find(bundle), std::string::npos) << "and bundles: " << args;
}

TEST_F(FilePickerTest, CancelChangesNothingAndNoPickerIsSaid) {
    const SDL_Rect lower = {0, 320, 320, 110};  // the button and the line under it
    std::vector<uint32_t> offered = grab_rect(g_renderer, lower);

    write_text(dir + "answer.txt", "cancel\n");
    press("click");
    wait_for_answer();
    EXPECT_EQ(g_import.running, 0);
    EXPECT_EQ(g_picker.unavailable, 0);
    EXPECT_EQ(grab_rect(g_renderer, lower), offered);

    write_text(dir + "answer.txt", "fail\n");
    press("key");
    wait_for_answer();
    EXPECT_EQ(g_import.running, 0);
    EXPECT_EQ(g_picker.unavailable, 1);
    std::vector<uint32_t> said = grab_rect(g_renderer, lower);
    EXPECT_NE(said, offered) << "the button and the line say there is no picker";
    const SDL_Rect upper = {0, 0, 320, 320};
    g_picker.unavailable = 0;
    main_loop_frame(window);
    std::vector<uint32_t> top_offered = grab_rect(g_renderer, upper);
    g_picker.unavailable = 1;
    main_loop_frame(window);
    EXPECT_EQ(grab_rect(g_renderer, upper), top_offered) << "the prompt above stays as it is";
}

}  // namespace
#endif
