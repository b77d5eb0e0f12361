// classes.dex writer: a few small classes, one of which builds the sprite table in its
// static initialiser the way a compiler lays such code out.
#include "demo/demo_internal.h"

#include <cstdlib>
#include <cstring>

// Capacity limits for the model tables; add_string, add_type, add_proto, add_field and add_method
// clear ok instead of writing past these bounds.
#define DEX_MAX_STRINGS 64
#define DEX_MAX_TYPES 24
#define DEX_MAX_PROTOS 16
#define DEX_MAX_FIELDS 16
#define DEX_MAX_METHODS 24
#define DEX_NO_INDEX 0xFFFFFFFFu

// Access flags are written into class defs and encoded class data; write_class_data treats any
// method carrying STATIC or CONSTRUCTOR as direct and every other as virtual.
#define ACC_PUBLIC 0x1u
#define ACC_PROTECTED 0x4u
#define ACC_STATIC 0x8u
#define ACC_FINAL 0x10u
#define ACC_SYNTHETIC 0x1000u
#define ACC_CONSTRUCTOR 0x10000u

static const char *const T_OBJECT = "Ljava/lang/Object;";
static const char *const T_ACTIVITY = "Landroid/app/Activity;";
static const char *const T_BUNDLE = "Landroid/os/Bundle;";
static const char *const T_MAIN = "Lorg/kobble/app/MainActivity;";
static const char *const T_A = "Lorg/kobble/app/a;";
static const char *const T_G = "Lorg/kobble/app/b/g;";
static const char *const T_I = "Lorg/kobble/app/b/i;";
static const char *const T_I_ARRAY = "[Lorg/kobble/app/b/i;";
static const char *const T_INT_ARRAY = "[I";

// A method prototype kept by value: return descriptor, up to six parameter descriptors, and its
// shorty string built by add_proto.
struct DexProto {
    const char *ret;
    int nparams;
    const char *params[6];
    const char *shorty;  // points into the model's pool, which never moves
};
struct DexField {
    const char *cls, *name, *type;
};
struct DexMethod {
    const char *cls, *name;
    int proto;  // index into the declared protos (before sorting)
};

struct SortedMethod {
    const char *cls, *name;
    int proto;  // final proto index
};

// Strings, types, protos, fields and methods the file names, stored as pointers to caller-owned
// text and deduplicated by content; dex_sort reorders strings, types and protos in place, so an
// index taken before sorting is stale afterwards.
struct DexModel {
    const char *strings[DEX_MAX_STRINGS];
    int nstrings;
    const char *types[DEX_MAX_TYPES];
    int ntypes;
    DexProto protos[DEX_MAX_PROTOS];
    int nprotos;
    DexField fields[DEX_MAX_FIELDS];
    int nfields;
    DexMethod methods[DEX_MAX_METHODS];
    int nmethods;
    // Eight bytes per shorty is enough for a return char, six parameter chars and the NUL; g.a
    // yields "LIIIIII" plus the NUL, exactly eight.
    char shorty_pool[DEX_MAX_PROTOS][8];
    SortedMethod sorted_methods[DEX_MAX_METHODS];  // the method and field ids in file order
    DexField sorted_fields[DEX_MAX_FIELDS];
    // Sticky failure flag: once any add exceeds a limit it stays 0, and demo_dex checks it after
    // dex_declare.
    int ok;
};

// Linear strcmp search, so the result is the table position, which is the final string id once
// strings are sorted; -1 when absent.
static int find_string(const DexModel *m, const char *s) {
    for (int i = 0; i < m->nstrings; ++i)
        if (strcmp(m->strings[i], s) == 0) return i;
    return -1;
}
// Duplicates by content are ignored, so repeating a name or descriptor adds nothing.
static void add_string(DexModel *m, const char *s) {
    if (find_string(m, s) >= 0) return;
    if (m->nstrings == DEX_MAX_STRINGS) {
        m->ok = 0;
        return;
    }
    m->strings[m->nstrings++] = s;
}
static int find_type(const DexModel *m, const char *t) {
    for (int i = 0; i < m->ntypes; ++i)
        if (strcmp(m->types[i], t) == 0) return i;
    return -1;
}
// Every type descriptor is also entered as a string, because type ids refer to the string holding
// the descriptor.
static void add_type(DexModel *m, const char *t) {
    add_string(m, t);
    if (find_type(m, t) >= 0) return;
    if (m->ntypes == DEX_MAX_TYPES) {
        m->ok = 0;
        return;
    }
    m->types[m->ntypes++] = t;
}
// Reference and array types collapse to 'L' and primitives keep their letter: "[I" gives 'L', "I"
// gives 'I'.
static char shorty_char(const char *t) { return (t[0] == 'L' || t[0] == '[') ? 'L' : t[0]; }

// Returns the index of an existing proto with the same return and parameter list, otherwise
// appends one and registers all its types; on overflow or more than six parameters it clears ok
// and returns 0.
static int add_proto(DexModel *m, const char *ret, int n, const char *const *params) {
    for (int i = 0; i < m->nprotos; ++i) {
        DexProto *p = &m->protos[i];
        if (strcmp(p->ret, ret) || p->nparams != n) continue;
        int same = 1;
        for (int k = 0; k < n; ++k) same &= strcmp(p->params[k], params[k]) == 0;
        if (same) return i;
    }
    if (m->nprotos == DEX_MAX_PROTOS || n > 6) {
        m->ok = 0;
        return 0;
    }
    DexProto *p = &m->protos[m->nprotos];
    char *shorty = m->shorty_pool[m->nprotos];
    p->ret = ret;
    p->nparams = n;
    p->shorty = shorty;
    shorty[0] = shorty_char(ret);
    add_type(m, ret);
    for (int k = 0; k < n; ++k) {
        p->params[k] = params[k];
        shorty[k + 1] = shorty_char(params[k]);
        add_type(m, params[k]);
    }
    // Terminates the shorty after the return char and n parameter chars, at most index 7 of the
    // 8-byte slot.
    shorty[n + 1] = 0;
    return m->nprotos++;
}

