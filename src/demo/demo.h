// Demo game data: a stand-in APK with our own original content.
//
// The generator writes everything the importer reads from a game APK (sprite sheets,
// level maps, sounds and music, help text, a classes.dex holding the sprite table, an
// optional jingle) so that tests, benchmarks and first-time players have input without
// the real game. Output is byte-for-byte deterministic for the same encoder versions.
#pragma once

#include <cstddef>
#include <cstdint>

#define DEMO_SHEET_COUNT 21
#define DEMO_SPRITE_ROWS 224
#define DEMO_MAP_COUNT 42
#define DEMO_SOUND_COUNT 25  // the 24 required sounds and "break"
#define DEMO_MUSIC_COUNT 9
#define DEMO_HELP_PAGES 9

// How the sprite-table initialiser in classes.dex is written.
enum DemoClinit {
    DEMO_CLINIT_PLAIN = 0,   // straight-line code, the form the importer accepts
    DEMO_CLINIT_BRANCH = 1,  // the same plus an if-instruction that is never taken
    DEMO_CLINIT_BROKEN = 2,  // the instruction count claims more units than the file holds
};

// How entries are compressed in the archive.
enum DemoCompression {
    DEMO_COMPRESS_AUTO = 0,  // pictures and sounds stored (as Android packs them), the rest deflated
    DEMO_COMPRESS_STORE = 1,  // every entry stored
    DEMO_COMPRESS_DEFLATE = 2,  // every entry deflated
};

// The game's package name and the version the importer reads.
#define DEMO_PACKAGE "org.kobble.app"
#define DEMO_VERSION_NAME "1.1.0"
#define DEMO_VERSION_CODE 110

// What a manifest says its app is (texts of at most 127 bytes).
struct DemoManifest {
    const char *package;
    const char *version_name;
    int version_code;
    const char *split;  // a split APK's name, or null for a base APK
};

struct DemoApkOptions {
    const char *omit_entry;  // APK entry name to leave out, or null
    int narrow_sheet;        // sheet index drawn 512 px wide instead of 1024, or -1
    int map_count;           // 42 normally; 41 leaves out the last map, 43 adds an extra one
    int clinit;              // DemoClinit
    int sprite_records;      // records built by <clinit>: 224 normally (1..256)
    int compression;         // DemoCompression
    int comment_size;        // bytes of trailing archive comment (0..65535)
    int duplicate_name;      // 1: a second "res/raw/st01_m01.map" (empty map) after all others
    int long_names;          // 1: two extra entries with names of 160 and 200 bytes
    int sounds;              // 1: the 24 effect sounds; 0: none
    int music;               // 1: the nine tunes; 0: none
    int jingle;              // 1: "res/raw/powertune.3gp" when ffmpeg is installed
    DemoManifest manifest;   // who the APK says it is (the game 1.1.0 by default)
    int padding_mb;          // MiB of other entries the import does not take, as real APKs carry (0..1024)
    // Called after each part is made with the parts done so far and the total
    // (the last call has done == total); null for none.
    void (*progress)(int done, int total, void *user);
    void *progress_user;
};

// One sprite-table record: sheet, x, y, width, height, reference width.
struct DemoSprite {
    int16_t sheet, x, y, w, h, ref_w;
};

struct DemoBlob {
    uint8_t *data;
    size_t size;
};

// A fresh options record for the complete, valid demo APK.
void demo_apk_defaults(DemoApkOptions *opts);
// Builds the APK in memory; *out is malloc'ed and owned by the caller. Returns 1 or 0.
int demo_apk_build(const DemoApkOptions *opts, uint8_t **out, size_t *out_size);
// Builds the APK and writes it to path (through "%s.tmp" and a rename). Returns 1 or 0.
int demo_apk_write(const char *path, const DemoApkOptions *opts);

// --- pieces, exposed for the tests ---

extern const char *const DEMO_SHEET_NAMES[DEMO_SHEET_COUNT];
extern const char *const DEMO_SOUND_NAMES[DEMO_SOUND_COUNT];  // pack keys ("break", not "breeak")
// The APK stem of a sound key ("breeak" for "break", the key itself otherwise).
const char *demo_sound_stem(const char *key);

