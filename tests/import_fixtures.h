// Test-only builders for the import tests: small zip archives, dex files
// with a sprite initialiser, complete fake APKs, and a pack checker.
#pragma once

#include "data/data.h"
#include "import/import_internal.h"
#include "test_scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace import_fixtures {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
inline uint32_t get32(const Bytes &b, size_t at) {
    return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
inline Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------- zip

struct ZipSpecEntry {
    std::string name;
    Bytes data;                 // the stored bytes (already deflated for method 8)
    uint32_t method = 0;
    int64_t uncompressed = -1;  // -1: the data's length
    int shares = -1;            // >= 0: no data of its own, it names that earlier entry's (and its size)
};

struct ZipSpec {
    std::vector<ZipSpecEntry> entries;
    size_t comment = 0;         // trailing archive comment length
    int count_override = -1;    // entry count stated in the end record
    uint32_t base = 0;          // the image will stand this far into its file
};

// Raw deflate made of stored blocks: valid input for any inflater.
inline Bytes deflate_stored(const Bytes &data) {
    Bytes out;
    size_t pos = 0;
    do {
        size_t n = data.size() - pos;
        if (n > 65535) n = 65535;
        bool last = pos + n == data.size();
        out.push_back(last ? 1 : 0);
        put16(out, (uint32_t)n);
        put16(out, (uint32_t)(~n & 0xFFFF));
        out.insert(out.end(), data.begin() + (long)pos, data.begin() + (long)(pos + n));
        pos += n;
    } while (pos < data.size());
    return out;
}

inline ZipSpecEntry stored(const std::string &name, const Bytes &data) { return {name, data, 0, -1}; }
inline ZipSpecEntry deflated(const std::string &name, const Bytes &data) {
    return {name, deflate_stored(data), 8, (int64_t)data.size()};
}

// Raw deflate of `n` zero bytes: one literal, then matches of 258 at
// distance 1 in a fixed-code block (13 bits per 258 bytes), then a stored
// block for the rest. The shape a zip bomb takes.
inline Bytes deflate_zeros(size_t n) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t v, int count) {  // least significant bit first
        acc |= v << bits;
        bits += count;
        while (bits >= 8) {
            out.push_back((uint8_t)acc);
            acc >>= 8;
            bits -= 8;
        }
    };
    auto put_code = [&](uint32_t code, int count) {  // Huffman codes go most significant bit first
        for (int i = count - 1; i >= 0; i--) put((code >> i) & 1, 1);
    };
    put(0, 1);                // not the last block
    put(1, 2);                // fixed codes
    put_code(0x30, 8);        // literal 0
    size_t left = n - 1;
    while (left >= 258) {
        put_code(0xC5, 8);    // length code 285: 258 bytes
        put_code(0, 5);       // distance code 0: distance 1
        left -= 258;
    }
    put_code(0, 7);           // end of block
    put(1, 1);                // last block: stored
    put(0, 2);
    if (bits) put(0, 8 - bits);
    put16(out, (uint32_t)left);
    put16(out, (uint32_t)(~left & 0xFFFF));
    out.insert(out.end(), left, 0);
    return out;
}

