// Program entry: SDL's application runner calls shell_main with UTF-8 arguments.
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include "app/app.h"

#ifndef _WIN32
#include <csignal>
#endif

#ifdef KBL_HAVE_ICON
#include "kbl_icon_pixels.h"
#endif

int main(int argc, char **argv) {
#ifdef KBL_HAVE_ICON
    g_app_icon = {KBL_ICON_PIXELS, KBL_ICON_SIZE};
#endif
#ifdef _WIN32
    // SDL builds the UTF-8 argument vector from the wide command line itself.
    (void)argc;
    (void)argv;
    return SDL_RunApp(0, nullptr, shell_main, nullptr);
#else
    // Past a file-size limit a write then fails with an error that the
    // writers report ("write failed (disk full?)") and clean up after,
    // instead of the signal ending the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    return SDL_RunApp(argc, argv, shell_main, nullptr);
#endif
}
