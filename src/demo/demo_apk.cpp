// Assembles the demo APK from its parts, with the variants tests ask for.
#include "demo/demo_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

void demo_apk_defaults(DemoApkOptions *opts) {
    memset(opts, 0, sizeof *opts);
    opts->omit_entry = nullptr;
    opts->narrow_sheet = -1;
    opts->map_count = DEMO_MAP_COUNT;
    opts->clinit = DEMO_CLINIT_PLAIN;
    opts->sprite_records = DEMO_SPRITE_ROWS;
    opts->compression = DEMO_COMPRESS_AUTO;
    opts->sounds = 1;
    opts->music = 1;
    opts->jingle = 1;
    opts->manifest = DemoManifest{DEMO_PACKAGE, DEMO_VERSION_NAME, DEMO_VERSION_CODE, nullptr};
}

// Encoded pictures and sounds take most of the time; they are the same for every variant,
// so one process makes each of them once.
struct AssetCache {
    std::mutex lock;
    DemoBlob sheets[DEMO_SHEET_COUNT];
    DemoBlob sounds[DEMO_SOUND_COUNT];
    DemoBlob music[DEMO_MUSIC_COUNT];
    DemoBlob jingle;
    int jingle_tried;
};
static AssetCache s_cache;

static const DemoBlob *cached(DemoBlob *slot, int (*make)(int, DemoBlob *), int arg) {
    if (!slot->data && !make(arg, slot)) return nullptr;
    return slot;
}
static int make_sheet(int sheet, DemoBlob *out) { return demo_sheet_png(sheet, 0, out); }

// The 42 level maps in archive order: m maps for stages 1..8, r maps for 1, 2, 4, 5, 6, 8.
static int map_name(int index, char *name, size_t cap, int *digit, char *cls, int *variant) {
    static const int R_STAGES[6] = {1, 2, 4, 5, 6, 8};
    if (index < 24) {
        *digit = index / 3 + 1;
        *cls = 'm';
        *variant = index % 3 + 1;
    } else if (index < 42) {
        *digit = R_STAGES[(index - 24) / 3];
        *cls = 'r';
        *variant = (index - 24) % 3 + 1;
    } else {
        // Extra maps beyond the 42 the game asks for (a variant the importer must refuse).
        *digit = 9;
        *cls = 'm';
        *variant = (index - 42) % 3 + 1;
        snprintf(name, cap, "res/raw/extra%02d_m0%d.map", index - 42, *variant);
        return 1;
    }
    snprintf(name, cap, "res/raw/st0%d_%c0%d.map", *digit, *cls, *variant);
    return 1;
}

struct Builder {
    DemoZip zip;
    const DemoApkOptions *opts;
    int done, total;
};

// One part of the archive is made (a sheet, a sound, a tune, ...).
static void step(Builder *b) {
    b->done++;
    if (b->opts->progress) b->opts->progress(b->done, b->total, b->opts->progress_user);
}

static void add(Builder *b, const char *name, const uint8_t *data, size_t size, int natural_method) {
    const DemoApkOptions *o = b->opts;
    if (o->omit_entry && strcmp(o->omit_entry, name) == 0) return;
    int method = natural_method;
    if (o->compression == DEMO_COMPRESS_STORE) method = 0;
    if (o->compression == DEMO_COMPRESS_DEFLATE) method = 8;
    demo_zip_add(&b->zip, name, data, size, method);
}

// A stored entry from the process's cache, made on first use; one part of the progress.
static int add_cached(Builder *b, const char *name, DemoBlob *slot, int (*make)(int, DemoBlob *), int arg) {
    std::lock_guard<std::mutex> guard(s_cache.lock);
    const DemoBlob *blob = cached(slot, make, arg);
    if (!blob) return 0;
    add(b, name, blob->data, blob->size, 0);
    step(b);
    return 1;
}

