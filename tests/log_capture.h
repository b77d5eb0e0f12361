// SDL's log lines gathered while one of these lives (one at a time), and the
// log's own output put back when it ends.
#pragma once

#include <SDL3/SDL.h>

#include <string>

namespace logfx {

struct LogCapture {
    SDL_LogOutputFunction old_fn = nullptr;
    void *old_data = nullptr;
    static std::string &text() {
        static std::string lines;
        return lines;
    }
    LogCapture() {
        text().clear();
        SDL_GetLogOutputFunction(&old_fn, &old_data);
        SDL_SetLogOutputFunction([](void *, int, SDL_LogPriority, const char *m) { text() += std::string(m) + "\n"; },
                                 nullptr);
    }
    ~LogCapture() { SDL_SetLogOutputFunction(old_fn, old_data); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
};

}  // namespace logfx
