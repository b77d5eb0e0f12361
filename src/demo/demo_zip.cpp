// Zip writer and the checksums of the formats the demo APK holds.
#include "demo/demo.h"

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Computes the reflected CRC-32 that zip and PNG use. The 256-entry table is built on the first
// call, then each byte indexes it with the low byte of the running value. Because the value starts
// at all ones and is inverted at the end, an empty input returns 0.
uint32_t demo_crc32(const uint8_t *data, size_t size) {
    static uint32_t s_crc_table[256];
    static int s_crc_ready = 0;  // the table is the same on every thread, so a race only rewrites equal values
    if (!s_crc_ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight shifts per index fold in the reflected polynomial whenever the low bit is set.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            s_crc_table[i] = c;
        }
        s_crc_ready = 1;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = s_crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Adler-32 as zlib streams end with it: a sums the bytes starting from 1, and b sums the running
// values of a. The result packs b into the high half, so an empty input gives 1.
uint32_t demo_adler32(const uint8_t *data, size_t size) {
    uint32_t a = 1, b = 0;
    while (size > 0) {
        // 5552 is the longest run for which b cannot overflow 32 bits before the modulo, so the
        // reductions happen once per run instead of once per byte.
        size_t n = size < 5552 ? size : 5552;
        size -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
    }
    return (b << 16) | a;
}

// n must stay within 1..31, because a shift by 32 would be undefined; the calls in this file use
// 1, 5 and 30.
static uint32_t rol32(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Runs one 64-byte SHA-1 compression: the block is read big-endian into 16 words and expanded to
// 80, then 80 rounds in four groups of 20 fold it into the five-word state h.
static void sha1_block(uint32_t h[5], const uint8_t *p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
               p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t t = rol32(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol32(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// Hashes the full 64-byte blocks in place, then pads the remainder in a local buffer with 0x80,
// zeros and the 64-bit big-endian bit length.
void demo_sha1(const uint8_t *data, size_t size, uint8_t digest[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    size_t full = size / 64;
    for (size_t i = 0; i < full; ++i) sha1_block(h, data + 64 * i);
    uint8_t tail[128];
    size_t rest = size - full * 64;
    memcpy(tail, data + full * 64, rest);
    tail[rest] = 0x80;
    // The marker and the 8-byte length need 9 bytes after the remainder, so 55 bytes or fewer
    // still fit one block and 56 to 63 need a second. Example: rest 56 gives 56 + 9 = 65, so
    // tail_len is 128.
    size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
    memset(tail + rest + 1, 0, tail_len - rest - 1);
    uint64_t bits = (uint64_t)size * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = (uint8_t)(bits >> (8 * i));
    sha1_block(h, tail);
    if (tail_len == 128) sha1_block(h, tail + 64);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = (uint8_t)(h[i] >> 24);
        digest[4 * i + 1] = (uint8_t)(h[i] >> 16);
        digest[4 * i + 2] = (uint8_t)(h[i] >> 8);
        digest[4 * i + 3] = (uint8_t)h[i];
    }
}

// Produces raw deflate data for a zip entry with method 8, in a fresh malloc'd blob that the
// caller frees; on any failure it returns 0 and leaves out empty.
int demo_deflate(const uint8_t *data, size_t size, DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    // stb takes an int length, so larger inputs are refused.
    if (size > 0x7FFFFFF0u) return 0;
    int zlen = 0;
    // stb's compressor writes a zlib stream: a 2-byte header, raw deflate, a 4-byte Adler-32.
    unsigned char *z = stbi_zlib_compress((unsigned char *)data, (int)size, &zlen, 8);
    if (!z) return 0;
    if (zlen < 6) {
        STBIW_FREE(z);
        return 0;
    }
    // Dropping the 2 header bytes and the 4 trailing Adler-32 bytes leaves the raw deflate stream
    // that the zip format stores.
    size_t n = (size_t)zlen - 6;
    // One byte is allocated for an empty stream so that a null pointer always means failure.
    out->data = (uint8_t *)malloc(n ? n : 1);
    if (!out->data) {
        STBIW_FREE(z);
        return 0;
    }
    memcpy(out->data, z + 2, n);
    out->size = n;
    STBIW_FREE(z);
    return 1;
}

// PNG encoding lives here too, next to stb's compressor it shares.
static void png_sink(void *ctx, void *data, int size) {
    // Called by stb's PNG writer for each piece of output and appends it to the buffer. Capacity
    // starts at 64 KiB and doubles; after the first allocation failure every later piece is
    // ignored, so the caller can test failed.
    DemoZip *sink = (DemoZip *)ctx;  // reuse the growable buffer of a zip record
    if (sink->failed || size <= 0) return;
    if (sink->size + (size_t)size > sink->cap) {
        size_t cap = sink->cap ? sink->cap : 65536;
        while (cap < sink->size + (size_t)size) cap *= 2;
        uint8_t *nb = (uint8_t *)realloc(sink->buf, cap);
        if (!nb) {
            sink->failed = 1;
            return;
        }
        sink->buf = nb;
        sink->cap = cap;
    }
    memcpy(sink->buf + sink->size, data, (size_t)size);
    sink->size += (size_t)size;
}

// Encodes w x h straight RGBA pixels as a PNG into out, which then owns the malloc'd buffer; the
// zeroed DemoZip serves only as a growable sink.
int demo_png_encode(const uint8_t *rgba, int w, int h, DemoBlob *out) {
    DemoZip sink;
    memset(&sink, 0, sizeof sink);
    out->data = nullptr;
    out->size = 0;
    // The stride is w*4 bytes with tightly packed rows. A failure inside the sink is checked
    // separately, because stb cannot see it.
    if (!stbi_write_png_to_func(png_sink, &sink, w, h, 4, rgba, w * 4) || sink.failed) {
        free(sink.buf);
        return 0;
    }
    out->data = sink.buf;
    out->size = sink.size;
    return 1;
}

// ---- zip writer ----

struct DemoZipEntry {
    // Record kept until demo_zip_finish writes the central directory. name is a heap copy, crc
    // covers the uncompressed bytes, and offset is where the local header starts.
    char *name;
    uint32_t crc, csize, usize, offset;
    uint16_t method;
};

// Makes room for more bytes after size, starting at 1 MiB and doubling. Once failed is set, every
// later call returns 0, so one failure spoils the whole archive.
static int zip_reserve(DemoZip *zip, size_t more) {
    if (zip->failed) return 0;
    if (zip->size + more <= zip->cap) return 1;
    size_t cap = zip->cap ? zip->cap : 1 << 20;
    while (cap < zip->size + more) cap *= 2;
    uint8_t *nb = (uint8_t *)realloc(zip->buf, cap);
    if (!nb) {
        zip->failed = 1;
        return 0;
    }
    zip->buf = nb;
    zip->cap = cap;
    return 1;
}

// put16 and put32 write little-endian, as every zip header field is.
static void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A fixed time stamp (1 January 1981, midnight) keeps the output reproducible.
#define ZIP_DOS_TIME 0u
#define ZIP_DOS_DATE ((1u << 9) | (1u << 5) | 1u)

void demo_zip_init(DemoZip *zip) { memset(zip, 0, sizeof *zip); }

// Appends one local file header plus the entry's data and records the entry for the central
// directory. Errors set failed instead of being returned, so callers can add all entries and check
// once at finish.
void demo_zip_add(DemoZip *zip, const char *name, const uint8_t *data, size_t size, int method) {
    if (zip->failed) return;
    size_t name_len = strlen(name);
    // These limits keep the name within its 16-bit length field and sizes and offsets within the
    // 32-bit fields; no Zip64 records are written.
    if (name_len > 0xFFFF || size > 0xFFFFFFF0u || zip->size > 0xFFFFFFF0u) {
        zip->failed = 1;
        return;
    }
    if (zip->count == zip->cap_entries) {
        int cap = zip->cap_entries ? zip->cap_entries * 2 : 128;
        DemoZipEntry *ne = (DemoZipEntry *)realloc(zip->entries, (size_t)cap * sizeof *ne);
        if (!ne) {
            zip->failed = 1;
            return;
        }
        zip->entries = ne;
        zip->cap_entries = cap;
    }
    DemoBlob packed = {nullptr, 0};
    const uint8_t *payload = data;
    size_t psize = size;
    uint16_t m = 0;
    // Only method 8 with non-empty data is compressed. Everything else, including an empty entry
    // that asks for deflate, is stored with method 0.
    if (method == 8 && size > 0) {
        if (!demo_deflate(data, size, &packed)) {
            zip->failed = 1;
            return;
        }
        payload = packed.data;
        psize = packed.size;
        m = 8;
    }
    char *copy = (char *)malloc(name_len + 1);
    if (!copy || !zip_reserve(zip, 30 + name_len + psize)) {
        free(copy);
        free(packed.data);
        zip->failed = 1;
        return;
    }
    memcpy(copy, name, name_len + 1);
    DemoZipEntry *e = &zip->entries[zip->count++];
    e->name = copy;
    // The CRC covers the original data, not the compressed payload, because readers check it after
    // inflating.
    e->crc = demo_crc32(data, size);
    e->csize = (uint32_t)psize;
    e->usize = (uint32_t)size;
    e->offset = (uint32_t)zip->size;
    e->method = m;
    uint8_t *p = zip->buf + zip->size;
    put32(p, 0x04034B50u);
    // Version needed to extract is 20 for deflate and 10 for stored entries.
    put16(p + 4, m == 8 ? 20 : 10);
    put16(p + 6, 0x0800);  // names are UTF-8
    put16(p + 8, m);
    put16(p + 10, ZIP_DOS_TIME);
    put16(p + 12, ZIP_DOS_DATE);
    put32(p + 14, e->crc);
    put32(p + 18, e->csize);
    put32(p + 22, e->usize);
    put16(p + 26, (uint32_t)name_len);
    // There is no extra field, so the data begins right after the name.
    put16(p + 28, 0);
    memcpy(p + 30, name, name_len);
    if (psize) memcpy(p + 30 + name_len, payload, psize);
    zip->size += 30 + name_len + psize;
    free(packed.data);
}

// Appends the central directory (46 bytes plus the name per entry) and the 22-byte end record with
// an optional comment, then hands the buffer to the caller to free. The entries stay, so
// demo_zip_free must still be called.
int demo_zip_finish(DemoZip *zip, const uint8_t *comment, size_t comment_size, uint8_t **out,
                    size_t *out_size) {
    *out = nullptr;
    *out_size = 0;
    // The end record holds the entry count and the comment length in 16 bits each.
    if (zip->failed || zip->count > 0xFFFF || comment_size > 0xFFFF) return 0;
    size_t cd_start = zip->size;
    for (int i = 0; i < zip->count; ++i) {
        DemoZipEntry *e = &zip->entries[i];
        size_t n = strlen(e->name);
        if (!zip_reserve(zip, 46 + n)) return 0;
        uint8_t *p = zip->buf + zip->size;
        put32(p, 0x02014B50u);
        put16(p + 4, 0x0314);  // made by: Unix, 2.0
        put16(p + 6, e->method == 8 ? 20 : 10);
        put16(p + 8, 0x0800);
        put16(p + 10, e->method);
        put16(p + 12, ZIP_DOS_TIME);
        put16(p + 14, ZIP_DOS_DATE);
        put32(p + 16, e->crc);
        put32(p + 20, e->csize);
        put32(p + 24, e->usize);
        put16(p + 28, (uint32_t)n);
        put16(p + 30, 0);
        put16(p + 32, 0);
        put16(p + 34, 0);
        put16(p + 36, 0);
        put32(p + 38, 0644u << 16);  // regular file, rw-r--r--
        // Points back to the local header position recorded by demo_zip_add.
        put32(p + 42, e->offset);
        memcpy(p + 46, e->name, n);
        zip->size += 46 + n;
    }
    size_t cd_size = zip->size - cd_start;
    // The start of the central directory must fit the 32-bit offset field of the end record.
    if (zip->size > 0xFFFFFFF0u || !zip_reserve(zip, 22 + comment_size)) return 0;
    uint8_t *p = zip->buf + zip->size;
    put32(p, 0x06054B50u);
    // Both disk numbers are 0, for a single-file archive.
    put16(p + 4, 0);
    put16(p + 6, 0);
    put16(p + 8, (uint32_t)zip->count);
    put16(p + 10, (uint32_t)zip->count);
    put32(p + 12, (uint32_t)cd_size);
    put32(p + 16, (uint32_t)cd_start);
    put16(p + 20, (uint32_t)comment_size);
    if (comment_size) memcpy(p + 22, comment, comment_size);
    zip->size += 22 + comment_size;
    *out = zip->buf;
    *out_size = zip->size;
    // The buffer now belongs to the caller; clearing it here keeps demo_zip_free from freeing it.
    zip->buf = nullptr;
    zip->size = zip->cap = 0;
    return 1;
}

// Releases the names, the entry table and any unclaimed buffer, then zeroes the struct so it reads
// as freshly initialised.
void demo_zip_free(DemoZip *zip) {
    for (int i = 0; i < zip->count; ++i) free(zip->entries[i].name);
    free(zip->entries);
    free(zip->buf);
    memset(zip, 0, sizeof *zip);
}
