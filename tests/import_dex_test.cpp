// The sprite table read from the sprite class's static initialiser.
#include "import_fixtures.h"

#include <algorithm>
#include <memory>

using namespace import_fixtures;

namespace {

// The table lives behind a unique_ptr, so Decoded is returned by value without copying the table
// itself.
struct Decoded {
    std::unique_ptr<SpriteTable> table{new SpriteTable()};
    int ok = 0;
};

// Runs the reader over a whole dex file. The table's count is kept even when ok is 0, which the
// record-count cases check.
Decoded decode(const Bytes &dex) {
    Decoded d;
    d.ok = dex_sprite_table(dex.data(), dex.size(), d.table.get());
    return d;
}

// Wraps a method body in an otherwise default DexSpec, so only the code differs from a good file.
Decoded decode_code(const DexCode &code) {
    DexSpec layout;
    layout.code = code;
    return decode(dex_build(layout));
}

}  // namespace

TEST(ImportDexWalk, StandardTableAndConstantForms) {
    // Record 0 uses every constant form; the rest is the standard table.
    DexCode code;
    // const/4 holds a 4-bit literal that is sign-extended, so 0xF reads as -1.
    code.const4(1, 0xF);                            // -1
    code.add({op(0x13, 2), 0x8000});                // const/16 -32768
    // The 32-bit literal is given low unit first: 0x5678 then 0x1234 makes 0x12345678.
    code.add({op(0x14, 3), 0x5678, 0x1234});        // const 0x12345678
    // const/high16 puts its unit in the upper half: 0xFFFF << 16 is -65536 as int32.
    code.add({op(0x15, 4), 0xFFFF});                // const/high16 -65536
    code.add({op(0x03, 0), 5, 2});                  // move/16 v5, v2
    // Going by first[] below, registers v1 to v5 of this static range call become fields 1 to 5 of
    // the record.
    code.invoke_static_range(6, 1);
    // The sheet value 3 travels v9 to v10 to v7 through two move forms, which the reader must
    // follow to reach the direct call.
    code.const4(9, 3);
    code.add({op(0x02, 10), 9});                    // move/from16 v10, v9
    code.add({op(0x01, 7 | (10 << 4))});            // move v7, v10
    code.invoke_direct(3, 0, 7, 8);                 // the sheet comes from v7
    for (int i = 1; i < IMPORT_SPRITE_ROWS; i++) {
        int r[6];
        standard_record(i, r);
        code.record(r[0], r[1], r[2], r[3], r[4], r[5]);
    }
    code.ret();
    Decoded d = decode_code(code);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.table->count, IMPORT_SPRITE_ROWS);
    const int32_t first[6] = {3, -1, -32768, 0x12345678, -65536, -32768};
    for (int k = 0; k < 6; k++) EXPECT_EQ(d.table->rows[0][k], first[k]) << "field " << k;
    for (int i = 1; i < IMPORT_SPRITE_ROWS; i++) {
        int r[6];
        standard_record(i, r);
        for (int k = 0; k < 6; k++) ASSERT_EQ(d.table->rows[i][k], r[k]) << "record " << i;
    }

    uint64_t size = 0;
    uint8_t *text = sprite_table_text(d.table.get(), &size);
    ASSERT_NE(text, nullptr);
    std::string s((const char *)text, size);
    free(text);
    // 0x12345678 prints as 305419896: each row is one line of signed decimal numbers.
    EXPECT_EQ(s.substr(0, s.find('\n') + 1), "3 -1 -32768 305419896 -65536 -32768\n");
    EXPECT_EQ(s.back(), '\n');
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), IMPORT_SPRITE_ROWS);
}

TEST(ImportDexWalk, RecordRulesAndFailures) {
    struct Case {
        const char *what;
        void (*build)(DexCode &c);
        int ok;
        int count;
    } cases[] = {
        {"224 records", [](DexCode &) {}, 1, 224},
        {"223 records", [](DexCode &c) { c = standard_code(223); }, 0, 223},
        {"225 records", [](DexCode &c) { c = standard_code(225); }, 0, 225},
        {"257 records stop at the limit", [](DexCode &c) { c = standard_code(257); }, 0, 256},
        {"a lone invoke-direct adds nothing",
         [](DexCode &c) {
             // An invoke-direct before any invoke-static/range has no captured arguments, so it
             // makes no record.
             DexCode head;
             head.invoke_direct(3, 0, 7, 8);
             head.units.insert(head.units.end(), c.units.begin(), c.units.end());
             c = head;
         },
         1, 224},
        {"invoke-direct with an unused register field still counts",
         [](DexCode &c) {
             // This builds 223 standard records plus one by hand whose direct call sets its unused
             // register field; the record still counts, giving 224.
             c = standard_code(223);
             c.invoke_static_range(6, 1);
             c.invoke_direct(3, 0, 7, 8, /*unused_g=*/5);
         },
         1, 224},
        {"invoke-direct with two arguments is ignored",
         [](DexCode &c) {
             // A direct call with two arguments is not a record call, so the count stays at 223
             // and the table is refused.
             c = standard_code(223);
             c.invoke_static_range(6, 1);
             c.invoke_direct(2, 0, 7, 0);
         },
         0, 223},
        {"invoke-static/range with five arguments captures nothing",
         [](DexCode &c) {
             // A static range of five registers is not captured, so the direct call after it adds
             // no record.
             c = standard_code(223);
             c.invoke_static_range(5, 1);
             c.invoke_direct(3, 0, 7, 8);
         },
         0, 223},
        {"an if fails even when not taken", [](DexCode &c) { c.add({op(0x38, 0), 2}); }, 0, 224},
        {"a goto fails", [](DexCode &c) { c.add({op(0x28, 1)}); }, 0, 224},
        {"a walk without return ends at the last unit", [](DexCode &) {}, 1, 224},
        {"an instruction running past the end ends the walk",
         [](DexCode &c) { c.add({op(0x18, 0), 1, 2}); }, 1, 224},
        {"records after a return are not read",
         [](DexCode &c) {
             // The walk stops at the return, so the record written after it is not counted.
             c.ret();
             c.record(2, 0, 0, 1, 1, 1);
         },
         1, 224},
        {"unknown opcodes are skipped by their length",
         [](DexCode &c) {
             // Opcodes the reader does not interpret are stepped over by their length. The
             // const-wide's four literal units are passed over, not read as instructions.
             DexCode head;
             head.add({op(0x1A, 0), 7});        // const-string: 2 units
             head.add({op(0x6E, 0x10), 1, 0});  // invoke-virtual: 3 units
             head.add({0xFF});                  // unassigned: 1 unit
             head.add({op(0x18, 0), 0, 0, 0, 0});
             head.units.insert(head.units.end(), c.units.begin(), c.units.end());
             c = head;
         },
         1, 224},
    };
    for (const Case &c : cases) {
        // Each case edits a standard body of 224 records with no return, so unchanged cases pass
        // by running off the last unit. The table holds at most 256 rows, and a branch fails the
        // walk even when it is not taken.
        DexCode code = standard_code(IMPORT_SPRITE_ROWS);
        c.build(code);
        Decoded d = decode_code(code);
        EXPECT_EQ(d.ok, c.ok) << c.what;
        EXPECT_EQ(d.table->count, c.count) << c.what;
    }
}