inline Bytes zip_build(const ZipSpec &layout) {
    Bytes out, central;
    std::vector<uint32_t> locals;
    for (const ZipSpecEntry &own : layout.entries) {
        const ZipSpecEntry &e = own.shares >= 0 ? layout.entries[(size_t)own.shares] : own;
        int64_t stated = own.uncompressed >= 0 ? own.uncompressed : e.uncompressed;
        uint32_t usize = stated >= 0 ? (uint32_t)stated : (uint32_t)e.data.size();
        uint32_t local = own.shares >= 0 ? locals[(size_t)own.shares] : layout.base + (uint32_t)out.size();
        locals.push_back(local);
        put32(central, 0x02014B50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, e.method);
        put32(central, 0);
        put32(central, 0);
        put32(central, (uint32_t)e.data.size());
        put32(central, usize);
        put16(central, (uint32_t)own.name.size());
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, local);
        central.insert(central.end(), own.name.begin(), own.name.end());
        if (own.shares >= 0) continue;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, 0);
        put16(out, e.method);
        put32(out, 0);  // time, date
        put32(out, 0);  // crc (never checked)
        put32(out, (uint32_t)e.data.size());
        put32(out, usize);
        put16(out, (uint32_t)e.name.size());
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    uint32_t cd_offset = layout.base + (uint32_t)out.size();
    out.insert(out.end(), central.begin(), central.end());
    uint32_t count = layout.count_override >= 0 ? (uint32_t)layout.count_override : (uint32_t)layout.entries.size();
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, (uint32_t)central.size());
    put32(out, cd_offset);
    put16(out, (uint32_t)(layout.comment > 65535 ? 65535 : layout.comment));
    out.insert(out.end(), layout.comment, (uint8_t)' ');
    return out;
}

// ---------------------------------------------------------------- dex

inline uint16_t op(int opcode, int hi) { return (uint16_t)(opcode | (hi << 8)); }

struct DexCode {
    std::vector<uint16_t> units;

    void add(std::initializer_list<uint16_t> u) { units.insert(units.end(), u); }
    void const16(int reg, int value) { add({op(0x13, reg), (uint16_t)value}); }
    void const4(int reg, int value) { add({op(0x12, (reg & 0xF) | ((value & 0xF) << 4))}); }
    // One sprite record: x..refw through a six-register static call, the
    // sheet as the first argument after the receiver of the constructor.
    void record(int sheet, int x, int y, int w, int h, int refw) {
        const16(1, x);
        const16(2, y);
        const16(3, w);
        const16(4, h);
        const16(5, refw);
        const16(6, 0);
        invoke_static_range(6, 1);
        const16(7, sheet);
        invoke_direct(3, 0, 7, 8);
    }
    void invoke_static_range(int count, int first) { add({op(0x77, count), 1, (uint16_t)first}); }
    void invoke_direct(int count, int c, int d, int e, int unused_g = 0) {
        add({(uint16_t)(0x70 | (unused_g << 8) | (count << 12)), 1, (uint16_t)(c | (d << 4) | (e << 8))});
    }
    void ret() { add({0x000E}); }
};

struct DexSpec {
    std::string class_name = "Lorg/kobble/app/b/i;";
    DexCode code;
    bool virtual_clinit = false;  // list the initialiser among the virtual methods
};

inline void uleb(Bytes &b, uint32_t v) {
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v) byte |= 0x80;
        b.push_back(byte);
    } while (v);
}

