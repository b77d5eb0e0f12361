// APK import: the shared job record and its start and finish operations,
// the zip reader, resource extraction, the sprite-table decoder and the
// pack writer that run on the import worker thread.
#pragma once

#ifndef KBL_LAYER_IMPORT
#error "import/import.h: this library may not use src/import/ (the layer rules are in CMakeLists.txt)"
#endif

#include <SDL3/SDL.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------- the job

// The main thread fills the record before it starts the worker; while the
// worker runs it alone writes `progress`, `stage`, `error`, `ok` and `done`.
// The fields the main thread reads during the run are atomics; everything
// else is read only after `import_finish` has joined the worker.
struct ImportJob {
    SDL_Thread *thread;
    int running;
    std::atomic<int> done;
    std::atomic<int> ok;
    char apk_path[1100];
    char pack_path[700];
    char error[240];
    int delete_apk;
    uint64_t start_ticks;
    float shown_progress;
    char message[420];  // two lines on failure: the reason, then the hint
    std::atomic<int> progress;
    std::atomic<int> stage;
    // The refusal's second line: what the file is and what would help.
    // Written by the worker, read after the join.
    char hint[200];
    // What the APK says it is ("org.kobble.app 1.1.0 (version code 110)",
    // with the inner APK's name when it came from a bundle). The worker
    // writes it once and then sets `identity_ready`; the import screen reads
    // it only after seeing the flag.
    char identity[200];
    std::atomic<int> identity_ready;
};

enum ImportStage {
    IMPORT_STAGE_OPENING = 0,
    IMPORT_STAGE_UNPACKING = 1,
    IMPORT_STAGE_SPRITES = 2,
    IMPORT_STAGE_AUDIO = 3,
    IMPORT_STAGE_WRITING = 4,
    IMPORT_STAGE_DONE = 5,
};

extern ImportJob g_import;

const char *import_stage_text(int stage);
int import_start(const char *apk, const char *out_path, int delete_apk);
int import_finish();
// The worker's whole job: read the APK named in g_import, write the pack.
// Returns 1 or 0 with the reason in g_import.error. Runs on any one thread.
int import_apk();
// The worker's part of it: the new pack complete in "<pack_path>.tmp".
// import_finish moves it into place.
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
// True for a name the import takes as a package: ".apk" and the bundle
// suffixes ".xapk", ".apks", ".apkm" (any letter case).
int import_is_package_name(const char *path);

// Sets `g_import.hint` from the error and what is known of the file.
void import_explain(const char *path, const ImportSource *src);
// One line naming the APK, as the job's `identity` holds it.
void import_identity_text(const ImportSource *src, char *out, size_t cap);

// "--apkinfo": what the file is and whether an import would take it, on
// `out`; writes no file. Returns 0 when an import would succeed, else 1.
int import_apkinfo(const char *path, FILE *out);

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

// ---------------------------------------------------------------- import screen


// ---------------------------------------------------------------- audio conversion

// Most-significant-bit-first reader over one AAC raw data block. Reading past
// the end sets `error` and yields zero bits.
struct AacBits {
    const uint8_t *data;
    size_t bit_len;
    size_t pos;
    int error;
};

uint32_t aac_bits_read(AacBits *bits, int count);  // count 0..32
// The next `count` bits (0..32) without consuming them; zero bits past the end.
uint32_t aac_bits_peek(const AacBits *bits, int count);
void aac_bits_skip(AacBits *bits, size_t count);

#define AAC_FRAME 1024
#define AAC_MAX_GROUPS 8
#define AAC_MAX_BANDS 52  // long-window bands of any sampling index, rounded up
#define AAC_POW43_SIZE 8208

enum AacWindowSequence {
    AAC_ONLY_LONG = 0,
    AAC_LONG_START = 1,
    AAC_EIGHT_SHORT = 2,
    AAC_LONG_STOP = 3,
};

