// The import job: started by the window or the command line, run on a
// worker thread, finished on the main thread by opening the new pack.
#include "import/import_internal.h"

#include "data/data.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ImportJob g_import;

namespace {

const char *const IMPORT_STAGE_TEXTS[6] = {"OPENING APK",          "UNPACKING FILES",   "READING SPRITE TABLE",
                                           "CONVERTING AUDIO",     "WRITING GAME DATA", "DONE"};

// The platform's temporary copy of a dropped APK; any other APK is the
// user's own file and is never removed.
const char IMPORT_TEMP_COPY[] = "/import.apk";

int import_worker(void *) {
    int ok = import_apk_to_temp();
    if (ok) import_progress(1000, IMPORT_STAGE_DONE);
    g_import.ok.store(ok);
    g_import.done.store(1);
    return 0;
}

// The reason, then the line that says what the file is and what would help.
void import_failed_message() {
    if (g_import.hint[0])
        SDL_snprintf(g_import.message, sizeof g_import.message, "Import failed: %.200s\n%s", g_import.error,
                     g_import.hint);
    else SDL_snprintf(g_import.message, sizeof g_import.message, "Import failed: %.200s", g_import.error);
}

// A start refused before any file is read: the reason, then what would help.
int import_refuse(const char *text, const char *hint) {
    SDL_snprintf(g_import.message, sizeof g_import.message, "%s\n%s", text, hint);
    return 0;
}

const char HINT_SHORTER_PATH[] = "move the file or the pack to a folder with a shorter path";

}  // namespace

const char *import_stage_text(int stage) {
    return (stage >= 0 && stage <= 5) ? IMPORT_STAGE_TEXTS[stage] : IMPORT_STAGE_TEXTS[0];
}

void import_progress(int progress, int stage) {
    g_import.progress.store(progress, std::memory_order_relaxed);
    // Released after the progress, so that a reader who sees this stage sees
    // at least this progress.
    g_import.stage.store(stage, std::memory_order_release);
}

void import_fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SDL_vsnprintf(g_import.error, sizeof g_import.error, fmt, ap);
    va_end(ap);
}

int import_start(const char *apk, const char *out_path, int delete_apk) {
    if (g_import.running) return 0;
    char pack_path[sizeof g_import.pack_path];
    if (out_path) {
        // A cut path would write the pack somewhere the user did not ask for.
        if ((size_t)SDL_snprintf(pack_path, sizeof pack_path, "%s", out_path) >= sizeof pack_path)
            return import_refuse("the pack path is too long", HINT_SHORTER_PATH);
    } else {
        const char *dir = data_dir();
        if (!dir || !dir[0]) return import_refuse("no writable data folder",
                                                     "name a pack to write with --out, or let this user write the "
                                                     "program's folder or the per-user data folder");
        if ((size_t)SDL_snprintf(pack_path, sizeof pack_path, "%skbl.pack", dir) >= sizeof pack_path)
            return import_refuse("the pack path is too long", HINT_SHORTER_PATH);
    }
    if ((size_t)SDL_snprintf(g_import.apk_path, sizeof g_import.apk_path, "%s", apk) >= sizeof g_import.apk_path)
        return import_refuse("the APK path is too long", HINT_SHORTER_PATH);
    SDL_snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s", pack_path);
    g_import.delete_apk = delete_apk && SDL_strstr(apk, IMPORT_TEMP_COPY) != nullptr;
    g_import.done.store(0);
    g_import.ok.store(0);
    g_import.error[0] = 0;
    g_import.hint[0] = 0;
    g_import.identity[0] = 0;
    g_import.identity_ready.store(0);
    g_import.shown_progress = 0;
    g_import.progress.store(0);
    g_import.stage.store(0);
    g_import.start_ticks = SDL_GetTicks();
    g_import.thread = SDL_CreateThread(import_worker, "import", nullptr);
    if (!g_import.thread) return import_refuse("could not start the import thread",
                                                     "close other programs and try again");
    g_import.running = 1;
    return 1;
}

