// A read-only zip reader for the APK: the central directory as a table,
// stored and raw-deflate entries read from the file (or an image in memory)
// one at a time as they are unpacked.
#include "import/import_internal.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t ZIP_SIG_EOCD = 0x06054B50u;
constexpr uint32_t ZIP_SIG_CENTRAL = 0x02014B50u;
constexpr uint32_t ZIP_SIG_LOCAL = 0x04034B50u;
constexpr uint64_t ZIP_CENTRAL_SIZE = 46;
constexpr uint64_t ZIP_LOCAL_SIZE = 30;
// Deflate cannot expand beyond 258 bytes per 2 bits of input, so a stated
// size above this bound can never decode; refusing it early keeps a forged
// directory from asking for gigabytes.
constexpr uint64_t ZIP_DEFLATE_MAX_RATIO = 1032;
constexpr size_t ZIP_INFLATE_PAD = 8;

uint16_t zip_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t zip_u32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Does [offset, offset + len) lie inside the file?
bool zip_inside(const ZipArchive *zip, uint64_t offset, uint64_t len) {
    return offset <= zip->size && len <= zip->size - offset;
}

// Copies [offset, offset + len) of the archive, from memory or from the file.
bool zip_read(const ZipArchive *zip, uint64_t offset, void *dest, size_t len) {
    if (!zip_inside(zip, offset, len)) return false;
    if (len == 0) return true;
    if (zip->data) {
        memcpy(dest, zip->data + offset, len);
        return true;
    }
    Sint64 at = (Sint64)(zip->origin + offset);
    return SDL_SeekIO(zip->io, at, SDL_IO_SEEK_SET) == at &&
           SDL_ReadIO(zip->io, dest, len) == len;
}

// A window onto the file for the directory walk, so that the many small
// headers cost one read per window rather than one each. An archive in
// memory is its own window.
constexpr size_t ZIP_WINDOW = 131072;  // holds the whole end-record search
static_assert(ZIP_WINDOW >= ZIP_EOCD_SEARCH, "the end record search fits one window");

struct ZipWindow {
    uint8_t *buf;
    uint64_t start;
    size_t len;
};

// The `len` bytes (at most ZIP_WINDOW) at `offset`, or null when they do not
// lie inside the file or cannot be read.
const uint8_t *zip_window_get(const ZipArchive *zip, ZipWindow *w, uint64_t offset, size_t len) {
    if (len > ZIP_WINDOW || !zip_inside(zip, offset, len)) return nullptr;
    if (zip->data) return zip->data + offset;
    if (w->len > 0 && offset >= w->start && offset + len <= w->start + w->len) return w->buf + (offset - w->start);
    uint64_t want = zip->size - offset;
    if (want > ZIP_WINDOW) want = ZIP_WINDOW;
    if (!zip_read(zip, offset, w->buf, (size_t)want)) {
        w->len = 0;
        return nullptr;
    }
    w->start = offset;
    w->len = (size_t)want;
    return w->buf;
}

// Steps 3 to 6 of loading: end record, entry table, central directory walk.
int zip_parse(ZipArchive *zip, ZipWindow *w) {
    const uint64_t size = zip->size;
    if (size < ZIP_MIN_SIZE) return 0;
    uint64_t lowest = size >= ZIP_EOCD_SEARCH ? size - ZIP_EOCD_SEARCH : 0;
    const uint8_t *tail = zip_window_get(zip, w, lowest, (size_t)(size - lowest));
    if (!tail) return 0;
    uint64_t pos = size - 22;
    bool found = false;
    for (;;) {
        if (zip_u32(tail + (pos - lowest)) == ZIP_SIG_EOCD) {
            found = true;
            break;
        }
        if (pos == lowest) break;
        pos--;
    }
    if (!found) return 0;

    const uint8_t *eocd = tail + (pos - lowest);
    int count = zip_u16(eocd + 10);
    uint64_t offset = zip_u32(eocd + 16);
    if (count == 0) return 0;
    zip->entries = (ZipEntry *)calloc((size_t)count, sizeof(ZipEntry));
    if (!zip->entries) return 0;
    zip->count = 0;

    for (int i = 0; i < count; i++) {
        const uint8_t *h = zip_window_get(zip, w, offset, ZIP_CENTRAL_SIZE);
        if (!h || zip_u32(h) != ZIP_SIG_CENTRAL) return 0;
        ZipEntry *e = &zip->entries[zip->count];
        e->method = zip_u16(h + 10);
        e->compressed_size = zip_u32(h + 20);
        e->uncompressed_size = zip_u32(h + 24);
        e->local_header_offset = zip_u32(h + 42);
        uint16_t n = zip_u16(h + 28), x = zip_u16(h + 30), c = zip_u16(h + 32);
        // A name with a NUL byte inside would be cut short wherever it is
        // used as text, so it is as unusable as one that is too long.
        const uint8_t *name = n <= ZIP_NAME_MAX ? zip_window_get(zip, w, offset + ZIP_CENTRAL_SIZE, n) : nullptr;
        if (name && !memchr(name, 0, n)) {
            memcpy(e->name, name, n);
            e->name[n] = 0;
            e->name_len = n;
            zip->count++;
        } else {
            memset(e, 0, sizeof *e);
        }
        offset += ZIP_CENTRAL_SIZE + n + x + c;
    }
    return zip->count > 0;
}

