// Writing a pack: the directory built in memory, the data back to back after
// it, every write checked, the file pushed to the disk and then renamed over
// the pack in one step. The import and the console export both write this way.
#include "data/data_internal.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t PACK_WRITE_PIECE = 65536;

void put_u16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Pushes the file's bytes to the disk, so that the rename can only ever
// expose a complete pack, even after a power loss.
bool pack_file_sync(SDL_IOStream *io) {
    if (!SDL_FlushIO(io)) return false;
    SDL_PropertiesID props = SDL_GetIOProperties(io);
#ifdef _WIN32
    HANDLE h = (HANDLE)SDL_GetPointerProperty(props, SDL_PROP_IOSTREAM_WINDOWS_HANDLE_POINTER, nullptr);
    return !h || FlushFileBuffers(h);
#else
    FILE *f = (FILE *)SDL_GetPointerProperty(props, SDL_PROP_IOSTREAM_STDIO_FILE_POINTER, nullptr);
    return !f || (fflush(f) == 0 && fsync(fileno(f)) == 0);
#endif
}

// Makes the rename itself durable (POSIX only: Windows has no directory handle).
void pack_dir_sync(const char *path) {
#ifndef _WIN32
    char dir[1100];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (slash == dir) slash[1] = 0;
    else if (slash) *slash = 0;
    else snprintf(dir, sizeof dir, ".");
    int fd = open(dir, O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#else
    (void)path;
#endif
}

int pack_write_error(char *error, size_t cap, int status, const char *text) {
    if (error && cap) SDL_strlcpy(error, text, cap);
    return status;
}

}  // namespace

// The pack reader's limits, checked before the file exists so that a pack
// the reader would refuse or misread is never written: the entry count,
// names it keeps whole, and 32-bit offsets and sizes. The directory's length
// goes to `dir_len`.
static int pack_write_limits(const PackWriteEntry *entries, int count, uint64_t *dir_len, char *error, size_t cap) {
    char text[300];
    if (count > PACK_MAX_ENTRIES) {
        SDL_snprintf(text, sizeof text, "the pack would hold %d files, more than %d", count, PACK_MAX_ENTRIES);
        return pack_write_error(error, cap, PACK_WRITE_FAILED, text);
    }
    *dir_len = 12;
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        size_t n = strlen(entries[i].name);
        if (n > PACK_NAME_MAX) {
            SDL_snprintf(text, sizeof text, "the name %s is too long for the pack", entries[i].name);
            return pack_write_error(error, cap, PACK_WRITE_FAILED, text);
        }
        *dir_len += 10 + n;
        total += entries[i].size;
    }
    if (*dir_len + total > UINT32_MAX)
        return pack_write_error(error, cap, PACK_WRITE_FAILED, "the pack would be 4 GiB or larger");
    return PACK_WRITE_OK;
}

int pack_write_check(const PackWriteEntry *entries, int count, char *error, size_t cap) {
    uint64_t dir_len = 0;
    return pack_write_limits(entries, count, &dir_len, error, cap) == PACK_WRITE_OK;
}

int pack_write_file(const PackWriteEntry *entries, int count, const char *tmp_path, PackWriteProgress progress,
                    void *ctx, char *error, size_t cap) {
    uint64_t dir_len = 0;
    int status = pack_write_limits(entries, count, &dir_len, error, cap);
    if (status != PACK_WRITE_OK) return status;

    uint8_t *dir = (uint8_t *)malloc((size_t)dir_len);
    if (!dir) return pack_write_error(error, cap, PACK_WRITE_NO_MEMORY, "out of memory");
    memcpy(dir, PACK_MAGIC, 8);
    put_u32(dir + 8, (uint32_t)count);
    uint8_t *p = dir + 12;
    uint64_t offset = dir_len;
    for (int i = 0; i < count; i++) {
        size_t n = strlen(entries[i].name);
        put_u16(p, (uint32_t)n);
        memcpy(p + 2, entries[i].name, n);
        put_u32(p + 2 + n, (uint32_t)offset);
        put_u32(p + 6 + n, (uint32_t)entries[i].size);
        p += 10 + n;
        offset += entries[i].size;
    }
    const uint64_t total = offset;  // the directory and every entry

    char text[300];
    SDL_IOStream *f = SDL_IOFromFile(tmp_path, "wb");
    if (!f) {
        free(dir);
        SDL_snprintf(text, sizeof text, "cannot write %s", tmp_path);
        return pack_write_error(error, cap, PACK_WRITE_FAILED, text);
    }
    // Every write is checked: a short write (a full disk, a size limit) that
    // went unnoticed would put a cut pack in place of a good one.
    uint64_t written = 0;
    bool failed = false;
    auto write_block = [&](const uint8_t *data, uint64_t size) {
        while (size > 0 && !failed) {
            size_t piece = size > PACK_WRITE_PIECE ? PACK_WRITE_PIECE : (size_t)size;
            if (SDL_WriteIO(f, data, piece) != piece) failed = true;
            data += piece;
            size -= piece;
            written += piece;
            if (progress) progress(ctx, written, total);
        }
    };
    write_block(dir, dir_len);
    free(dir);
    for (int i = 0; i < count; i++) write_block(entries[i].data, entries[i].size);

    // Any error of the stream, the flush or the sync counts too.
    if (SDL_GetIOStatus(f) == SDL_IO_STATUS_ERROR) failed = true;
    if (!failed && !pack_file_sync(f)) failed = true;
    if (!SDL_CloseIO(f)) failed = true;
    if (failed) {
        SDL_RemovePath(tmp_path);
        return pack_write_error(error, cap, PACK_WRITE_FAILED, "write failed (disk full?)");
    }
    return PACK_WRITE_OK;
}

int pack_write_rename(const char *tmp_path, const char *path) {
    // One rename replaces the old pack, so a crash leaves either the old pack
    // or the new one under the pack's name, never neither.
    if (!SDL_RenamePath(tmp_path, path)) {
        SDL_RemovePath(tmp_path);
        return 0;
    }
    pack_dir_sync(path);
    return 1;
}