// Fields are not deduplicated; each call appends a new entry.
static void add_field(DexModel *m, const char *cls, const char *name, const char *type) {
    if (m->nfields == DEX_MAX_FIELDS) {
        m->ok = 0;
        return;
    }
    add_type(m, cls);
    add_type(m, type);
    add_string(m, name);
    m->fields[m->nfields++] = DexField{cls, name, type};
}

// The proto index stored here refers to the pre-sort proto order; dex_sort maps it to the final
// index.
static void add_method(DexModel *m, const char *cls, const char *name, const char *ret, int n,
                       const char *const *params) {
    if (m->nmethods == DEX_MAX_METHODS) {
        m->ok = 0;
        return;
    }
    add_type(m, cls);
    add_string(m, name);
    int p = add_proto(m, ret, n, params);
    m->methods[m->nmethods++] = DexMethod{cls, name, p};
}

// ---- sorted index lookups (valid after dex_sort) ----

static int cmp_str(const void *a, const void *b) { return strcmp(*(const char *const *)a, *(const char *const *)b); }

static thread_local DexModel *s_sort_model;  // the comparators below read the model being sorted

// Once dex_sort has run, table position equals id, so these linear searches give the id to encode.
static int string_index(const DexModel *m, const char *s) { return find_string(m, s); }
static int type_index(const DexModel *m, const char *t) { return find_type(m, t); }

// Orders types by the id of their descriptor string, so strings must already be sorted; with
// strings sorted by strcmp, "I" precedes every "L..." descriptor.
static int cmp_type(const void *a, const void *b) {
    return string_index(s_sort_model, *(const char *const *)a) - string_index(s_sort_model, *(const char *const *)b);
}
// Orders protos by return type id, then parameter type ids left to right; when one parameter list
// is a prefix of the other, the shorter sorts first.
static int cmp_proto(const void *a, const void *b) {
    const DexProto *p = (const DexProto *)a, *q = (const DexProto *)b;
    int d = type_index(s_sort_model, p->ret) - type_index(s_sort_model, q->ret);
    if (d) return d;
    for (int k = 0; k < p->nparams && k < q->nparams; ++k) {
        d = type_index(s_sort_model, p->params[k]) - type_index(s_sort_model, q->params[k]);
        if (d) return d;
    }
    return p->nparams - q->nparams;
}

// Finds a proto by value rather than by index; dex_sort uses it to relocate each method's proto
// after the proto table is reordered.
static int proto_index(const DexModel *m, const char *ret, int n, const char *const *params) {
    for (int i = 0; i < m->nprotos; ++i) {
        const DexProto *p = &m->protos[i];
        if (strcmp(p->ret, ret) || p->nparams != n) continue;
        int same = 1;
        for (int k = 0; k < n; ++k) same &= strcmp(p->params[k], params[k]) == 0;
        if (same) return i;
    }
    return -1;
}


// Fields sort by class type id, then name string id, then field type id; all three lookups rely on
// strings and types already being in final order.
static int cmp_field(const void *a, const void *b) {
    const DexField *p = (const DexField *)a, *q = (const DexField *)b;
    int d = type_index(s_sort_model, p->cls) - type_index(s_sort_model, q->cls);
    if (d) return d;
    d = string_index(s_sort_model, p->name) - string_index(s_sort_model, q->name);
    if (d) return d;
    return type_index(s_sort_model, p->type) - type_index(s_sort_model, q->type);
}
// Methods sort by class, then name, then the already-remapped final proto index.
static int cmp_method(const void *a, const void *b) {
    const SortedMethod *p = (const SortedMethod *)a, *q = (const SortedMethod *)b;
    int d = type_index(s_sort_model, p->cls) - type_index(s_sort_model, q->cls);
    if (d) return d;
    d = string_index(s_sort_model, p->name) - string_index(s_sort_model, q->name);
    if (d) return d;
    return p->proto - q->proto;
}

// Sorts every table into the order the format demands and fixes method proto indices.
static void dex_sort(DexModel *m) {
    // Shorties are added as strings before the string sort so they receive ids in the sorted
    // order; adding them afterwards would break the ordering every later lookup depends on.
    for (int i = 0; i < m->nprotos; ++i) add_string(m, m->protos[i].shorty);
    qsort(m->strings, (size_t)m->nstrings, sizeof m->strings[0], cmp_str);
    // The comparators read the model through this pointer, and each sort depends on the previous
    // one: types on string order, protos on type order, methods on proto order.
    s_sort_model = m;
    qsort(m->types, (size_t)m->ntypes, sizeof m->types[0], cmp_type);
    // Remember each method's proto by value before the protos move.
    for (int i = 0; i < m->nmethods; ++i) m->sorted_methods[i] = SortedMethod{m->methods[i].cls, m->methods[i].name, m->methods[i].proto};
    DexProto before[DEX_MAX_PROTOS];
    // The unsorted protos are copied so every method's old proto index still resolves to a ret and
    // param list after qsort moves them.
    memcpy(before, m->protos, sizeof before);
    qsort(m->protos, (size_t)m->nprotos, sizeof m->protos[0], cmp_proto);
    for (int i = 0; i < m->nmethods; ++i) {
        const DexProto *p = &before[m->sorted_methods[i].proto];
        // Looks up where that same prototype landed in the sorted table.
        m->sorted_methods[i].proto = proto_index(m, p->ret, p->nparams, p->params);
    }
    qsort(m->sorted_methods, (size_t)m->nmethods, sizeof m->sorted_methods[0], cmp_method);
    // Fields are sorted in a copy; fields keeps declaration order and sorted_fields gives the
    // field ids.
    memcpy(m->sorted_fields, m->fields, sizeof m->sorted_fields);
    qsort(m->sorted_fields, (size_t)m->nfields, sizeof m->sorted_fields[0], cmp_field);
}