void import_remove_stale(const char *pack_path) {
    static const char *const suffixes[] = {IMPORT_TEMP_PACK, IMPORT_TEMP_JINGLE_IN, IMPORT_TEMP_JINGLE_OUT};
    for (const char *suffix : suffixes) {
        char path[sizeof g_import.pack_path + 32];
        SDL_snprintf(path, sizeof path, "%s%s", pack_path, suffix);
        SDL_PathInfo info;
        if (SDL_GetPathInfo(path, &info) && info.type == SDL_PATHTYPE_FILE) SDL_RemovePath(path);
    }
}

namespace {

// Publishes who the APK is, for the import screen and the command line.
void import_publish_identity(const ImportSource *src) {
    import_identity_text(src, g_import.identity, sizeof g_import.identity);
    g_import.identity_ready.store(g_import.identity[0] ? 1 : 0, std::memory_order_release);
}

int import_read_source(ImportSource *src) {
    // The size alone refuses a file the import could never take, before any
    // of it is read.
    SDL_PathInfo info;
    if (SDL_GetPathInfo(g_import.apk_path, &info) && info.size > IMPORT_BUDGET) {
        import_fail("the APK is larger than 1 GiB");
        return 0;
    }
    if (!zip_open(g_import.apk_path, &src->outer)) {
        import_fail("could not read %s as a zip/APK", g_import.apk_path);
        return 0;
    }
    int chosen = import_source_choose(src);
    import_publish_identity(src);
    return chosen;
}

}  // namespace

int import_apk_to_temp() {
    // An import killed part-way leaves its temporary files; this one would
    // replace them anyway, but they go now, whatever becomes of this import.
    import_remove_stale(g_import.pack_path);
    g_import.hint[0] = 0;
    g_import.identity_ready.store(0);
    g_import.identity[0] = 0;
    ImportSource src = {};
    PackItemList list = {};
    int ok = import_read_source(&src);
    if (ok) {
        const ZipArchive *zip = import_source_archive(&src);
        ok = import_extract(zip, &list) &&
             pack_write_temp(&list, (uint32_t)zip->size, g_import.pack_path, src.identified ? &src.id : nullptr);
    }
    if (!ok) import_explain(g_import.apk_path, &src);
    pack_items_free(&list);
    import_source_close(&src);
    return ok;
}

int import_apk() {
    if (!import_apk_to_temp() || !pack_move_into_place(g_import.pack_path)) return 0;
    import_progress(1000, IMPORT_STAGE_DONE);
    return 1;
}

int import_finish() {
    if (g_import.thread) SDL_WaitThread(g_import.thread, nullptr);
    g_import.thread = nullptr;
    g_import.running = 0;
    if (g_import.delete_apk) SDL_RemovePath(g_import.apk_path);
    if (!g_import.ok.load()) {
        import_failed_message();
        return 0;
    }
    // The loaded pack may be the very file being replaced, and Windows
    // cannot rename over a file held open: it is closed for the swap and
    // opened again when the swap or the new pack fails.
    char old_pack[sizeof g_pack.path];
    SDL_strlcpy(old_pack, g_pack.entry_count ? g_pack.path : "", sizeof old_pack);
    pack_close();
    if (!pack_move_into_place(g_import.pack_path)) {
        if (old_pack[0]) pack_open(old_pack);
        import_explain(g_import.apk_path, nullptr);
        import_failed_message();
        return 0;
    }
    if (!data_load(g_import.pack_path)) {
        if (old_pack[0]) pack_open(old_pack);
        SDL_snprintf(g_import.message, sizeof g_import.message,
                     "Import wrote %.300s but it could not be opened\nthe disk may be failing or full; import again",
                     g_import.pack_path);
        return 0;
    }
    SDL_snprintf(g_import.message, sizeof g_import.message, "Imported %d files from your APK.", g_pack.entry_count);
    return 1;
}
