// Program entry: SDL's application runner calls app_main with UTF-8 arguments.
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include "app/app.h"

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
    return SDL_RunApp(0, nullptr, app_main, nullptr);
#else
    return SDL_RunApp(argc, argv, app_main, nullptr);
#endif
}
