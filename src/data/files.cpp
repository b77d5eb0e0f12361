// Files named by UTF-8 paths. Windows' narrow C calls read a path in the ANSI
// code page, so a data folder such as "C:\Users\Zoë\..." would not be found;
// there every path goes through the wide-character calls instead.
#include "data/data.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <wchar.h>

#define FILES_WIDE_MAX 2048

// UTF-8 to UTF-16; 0 for text that is not UTF-8 or does not fit.
static int files_widen(const char *text, wchar_t *out, int cap) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, cap) > 0;
}
#endif

FILE *file_open(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
#ifdef _WIN32
    wchar_t wide_path[FILES_WIDE_MAX];
    wchar_t wide_mode[16];
    if (!files_widen(path, wide_path, FILES_WIDE_MAX) || !files_widen(mode, wide_mode, 16)) return nullptr;
    return _wfopen(wide_path, wide_mode);
#else
    return fopen(path, mode);
#endif
}

int file_remove(const char *path) {
    if (!path) return 0;
#ifdef _WIN32
    wchar_t wide_path[FILES_WIDE_MAX];
    if (!files_widen(path, wide_path, FILES_WIDE_MAX)) return 0;
    return _wremove(wide_path) == 0;
#else
    return remove(path) == 0;
#endif
}