// The 224 sprite rows in id order.
const DemoSprite *demo_sprite_table();
// Pixel size of a sheet (width 1024 for sheets 2..20).
void demo_sheet_size(int sheet, int *width, int *height);
// A sprite frame's place on its sheet, in pixels (right and bottom exclusive).
struct DemoCell {
    int x0, y0, x1, y1;
};
// The frames of every sprite drawn on a sheet; writes at most cap of them and
// returns how many there are, or -1 when out of memory.
int demo_sheet_cells(int sheet, DemoCell *cells, int cap);
// Draws sheet `sheet` as RGBA (width*height*4 bytes, malloc'ed). Returns 1 or 0.
int demo_sheet_pixels(int sheet, uint8_t **rgba, int *width, int *height);
// PNG file of a sheet; width_override 0 keeps the normal width (else the sheet is scaled).
int demo_sheet_png(int sheet, int width_override, DemoBlob *out);

// The program icon in the demo's style: size x size RGBA (malloc'ed), or a PNG file.
int demo_icon_pixels(int size, uint8_t **rgba);
int demo_icon_png(int size, DemoBlob *out);

// A level map for stage digit 1..8, class 'm' or 'r', variant 1..3 (bytes, malloc'ed).
int demo_map(int stage_digit, char map_class, int variant, DemoBlob *out);
// The "assets/language.eng" text (static storage).
const char *demo_language_text();
// "AndroidManifest.xml" in Android's binary XML, naming the game (DEMO_PACKAGE
// DEMO_VERSION_NAME), or the app `m` describes.
int demo_manifest(DemoBlob *out);
int demo_manifest_for(const DemoManifest *m, DemoBlob *out);

// A bundle (.xapk) around an APK image: "manifest.json", a split APK
// "config.xxhdpi.apk" and the APK as "base.apk" (after the split when
// base_last is set); method 0 stores the APKs, 8 deflates them.
int demo_bundle_build(const uint8_t *apk, size_t apk_size, int method, int base_last, uint8_t **out,
                      size_t *out_size);
// A split APK of the game with no base: a manifest with split="config.xxhdpi"
// and one resource table.
int demo_split_apk(uint8_t **out, size_t *out_size);

// Effect sound by index into DEMO_SOUND_NAMES (Ogg Vorbis), tune 1..9 (Ogg Vorbis).
int demo_sound_ogg(int index, DemoBlob *out);
int demo_music_ogg(int tune, DemoBlob *out);
// Mono 16-bit PCM at DEMO_SFX_RATE / stereo at 44100 for the tunes (malloc'ed samples).
#define DEMO_SFX_RATE 22050
int demo_sound_pcm(int index, int16_t **samples, int *frames);
int demo_music_pcm(int tune, int16_t **samples, int *frames);
// The jingle as 3GP/AAC made by ffmpeg; 0 when ffmpeg is missing or fails.
int demo_jingle_3gp(DemoBlob *out);

// classes.dex with `records` sprite records in the initialiser.
int demo_dex(int records, int clinit, DemoBlob *out);

// Checksums used by the formats.
uint32_t demo_crc32(const uint8_t *data, size_t size);
uint32_t demo_adler32(const uint8_t *data, size_t size);
void demo_sha1(const uint8_t *data, size_t size, uint8_t digest[20]);
// Raw deflate (no zlib header or trailer), malloc'ed.
int demo_deflate(const uint8_t *data, size_t size, DemoBlob *out);

// A small zip writer.
struct DemoZipEntry;
struct DemoZip {
    uint8_t *buf;
    size_t size, cap;
    DemoZipEntry *entries;
    int count, cap_entries;
    int failed;
};
void demo_zip_init(DemoZip *zip);
// method 0 stores, 8 deflates (an empty entry is always stored).
void demo_zip_add(DemoZip *zip, const char *name, const uint8_t *data, size_t size, int method);
// Appends the central directory and end record; hands the buffer over. Returns 1 or 0.
int demo_zip_finish(DemoZip *zip, const uint8_t *comment, size_t comment_size, uint8_t **out,
                    size_t *out_size);
void demo_zip_free(DemoZip *zip);
