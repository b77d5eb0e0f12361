// Reads who an APK says it is from its compiled AndroidManifest.xml: the
// package name, versionName, versionCode and the split name of a split APK.
// The document is Android's binary XML: a chunk of chunks, a string pool and
// then the element tree; only the root element's attributes are looked at.
// Every offset and length comes from the file and is checked before use.
#include "import/import_internal.h"

#include <cstring>

namespace {

constexpr uint16_t AXML_DOCUMENT = 0x0003;
constexpr uint16_t AXML_STRING_POOL = 0x0001;
constexpr uint16_t AXML_RESOURCE_MAP = 0x0180;
constexpr uint16_t AXML_START_ELEMENT = 0x0102;
constexpr uint32_t AXML_UTF8_FLAG = 0x100;
constexpr uint32_t AXML_NO_INDEX = 0xFFFFFFFFu;
constexpr size_t AXML_CHUNK_HEADER = 8;
constexpr size_t AXML_POOL_HEADER = 28;
constexpr size_t AXML_NODE_HEADER = 16;
constexpr size_t AXML_ELEMENT_EXT = 20;
constexpr size_t AXML_ATTRIBUTE = 20;
// Value types of an attribute.
constexpr uint8_t AXML_TYPE_STRING = 0x03;
constexpr uint8_t AXML_TYPE_INT_DEC = 0x10;
constexpr uint8_t AXML_TYPE_INT_HEX = 0x11;
// The framework's resource ids of the two version attributes; a build may
// leave their names out of the pool and keep only these.
constexpr uint32_t AXML_ID_VERSION_CODE = 0x0101021Bu;
constexpr uint32_t AXML_ID_VERSION_NAME = 0x0101021Cu;

uint16_t axml_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t axml_u32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

struct AxmlDoc {
    const uint8_t *data;
    size_t size;
    // the string pool
    size_t pool;         // chunk start
    size_t pool_end;
    uint32_t string_count;
    size_t offsets;      // start of the offset table
    size_t strings;      // start of the string data
    int utf8;
    // the resource map: one id per string index, from its start
    size_t ids;
    uint32_t id_count;
};


// One byte of text for the program's lines: printable ASCII, anything else '?'.
char axml_printable(uint32_t c) { return c >= 0x20 && c < 0x7F ? (char)c : '?'; }

// String `index` of the pool into `out` (cut to fit), or false when it does
// not lie inside the pool.
bool axml_string(const AxmlDoc *d, uint32_t index, char *out, size_t cap) {
    if (cap == 0) return false;
    out[0] = 0;
    if (index >= d->string_count) return false;
    size_t entry = d->offsets + (size_t)index * 4;
    if (entry + 4 > d->pool_end) return false;
    size_t at = d->strings + axml_u32(d->data + entry);
    if (at < d->strings || at >= d->pool_end) return false;
    const uint8_t *p = d->data + at;
    size_t room = d->pool_end - at;
    size_t n = 0, len = 0;
    if (d->utf8) {
        // Two lengths, each one byte or two with the top bit set: characters, then bytes.
        size_t pos = 0;
        for (int which = 0; which < 2; which++) {
            if (pos >= room) return false;
            size_t v = p[pos++];
            if (v & 0x80) {
                if (pos >= room) return false;
                v = ((v & 0x7F) << 8) | p[pos++];
            }
            len = v;
        }
        if (len > room - pos) return false;
        for (size_t i = 0; i < len && n + 1 < cap; i++) out[n++] = axml_printable(p[pos + i]);
    } else {
        // One length in 16-bit units, or two units with the top bit set.
        if (room < 2) return false;
        size_t pos = 2;
        len = axml_u16(p);
        if (len & 0x8000) {
            if (room < 4) return false;
            len = ((len & 0x7FFF) << 16) | axml_u16(p + 2);
            pos = 4;
        }
        if (len > (room - pos) / 2) return false;
        for (size_t i = 0; i < len && n + 1 < cap; i++) out[n++] = axml_printable(axml_u16(p + pos + 2 * i));
    }
    out[n] = 0;
    return true;
}

bool axml_string_is(const AxmlDoc *d, uint32_t index, const char *text) {
    char buf[64];
    return axml_string(d, index, buf, sizeof buf) && strcmp(buf, text) == 0;
}

uint32_t axml_resource_id(const AxmlDoc *d, uint32_t index) {
    if (index >= d->id_count) return 0;
    return axml_u32(d->data + d->ids + (size_t)index * 4);
}

bool axml_read_pool(AxmlDoc *d, size_t at, size_t len) {
    if (len < AXML_POOL_HEADER) return false;
    const uint8_t *h = d->data + at;
    if (axml_u16(h + 2) < AXML_POOL_HEADER) return false;
    d->pool = at;
    d->pool_end = at + len;
    d->string_count = axml_u32(h + 8);
    d->utf8 = (axml_u32(h + 16) & AXML_UTF8_FLAG) != 0;
    d->offsets = at + axml_u16(h + 2);
    uint32_t strings_start = axml_u32(h + 20);
    if (d->offsets > d->pool_end || d->string_count > (d->pool_end - d->offsets) / 4) return false;
    if (strings_start > len) return false;
    d->strings = at + strings_start;
    return true;
}

// The root element's attributes into `out`.
void axml_read_root(const AxmlDoc *d, size_t at, size_t len, ApkIdentity *out) {
    if (len < AXML_NODE_HEADER + AXML_ELEMENT_EXT) return;
    size_t header = axml_u16(d->data + at + 2);
    if (header < AXML_NODE_HEADER || header > len - AXML_ELEMENT_EXT) return;
    const uint8_t *ext = d->data + at + header;
    if (!axml_string_is(d, axml_u32(ext + 4), "manifest")) return;
    out->is_manifest = 1;
    size_t first = at + header + axml_u16(ext + 8);
    size_t step = axml_u16(ext + 10);
    size_t count = axml_u16(ext + 12);
    if (step < AXML_ATTRIBUTE) return;
    for (size_t i = 0; i < count; i++) {
        size_t a = first + i * step;
        if (a < at || a > at + len || AXML_ATTRIBUTE > at + len - a) return;
        const uint8_t *p = d->data + a;
        uint32_t name = axml_u32(p + 4), raw = axml_u32(p + 8);
        uint8_t type = p[15];
        uint32_t value = axml_u32(p + 16);
        uint32_t id = axml_resource_id(d, name);
        uint32_t text = raw != AXML_NO_INDEX ? raw : type == AXML_TYPE_STRING ? value : AXML_NO_INDEX;
        if (id == AXML_ID_VERSION_CODE || (id == 0 && axml_string_is(d, name, "versionCode"))) {
            if (type == AXML_TYPE_INT_DEC || type == AXML_TYPE_INT_HEX) {
                out->version_code = (int64_t)value;
            } else if (text != AXML_NO_INDEX) {
                char digits[16];
                if (axml_string(d, text, digits, sizeof digits) && digits[0]) {
                    int64_t v = 0;
                    bool ok = true;
                    for (const char *c = digits; *c && ok; c++) {
                        ok = *c >= '0' && *c <= '9' && v < 0xFFFFFFFFll / 10;
                        v = v * 10 + (*c - '0');
                    }
                    if (ok) out->version_code = v;
                }
            }
        } else if (id == AXML_ID_VERSION_NAME || (id == 0 && axml_string_is(d, name, "versionName"))) {
            if (text != AXML_NO_INDEX) axml_string(d, text, out->version_name, sizeof out->version_name);
        } else if (id == 0 && axml_string_is(d, name, "package")) {
            if (text != AXML_NO_INDEX) axml_string(d, text, out->package, sizeof out->package);
        } else if (id == 0 && axml_string_is(d, name, "split")) {
            if (text != AXML_NO_INDEX) axml_string(d, text, out->split, sizeof out->split);
        }
    }
}

}  // namespace