// Matches on class and name only and returns the position in the sorted table, which is the field
// id placed in instructions; -1 when not declared.
static int field_index(const DexModel *m, const char *cls, const char *name) {
    for (int i = 0; i < m->nfields; ++i)
        if (!strcmp(m->sorted_fields[i].cls, cls) && !strcmp(m->sorted_fields[i].name, name)) return i;
    return -1;
}
// Also matches on class and name only, so among same-named overloads of one class the lowest id
// would be returned.
static int method_index(const DexModel *m, const char *cls, const char *name) {
    for (int i = 0; i < m->nmethods; ++i)
        if (!strcmp(m->sorted_methods[i].cls, cls) && !strcmp(m->sorted_methods[i].name, name)) return i;
    return -1;
}

// ---- byte output ----

struct Buf {
    uint8_t *p;
    size_t n, cap;
    // Sticky: after a failed realloc, put8 drops bytes and set32 does nothing, so the writers can
    // run to the end and demo_dex checks once.
    int failed;
};
// Capacity starts at 4096 and doubles until the request fits: with n=4000 and more=200, 4096 is
// too small and 8192 is chosen.
static void buf_need(Buf *b, size_t more) {
    if (b->failed || b->n + more <= b->cap) return;
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->n + more) cap *= 2;
    uint8_t *np = (uint8_t *)realloc(b->p, cap);
    if (!np) {
        b->failed = 1;
        return;
    }
    b->p = np;
    b->cap = cap;
}
static void put8(Buf *b, uint32_t v) {
    buf_need(b, 1);
    if (!b->failed) b->p[b->n++] = (uint8_t)v;
}
// Little-endian, low byte first, as put32 and set32 also write.
static void put16(Buf *b, uint32_t v) {
    put8(b, v & 0xFF);
    put8(b, (v >> 8) & 0xFF);
}
static void put32(Buf *b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Seven bits per byte, low group first, high bit set while more follow: 300 becomes 0xAC then
// 0x02.
static void put_uleb(Buf *b, uint32_t v) {
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        put8(b, byte | (v ? 0x80 : 0));
    } while (v);
}
static void align4(Buf *b) {
    while (b->n & 3) put8(b, 0);
}
// Overwrites four little-endian bytes at an already written offset; the caller must keep at+4
// within n, since no check is made here.
static void set32(Buf *b, size_t at, uint32_t v) {
    if (b->failed) return;
    b->p[at] = (uint8_t)v;
    b->p[at + 1] = (uint8_t)(v >> 8);
    b->p[at + 2] = (uint8_t)(v >> 16);
    b->p[at + 3] = (uint8_t)(v >> 24);
}

// ---- instructions ----

struct Code {
    uint16_t *u;
    uint32_t n, cap;
    int failed;
};
// Instruction buffer of 16-bit units, starting at 256 and doubling; failure is sticky as in Buf.
static void emit(Code *c, uint32_t unit) {
    if (c->failed) return;
    if (c->n == c->cap) {
        uint32_t cap = c->cap ? c->cap * 2 : 256;
        uint16_t *nu = (uint16_t *)realloc(c->u, cap * sizeof *nu);
        if (!nu) {
            c->failed = 1;
            return;
        }
        c->u = nu;
        c->cap = cap;
    }
    c->u[c->n++] = (uint16_t)unit;
}
// The shortest constant load, as a compiler picks it.
static void emit_const(Code *c, int reg, int32_t v) {
    // The one-unit form packs the register into 4 bits and the value into the top nibble, so it
    // needs both v in -8..7 and reg below 16; 8 into v2 therefore takes the two-unit 16-bit form.
    if (v >= -8 && v <= 7 && reg < 16) {
        emit(c, 0x12 | (reg << 8) | ((v & 0xF) << 12));
    } else if (v >= -32768 && v <= 32767) {
        emit(c, 0x13 | (reg << 8));
        emit(c, (uint32_t)(v & 0xFFFF));
    } else if ((v & 0xFFFF) == 0) {
        emit(c, 0x15 | (reg << 8));
        emit(c, (uint32_t)v >> 16);
    } else {
        emit(c, 0x14 | (reg << 8));
        emit(c, (uint32_t)v & 0xFFFF);
        emit(c, (uint32_t)v >> 16);
    }
}
// 35c: invoke-kind {vC, vD, vE...}, meth@BBBB with the argument count in bits 12-15.
static void emit_invoke35(Code *c, int op, int method, int n, int r0, int r1, int r2) {
    // Three units: opcode with the count in the top nibble, the method id, then up to three 4-bit
    // registers; every register is masked to 4 bits, so only v0..v15 can be named.
    emit(c, op | (n << 12));
    emit(c, method);
    // For {v7, v8, v6} the unit is 7 | 8<<4 | 6<<8 = 0x687.
    emit(c, (r0 & 15) | ((r1 & 15) << 4) | ((r2 & 15) << 8));
}
// Register in the high byte of the first unit, so vAA may be up to 255; the id or index fills the
// second unit.
static void emit_21c(Code *c, int op, int reg, int index) {
    emit(c, op | (reg << 8));
    emit(c, index);
}
// Both registers are 4-bit fields, a in bits 8-11 and b in bits 12-15.
static void emit_22c(Code *c, int op, int a, int b, int index) {
    emit(c, op | (a << 8) | (b << 12));
    emit(c, index);
}