// Names the reader must drop (160 and 200 bytes); they would count as maps if kept.
static void add_long_names(Builder *b) {
    char name[256];
    for (int len = 160; len <= 200; len += 40) {
        memset(name, 0, sizeof name);
        memcpy(name, "res/raw/", 8);
        memset(name + 8, 'l', (size_t)len - 12);
        memcpy(name + len - 4, ".map", 4);
        static const uint8_t ROW[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
        add(b, name, ROW, sizeof ROW, 8);
    }
}

static int add_manifest(Builder *b) {
    DemoBlob part;
    if (!demo_manifest_for(&b->opts->manifest, &part)) return 0;
    add(b, "AndroidManifest.xml", part.data, part.size, 8);
    free(part.data);
    step(b);
    return 1;
}

static int add_code(Builder *b) {
    DemoBlob part;
    if (!demo_dex(b->opts->sprite_records, b->opts->clinit, &part)) return 0;
    add(b, "classes.dex", part.data, part.size, 8);
    free(part.data);
    step(b);
    return 1;
}

// The sprite sheets; the narrow one is drawn afresh, the others come from the cache.
static int add_sheets(Builder *b) {
    char name[256];
    for (int s = 0; s < DEMO_SHEET_COUNT; ++s) {
        snprintf(name, sizeof name, "res/drawable-hdpi/%s.png", DEMO_SHEET_NAMES[s]);
        if (s == b->opts->narrow_sheet) {
            DemoBlob part;
            if (!demo_sheet_png(s, 512, &part)) return 0;
            add(b, name, part.data, part.size, 0);
            free(part.data);
            step(b);
            continue;
        }
        if (!add_cached(b, name, &s_cache.sheets[s], make_sheet, s)) return 0;
    }
    return 1;
}

// The level maps, one part of the progress together.
static int add_maps(Builder *b) {
    char name[256];
    for (int i = 0; i < b->opts->map_count; ++i) {
        int digit, variant;
        char cls;
        map_name(i, name, sizeof name, &digit, &cls, &variant);
        DemoBlob part;
        if (!demo_map(digit == 9 ? 1 : digit, cls, variant, &part)) return 0;
        add(b, name, part.data, part.size, 8);
        free(part.data);
    }
    step(b);
    return 1;
}

static int add_sounds(Builder *b) {
    char name[256];
    for (int i = 0; b->opts->sounds && i < DEMO_SOUND_COUNT; ++i) {
        snprintf(name, sizeof name, "res/raw/%s.ogg", demo_sound_stem(DEMO_SOUND_NAMES[i]));
        if (!add_cached(b, name, &s_cache.sounds[i], demo_sound_ogg, i)) return 0;
    }
    return 1;
}

static int add_music(Builder *b) {
    char name[256];
    for (int t = 1; b->opts->music && t <= DEMO_MUSIC_COUNT; ++t) {
        snprintf(name, sizeof name, "res/raw/brimtolvash_bgm%d.ogg", t);
        if (!add_cached(b, name, &s_cache.music[t - 1], demo_music_ogg, t)) return 0;
    }
    return 1;
}

// The jingle is optional: without ffmpeg the archive has none, and that is no failure.
static void add_jingle(Builder *b) {
    if (!b->opts->jingle) return;
    std::lock_guard<std::mutex> guard(s_cache.lock);
    if (!s_cache.jingle_tried) {
        s_cache.jingle_tried = 1;
        demo_jingle_3gp(&s_cache.jingle);
    }
    if (s_cache.jingle.data) add(b, "res/raw/powertune.3gp", s_cache.jingle.data, s_cache.jingle.size, 0);
    step(b);
}

static void add_texts(Builder *b) {
    const char *text = demo_language_text();
    add(b, "assets/language.eng", (const uint8_t *)text, strlen(text), 8);
    static const char MF[] = "Manifest-Version: 1.0\nCreated-By: kbl-demo-apk (Kobble demo data)\n\n";
    add(b, "META-INF/MANIFEST.MF", (const uint8_t *)MF, sizeof MF - 1, 8);
}

// Bulk the import passes over: native libraries and assets of another
// part of the app, 1 MiB each, as incompressible bytes stored.
static int add_padding(Builder *b) {
    const size_t PADDING_BLOCK = 1u << 20;
    if (b->opts->padding_mb <= 0) return 1;
    uint8_t *block = (uint8_t *)malloc(PADDING_BLOCK);
    if (!block) return 0;
    char name[256];
    for (int i = 0; i < b->opts->padding_mb; ++i) {
        DemoRng rng = {0xB0C5u + (uint32_t)i};
        for (size_t k = 0; k < PADDING_BLOCK; k += 4) {
            uint32_t v = demo_rng_next(&rng);
            memcpy(block + k, &v, 4);
        }
        snprintf(name, sizeof name, i % 2 ? "lib/arm64-v8a/libextra%03d.so" : "assets/extra/blob%03d.bin", i);
        add(b, name, block, PADDING_BLOCK, 0);
    }
    free(block);
    return 1;
}

// A second sysparts sheet, 512 px wide: a reader that takes the last of two equal
// names instead of the first would refuse the archive.
static int add_duplicate_sheet(Builder *b) {
    DemoBlob part;
    if (!demo_sheet_png(2, 512, &part)) return 0;
    add(b, "res/drawable-hdpi/sysparts.png", part.data, part.size, 0);
    free(part.data);
    return 1;
}

// The central directory and end record, with the archive comment the options ask for.
static int archive_finish(Builder *b, uint8_t **out, size_t *out_size) {
    int size = b->opts->comment_size;
    uint8_t *comment = nullptr;
    if (size > 0) {
        static const char PATTERN[] = "Kobble demo archive comment. ";
        comment = (uint8_t *)malloc((size_t)size);
        if (!comment) return 0;
        for (int i = 0; i < size; ++i) comment[i] = (uint8_t)PATTERN[i % (sizeof PATTERN - 1)];
    }
    int ok = demo_zip_finish(&b->zip, comment, (size_t)(comment ? size : 0), out, out_size);
    if (ok) step(b);
    free(comment);
    return ok;
}

int demo_apk_build(const DemoApkOptions *opts, uint8_t **out, size_t *out_size) {
    *out = nullptr;
    *out_size = 0;
    DemoApkOptions defaults;
    if (!opts) {
        demo_apk_defaults(&defaults);
        opts = &defaults;
    }
    if (opts->map_count < 0 || opts->map_count > 200 || opts->sprite_records < 0 || opts->sprite_records > 256 ||
        opts->comment_size < 0 || opts->comment_size > 65535 || opts->padding_mb < 0 || opts->padding_mb > 1024)
        return 0;
    Builder b;
    demo_zip_init(&b.zip);
    b.opts = opts;
    b.done = 0;
    // manifest, code, sheets, maps (one part), sounds, tunes, jingle, texts and archive
    b.total = 2 + DEMO_SHEET_COUNT + 1 + (opts->sounds ? DEMO_SOUND_COUNT : 0) + (opts->music ? DEMO_MUSIC_COUNT : 0) +
              (opts->jingle ? 1 : 0) + 1;

    if (opts->long_names) add_long_names(&b);
    int ok = add_manifest(&b) && add_code(&b) && add_sheets(&b) && add_maps(&b) && add_sounds(&b) && add_music(&b);
    if (ok) {
        add_jingle(&b);
        add_texts(&b);
    }
    ok = ok && add_padding(&b);
    if (ok && opts->duplicate_name) ok = add_duplicate_sheet(&b);
    ok = ok && archive_finish(&b, out, out_size);
    demo_zip_free(&b.zip);
    return ok;
}

int demo_apk_write(const char *path, const DemoApkOptions *opts) {
    uint8_t *data;
    size_t size;
    if (!demo_apk_build(opts, &data, &size)) return 0;
    char tmp[4096];
    int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n < 0 || (size_t)n >= sizeof tmp) {
        free(data);
        return 0;
    }
    FILE *f = fopen(tmp, "wb");
    int ok = f != nullptr;
    if (ok) ok = fwrite(data, 1, size, f) == size;
    if (f && fclose(f) != 0) ok = 0;
    free(data);
    if (ok) ok = rename(tmp, path) == 0;
    if (!ok) remove(tmp);
    return ok;
}

