// Reads the sprite table out of the game's compiled code: finds the sprite
// class in classes.dex and evaluates the constant loads of its static
// initialiser, which builds one record per sprite with a six-argument static
// call followed by a constructor call.
#include "import/import_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Type descriptor of the class whose static initialiser builds the sprite records; it is matched
// byte for byte against the class's type string.
const char DEX_SPRITE_CLASS[] = "Lorg/kobble/app/b/i;";
const char DEX_CLINIT[] = "<clinit>";
// Size of the simulated register file; 16-bit register numbers are reduced modulo this size so
// every index stays inside `regs`.
constexpr int DEX_REGISTERS = 512;

// Sizes and offsets copied from the dex header; every later read through them is first checked
// with `dex_inside`.
struct DexFile {
    const uint8_t *data;
    uint64_t size;
    uint32_t string_ids_size, string_ids_off;
    uint32_t type_ids_size, type_ids_off;
    uint32_t method_ids_size, method_ids_off;
    uint32_t class_defs_size, class_defs_off;
};

// Compares `len` with `size - offset` rather than adding, so a huge offset or length cannot wrap
// past the check.
bool dex_inside(const DexFile *d, uint64_t offset, uint64_t len) {
    return offset <= d->size && len <= d->size - offset;
}

uint32_t dex_u32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t dex_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// ULEB128 of at most five bytes, every byte inside the file.
bool dex_uleb(const DexFile *d, uint64_t *pos, uint32_t *out) {
    uint32_t value = 0;
    for (int i = 0; i < 5; i++) {
        if (*pos >= d->size) return false;
        uint8_t b = d->data[(*pos)++];
        value |= (uint32_t)(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            *out = value;
            return true;
        }
    }
    return false;
}

// The NUL-terminated bytes of string i, or null.
const char *dex_string(const DexFile *d, uint32_t index) {
    if (index >= d->string_ids_size) return nullptr;
    uint64_t entry = (uint64_t)d->string_ids_off + 4ull * index;
    if (!dex_inside(d, entry, 4)) return nullptr;
    uint64_t pos = dex_u32(d->data + entry);
    if (pos >= d->size) return nullptr;
    uint32_t utf16_len;
    if (!dex_uleb(d, &pos, &utf16_len)) return nullptr;
    if (pos >= d->size || !memchr(d->data + pos, 0, (size_t)(d->size - pos))) return nullptr;
    return (const char *)d->data + pos;
}

bool dex_string_is(const DexFile *d, uint32_t index, const char *want) {
    const char *s = dex_string(d, index);
    return s && strcmp(s, want) == 0;
}

enum WalkResult { WALK_FAIL = 0, WALK_FOUND = 1, WALK_NONE = 2 };

// Searches one of the two method lists for the initialiser.
WalkResult dex_find_clinit(const DexFile *d, uint64_t *pos, uint32_t methods, uint32_t *code_off) {
    uint32_t index = 0;
    for (uint32_t m = 0; m < methods; m++) {
        uint32_t diff, flags, code;
        if (!dex_uleb(d, pos, &diff) || !dex_uleb(d, pos, &flags) || !dex_uleb(d, pos, &code)) return WALK_FAIL;
        index += diff;
        if (index >= d->method_ids_size) return WALK_FAIL;
        uint64_t entry = (uint64_t)d->method_ids_off + 8ull * index;
        if (!dex_inside(d, entry, 8)) return WALK_FAIL;
        if (code != 0 && dex_string_is(d, dex_u32(d->data + entry + 4), DEX_CLINIT)) {
            *code_off = code;
            return WALK_FOUND;
        }
    }
    return WALK_NONE;
}