struct MethodCode {
    const char *cls, *name;
    uint32_t access;
    uint16_t registers, ins, outs;
    Code code;
    uint32_t claimed_units;  // 0: the real count
    uint32_t off;            // code item offset once written
};

#define DEX_MAX_CODES 16

// The method bodies, in the order their code items are written.
struct DexCodes {
    MethodCode codes[DEX_MAX_CODES];
    int n;
};

// Names of g's five int fields, shared by dex_declare and the g.a body so the field ids match.
static const char *const G_FIELDS[5] = {"a", "b", "c", "d", "e"};

// The classes written, in class-def order.
struct ClassDef {
    const char *cls, *super;
    uint32_t access;
    // Offset of the class's encoded data, set in demo_dex just before write_class_data for that
    // class.
    uint32_t data_off;
};
#define DEX_CLASS_COUNT 4

// Every method and field the file names, the framework's as well as its own classes'.
static void dex_declare(DexModel *m) {
    // Static because its address is stored in the proto and must outlive this call; the locals
    // below are only read while the call runs.
    static const char *const SIX_INTS[6] = {"I", "I", "I", "I", "I", "I"};
    const char *init_i_params[2] = {"I", T_G};
    const char *bundle_params[1] = {T_BUNDLE};
    const char *int_param[1] = {"I"};
    // The framework methods get ids so the bodies can invoke them, but no code is written for
    // them.
    add_method(m, T_OBJECT, "<init>", "V", 0, nullptr);
    add_method(m, T_ACTIVITY, "<init>", "V", 0, nullptr);
    add_method(m, T_ACTIVITY, "onCreate", "V", 1, bundle_params);
    add_method(m, T_MAIN, "<init>", "V", 0, nullptr);
    add_method(m, T_MAIN, "onCreate", "V", 1, bundle_params);
    add_method(m, T_A, "<clinit>", "V", 0, nullptr);
    add_method(m, T_G, "<init>", "V", 0, nullptr);
    add_method(m, T_G, "a", T_G, 6, SIX_INTS);
    add_method(m, T_I, "-$$Nest$sma", "I", 1, int_param);
    add_method(m, T_I, "<clinit>", "V", 0, nullptr);
    add_method(m, T_I, "<init>", "V", 2, init_i_params);
    add_method(m, T_I, "a", "I", 0, nullptr);
    // Nine fields in total; their sorted order puts a.a at id 0, g.a..e at 1..5 and i.a, i.b, i.c
    // at 6..8.
    add_field(m, T_A, "a", T_INT_ARRAY);
    for (int k = 0; k < 5; ++k) add_field(m, T_G, G_FIELDS[k], "I");
    add_field(m, T_I, "a", T_I_ARRAY);
    add_field(m, T_I, "b", "I");
    add_field(m, T_I, "c", T_G);
}

// Appends the next body, so code items are written in the order the code_* functions call this.
static MethodCode *code_new(DexCodes *cs, const char *cls, const char *name, uint32_t access, int regs, int ins,
                            int outs) {
    MethodCode *mc = &cs->codes[cs->n++];
    mc->cls = cls;
    mc->name = name;
    mc->access = access;
    mc->registers = (uint16_t)regs;
    mc->ins = (uint16_t)ins;
    mc->outs = (uint16_t)outs;
    return mc;
}

// MainActivity: a constructor and onCreate that only call up and touch the table.
static void code_main_activity(const DexModel *m, DexCodes *cs) {
    // One register holding this, which is also the single out passed to the superclass
    // constructor.
    MethodCode *mc = code_new(cs, T_MAIN, "<init>", ACC_PUBLIC | ACC_CONSTRUCTOR, 1, 1, 1);
    emit_invoke35(&mc->code, 0x70, method_index(m, T_ACTIVITY, "<init>"), 1, 0, 0, 0);
    emit(&mc->code, 0x0E);
    mc = code_new(cs, T_MAIN, "onCreate", ACC_PROTECTED, 3, 2, 2);
    // this arrives in v1 and the Bundle in v2, the last of the three registers; both are passed
    // up.
    emit_invoke35(&mc->code, 0x6F, method_index(m, T_ACTIVITY, "onCreate"), 2, 1, 2, 0);
    // Reading i.a, a static field, makes the runtime initialise class i, which runs the sprite
    // table initialiser.
    emit_21c(&mc->code, 0x62, 0, field_index(m, T_I, "a"));
    emit(&mc->code, 0x0E);
}

