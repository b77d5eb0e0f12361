// What the user gave the import: a plain APK, or a bundle (.xapk, .apks,
// .apkm: a zip holding base.apk, split APKs and more) whose base APK is read
// in place or unpacked into memory. Also the second line of every refusal,
// which names what the file is and what would help, and "--apkinfo".
#include "import/import_internal.h"

#include "data/data.h"

#include <cstdlib>
#include <cstring>

namespace {

// The refusal for an archive without the game's required entries. explain_app and
// is_extraction_error compare against this exact text, so changing it changes which hint is
// chosen.
const char NOT_THE_APK[] = "this is not the Kobble Android APK";
const char MANIFEST_NAME[] = "AndroidManifest.xml";
const char SYSPARTS_NAME[] = "res/drawable-hdpi/sysparts.png";
// A manifest is a few kilobytes; one stated larger is not read for its name.
constexpr uint32_t MANIFEST_MAX = 4u << 20;

// The comparison ignores case, so "GAME.APK" matches ".apk". A name shorter than the suffix never
// matches.
bool name_ends_with(const char *name, const char *suffix) {
    size_t n = strlen(name), k = strlen(suffix);
    return n >= k && SDL_strcasecmp(name + n - k, suffix) == 0;
}

bool starts_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

bool has_required(const ZipArchive *zip) {
    return zip_find(zip, MANIFEST_NAME) >= 0 && zip_find(zip, SYSPARTS_NAME) >= 0;
}

// Matches base.apk at the top of the bundle or inside any folder, as in "splits/base.apk", but not
// "mybase.apk".
bool is_base_name(const char *name) { return !strcmp(name, "base.apk") || name_ends_with(name, "/base.apk"); }

int count_apk_entries(const ZipArchive *zip) {
    int n = 0;
    for (int i = 0; i < zip->count; i++) n += name_ends_with(zip->entries[i].name, ".apk");
    return n;
}

// Reads the manifest of `zip`, when it has one of a sensible size.
int identify(const ZipArchive *zip, ApkIdentity *id) {
    // The identity is cleared and version_code set to -1 before anything can fail, so a failed
    // read still leaves a defined, empty identity.
    memset(id, 0, sizeof *id);
    id->version_code = -1;
    int index = zip_find(zip, MANIFEST_NAME);
    // A missing manifest, or one stated larger than MANIFEST_MAX, is never extracted, so a large
    // stated size is never allocated here.
    if (index < 0 || zip->entries[index].uncompressed_size > MANIFEST_MAX) return 0;
    uint64_t size = 0;
    uint8_t *bytes = zip_extract(zip, index, &size);
    if (!bytes) return 0;
    int ok = axml_manifest_identity(bytes, (size_t)size, id);
    free(bytes);
    return ok;
}

// explain_app, import_identity_text and import_apkinfo read src->identified to decide whether
// src->id can be used.
void source_identify(ImportSource *src, const ZipArchive *zip) {
    src->identified = identify(zip, &src->id);
}

bool is_game(const ApkIdentity *id) { return strcmp(id->package, IMPORT_GAME_PACKAGE) == 0; }

// "org.example.other 2.3" (the version only when the manifest names one).
void identity_short(const ApkIdentity *id, char *out, size_t cap) {
    if (id->version_name[0]) SDL_snprintf(out, cap, "%s %s", id->package, id->version_name);
    else SDL_snprintf(out, cap, "%s", id->package);
}

// Names a file by its first bytes, for a file that is not a zip at all.
const char *file_kind(const uint8_t *head, size_t n) {
    struct Magic {
        const char *bytes;
        size_t len;
        const char *kind;
    };
    static const Magic MAGICS[] = {
        {"%PDF", 4, "a PDF document"},
        {"\x89PNG", 4, "a PNG picture"},
        {"\xFF\xD8\xFF", 3, "a JPEG picture"},
        {"\x1F\x8B", 2, "a gzip archive"},
        {"Rar!", 4, "a RAR archive"},
        {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive"},
        {"dex\n", 4, "a dex code file"},
        {"\x03\x00\x08\x00", 4, "a binary XML file"},
        {"\x7F" "ELF", 4, "a program"},
        {"MZ", 2, "a Windows program"},
        {"OggS", 4, "an Ogg sound"},
        {"KBLPACK1", 8, "a game-data pack (already imported)"},
        {"<", 1, "a web page or XML text"},
    };
    // Signatures are tried in table order and the first matching prefix wins. Fewer read bytes
    // than a signature's length never match that signature.
    for (const Magic &m : MAGICS)
        if (n >= m.len && memcmp(head, m.bytes, m.len) == 0) return m.kind;
    return nullptr;
}

// Why a file could not be read as a zip, from its size and its bytes.
void explain_unreadable(const char *path) {
    // A file that cannot be opened gets its hint at once, since nothing more can be learned about
    // it.
    SDL_IOStream *io = SDL_IOFromFile(path, "rb");
    if (!io) {
        SDL_snprintf(g_import.hint, sizeof g_import.hint, "the file does not exist or cannot be read; check its name");
        return;
    }
    Sint64 size = SDL_GetIOSize(io);
    uint8_t head[16] = {};
    size_t n = SDL_ReadIO(io, head, sizeof head);
    bool end_record = false;
    // The search covers the same last ZIP_EOCD_SEARCH bytes the reader scans, or the whole file
    // when it is smaller than that.
    if (size >= ZIP_MIN_SIZE) {
        // The end record's signature anywhere in the tail the reader searches.
        Sint64 tail = size < (Sint64)ZIP_EOCD_SEARCH ? size : (Sint64)ZIP_EOCD_SEARCH;
        uint8_t *buf = (uint8_t *)malloc((size_t)tail);
        // If the allocation, seek or read fails, end_record stays false. A file that starts like a
        // zip then gets the cut-short hint.
        if (buf && SDL_SeekIO(io, size - tail, SDL_IO_SEEK_SET) >= 0 && SDL_ReadIO(io, buf, (size_t)tail) == (size_t)tail)
            for (Sint64 i = 0; i + 4 <= tail && !end_record; i++) end_record = !memcmp(buf + i, "PK\x05\x06", 4);
        free(buf);
    }
    SDL_CloseIO(io);
    const char *kind = file_kind(head, n);
    char *h = g_import.hint;
    size_t cap = sizeof g_import.hint;
    // The cases run from the most specific to the least. A zip local header with no end record
    // means a cut-short download. "PK" with an end record points at a damaged directory. A known
    // signature names the file's real kind.
    if (size <= 0) SDL_snprintf(h, cap, "the file is empty: the download did not finish; download it again");
    else if (size < (Sint64)ZIP_MIN_SIZE) SDL_snprintf(h, cap, "the file holds only %d bytes, far too few for an APK", (int)size);
    else if (n >= 4 && !memcmp(head, "PK\x03\x04", 4) && !end_record)
        SDL_snprintf(h, cap, "the zip's end record is missing: the download was cut short; download the file again");
    else if (n >= 2 && !memcmp(head, "PK", 2))
        SDL_snprintf(h, cap, "the zip's directory is damaged; download or copy the file again");
    else if (kind)
        SDL_snprintf(h, cap, "this is %s, not a zip archive; an APK is a zip, so choose the game's .apk file", kind);
    else SDL_snprintf(h, cap, "this file is not a zip archive at all; an APK is one, so choose the game's .apk file");
}

// Matches, by prefix or exact text, the refusals for which explain_app can tell the user what the
// file really is.
bool is_extraction_error(const char *e) {
    return starts_with(e, "missing ") || starts_with(e, "could not unpack ") ||
           strstr(e, "is not the expected 1024 px sheet") || starts_with(e, "could not read the sprite table") ||
           starts_with(e, "expected 42 level maps") || !strcmp(e, NOT_THE_APK);
}

// The file is an Android app, or a bundle of them: which one, and what to do.
void explain_app(const ImportSource *src) {
    char *h = g_import.hint;
    size_t cap = sizeof g_import.hint;
    const ApkIdentity *id = src->identified ? &src->id : nullptr;
    char who[200];
    if (id) identity_short(id, who, sizeof who);
    // The branches go from the most telling fact down: a split APK, another app, a nested bundle,
    // a bundle without the game, a wrong version, and last the right version with damaged files.
    if (id && id->split[0]) {
        SDL_snprintf(h, cap, "this is a split APK (%s) of %s without its base; import the whole bundle or its base.apk",
                     id->split, id->package);
    } else if (id && !is_game(id)) {
        SDL_snprintf(h, cap, "this is %s, not the game (%s)", who, IMPORT_GAME_PACKAGE);
    } else if (!strcmp(g_import.error, NOT_THE_APK) && src->nested_name[0]) {
        SDL_snprintf(h, cap, "this bundle holds another bundle (%s), which is not opened; take it out and import it",
                     src->nested_name);
    } else if (!strcmp(g_import.error, NOT_THE_APK) && src->apk_entries > 0) {
        SDL_snprintf(h, cap, "this bundle holds %d APK%s, but none is the game's; import the game's own APK or bundle",
                     src->apk_entries, src->apk_entries == 1 ? "" : "s");
    } else if (id && strcmp(id->version_name, IMPORT_GAME_VERSION) != 0) {
        SDL_snprintf(h, cap, "this is version %s; Kobble reads version " IMPORT_GAME_VERSION,
                     id->version_name[0] ? id->version_name : "(none given)");
    } else if (id) {
        SDL_snprintf(h, cap, "this is %s, but its files are damaged or changed; copy the APK from your phone again", who);
    } else if (!strcmp(g_import.error, NOT_THE_APK)) {
        // With no identity, a zip that lacks the required entries gets this hint. Any other
        // extraction error falls to the last branch, which says that the manifest named no app.
        SDL_snprintf(h, cap, "this is a zip archive but not an Android app the program knows; choose the game's .apk");
    } else {
        SDL_snprintf(h, cap, "its manifest does not say which app this is; Kobble reads the game's version " IMPORT_GAME_VERSION);
    }
}

// Would the pack writer take these items and "meta.json"? Sets the error if not.
bool apkinfo_pack_fits(const PackItemList *list) {
    // One slot more than the items, for the meta.json that pack_write_temp adds later. The check
    // then sees the same entries and names as the real write. That entry has no data and a size of
    // 0.
    PackWriteEntry *entries = (PackWriteEntry *)malloc(((size_t)list->count + 1) * sizeof *entries);
    if (!entries) {
        import_fail("out of memory");
        return false;
    }
    for (int i = 0; i < list->count; i++) entries[i] = {list->items[i].name, list->items[i].data, list->items[i].size};
    entries[list->count] = {"meta.json", nullptr, 0};
    char error[sizeof g_import.error];
    bool fits = pack_write_check(entries, list->count + 1, error, sizeof error);
    free(entries);
    if (!fits) import_fail("%s", error);
    return fits;
}

}  // namespace

// Only the name is tested. The path must be longer than the suffix, so ".apk" alone is refused.
// Case is ignored, so "Game.APKM" passes.
int import_is_package_name(const char *path) {
    if (!path) return 0;
    for (const char *suffix : {".apk", ".xapk", ".apks", ".apkm"})
        if (strlen(path) > strlen(suffix) && name_ends_with(path, suffix)) return 1;
    return 0;
}

// The archive the import reads: the chosen APK inside a bundle, or else the file itself.
const ZipArchive *import_source_archive(const ImportSource *src) { return src->from_bundle ? &src->inner : &src->outer; }

void import_source_close(ImportSource *src) {
    zip_close(&src->inner);  // first: it may read through the bundle's file
    zip_close(&src->outer);
}

// Returns 1 when the game's archive is chosen, or 0 with the error set. A file with the required
// entries, or one with no .apk entries, is judged on its own. Otherwise each .apk entry is opened
// as an inner zip, base names first, and the first with the required entries wins.
int import_source_choose(ImportSource *src) {
    ZipArchive *outer = &src->outer;
    src->apk_entries = count_apk_entries(outer);
    // Required entries are checked first, so an APK that also carries .apk files inside is still
    // taken as the game's.
    if (has_required(outer) || src->apk_entries == 0) {
        source_identify(src, outer);
        if (has_required(outer)) return 1;
        import_fail("%s", NOT_THE_APK);
        return 0;
    }
    // A bundle: base.apk first, then the other APKs in their order. An APK
    // inside that is itself a bundle is noted, never opened.
    int order[2] = {1, 0};  // pass 1: base names; pass 0: the rest
    for (int pass : order) {
        for (int i = 0; i < outer->count; i++) {
            const char *name = outer->entries[i].name;
            if (!name_ends_with(name, ".apk") || is_base_name(name) != (pass == 1)) continue;
            ZipArchive inner;
            int opened = zip_open_inner(outer, i, &inner);
            // A negative result means the inner APK is too large to hold. The search stops at
            // once, and inner_name lets import_explain name that entry.
            if (opened < 0) {
                SDL_strlcpy(src->inner_name, name, sizeof src->inner_name);
                import_fail("the APK is larger than 1 GiB");
                return 0;
            }
            if (!opened) continue;
            if (has_required(&inner)) {
                // The opened archive is copied into src, and the local copy is not closed, because
                // src->inner now holds its resources.
                src->inner = inner;
                src->from_bundle = 1;
                SDL_strlcpy(src->inner_name, name, sizeof src->inner_name);
                source_identify(src, &src->inner);
                return 1;
            }
            if (!src->nested_name[0] && count_apk_entries(&inner) > 0)
                SDL_strlcpy(src->nested_name, name, sizeof src->nested_name);
            // The first APK that names its app tells the user what the bundle is.
            if (!src->identified) source_identify(src, &inner);
            // Each inner archive that is not chosen is closed before the next is tried, so at most
            // one is open inside this loop.
            zip_close(&inner);
        }
    }
    import_fail("%s", NOT_THE_APK);
    return 0;
}

// Nothing is identified: the output stays empty, except for an APK from a bundle, where the entry
// name is still shown.
void import_identity_text(const ImportSource *src, char *out, size_t cap) {
    out[0] = 0;
    if (!src->identified) {
        if (src->from_bundle) SDL_snprintf(out, cap, "%s in the bundle (its manifest names no package)", src->inner_name);
        return;
    }
    char code[40] = "";
    // A version code of 1234 adds " (version code 1234)" after the package and version.
    if (src->id.version_code >= 0) SDL_snprintf(code, sizeof code, " (version code %u)", (unsigned)src->id.version_code);
    char who[200];
    identity_short(&src->id, who, sizeof who);
    if (src->from_bundle) SDL_snprintf(out, cap, "%s%s, %s in the bundle", who, code, src->inner_name);
    else SDL_snprintf(out, cap, "%s%s", who, code);
}

// Fills g_import.hint with a second line for the error already in g_import.error; with no error
// there is no hint. The branch is picked by matching the error text, so these tests and the
// messages raised elsewhere must change together. A null src skips the hints that need to know
// what the file is.
void import_explain(const char *path, const ImportSource *src) {
    char *h = g_import.hint;
    size_t cap = sizeof g_import.hint;
    const char *e = g_import.error;
    h[0] = 0;
    if (!e[0]) return;
    // (The path in this text may have cut its end off.)
    if (starts_with(e, "could not read ") && !starts_with(e, "could not read the sprite table")) {
        explain_unreadable(path);
    } else if (!strcmp(e, "the APK is larger than 1 GiB")) {
        if (src && src->inner_name[0])
            SDL_snprintf(h, cap, "%s in this bundle unpacks to more than 1 GiB; the game's APK is far smaller",
                         src->inner_name);
        else SDL_snprintf(h, cap, "the game's APK is far smaller, so this file is not it");
    } else if (src && is_extraction_error(e)) {
        explain_app(src);
    } else if (!strcmp(e, "the APK has files that share their data") ||
               !strcmp(e, "the APK's files unpack to more than 1 GiB")) {
        SDL_snprintf(h, cap, "the archive is damaged or built to exhaust memory; copy the game's APK from your phone again");
    } else if (!strcmp(e, "out of memory")) {
        SDL_snprintf(h, cap, "close other programs and try again");
    } else if (strstr(e, "for the pack") || strstr(e, "more than 4096")) {
        SDL_snprintf(h, cap, "the APK holds files that no game pack takes, so it is not the game's APK");
    } else {
        SDL_snprintf(h, cap, "check that the pack's folder can be written and has free space");
    }
}

// Prints a report on the file to out. Returns 0 when an import would succeed and 1 otherwise. It
// makes the same choice and extraction as an import, with outside converters turned off, but never
// writes a pack.
int import_apkinfo(const char *path, FILE *out) {
    // Nothing is written: no outside converter, no temporary file.
    g_import_settings.outside_converters = 0;
    g_import.error[0] = 0;
    g_import.hint[0] = 0;
    fprintf(out, "file: %s\n", path);
    ImportSource src = {};
    PackItemList list = {};
    int ok = 0;
    SDL_PathInfo info;
    // A file above IMPORT_BUDGET is refused from its size alone, before it is opened. info.size >>
    // 20 shows the size in MiB, so a file of 1.5 GiB prints 1536.
    if (SDL_GetPathInfo(path, &info) && info.size > IMPORT_BUDGET) {
        fprintf(out, "kind: a file of %u MiB\n", (unsigned)(info.size >> 20));
        import_fail("the APK is larger than 1 GiB");
    } else if (!zip_open(path, &src.outer)) {
        fprintf(out, "kind: not readable as a zip archive\n");
        import_fail("could not read %s as a zip/APK", path);
    } else {
        int chosen = import_source_choose(&src);
        int apks = src.apk_entries;
        if (chosen && src.from_bundle)
            fprintf(out, "kind: bundle of %d APK%s; the game's APK inside: %s\n", apks, apks == 1 ? "" : "s",
                    src.inner_name);
        else if (apks > 0 && !has_required(&src.outer))
            fprintf(out, "kind: bundle of %d APK%s; none is the game's\n", apks, apks == 1 ? "" : "s");
        else if (zip_find(&src.outer, MANIFEST_NAME) >= 0) fprintf(out, "kind: APK\n");
        else fprintf(out, "kind: zip archive without an AndroidManifest.xml\n");
        if (src.identified) {
            fprintf(out, "package: %s\n", src.id.package);
            if (src.id.version_code >= 0)
                fprintf(out, "version: %s (version code %u)\n", src.id.version_name[0] ? src.id.version_name : "(none)",
                        (unsigned)src.id.version_code);
            else fprintf(out, "version: %s\n", src.id.version_name[0] ? src.id.version_name : "(none)");
            if (src.id.split[0]) fprintf(out, "split: %s\n", src.id.split);
        } else {
            fprintf(out, "package: unknown (no manifest that could be read)\n");
        }
        const ZipArchive *zip = import_source_archive(&src);
        char name[96];
        // v = -1 stands for the manifest and v = SHEET_COUNT for classes.dex. The values between
        // are the sheets, with 0 and 1 skipped.
        for (int v = -1; v <= SHEET_COUNT; v++) {
            if (v == 0 || v == 1) continue;  // the optional logo sheets
            if (v < 0) SDL_strlcpy(name, MANIFEST_NAME, sizeof name);
            else if (v == SHEET_COUNT) SDL_strlcpy(name, "classes.dex", sizeof name);
            else SDL_snprintf(name, sizeof name, "res/drawable-hdpi/%s.png", sheet_name(v));
            fprintf(out, "%-40s %s\n", name, zip_find(zip, name) >= 0 ? "present" : "missing");
        }
        int maps = 0, sounds = 0, required = 0;
        for (int i = 0; i < zip->count; i++) {
            const ZipEntry *e = &zip->entries[i];
            // "res/raw/" is 8 characters, so a name of 13 or more has at least one character
            // before its four-character extension.
            if (!starts_with(e->name, "res/raw/") || e->name_len <= 12) continue;
            maps += !strncmp(e->name + e->name_len - 4, ".map", 4);
            sounds += !strncmp(e->name + e->name_len - 4, ".ogg", 4);
        }
        // Counts only the required sounds that are present by exact name. This can differ from
        // sounds, which counts every .ogg file under res/raw/.
        for (const char *s : IMPORT_REQUIRED_SOUNDS) {
            SDL_snprintf(name, sizeof name, "res/raw/%s.ogg", s);
            required += zip_find(zip, name) >= 0;
        }
        fprintf(out, "maps: %d (the game has %d)\n", maps, IMPORT_MAP_COUNT);
        fprintf(out, "sounds: %d (%d of the %d required)\n", sounds, required, IMPORT_SOUND_COUNT);
        fprintf(out, "jingle: %s\n", zip_find(zip, JINGLE_SOURCE_NAME) >= 0 ? "present" : "absent");
        int dex_index = zip_find(zip, "classes.dex");
        uint64_t dex_size = 0;
        uint8_t *dex = dex_index >= 0 ? zip_extract(zip, dex_index, &dex_size) : nullptr;
        // The table is allocated only when classes.dex was read. Both are freed whatever the
        // outcome.
        SpriteTable *table = dex ? (SpriteTable *)malloc(sizeof(SpriteTable)) : nullptr;
        if (!dex) fprintf(out, "sprite table: no classes.dex to read\n");
        else if (!table) fprintf(out, "sprite table: not read (out of memory)\n");
        else if (dex_sprite_table(dex, (size_t)dex_size, table)) fprintf(out, "sprite table: decodes, %d sprites\n", table->count);
        else fprintf(out, "sprite table: does not decode (%d records found, %d needed)\n", table->count, IMPORT_SPRITE_ROWS);
        free(table);
        free(dex);
        // The import's own checks, in memory, and the pack's limits with
        // "meta.json" counted: the verdict is the import's.
        if (chosen) ok = import_extract(zip, &list) && apkinfo_pack_fits(&list);
    }
    if (ok) {
        fprintf(out, "verdict: an import would succeed (%d files)\n", list.count + 1);
    } else {
        // On a refusal, the same hint an import would give is built and printed after the error.
        import_explain(path, &src);
        fprintf(out, "verdict: refused: %s\n", g_import.error);
        if (g_import.hint[0]) fprintf(out, "hint: %s\n", g_import.hint);
    }
    // Cleanup runs on every path. list and src start zeroed and hold only what the checks reached.
    pack_items_free(&list);
    import_source_close(&src);
    return ok ? 0 : 1;
}