int zip_fail(ZipArchive *zip) {
    zip_close(zip);
    return 0;
}

}  // namespace

void zip_close(ZipArchive *zip) {
    if (!zip->borrowed) {
        import_big_free(zip->data, (size_t)zip->size);
        if (zip->io) SDL_CloseIO(zip->io);
    }
    free(zip->entries);
    memset(zip, 0, sizeof *zip);
}

int zip_open_memory(const uint8_t *bytes, size_t size, ZipArchive *out) {
    memset(out, 0, sizeof *out);
    if (size < ZIP_MIN_SIZE) return 0;
    out->data = (uint8_t *)import_big_alloc(size);
    if (!out->data) return 0;
    memcpy(out->data, bytes, size);
    out->size = size;
    ZipWindow w = {};
    return zip_parse(out, &w) ? 1 : zip_fail(out);
}

int zip_open(const char *path, ZipArchive *out) {
    memset(out, 0, sizeof *out);
    SDL_IOStream *io = SDL_IOFromFile(path, "rb");
    if (!io) return 0;
    return zip_open_io(io, out);
}

int zip_open_io(SDL_IOStream *io, ZipArchive *out) {
    memset(out, 0, sizeof *out);
    if (!io) return 0;
    Sint64 size = SDL_GetIOSize(io);
    if (size < ZIP_MIN_SIZE) {
        SDL_CloseIO(io);
        return 0;
    }
    out->io = io;
    out->size = (uint64_t)size;
    ZipWindow w = {(uint8_t *)malloc(ZIP_WINDOW), 0, 0};
    int ok = w.buf && zip_parse(out, &w);
    free(w.buf);
    if (!ok) return zip_fail(out);
    import_progress(35, IMPORT_STAGE_OPENING);
    return 1;
}

int zip_find(const ZipArchive *zip, const char *name) {
    size_t len = strlen(name);
    for (int i = 0; i < zip->count; i++) {
        const ZipEntry *e = &zip->entries[i];
        if (e->name_len == len && memcmp(e->name, name, len) == 0) return i;
    }
    return -1;
}

// Steps 1 and 2 of unpacking and the size rules of the method: where the
// entry's data starts, or 0 when the entry cannot unpack.
uint64_t zip_entry_start(const ZipArchive *zip, int index) {
    if (index < 0 || index >= zip->count) return 0;
    const ZipEntry *e = &zip->entries[index];
    uint64_t local = e->local_header_offset;
    uint8_t h[ZIP_LOCAL_SIZE];
    if (!zip_read(zip, local, h, sizeof h)) return 0;
    if (zip_u32(h) != ZIP_SIG_LOCAL) return 0;
    uint64_t start = local + ZIP_LOCAL_SIZE + zip_u16(h + 26) + zip_u16(h + 28);
    if (!zip_inside(zip, start, e->compressed_size)) return 0;
    uint64_t want = e->uncompressed_size;
    if (e->method == 0) return zip_inside(zip, start, want) ? start : 0;
    if (e->method == 8) {
        if (e->compressed_size > (uint32_t)INT_MAX - ZIP_INFLATE_PAD || want > (uint64_t)INT_MAX) return 0;
        if (want > (uint64_t)e->compressed_size * ZIP_DEFLATE_MAX_RATIO) return 0;
        return start;
    }
    return 0;
}