// a.<clinit>: a small lookup table filled in a loop (branches; it is not the sprite table).
static void code_lookup_class(const DexModel *m, DexCodes *cs) {
    MethodCode *mc = code_new(cs, T_A, "<clinit>", ACC_STATIC | ACC_CONSTRUCTOR, 4, 0, 0);
    emit_const(&mc->code, 2, 8);                                  // 0: const/4 v2, 8 does not fit: const/16
    emit_22c(&mc->code, 0x23, 0, 2, type_index(m, T_INT_ARRAY));  // new-array v0, v2, [I
    emit_const(&mc->code, 1, 0);                                  // const/4 v1, 0
    // Branch offsets count code units from the branching instruction; the loop head here is unit
    // 5.
    uint32_t loop = mc->code.n;
    emit(&mc->code, 0x35 | (1 << 8) | (2 << 12));   // if-ge v1, v2, :done
    // The if-ge target is unknown until the loop body is written, so its offset unit is reserved
    // and patched afterwards.
    uint32_t patch = mc->code.n;
    emit(&mc->code, 0);
    emit(&mc->code, 0x4B | (1 << 8));               // aput v1, v0, v1
    emit(&mc->code, 0 | (1 << 8));
    emit(&mc->code, 0xD8 | (1 << 8));               // add-int/lit8 v1, v1, 1
    emit(&mc->code, 1 | (1 << 8));
    // The goto sits at unit 11, so back is 5-11 = -6, stored in the signed high byte as 0xFA.
    int back = (int)loop - (int)mc->code.n;
    emit(&mc->code, 0x28 | ((back & 0xFF) << 8));   // goto :loop
    // After the goto n is 12, so the if-ge offset is 12-5 = 7, landing on the sput-object; the
    // finished array holds 0..7.
    if (!mc->code.failed) mc->code.u[patch] = (uint16_t)(mc->code.n - loop);
    emit_21c(&mc->code, 0x69, 0, field_index(m, T_A, "a"));  // sput-object v0, a->a
    emit(&mc->code, 0x0E);
}

// g.<init> and g.a(IIIIII): the rectangle record.
static void code_rect_class(const DexModel *m, DexCodes *cs) {
    MethodCode *mc = code_new(cs, T_G, "<init>", ACC_PUBLIC | ACC_CONSTRUCTOR, 1, 1, 1);
    emit_invoke35(&mc->code, 0x70, method_index(m, T_OBJECT, "<init>"), 1, 0, 0, 0);
    emit(&mc->code, 0x0E);
    // Static factory: v0 for the new object and the six int arguments in v1..v6; only v1..v5 are
    // stored, into fields a..e.
    mc = code_new(cs, T_G, "a", ACC_PUBLIC | ACC_STATIC, 7, 6, 1);
    emit_21c(&mc->code, 0x22, 0, type_index(m, T_G));
    emit_invoke35(&mc->code, 0x70, method_index(m, T_G, "<init>"), 1, 0, 0, 0);
    for (int k = 0; k < 5; ++k) emit_22c(&mc->code, 0x59, 1 + k, 0, field_index(m, T_G, G_FIELDS[k]));
    emit(&mc->code, 0x11);  // return-object v0
}

// i.<clinit>: one new row per record, built through g.a and stored into i.a, as
// a compiler writes a static array initialiser; `clinit` picks the variant.
static void code_sprite_table(const DexModel *m, MethodCode *mc, int records, int clinit) {
    // Rows beyond DEMO_SPRITE_ROWS reuse the last table row.
    const DemoSprite *table = demo_sprite_table();
    int m_g_make = method_index(m, T_G, "a");
    int m_i_init = method_index(m, T_I, "<init>");
    int f_i_table = field_index(m, T_I, "a");
    int t_i = type_index(m, T_I);
    Code *c = &mc->code;
    // records is at most 4096 by demo_dex's check, so this always fits the 16-bit constant form.
    emit_const(c, 0, records);
    emit_22c(c, 0x23, 0, 0, type_index(m, T_I_ARRAY));  // new-array v0, v0, [Li;
    if (clinit == DEMO_CLINIT_BRANCH) {
        emit(c, 0x38 | (0 << 8));  // if-eqz v0, +2 (the next instruction; never matters)
        emit(c, 2);
    }
    // The array is stored before the loop because v0 is reused for the x argument of every row.
    emit_21c(c, 0x69, 0, f_i_table);  // sput-object v0, i->a
    for (int r = 0; r < records; ++r) {
        const DemoSprite &s = table[r < DEMO_SPRITE_ROWS ? r : DEMO_SPRITE_ROWS - 1];
        emit_21c(c, 0x22, 7, t_i);  // new-instance v7, i
        // v8 keeps the sheet value for i's constructor, while v0..v5 carry the six arguments of
        // g.a.
        emit_const(c, 8, s.sheet);
        emit_const(c, 0, s.x);
        emit_const(c, 1, s.y);
        emit_const(c, 2, s.w);
        emit_const(c, 3, s.h);
        emit_const(c, 4, s.ref_w);
        emit_const(c, 5, 0);  // spare flags argument
        // Range call with six arguments starting at v0; the outs of 6 given for this body match
        // that count.
        emit(c, 0x77 | (6 << 8));  // invoke-static/range {v0 .. v5}, g->a
        emit(c, m_g_make);
        emit(c, 0);
        emit(c, 0x0C | (6 << 8));  // move-result-object v6
        // Passes the new i, its sheet and the g returned by g.a into i's constructor.
        emit_invoke35(c, 0x70, m_i_init, 3, 7, 8, 6);  // invoke-direct {v7, v8, v6}, i-><init>
        // The array is reloaded each row because v0, which held it, has been overwritten by the
        // constants.
        emit_21c(c, 0x62, 9, f_i_table);               // sget-object v9, i->a
        // Register 10 is under 16, so rows 0..7 get the one-unit constant and later rows the
        // two-unit one.
        emit_const(c, 10, r);
        emit(c, 0x4D | (7 << 8));  // aput-object v7, v9, v10
        emit(c, 9 | (10 << 8));
    }
    emit(c, 0x0E);
    // With this variant the code item declares 0x40000000 more units than it actually writes.
    if (clinit == DEMO_CLINIT_BROKEN) mc->claimed_units = c->n + 0x40000000u;
}