TEST(ImportDexWalk, FileStructure) {
    DexSpec good;
    good.code = standard_code(IMPORT_SPRITE_ROWS);
    good.code.ret();
    // This good file, ending in a return, is the base that every patched case copies.
    Bytes base = dex_build(good);
    ASSERT_TRUE(decode(base).ok);

    // An initialiser listed among the virtual methods instead of the direct ones is still found.
    DexSpec as_virtual = good;
    as_virtual.virtual_clinit = true;
    DexSpec other_class = good;
    other_class.class_name = "Lorg/kobble/app/b/j;";

    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = base;
        set32(b, at, v);
        return b;
    };
    // The header's field at 100 holds the class definition table's offset. Entries are 32 bytes
    // with the class data offset at +24, so class_defs + 32 + 24 is the second entry's, which the
    // skip cases show is the sprite class.
    uint32_t class_defs = get32(base, 100);
    // The patched header fields are 60 (string table offset), 64 (type count), 88 (method count),
    // 92 (method table offset), 96 (class definition count) and 100 (its offset). The header is
    // 112 bytes, so 111 bytes is one short.
    struct Case {
        const char *what;
        Bytes bytes;
        int ok;
    } cases[] = {
        {"initialiser among the virtual methods", dex_build(as_virtual), 1},
        {"another class name", dex_build(other_class), 0},
        {"shorter than a header", Bytes(base.begin(), base.begin() + 111), 0},
        {"bad magic", [&] { Bytes b = base; b[3] = 'x'; return b; }(), 0},
        {"class definitions past the end", patched(100, (uint32_t)base.size() - 16), 0},
        {"more class definitions than the file holds, sprite class found first", patched(96, 1000), 1},
        {"method index out of range", patched(88, 1), 0},
        {"method table outside the file", patched(92, 0xFFFFFFF0u), 0},
        {"string table outside the file", patched(60, 0xFFFFFFF0u), 0},
        {"type index out of range skips the class", patched(64, 1), 0},
        {"class data at offset 0 skips the class", patched(class_defs + 32 + 24, 0), 0},
        {"class data outside the file", patched(class_defs + 32 + 24, 0x7FFFFFFF), 0},
        {"file cut inside the code", Bytes(base.begin(), base.begin() + 400), 0},
    };
    for (const Case &c : cases) {
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.ok, c.ok) << c.what;
    }
}

TEST(ImportDexWalk, InstructionLengths) {
    struct Case {
        int opcode, units;
    } cases[] = {{0x00, 1}, {0x01, 1}, {0x02, 2}, {0x03, 3}, {0x05, 2}, {0x06, 3}, {0x0E, 1}, {0x12, 1},
                 {0x13, 2}, {0x14, 3}, {0x18, 5}, {0x1A, 2}, {0x1B, 3}, {0x24, 3}, {0x26, 3}, {0x27, 1},
                 {0x28, 1}, {0x29, 2}, {0x2A, 3}, {0x2C, 3}, {0x2D, 2}, {0x3D, 2}, {0x3E, 1}, {0x43, 1},
                 {0x44, 2}, {0x6D, 2}, {0x6E, 3}, {0x72, 3}, {0x73, 1}, {0x74, 3}, {0x78, 3}, {0x79, 1},
                 {0x8F, 1}, {0x90, 2}, {0xAF, 2}, {0xB0, 1}, {0xCF, 1}, {0xD0, 2}, {0xE2, 2}, {0xE3, 1},
                 {0xFF, 1}};
    // dex_insn_units gives each opcode's length in 16-bit code units, including 1 for unassigned
    // opcodes such as 0xFF, which the walk uses to step over instructions it does not interpret.
    for (const Case &c : cases) EXPECT_EQ(dex_insn_units(c.opcode), c.units) << std::hex << c.opcode;
}