// The class data of the sprite class: fields skipped, methods searched.
WalkResult dex_class_clinit(const DexFile *d, uint32_t class_data_off, uint32_t *code_off) {
    uint64_t pos = class_data_off;
    if (pos >= d->size) return WALK_FAIL;
    uint32_t static_fields, instance_fields, direct, virt;
    if (!dex_uleb(d, &pos, &static_fields) || !dex_uleb(d, &pos, &instance_fields) ||
        !dex_uleb(d, &pos, &direct) || !dex_uleb(d, &pos, &virt))
        return WALK_FAIL;
    uint64_t fields = (uint64_t)static_fields + instance_fields;
    for (uint64_t f = 0; f < fields; f++) {
        uint32_t skip;
        if (!dex_uleb(d, &pos, &skip) || !dex_uleb(d, &pos, &skip)) return WALK_FAIL;
    }
    if (direct == 0 && virt == 0) return WALK_NONE;
    WalkResult r = dex_find_clinit(d, &pos, direct, code_off);
    if (r != WALK_NONE) return r;
    return dex_find_clinit(d, &pos, virt, code_off);
}

// Straight-line evaluation of the initialiser's constant loads.
int dex_run_clinit(const DexFile *d, uint32_t code_off, SpriteTable *out) {
    if (!dex_inside(d, code_off, 16)) return 0;
    uint32_t units = dex_u32(d->data + code_off + 12);
    uint64_t insns = (uint64_t)code_off + 16;
    if (!dex_inside(d, insns, 2ull * units)) return 0;
    const uint8_t *code = d->data + insns;

    int32_t regs[DEX_REGISTERS] = {};
    int32_t captured[5] = {};
    bool pending = false;
    uint64_t pc = 0;
    while (pc < units) {
        const uint8_t *u = code + 2 * pc;
        int op = u[0];
        uint64_t len = (uint64_t)dex_insn_units(op);
        // An instruction cut off by the end of the code ends the walk rather than reading past it.
        if (pc + len > units) break;
        int a = u[1] & 0x0F, b = u[1] >> 4, aa = u[1];
        uint16_t u1 = len >= 2 ? dex_u16(u + 2) : 0;
        uint16_t u2 = len >= 3 ? dex_u16(u + 4) : 0;
        switch (op) {
        case 0x01:
        case 0x07:
            regs[a] = regs[b];
            break;
        case 0x02:
        case 0x08:
            regs[aa] = regs[u1 % DEX_REGISTERS];
            break;
        case 0x03:
        case 0x09:
            regs[u1 % DEX_REGISTERS] = regs[u2 % DEX_REGISTERS];
            break;
        case 0x12:
            // Sign-extends the 4-bit literal: nibble 0xF gives (15 ^ 8) - 8 = -1, and 7 gives 15 -
            // 8 = 7.
            regs[a] = (int32_t)((b ^ 8) - 8);
            break;
        case 0x13:
            regs[aa] = (int16_t)u1;
            break;
        case 0x14:
            // The 32-bit literal is stored low half first.
            regs[aa] = (int32_t)((uint32_t)u1 | ((uint32_t)u2 << 16));
            break;
        case 0x15:
            // The 16-bit literal fills the top half, so 0x4000 becomes 0x40000000.
            regs[aa] = (int32_t)((uint32_t)u1 << 16);
            break;
        case 0x77:
            if (aa == 6) {
                // The five values come from the first five registers of the range starting at
                // register `u2`.
                for (int i = 0; i < 5; i++) captured[i] = regs[(u2 + i) % DEX_REGISTERS];
                pending = true;
            }
            break;
        case 0x70:
            // The argument count of the invoke format sits in bits 12-15.
            if (b == 3 && pending) {
                if (out->count >= IMPORT_SPRITE_MAX) return 0;
                int32_t *row = out->rows[out->count++];
                // Bits 4-7 of the register word name the call's second argument register.
                row[0] = regs[(u2 >> 4) & 0x0F];
                for (int i = 0; i < 5; i++) row[1 + i] = captured[i];
                pending = false;
            }
            break;
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x11:
            // A return ends the walk; jumping `pc` to the end skips the length step.
            pc = units;
            continue;
        default:
            if (op >= 0x28 && op <= 0x3D) return 0;
            break;
        }
        pc += len;
    }
    // Succeeds only when exactly the expected number of records was built.
    return out->count == IMPORT_SPRITE_ROWS;
}

}  // namespace