// i: the sprite row record with the table in its static initialiser.
static void code_sprite_class(const DexModel *m, DexCodes *cs, int records, int clinit) {
    int f_i_sheet = field_index(m, T_I, "b");
    // Takes one int in v0 and returns it unchanged.
    MethodCode *mc = code_new(cs, T_I, "-$$Nest$sma", ACC_STATIC | ACC_SYNTHETIC, 1, 1, 0);
    emit(&mc->code, 0x0F);  // return v0
    mc = code_new(cs, T_I, "<clinit>", ACC_STATIC | ACC_CONSTRUCTOR, 11, 0, 6);
    code_sprite_table(m, mc, records, clinit);
    // this in v0, the int in v1 stored to field b, the g in v2 stored to field c.
    mc = code_new(cs, T_I, "<init>", ACC_PUBLIC | ACC_CONSTRUCTOR, 3, 3, 1);
    emit_invoke35(&mc->code, 0x70, method_index(m, T_OBJECT, "<init>"), 1, 0, 0, 0);
    emit_22c(&mc->code, 0x59, 1, 0, f_i_sheet);
    emit_22c(&mc->code, 0x5B, 2, 0, field_index(m, T_I, "c"));
    emit(&mc->code, 0x0E);
    // this arrives in v1, the last of two registers; the value of field b is returned from v0.
    mc = code_new(cs, T_I, "a", ACC_PUBLIC, 2, 1, 0);
    emit_22c(&mc->code, 0x52, 0, 1, f_i_sheet);  // iget v0, v1, i->b
    emit(&mc->code, 0x0F);
}

static void codes_free(DexCodes *cs) {
    for (int k = 0; k < cs->n; ++k) free(cs->codes[k].code.u);
}

// ---- layout ----

// Where each section starts, as the header and the map list name them.
struct DexLayout {
    uint32_t string_ids, type_ids, proto_ids, field_ids, method_ids, class_defs;
    uint32_t data, code, type_lists, string_data, class_data, map;
    int ntype_lists;
};

// The header's room, then the id sections; string offsets, proto parameter
// lists and class defs are left zero and filled in once their data is written.
static void write_ids(Buf *b, const DexModel *m, DexLayout *at) {
    // Reserves the 0x70-byte header, which write_header fills in last.
    buf_need(b, 0x70);
    for (int i = 0; i < 0x70; ++i) put8(b, 0);
    at->string_ids = (uint32_t)b->n;
    for (int i = 0; i < m->nstrings; ++i) put32(b, 0);
    at->type_ids = (uint32_t)b->n;
    // Each type id is the string id of its descriptor, valid only because both tables are sorted.
    for (int i = 0; i < m->ntypes; ++i) put32(b, (uint32_t)string_index(m, m->types[i]));
    at->proto_ids = (uint32_t)b->n;
    // Twelve bytes per proto id; write_type_lists relies on that stride to patch the parameters
    // offset.
    for (int i = 0; i < m->nprotos; ++i) {
        put32(b, (uint32_t)string_index(m, m->protos[i].shorty));
        put32(b, (uint32_t)type_index(m, m->protos[i].ret));
        put32(b, 0);  // parameters_off, patched below
    }
    at->field_ids = (uint32_t)b->n;
    for (int i = 0; i < m->nfields; ++i) {
        put16(b, (uint32_t)type_index(m, m->sorted_fields[i].cls));
        put16(b, (uint32_t)type_index(m, m->sorted_fields[i].type));
        put32(b, (uint32_t)string_index(m, m->sorted_fields[i].name));
    }
    at->method_ids = (uint32_t)b->n;
    for (int i = 0; i < m->nmethods; ++i) {
        put16(b, (uint32_t)type_index(m, m->sorted_methods[i].cls));
        put16(b, (uint32_t)m->sorted_methods[i].proto);
        put32(b, (uint32_t)string_index(m, m->sorted_methods[i].name));
    }
    at->class_defs = (uint32_t)b->n;
    // Four class defs of 32 bytes each, zeroed here and filled by write_class_defs once class data
    // offsets exist.
    for (int i = 0; i < DEX_CLASS_COUNT; ++i)
        for (int k = 0; k < 8; ++k) put32(b, 0);
}

static void write_code_items(Buf *b, DexCodes *cs, DexLayout *at) {
    align4(b);
    at->data = (uint32_t)b->n;
    // The data region starts at the first code item and, per write_header, runs to the end of the
    // file.
    at->code = (uint32_t)b->n;
    for (int i = 0; i < cs->n; ++i) {
        MethodCode *mc = &cs->codes[i];
        align4(b);
        mc->off = (uint32_t)b->n;
        put16(b, mc->registers);
        put16(b, mc->ins);
        put16(b, mc->outs);
        // No try blocks and no debug info, so both counts are written as zero.
        put16(b, 0);
        put32(b, 0);
        // A nonzero claimed_units replaces the real unit count in the header, while all real units
        // are still written.
        put32(b, mc->claimed_units ? mc->claimed_units : mc->code.n);
        for (uint32_t k = 0; k < mc->code.n; ++k) put16(b, mc->code.u[k]);
    }
}