int demo_split_apk(uint8_t **out, size_t *out_size) {
    DemoManifest m = {DEMO_PACKAGE, DEMO_VERSION_NAME, DEMO_VERSION_CODE, "config.xxhdpi"};
    DemoBlob manifest;
    if (!demo_manifest_for(&m, &manifest)) return 0;
    DemoZip zip;
    demo_zip_init(&zip);
    demo_zip_add(&zip, "AndroidManifest.xml", manifest.data, manifest.size, 8);
    free(manifest.data);
    static const char TABLE[] = "a stand-in resource table of the xxhdpi split";
    demo_zip_add(&zip, "resources.arsc", (const uint8_t *)TABLE, sizeof TABLE - 1, 0);
    int ok = demo_zip_finish(&zip, nullptr, 0, out, out_size);
    demo_zip_free(&zip);
    return ok;
}

int demo_bundle_build(const uint8_t *apk, size_t apk_size, int method, int base_last, uint8_t **out,
                      size_t *out_size) {
    uint8_t *split = nullptr;
    size_t split_size = 0;
    if (!demo_split_apk(&split, &split_size)) return 0;
    char json[256];
    int n = snprintf(json, sizeof json,
                     "{\"package_name\":\"%s\",\"version_name\":\"%s\",\"version_code\":\"%d\","
                     "\"split_apks\":[{\"file\":\"base.apk\",\"id\":\"base\"},"
                     "{\"file\":\"config.xxhdpi.apk\",\"id\":\"config.xxhdpi\"}]}",
                     DEMO_PACKAGE, DEMO_VERSION_NAME, DEMO_VERSION_CODE);
    DemoZip zip;
    demo_zip_init(&zip);
    demo_zip_add(&zip, "manifest.json", (const uint8_t *)json, (size_t)n, 8);
    if (!base_last) demo_zip_add(&zip, "base.apk", apk, apk_size, method);
    demo_zip_add(&zip, "config.xxhdpi.apk", split, split_size, method);
    if (base_last) demo_zip_add(&zip, "base.apk", apk, apk_size, method);
    static const char ICON[] = "not a picture";
    demo_zip_add(&zip, "icon.png", (const uint8_t *)ICON, sizeof ICON - 1, 0);
    int ok = demo_zip_finish(&zip, nullptr, 0, out, out_size);
    demo_zip_free(&zip);
    free(split);
    return ok;
}