// Number of 16-bit code units per opcode, used to step from one instruction to the next; the wide
// constant 0x18 takes five, and any opcode not listed counts as one.
int dex_insn_units(int op) {
    op &= 0xFF;
    if (op == 0x18) return 5;
    switch (op) {
    case 0x02: case 0x05: case 0x08: case 0x13: case 0x15: case 0x16: case 0x19: case 0x1A:
    case 0x1C: case 0x1F: case 0x20: case 0x22: case 0x23: case 0x29:
        return 2;
    case 0x03: case 0x06: case 0x09: case 0x14: case 0x17: case 0x1B:
        return 3;
    default:
        break;
    }
    if ((op >= 0x2D && op <= 0x3D) || (op >= 0x44 && op <= 0x6D) || (op >= 0x90 && op <= 0xAF) ||
        (op >= 0xD0 && op <= 0xE2))
        return 2;
    if ((op >= 0x24 && op <= 0x26) || (op >= 0x2A && op <= 0x2C) || (op >= 0x6E && op <= 0x72) ||
        (op >= 0x74 && op <= 0x78))
        return 3;
    return 1;
}

int dex_sprite_table(const uint8_t *data, size_t size, SpriteTable *out) {
    out->count = 0;
    // The header is 112 bytes, so every fixed-offset read below lies inside the data.
    if (size < 112 || memcmp(data, "dex\n", 4) != 0) return 0;
    DexFile d = {};
    d.data = data;
    d.size = size;
    d.string_ids_size = dex_u32(data + 56);
    d.string_ids_off = dex_u32(data + 60);
    d.type_ids_size = dex_u32(data + 64);
    d.type_ids_off = dex_u32(data + 68);
    d.method_ids_size = dex_u32(data + 88);
    d.method_ids_off = dex_u32(data + 92);
    d.class_defs_size = dex_u32(data + 96);
    d.class_defs_off = dex_u32(data + 100);

    // Only the first class definition whose type matches is evaluated; a malformed class data
    // block there returns 0 rather than moving on to later definitions.
    for (uint32_t i = 0; i < d.class_defs_size; i++) {
        uint64_t def = (uint64_t)d.class_defs_off + 32ull * i;
        if (!dex_inside(&d, def, 32)) return 0;
        uint32_t class_idx = dex_u32(data + def);
        uint32_t class_data_off = dex_u32(data + def + 24);
        if (class_idx >= d.type_ids_size || class_data_off == 0) continue;
        uint64_t type_entry = (uint64_t)d.type_ids_off + 4ull * class_idx;
        if (!dex_inside(&d, type_entry, 4)) continue;
        if (!dex_string_is(&d, dex_u32(data + type_entry), DEX_SPRITE_CLASS)) continue;
        uint32_t code_off = 0;
        WalkResult r = dex_class_clinit(&d, class_data_off, &code_off);
        if (r == WALK_FAIL) return 0;
        if (r == WALK_NONE) continue;
        return dex_run_clinit(&d, code_off, out);
    }
    return 0;
}

uint8_t *sprite_table_text(const SpriteTable *table, uint64_t *out_size) {
    // Six 11-character numbers, five blanks and a line break per record.
    size_t cap = (size_t)table->count * 6 * 12 + 1;
    // The buffer comes from malloc, so the caller releases it with free.
    char *text = (char *)malloc(cap);
    if (!text) return nullptr;
    size_t len = 0;
    for (int i = 0; i < table->count; i++) {
        const int32_t *r = table->rows[i];
        int n = snprintf(text + len, cap - len, "%d %d %d %d %d %d\n", (int)r[0], (int)r[1], (int)r[2], (int)r[3],
                         (int)r[4], (int)r[5]);
        // A result that would not fit frees the buffer and reports failure rather than returning
        // cut text.
        if (n < 0 || (size_t)n >= cap - len) {
            free(text);
            return nullptr;
        }
        len += (size_t)n;
    }
    *out_size = len;
    return (uint8_t *)text;
}