struct AacChannel {
    // individual channel stream information
    int window_sequence;
    int window_shape;
    int prev_window_shape;
    int max_sfb;
    int num_groups;
    int group_len[AAC_MAX_GROUPS];
    const uint16_t *swb_offset;  // the band offsets in use (long or short table)
    int num_swb;
    // per group and band
    uint8_t codebook[AAC_MAX_GROUPS][AAC_MAX_BANDS];
    int scalefactor[AAC_MAX_GROUPS][AAC_MAX_BANDS];
    // pulse data
    int pulse_count;
    int pulse_start;
    int pulse_offset[4];
    int pulse_amp[4];
    // temporal noise shaping, per window
    int tns_present;
    int tns_filters[8];
    int tns_coef_res[8];
    int tns_length[8][4];
    int tns_order[8][4];
    int tns_direction[8][4];
    int tns_compress[8][4];
    int tns_coef[8][4][32];
    int32_t quant[AAC_FRAME];   // window after window for short frames
    float spectrum[AAC_FRAME];  // dequantised
    float overlap[AAC_FRAME];
    float output[AAC_FRAME];    // in the 16-bit sample scale
};

struct AacDecoder {
    int sampling_index;
    int channels;
    AacChannel channel[2];
    uint32_t noise_state;
    int sbr_seen;
    // tables, filled by aac_init
    float sine_long[1024];
    float sine_short[128];
    float kbd_long[1024];
    float kbd_short[128];
    float fft_cos_512[256];
    float fft_sin_512[256];
    float fft_cos_64[32];
    float fft_sin_64[32];
    uint16_t bitrev_512[512];
    uint16_t bitrev_64[64];
    float rot_cos_long[512];  // the inverse MDCT's pre- and post-rotation
    float rot_sin_long[512];
    float rot_cos_short[64];
    float rot_sin_short[64];
    float pow43[AAC_POW43_SIZE];
};

// Fills the tables and the start state; the record must be zero-initialised.
void aac_init(AacDecoder *dec, int sampling_index, int channels);
// One single-channel (or low-frequency effects) element into `channel_index`.
int aac_decode_single(AacDecoder *dec, AacBits *bits, int channel_index);
// One channel-pair element into `first_channel_index` and the one after it.
int aac_decode_pair(AacDecoder *dec, AacBits *bits, int first_channel_index);
// Inverse MDCT of n/2 coefficients into n outputs (n = 2048 or 256), with the
// 2/n scale; `out` has room for n values.
void aac_imdct(const AacDecoder *dec, const float *coef, float *out, int n);
// Reads one Huffman codeword of `book`; -1 when no codeword matches.
int aac_huff_decode(AacBits *bits, const struct AacHuffBook *book);
// -1 (default): the FFT uses AVX2 where the processor has it; 0: it never
// does (lets the tests compare both forms, which agree bit for bit).
extern int g_aac_wide_fft;

// Reads the audio track of a 3GP/MP4 image from memory and decodes its AAC-LC
// samples into a PCM WAV image (heap block, caller frees), or null.
uint8_t *decode_3gp_aac(const uint8_t *bytes, size_t length, size_t *out_length);
// Called before every 32nd frame while decode_3gp_aac runs (null: none).
extern void (*g_aac_progress)(int frames_done, int frame_count);
// The 44-byte PCM WAV header.
void wav_header_write(uint8_t *out, int channels, int sample_rate, uint32_t data_size);
// Rounds (ties to even) and clamps one sample to 16 bits.
int16_t aac_sample_to_s16(float value);
// The Windows Media Foundation converter; null on other systems.
uint8_t *decode_with_media_foundation(const char *path, size_t *out_length);
#define JINGLE_SOURCE_NAME "res/raw/powertune.3gp"
// The largest WAV image the jingle may become, by any converter.
#define JINGLE_WAV_MAX 33554431u
#define JINGLE_FFMPEG_ARGS 16
// The argument vector (null-terminated) that runs ffmpeg on `in_path` into
// `out_path`; `in_arg` and `out_arg` hold the two path arguments, each `cap`
// bytes. Returns 0 when a path does not fit.
int jingle_ffmpeg_args(const char *args[JINGLE_FFMPEG_ARGS + 1], char *in_arg, char *out_arg, size_t cap,
                       const char *in_path, const char *out_path);