inline Bytes dex_build(const DexSpec &layout) {
    const char *strings[] = {"<clinit>", layout.class_name.c_str(), "<init>", "Lfoo/Other;"};
    Bytes d(112, 0);
    memcpy(d.data(), "dex\n035", 8);
    // String data first, after the header.
    uint32_t string_off[4];
    for (int i = 0; i < 4; i++) {
        string_off[i] = (uint32_t)d.size();
        uleb(d, (uint32_t)strlen(strings[i]));
        d.insert(d.end(), strings[i], strings[i] + strlen(strings[i]) + 1);
    }
    while (d.size() % 4) d.push_back(0);
    uint32_t string_ids = (uint32_t)d.size();
    for (uint32_t off : string_off) put32(d, off);
    uint32_t type_ids = (uint32_t)d.size();
    put32(d, 3);  // type 0: the other class
    put32(d, 1);  // type 1: the sprite class
    uint32_t method_ids = (uint32_t)d.size();
    put16(d, 1), put16(d, 0), put32(d, 2);  // method 0: <init>
    put16(d, 1), put16(d, 0), put32(d, 0);  // method 1: <clinit>
    // The code item.
    uint32_t code_off = (uint32_t)d.size();
    put16(d, 16), put16(d, 0), put16(d, 8), put16(d, 0);
    put32(d, 0);
    put32(d, (uint32_t)layout.code.units.size());
    for (uint16_t u : layout.code.units) put16(d, u);
    while (d.size() % 4) d.push_back(0);
    // Class data for the other class (no methods) and for the sprite class.
    uint32_t other_data = (uint32_t)d.size();
    uleb(d, 1), uleb(d, 0), uleb(d, 0), uleb(d, 0);
    uleb(d, 0), uleb(d, 8);  // one static field
    uint32_t sprite_data = (uint32_t)d.size();
    if (layout.virtual_clinit) {
        uleb(d, 0), uleb(d, 0), uleb(d, 1), uleb(d, 1);
        uleb(d, 0), uleb(d, 1), uleb(d, 0x100);     // direct: <init>, with code
        uleb(d, 1), uleb(d, 8), uleb(d, code_off);  // virtual: <clinit>
    } else {
        uleb(d, 0), uleb(d, 0), uleb(d, 2), uleb(d, 0);
        uleb(d, 0), uleb(d, 1), uleb(d, 0);          // <init> without code
        uleb(d, 1), uleb(d, 8), uleb(d, code_off);   // <clinit>
    }
    while (d.size() % 4) d.push_back(0);
    uint32_t class_defs = (uint32_t)d.size();
    for (int c = 0; c < 2; c++) {
        size_t at = d.size();
        d.insert(d.end(), 32, 0);
        set32(d, at, (uint32_t)c);
        set32(d, at + 24, c == 0 ? other_data : sprite_data);
    }
    set32(d, 56, 4), set32(d, 60, string_ids);
    set32(d, 64, 2), set32(d, 68, type_ids);
    set32(d, 88, 2), set32(d, 92, method_ids);
    set32(d, 96, 2), set32(d, 100, class_defs);
    set32(d, 32, (uint32_t)d.size());
    return d;
}

// Record i of the standard table: distinct, easily checked values.
inline void standard_record(int i, int out[6]) {
    out[0] = 2 + i % 19;
    out[1] = i * 4;
    out[2] = i * 3;
    out[3] = 16 + i % 7;
    out[4] = 20 + i % 5;
    out[5] = 1024;
}

inline DexCode standard_code(int records) {
    DexCode code;
    for (int i = 0; i < records; i++) {
        int r[6];
        standard_record(i, r);
        code.record(r[0], r[1], r[2], r[3], r[4], r[5]);
    }
    return code;
}

// ---------------------------------------------------------------- fake APK

inline Bytes png_header(uint32_t width, uint32_t height) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
    b.insert(b.end(), {8, 6, 0, 0, 0});
    return b;
}

// Every entry a complete import needs, with deflated and stored data mixed.
inline std::vector<ZipSpecEntry> apk_entries(int maps = 42) {
    std::vector<ZipSpecEntry> e;
    e.push_back(stored("AndroidManifest.xml", text_bytes("<manifest/>")));
    for (int v = 0; v < SHEET_COUNT; v++)
        e.push_back(stored(std::string("res/drawable-hdpi/") + sheet_name(v) + ".png", png_header(1024, 2048)));
    for (int m = 0; m < maps; m++) {
        char name[64];
        snprintf(name, sizeof name, "res/raw/map%02d.map", m);
        e.push_back(deflated(name, text_bytes(std::string("map ") + name)));
    }
    for (const char *s : IMPORT_REQUIRED_SOUNDS)
        e.push_back(deflated(std::string("res/raw/") + s + ".ogg",
                             text_bytes(std::string("OggS ") + s)));
    e.push_back(stored("res/raw/brimtolvash_bgm3.ogg", text_bytes("OggS bgm3")));
    e.push_back(stored("res/raw/breeak.ogg", text_bytes("OggS break")));
    e.push_back(stored("assets/language.eng", text_bytes("Game Rules\n")));
    e.push_back(stored("res/layout/main.xml", text_bytes("<ignored/>")));
    DexSpec dex;
    dex.code = standard_code(IMPORT_SPRITE_ROWS);
    dex.code.ret();
    e.push_back(deflated("classes.dex", dex_build(dex)));
    return e;
}

