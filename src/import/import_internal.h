// What only the import library's own files share: the job's steps, the zip
// reader, the bundle and manifest readers, the import's memory, the pack's
// item list, resource extraction, the sprite table and the jingle's
// converters. The tests and fuzz targets drive these parsers directly. (The
// AAC decoder has its own internal header, aac_internal.h.)
//
// Everything here runs on the import's worker thread (or, for the tests and
// --apkinfo, on the calling thread) and, apart from the job's progress and
// error reports (import_progress, import_fail, which write g_import) and the
// jingle's progress hook, touches no shared state: the readers return their
// failures and leave reporting to the job's steps.
#pragma once
#if !defined(KBL_INSIDE_IMPORT) && !defined(KBL_INSIDE_TESTS)
#error "import/import_internal.h: other libraries may not use src/import/ internal headers"
#endif

#include "import/import.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- the job's steps

// A whole import on the calling thread, for the tests and tools that need no
// worker: read the APK named in g_import.apk_path, write the pack at
// g_import.pack_path. Returns 1 or 0 with the reason in g_import.error.
int import_apk();
// The worker's part of it: the new pack complete in "<pack_path>"
// IMPORT_TEMP_PACK, which import_finish moves into place.
int import_apk_to_temp();

// Publishes the worker's progress (tenths of a percent) and stage.
void import_progress(int progress, int stage);
// Sets g_import.error (bounded, cut at 239 bytes).
void import_fail(const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(1);

// What one import may hold in memory: an APK file larger than this is refused
// from its size alone, and so is one whose entries the import takes state
// more bytes than this in all.
#define IMPORT_BUDGET (1ull << 30)

// Suffixes of the import's temporary files after the pack path. No user file
// has such a name by chance, so removing them never removes someone else's.
#define IMPORT_TEMP_PACK ".kbl-import.tmp"
#define IMPORT_TEMP_JINGLE_IN ".kbl-jingle.3gp"
#define IMPORT_TEMP_JINGLE_OUT ".kbl-jingle.wav"

// Removes the temporary files a killed import may have left beside the pack.
void import_remove_stale(const char *pack_path);

// Process-wide choices of the import, set before it starts.
struct ImportSettings {
    // 0: the jingle is converted by the program's own decoder only; no
    // outside converter is started and no temporary file is written.
    int outside_converters;
    // An outside converter still running after this long is stopped.
    uint32_t converter_time_limit_ms;
};

extern ImportSettings g_import_settings;

// ---------------------------------------------------------------- zip reader

#define ZIP_NAME_MAX 159
#define ZIP_MIN_SIZE 100
#define ZIP_EOCD_SEARCH 70001

struct ZipEntry {
    char name[ZIP_NAME_MAX + 1];
    uint16_t name_len;  // stored length; kept names hold no NUL byte
    uint32_t method;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_header_offset;
};

// An archive is read either from a copy in memory or from its open file, of
// which only the directory and the entries that are unpacked are ever read.
struct ZipArchive {
    uint8_t *data;      // the whole image (owned), or null when read from the file
    SDL_IOStream *io;   // the open file (owned), or null when in memory
    uint64_t size;
    uint64_t origin;    // where the image starts in `io` (an APK stored in a bundle)
    int borrowed;       // `data` or `io` belong to the bundle this APK lies in
    uint64_t held;      // bytes of the image unpacked into memory for this archive
    ZipEntry *entries;  // owned; room for the count the end record states
    int count;          // entries kept, densely, in central-directory order
};

// Opens the file and reads its central directory (stage 0, progress 35 when
// done); entries are read from the file as they are unpacked.
int zip_open(const char *path, ZipArchive *out);
// The same on a stream the archive takes over (closed by zip_close, or here
// on failure).
int zip_open_io(SDL_IOStream *io, ZipArchive *out);
// The same parse on a copy of bytes already in memory (no progress).
int zip_open_memory(const uint8_t *bytes, size_t size, ZipArchive *out);
void zip_close(ZipArchive *zip);
// Index of the first entry named exactly `name`, or -1.
int zip_find(const ZipArchive *zip, const char *name);
// New heap block with the unpacked bytes (1 byte for an empty entry), or null.
uint8_t *zip_extract(const ZipArchive *zip, int index, uint64_t *out_size);
// Where the entry's data starts when it can unpack (local header, bounds,
// method and size checks passed), else 0.
uint64_t zip_entry_start(const ZipArchive *zip, int index);
// Unpacks into `dest`, which has room for the entry's uncompressed size.
// Returns 1 when exactly that many bytes came out.
int zip_extract_into(const ZipArchive *zip, int index, uint8_t *dest);

// ---------------------------------------------------------------- manifest

// The game's own package name and the one version the import reads.
#define IMPORT_GAME_PACKAGE "org.kobble.app"
#define IMPORT_GAME_VERSION "1.1.0"

// Who an APK says it is, from its binary AndroidManifest.xml. Texts are
// printable ASCII (other bytes become '?'), cut to fit, empty when absent.
struct ApkIdentity {
    int is_manifest;       // the root element is <manifest>
    char package[128];
    char version_name[64];
    int64_t version_code;  // -1 when absent
    char split[64];        // the split's name for a split APK, else empty
};

// Reads the root element of a binary XML manifest. Returns 1 when a package
// name was found; the fields hold whatever could be read in every case.
int axml_manifest_identity(const uint8_t *data, size_t size, ApkIdentity *out);

// ---------------------------------------------------------------- bundles

// The archive an import reads: the given file itself, or the game's APK
// inside a bundle (.xapk, .apks, .apkm: a zip of APKs).
struct ImportSource {
    ZipArchive outer;       // the given file
    ZipArchive inner;       // the APK inside a bundle, when one was chosen
    int from_bundle;        // 1: `inner` is the one to read
    char inner_name[ZIP_NAME_MAX + 1];
    int apk_entries;        // ".apk" entries the given file holds
    char nested_name[ZIP_NAME_MAX + 1];  // an inner APK that is itself a bundle (not followed)
    int identified;         // `id` read from the chosen archive's manifest
    ApkIdentity id;
};

// The archive to read from an open file (takes `outer` over). Returns 1 when
// the file, or an APK inside it, holds the entries the import needs; else 0
// with the error set (and the hint when the file says what it is).
int import_source_choose(ImportSource *src);
const ZipArchive *import_source_archive(const ImportSource *src);
void import_source_close(ImportSource *src);
// Opens the stored or deflated APK at `index` of a bundle as an archive of
// its own, without a file on disk: a stored one is read in place, a deflated
// one is unpacked into memory. 0 when it is not a zip; -1 when it would not
// fit the memory budget (nothing unpacked).
int zip_open_inner(const ZipArchive *outer, int index, ZipArchive *out);

// Sets `g_import.hint` from the error and what is known of the file.
void import_explain(const char *path, const ImportSource *src);
// One line naming the APK, as the job's `identity` holds it.
void import_identity_text(const ImportSource *src, char *out, size_t cap);

// ---------------------------------------------------------------- memory

// Big blocks, backed by huge pages where the system offers them.
void *import_big_alloc(size_t size);
void import_big_free(void *p, size_t size);

struct ImportArenaBlock {
    uint8_t *base;
    size_t size;
    size_t used;
};

// Bump allocation of unpacked entries, all released together.
struct ImportArena {
    ImportArenaBlock *blocks;
    int count;
    int capacity;
};

// Room for `size` bytes at the arena's top (not yet taken), or null.
uint8_t *import_arena_reserve(ImportArena *arena, uint64_t size);
// Takes the `size` bytes last reserved.
void import_arena_commit(ImportArena *arena, uint64_t size);
void import_arena_free(ImportArena *arena);

// ---------------------------------------------------------------- pack items

#define PACK_ITEM_NAME_MAX 63
#define PACK_ITEMS_INITIAL 128

struct PackItem {
    char name[PACK_ITEM_NAME_MAX + 1];
    uint8_t *data;
    uint64_t size;
    int in_arena;  // data lies in the list's arena rather than its own heap block
};

struct PackItemList {
    PackItem *items;
    int count;
    int capacity;
    ImportArena arena;
};

// Appends an item that takes ownership of `data` (freed on failure too).
// The name is cut to 63 bytes. Returns 0 when the list cannot grow.
int pack_items_add(PackItemList *list, const char *name, uint8_t *data, uint64_t size);
// Unpacks a zip entry into the list's arena and appends it. Returns 1 when
// added, 0 when the entry cannot unpack, -1 when memory ran out.
int pack_items_add_entry(PackItemList *list, const char *name, const ZipArchive *zip, int index);
int pack_items_find(const PackItemList *list, const char *name);
void pack_items_free(PackItemList *list);
// Appends "meta.json", sorts by name, checks that the pack reader will accept
// the result, and writes the pack through its temporary file, replacing the
// pack at `pack_path` in one rename. Returns 1 or 0 (error set); the old pack
// stays on every failure and no temporary file is left.
int pack_write_items(PackItemList *list, uint32_t apk_size, const char *pack_path);
// The two halves of pack_write_items: the complete pack written to
// "<pack_path>" IMPORT_TEMP_PACK, then that file renamed over `pack_path`. Windows cannot
// replace a file that is held open, so the import job renames on the main
// thread once the loaded pack is closed.
int pack_write_temp(PackItemList *list, uint32_t apk_size, const char *pack_path,
                    const ApkIdentity *id = nullptr);
int pack_move_into_place(const char *pack_path);

// ---------------------------------------------------------------- extraction

#define IMPORT_MAP_COUNT 42
#define IMPORT_SOUND_COUNT 24
#define IMPORT_SPRITE_ROWS 224
#define IMPORT_SPRITE_MAX 256

extern const char *const IMPORT_REQUIRED_SOUNDS[IMPORT_SOUND_COUNT];

// Steps of resource extraction on an open archive, in their order; on failure
// the error is set and the items collected so far stay in `list`. Before
// anything is unpacked, the entries it will take are checked against the
// budget and for data ranges that overlap.
int import_extract(const ZipArchive *zip, PackItemList *list);
// Pack name of a "res/raw/" sound stem ("brimtolvash_bgm1" -> "bgm1").
void import_sound_name(const char *stem, size_t stem_len, char *out, size_t cap);
// The jingle conversion step: adds "audio/powertune.wav" when the APK's
// "res/raw/powertune.3gp" converts. Optional: returns 0 only on a failure
// that must end the import (out of memory).
int import_jingle(const ZipArchive *zip, PackItemList *list);

// ---------------------------------------------------------------- sprite table

struct SpriteTable {
    int32_t rows[IMPORT_SPRITE_MAX][6];
    int count;
};

// Finds the sprite class's static initialiser in a dex file and evaluates its
// constant loads. Returns 1 when exactly 224 records were found; `out->count`
// holds what was collected in every case.
int dex_sprite_table(const uint8_t *dex, size_t size, SpriteTable *out);
// Units of a Dalvik instruction by opcode.
int dex_insn_units(int opcode);
// "%d %d %d %d %d %d\n" per record; new heap block without a NUL, or null.
uint8_t *sprite_table_text(const SpriteTable *table, uint64_t *out_size);

// ---------------------------------------------------------------- jingle

// The Windows Media Foundation converter; null on other systems.
uint8_t *decode_with_media_foundation(const char *path, size_t *out_length);
#define JINGLE_SOURCE_NAME "res/raw/powertune.3gp"
#define JINGLE_FFMPEG_ARGS 16
// The argument vector (null-terminated) that runs ffmpeg on `in_path` into
// `out_path`; `in_arg` and `out_arg` hold the two path arguments, each `cap`
// bytes. Returns 0 when a path does not fit.
int jingle_ffmpeg_args(const char *args[JINGLE_FFMPEG_ARGS + 1], char *in_arg, char *out_arg, size_t cap,
                       const char *in_path, const char *out_path);