int zip_extract_into(const ZipArchive *zip, int index, uint8_t *dest) {
    uint64_t start = zip_entry_start(zip, index);
    if (start == 0) return 0;
    const ZipEntry *e = &zip->entries[index];
    uint64_t want = e->uncompressed_size;
    if (e->method == 0) return zip_read(zip, start, dest, (size_t)want) ? 1 : 0;
    // The decoder refuses to decode the last codes of a stream when fewer
    // than 16 bits of input remain, which a raw deflate stream without a
    // trailer can end with. It may read a few bytes past the stream: the
    // archive's own next bytes (the central directory always follows the
    // data), or zero bytes past the end of the file. Decoding stops at the
    // final block, so they are never data. From memory and from the file
    // the decoder sees the same bytes.
    uint64_t end = start + e->compressed_size;
    uint64_t after = zip->size - end < ZIP_INFLATE_PAD ? zip->size - end : ZIP_INFLATE_PAD;
    const uint8_t *input = nullptr;
    uint8_t *copy = nullptr;
    if (zip->data && after == ZIP_INFLATE_PAD) {
        input = zip->data + start;
    } else {
        copy = (uint8_t *)malloc((size_t)e->compressed_size + ZIP_INFLATE_PAD);
        if (!copy) return 0;
        if (!zip_read(zip, start, copy, (size_t)(e->compressed_size + after))) {
            free(copy);
            return 0;
        }
        memset(copy + e->compressed_size + after, 0, (size_t)(ZIP_INFLATE_PAD - after));
        input = copy;
    }
    // The output has exactly the stated size: a stream that would run longer
    // fails there instead of growing without bound.
    int got = stbi_zlib_decode_noheader_buffer((char *)dest, (int)want, (const char *)input,
                                               (int)(e->compressed_size + ZIP_INFLATE_PAD));
    free(copy);
    return got >= 0 && (uint64_t)got == want;
}

uint8_t *zip_extract(const ZipArchive *zip, int index, uint64_t *out_size) {
    if (zip_entry_start(zip, index) == 0) return nullptr;
    uint64_t want = zip->entries[index].uncompressed_size;
    uint8_t *buf = (uint8_t *)malloc(want ? (size_t)want : 1);
    if (!buf) return nullptr;
    if (!zip_extract_into(zip, index, buf)) {
        free(buf);
        return nullptr;
    }
    *out_size = want;
    return buf;
}

int zip_open_inner(const ZipArchive *outer, int index, ZipArchive *out) {
    memset(out, 0, sizeof *out);
    if (index < 0 || index >= outer->count) return 0;
    const ZipEntry *e = &outer->entries[index];
    uint64_t size = e->uncompressed_size;
    // A deflated APK is held whole in memory while the import runs, so its
    // stated size is weighed against the budget before anything else.
    if (e->method != 0 && size > IMPORT_BUDGET) return -1;
    uint64_t start = zip_entry_start(outer, index);
    if (start == 0) return 0;
    if (size < ZIP_MIN_SIZE) return 0;
    ZipWindow w = {};
    if (e->method == 0) {
        // Read in place: the bundle's own image or file, from the entry's data on.
        out->borrowed = 1;
        out->size = size;
        if (outer->data) {
            out->data = outer->data + start;
        } else {
            out->io = outer->io;
            out->origin = outer->origin + start;
            w.buf = (uint8_t *)malloc(ZIP_WINDOW);
            if (!w.buf) return zip_fail(out);
        }
        int ok = zip_parse(out, &w);
        free(w.buf);
        return ok ? 1 : zip_fail(out);
    }
    uint8_t *image = (uint8_t *)import_big_alloc((size_t)size);
    if (!image) return -1;
    out->data = image;
    out->size = size;
    out->held = size;
    if (!zip_extract_into(outer, index, image)) return zip_fail(out);
    return zip_parse(out, &w) ? 1 : zip_fail(out);
}