inline ZipSpecEntry *find_entry(std::vector<ZipSpecEntry> &e, const std::string &name) {
    for (ZipSpecEntry &x : e)
        if (x.name == name) return &x;
    return nullptr;
}
inline void remove_entry(std::vector<ZipSpecEntry> &e, const std::string &name) {
    for (size_t i = 0; i < e.size(); i++)
        if (e[i].name == name) {
            e.erase(e.begin() + (long)i);
            return;
        }
}

// ---------------------------------------------------------------- files

// A small pack of one entry, standing where an import will write.
inline const Bytes OLD_PACK = [] {
    Bytes b = text_bytes("KBLPACK1");
    put32(b, 1);
    put16(b, 3);
    for (char c : std::string("old")) b.push_back((uint8_t)c);
    put32(b, 12 + 2 + 3 + 8);
    put32(b, 4);
    for (char c : std::string("data")) b.push_back((uint8_t)c);
    return b;
}();

// A folder in the test process's scratch folder, removed with everything in it.
struct TempDir {
    std::string path;
    explicit TempDir(const char *tag) {
        static int serial = 0;
        char buf[256];
        snprintf(buf, sizeof buf, "%s/kbl_%s_%d_%d", testdir::scratch_dir().c_str(), tag, (int)getpid(), serial++);
        path = buf;
        SDL_CreateDirectory(buf);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline bool write_file(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    size_t n = b.empty() ? 0 : fwrite(b.data(), 1, b.size(), f);
    return fclose(f) == 0 && n == b.size();
}

inline Bytes read_file(const std::string &path) {
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

struct PackView {
    struct Entry {
        std::string name;
        uint32_t offset, size;
    };
    std::vector<Entry> entries;
    Bytes bytes;
};

// Parses a pack and checks the writer's layout: magic, count, names in
// byte-wise order, data back to back from the directory's end to the file's.
inline ::testing::AssertionResult pack_check(const std::string &path, PackView *view) {
    Bytes b = read_file(path);
    if (b.size() < 12 || memcmp(b.data(), "KBLPACK1", 8) != 0) return ::testing::AssertionFailure() << "no magic";
    uint32_t n = get32(b, 8);
    size_t p = 12;
    for (uint32_t i = 0; i < n; i++) {
        if (p + 2 > b.size()) return ::testing::AssertionFailure() << "directory cut";
        uint32_t len = b[p] | (b[p + 1] << 8);
        if (p + 10 + len > b.size()) return ::testing::AssertionFailure() << "directory cut";
        PackView::Entry e{std::string((const char *)&b[p + 2], len), get32(b, p + 2 + len), get32(b, p + 6 + len)};
        view->entries.push_back(e);
        p += 10 + len;
    }
    uint64_t expect = p;
    for (size_t i = 0; i < view->entries.size(); i++) {
        const PackView::Entry &e = view->entries[i];
        if (e.offset != expect) return ::testing::AssertionFailure() << e.name << " not back to back";
        expect += e.size;
        if (i > 0 && strcmp(view->entries[i - 1].name.c_str(), e.name.c_str()) > 0)
            return ::testing::AssertionFailure() << e.name << " out of order";
    }
    if (expect != b.size()) return ::testing::AssertionFailure() << "ends at " << expect << " of " << b.size();
    view->bytes = b;
    return ::testing::AssertionSuccess();
}

inline std::string pack_entry_text(const PackView &v, const std::string &name) {
    for (const PackView::Entry &e : v.entries)
        if (e.name == name) return std::string((const char *)&v.bytes[e.offset], e.size);
    return "<absent>";
}

}  // namespace import_fixtures
