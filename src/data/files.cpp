// Files named by UTF-8 paths. Windows' narrow C calls read a path in the ANSI
// code page, so a data folder such as "C:\Users\Zoë\..." would not be found;
// there every path goes through the wide-character calls instead.
#include "data/data_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#include <io.h>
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

// Pushes the file's bytes to the disk, so that the rename can only ever expose
// a complete file, even after a power loss.
static int files_sync(FILE *f) {
    if (fflush(f) != 0) return 0;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

int file_write_atomic(const char *path, const void *bytes, size_t size) {
    char tmp[1100];
    if (!path || !path[0] || (size_t)SDL_snprintf(tmp, sizeof tmp, "%s.new", path) >= sizeof tmp) return 0;
    FILE *f = file_open(tmp, "wb");
    if (!f) return 0;
    int ok = fwrite(bytes, 1, size, f) == size;
    if (!files_sync(f)) ok = 0;
    if (fclose(f) != 0) ok = 0;
    if (ok && !SDL_RenamePath(tmp, path)) ok = 0;
    if (!ok) file_remove(tmp);
    return ok;
}

uint8_t *file_read_limited(const char *path, size_t max_size, size_t *out_size, char *error, size_t cap) {
    *out_size = 0;
    SDL_PathInfo info;
    if (!path || !SDL_GetPathInfo(path, &info)) {
        SDL_snprintf(error, cap, "no such file");
        return nullptr;
    }
    if (info.type == SDL_PATHTYPE_DIRECTORY) {
        SDL_snprintf(error, cap, "is a folder, not a file");
        return nullptr;
    }
    if (info.type != SDL_PATHTYPE_FILE) {
        SDL_snprintf(error, cap, "not a regular file");
        return nullptr;
    }
    if (info.size > (Uint64)max_size) {
        SDL_snprintf(error, cap, "too large (%llu bytes; at most %llu)", (unsigned long long)info.size,
                     (unsigned long long)max_size);
        return nullptr;
    }
    FILE *f = file_open(path, "rb");
    if (!f) {
        SDL_snprintf(error, cap, "cannot be opened");
        return nullptr;
    }
    size_t size = (size_t)info.size;
    uint8_t *bytes = (uint8_t *)malloc(size + 1);
    if (!bytes) {
        fclose(f);
        SDL_snprintf(error, cap, "out of memory");
        return nullptr;
    }
    // A file that changed size since it was looked at is read as far as its first measure.
    size_t got = fread(bytes, 1, size, f);
    int more = fgetc(f) != EOF;
    fclose(f);
    if (got != size || more) {
        free(bytes);
        SDL_snprintf(error, cap, "changed while it was read");
        return nullptr;
    }
    bytes[size] = 0;
    *out_size = size;
    return bytes;
}