int axml_manifest_identity(const uint8_t *data, size_t size, ApkIdentity *out) {
    memset(out, 0, sizeof *out);
    out->version_code = -1;
    AxmlDoc d = {};
    d.data = data;
    d.size = size;
    if (!data || size < AXML_CHUNK_HEADER || axml_u16(data) != AXML_DOCUMENT) return 0;
    size_t end = axml_u32(data + 4);
    size_t header = axml_u16(data + 2);
    if (end > size) end = size;  // a cut file still gives what lies inside it
    if (header < AXML_CHUNK_HEADER || header > end) return 0;
    size_t at = header;
    while (at <= end && AXML_CHUNK_HEADER <= end - at) {
        const uint8_t *c = data + at;
        uint16_t type = axml_u16(c);
        size_t len = axml_u32(c + 4);
        if (len < AXML_CHUNK_HEADER || len > end - at) return 0;
        if (type == AXML_STRING_POOL && d.pool_end == 0) {
            if (!axml_read_pool(&d, at, len)) return 0;
        } else if (type == AXML_RESOURCE_MAP && d.ids == 0) {
            size_t h = axml_u16(c + 2);
            if (h < AXML_CHUNK_HEADER || h > len) return 0;
            d.ids = at + h;
            d.id_count = (uint32_t)((len - h) / 4);
        } else if (type == AXML_START_ELEMENT) {
            if (d.pool_end == 0) return 0;
            axml_read_root(&d, at, len, out);
            break;  // the root element says all this reader wants
        }
        at += len;
    }
    return out->is_manifest && out->package[0] ? 1 : 0;
}
