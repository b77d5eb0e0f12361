// X errors that are not the program's business. Xlib's default error handler
// ends the process on any error, and SDL's X11 code sends requests to windows
// of other clients that may vanish at any moment: the window manager's frame
// (a move is translated through it while it is being replaced) and the source
// window of a drag and drop (the finishing message goes to a file manager that
// may have closed already). An error about such a window is logged and
// skipped; every other error still goes to the handler that was there before.
//
// libX11 is the one SDL has loaded; nothing of it is linked into the program.
#include "app/app.h"

#include <atomic>

#if !defined(_WIN32) && !defined(__APPLE__) && !defined(__ANDROID__)
#include <dlfcn.h>
#define KBL_X11_GUARD 1
#endif

#ifdef KBL_X11_GUARD

namespace {

// The leading fields of Xlib's error event, in the order and sizes of its
// binary interface (which has not changed since X11R4).
struct X11ErrorReport {
    int type;
    void *display;
    unsigned long resource;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
};

typedef int (*X11ErrorHandler)(void *display, X11ErrorReport *report);
typedef X11ErrorHandler (*X11SetErrorHandler)(X11ErrorHandler handler);

constexpr unsigned char X11_BAD_WINDOW = 3;

X11ErrorHandler s_previous = nullptr;
int s_installed = 0;
std::atomic<unsigned long> s_own_window{0};
std::atomic<int> s_ignored{0};

int x11_on_error(void *display, X11ErrorReport *report) {
    if (report && report->error_code == X11_BAD_WINDOW && report->resource != s_own_window.load()) {
        // Called from inside Xlib: no X request may be made here, logging is fine.
        int n = s_ignored.fetch_add(1) + 1;
        if (n <= 20)
            SDL_Log("x11: ignored an error about window 0x%lx, which is not ours (request %d)", report->resource,
                    (int)report->request_code);
        return 0;
    }
    return s_previous ? s_previous(display, report) : 0;
}

}  // namespace

void x11_errors_guard(SDL_Window *window) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    if (window)
        s_own_window.store((unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(window),
                                                                SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (s_installed) return;
    s_installed = 1;
    // Only a library already in the process: the one SDL opened. The handle
    // is kept, so the handler's library stays as long as the program.
    void *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libX11.so", RTLD_NOW | RTLD_NOLOAD);
    X11SetErrorHandler set = lib ? (X11SetErrorHandler)dlsym(lib, "XSetErrorHandler") : nullptr;
    if (!set) {
        SDL_Log("x11: no error handler installed (libX11 not found in the process)");
        return;
    }
    s_previous = set(x11_on_error);
}

int x11_errors_ignored() { return s_ignored.load(); }

#else

void x11_errors_guard(SDL_Window *) {}
int x11_errors_ignored() { return 0; }

#endif
