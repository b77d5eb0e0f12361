// Scratch folders for tests, the same on Linux and on Windows: a new folder
// of its own under the system's temporary folder (TMPDIR, or TEMP on
// Windows) for every caller, and the removal of a whole tree without a shell.
#pragma once

#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace testdir {

// A path as UTF-8 text, whatever the system's own path encoding.
inline std::string utf8(const std::filesystem::path &p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline std::filesystem::path from_utf8(const std::string &text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Creates a folder "<temp>/kbl-<tag>-..." that did not exist before (several
// test processes run at once, so a name already taken is simply passed over);
// returns its path without a trailing separator, or "" when none could be made.
inline std::string make(const char *tag) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = ".";
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        char name[96];
        SDL_snprintf(name, sizeof name, "kbl-%s-%llu-%u-%u", tag, (unsigned long long)SDL_GetCurrentThreadID(),
                     (unsigned)SDL_GetPerformanceCounter() & 0xFFFFFu, serial++);
        std::filesystem::path dir = base / name;
        if (std::filesystem::create_directory(dir, ec) && !ec) return utf8(dir);
    }
    return "";
}

inline void remove_tree(const std::string &path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(from_utf8(path), ignored);
}

inline bool make_dirs(const std::string &path) {
    std::error_code ec;
    std::filesystem::create_directories(from_utf8(path), ec);
    return !ec;
}

}  // namespace testdir