// One type list per proto with parameters.
static void write_type_lists(Buf *b, const DexModel *m, DexLayout *at) {
    align4(b);
    at->type_lists = (uint32_t)b->n;
    at->ntype_lists = 0;
    for (int i = 0; i < m->nprotos; ++i) {
        if (m->protos[i].nparams == 0) continue;
        align4(b);
        // Patches the parameters offset, the third word of this proto's 12-byte id; protos without
        // parameters keep 0.
        set32(b, at->proto_ids + 12 * (uint32_t)i + 8, (uint32_t)b->n);
        put32(b, (uint32_t)m->protos[i].nparams);
        for (int k = 0; k < m->protos[i].nparams; ++k) put16(b, (uint32_t)type_index(m, m->protos[i].params[k]));
        ++at->ntype_lists;
    }
}

static void write_string_data(Buf *b, const DexModel *m, DexLayout *at) {
    at->string_data = (uint32_t)b->n;
    for (int i = 0; i < m->nstrings; ++i) {
        // Points this string id at its data item; string data needs no alignment.
        set32(b, at->string_ids + 4 * (uint32_t)i, (uint32_t)b->n);
        size_t len = strlen(m->strings[i]);
        put_uleb(b, (uint32_t)len);  // ASCII only: UTF-16 length equals the byte count
        for (size_t k = 0; k < len; ++k) put8(b, (uint8_t)m->strings[i][k]);
        put8(b, 0);
    }
}

// One class's fields and methods: counts, then index deltas with their access
// flags (and code offsets for methods).
static void write_class_data(Buf *b, const DexModel *m, const DexCodes *cs, const char *cls) {
    int sfields[DEX_MAX_FIELDS], ifields[DEX_MAX_FIELDS], nsf = 0, nif = 0;
    for (int i = 0; i < m->nfields; ++i) {
        if (strcmp(m->sorted_fields[i].cls, cls)) continue;
        // Static fields are fixed here by name: every field of a, and only field a of i, is
        // static; all others are instance fields.
        int is_static = (strcmp(cls, T_I) == 0 && !strcmp(m->sorted_fields[i].name, "a")) || strcmp(cls, T_A) == 0;
        if (is_static)
            sfields[nsf++] = i;
        else
            ifields[nif++] = i;
    }
    int direct[DEX_MAX_CODES], virt[DEX_MAX_CODES], nd = 0, nv = 0;
    for (int i = 0; i < m->nmethods; ++i) {
        if (strcmp(m->sorted_methods[i].cls, cls)) continue;
        for (int k = 0; k < cs->n; ++k) {
            if (strcmp(cs->codes[k].cls, cls) || strcmp(cs->codes[k].name, m->sorted_methods[i].name)) continue;
            // Direct means static or constructor; framework methods have no body, so the inner
            // loop finds nothing and they are skipped.
            int is_direct = (cs->codes[k].access & (ACC_STATIC | ACC_CONSTRUCTOR)) != 0;
            if (is_direct)
                direct[nd++] = k;
            else
                virt[nv++] = k;
        }
    }
    put_uleb(b, (uint32_t)nsf);
    put_uleb(b, (uint32_t)nif);
    put_uleb(b, (uint32_t)nd);
    put_uleb(b, (uint32_t)nv);
    int prev = 0;
    for (int i = 0; i < nsf; ++i) {
        // The first entry of each list is an absolute field id and later ones are differences: i's
        // static a is written as 6, its instance b and c as 7 then 1.
        put_uleb(b, (uint32_t)(sfields[i] - (i ? prev : 0)));
        put_uleb(b, ACC_PUBLIC | ACC_STATIC | ACC_FINAL);
        prev = sfields[i];
    }
    for (int i = 0; i < nif; ++i) {
        put_uleb(b, (uint32_t)(ifields[i] - (i ? prev : 0)));
        put_uleb(b, ACC_PUBLIC | ACC_FINAL);
        prev = ifields[i];
    }
    // Direct methods are written first, then virtual ones, each list restarting its delta chain;
    // ids rise because sorted_methods is walked in order, so every delta is non-negative.
    for (int pass = 0; pass < 2; ++pass) {
        const int *list = pass ? virt : direct;
        int n = pass ? nv : nd;
        int last = 0;
        for (int i = 0; i < n; ++i) {
            const MethodCode *k = &cs->codes[list[i]];
            int idx = method_index(m, k->cls, k->name);
            put_uleb(b, (uint32_t)(idx - (i ? last : 0)));
            put_uleb(b, k->access);
            // Relies on write_code_items having already set off for each body.
            put_uleb(b, k->off);
            last = idx;
        }
    }
}

static void write_class_defs(Buf *b, const DexModel *m, const ClassDef *classes, const DexLayout *at) {
    for (int ci = 0; ci < DEX_CLASS_COUNT; ++ci) {
        // Fields of each class def in order: class, access, superclass, interfaces, source file,
        // annotations, class data, static values; only interfaces, annotations and static values
        // stay zero.
        size_t def = at->class_defs + 32 * (size_t)ci;
        set32(b, def, (uint32_t)type_index(m, classes[ci].cls));
        set32(b, def + 4, classes[ci].access);
        set32(b, def + 8, (uint32_t)type_index(m, classes[ci].super));
        set32(b, def + 12, 0);
        set32(b, def + 16, DEX_NO_INDEX);
        set32(b, def + 20, 0);
        set32(b, def + 24, classes[ci].data_off);
        set32(b, def + 28, 0);
    }
}

static void write_map_list(Buf *b, const DexModel *m, int ncodes, DexLayout *at) {
    align4(b);
    // The map's own offset is taken first because the map lists itself as its last entry.
    at->map = (uint32_t)b->n;
    struct MapItem {
        uint16_t type;
        uint32_t size, off;
    } items[] = {
        {0x0000, 1, 0},
        {0x0001, (uint32_t)m->nstrings, at->string_ids},
        {0x0002, (uint32_t)m->ntypes, at->type_ids},
        {0x0003, (uint32_t)m->nprotos, at->proto_ids},
        {0x0004, (uint32_t)m->nfields, at->field_ids},
        {0x0005, (uint32_t)m->nmethods, at->method_ids},
        {0x0006, (uint32_t)DEX_CLASS_COUNT, at->class_defs},
        {0x2001, (uint32_t)ncodes, at->code},
        {0x1001, (uint32_t)at->ntype_lists, at->type_lists},
        {0x2002, (uint32_t)m->nstrings, at->string_data},
        {0x2000, (uint32_t)DEX_CLASS_COUNT, at->class_data},
        {0x1000, 1, at->map},
    };
    // Entries follow increasing offset, matching the order in which demo_dex wrote the sections;
    // each is a type, an unused half-word, a count and an offset, 12 bytes.
    int nitems = (int)(sizeof items / sizeof items[0]);
    put32(b, (uint32_t)nitems);
    for (int i = 0; i < nitems; ++i) {
        put16(b, items[i].type);
        put16(b, 0);
        put32(b, items[i].size);
        put32(b, items[i].off);
    }
}

// Magic, sizes and section offsets, then the signature and the checksum over them.
static void write_header(Buf *b, const DexModel *m, const DexLayout *at) {
    static const uint8_t MAGIC[8] = {'d', 'e', 'x', '\n', '0', '3', '5', 0};
    // Writes straight into b->p, so this must only run once the buffer exists and holds the full
    // header, as demo_dex ensures by checking failed first.
    memcpy(b->p, MAGIC, 8);
    uint32_t file_size = (uint32_t)b->n;
    set32(b, 32, file_size);
    set32(b, 36, 0x70);
    set32(b, 40, 0x12345678);
    set32(b, 52, at->map);
    set32(b, 56, (uint32_t)m->nstrings);
    set32(b, 60, at->string_ids);
    set32(b, 64, (uint32_t)m->ntypes);
    set32(b, 68, at->type_ids);
    set32(b, 72, (uint32_t)m->nprotos);
    set32(b, 76, at->proto_ids);
    set32(b, 80, (uint32_t)m->nfields);
    set32(b, 84, at->field_ids);
    set32(b, 88, (uint32_t)m->nmethods);
    set32(b, 92, at->method_ids);
    set32(b, 96, (uint32_t)DEX_CLASS_COUNT);
    set32(b, 100, at->class_defs);
    set32(b, 104, file_size - at->data);
    set32(b, 108, at->data);
    // The SHA-1 signature covers everything from offset 32 and is stored at 12, so it must be
    // computed before the checksum.
    demo_sha1(b->p + 32, b->n - 32, b->p + 12);
    // The Adler-32 checksum covers everything from offset 12, including the signature just
    // written.
    set32(b, 8, demo_adler32(b->p + 12, b->n - 12));
}

int demo_dex(int records, int clinit, DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    // Bad input returns 0 with out left empty.
    if (records < 0 || records > 4096) return 0;

    DexModel m;
    memset(&m, 0, sizeof m);
    m.ok = 1;
    dex_declare(&m);
    if (!m.ok) return 0;
    // Sorting must finish before any code is generated, because the instructions embed the final
    // type, field and method ids.
    dex_sort(&m);

    DexCodes cs;
    memset(&cs, 0, sizeof cs);
    code_main_activity(&m, &cs);
    code_lookup_class(&m, &cs);
    code_rect_class(&m, &cs);
    code_sprite_class(&m, &cs, records, clinit);
    for (int i = 0; i < cs.n; ++i)
        if (cs.codes[i].code.failed) {
            codes_free(&cs);
            return 0;
        }

    ClassDef classes[DEX_CLASS_COUNT] = {
        {T_MAIN, T_ACTIVITY, ACC_PUBLIC, 0},
        {T_A, T_OBJECT, ACC_PUBLIC | ACC_FINAL, 0},
        {T_G, T_OBJECT, ACC_PUBLIC | ACC_FINAL, 0},
        {T_I, T_OBJECT, ACC_PUBLIC | ACC_FINAL, 0},
    };
    Buf b = {nullptr, 0, 0, 0};
    DexLayout at;
    memset(&at, 0, sizeof at);
    write_ids(&b, &m, &at);
    // Code items come before class data because class data encodes each body's offset.
    write_code_items(&b, &cs, &at);
    write_type_lists(&b, &m, &at);
    write_string_data(&b, &m, &at);
    // Each class's data offset is recorded just before it is written, and write_class_defs stores
    // those offsets afterwards.
    at.class_data = (uint32_t)b.n;
    for (int ci = 0; ci < DEX_CLASS_COUNT; ++ci) {
        classes[ci].data_off = (uint32_t)b.n;
        write_class_data(&b, &m, &cs, classes[ci].cls);
    }
    write_class_defs(&b, &m, classes, &at);
    write_map_list(&b, &m, cs.n, &at);
    codes_free(&cs);
    // A single check covers every write above, since Buf failure is sticky.
    if (b.failed) {
        free(b.p);
        return 0;
    }
    write_header(&b, &m, &at);
    // The buffer from realloc passes to the caller through out; capacity may exceed size.
    out->data = b.p;
    out->size = b.n;
    return 1;
}
