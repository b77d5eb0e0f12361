// APK import: the job that turns the user's APK (or a bundle holding it) into
// the game-data pack, run on a worker thread.
//
// Usage, all from the main thread:
//   1. import_start(apk, out_path, delete_apk) checks the paths (the pack is
//      "<data folder>kbl.pack" when out_path is null), resets g_import and
//      starts the worker. 0 (refused before any file is read): the reason and
//      what would help are in g_import.message; nothing runs.
//   2. While g_import.running, each frame may read the worker's atomics:
//      `progress` (tenths of a percent), `stage` (an ImportStage, named by
//      import_stage_text), `identity` once `identity_ready` is set, and
//      poll `done`.
//   3. Once `done` is set, import_finish() joins the worker, closes the
//      loaded pack, renames the new one over it and loads it with data_load
//      (the old pack opens again when that fails). 1 or 0; either way
//      g_import.message holds the text to show. Call it exactly once per
//      started job (it waits when the worker has not finished yet).
// import_is_package_name says which dropped or picked files to hand to
// import_start; import_apkinfo ("--apkinfo") reads a file on the calling
// thread, writes nothing, and must not run while a job does (it uses
// g_import's error and hint).
//
// Threads: only the main thread calls these and writes `running`, `thread`,
// `message`, `start_ticks` and `shown_progress`. The worker reads the paths,
// which were written before it started, and alone writes `error`, `hint`,
// `identity` and the atomics; `error` and `hint` are read only after the
// join. Nothing else the worker touches is the main thread's: it reads the
// APK, writes the new pack beside the old one ("<pack>.kbl-import.tmp")
// through the data library's pack writer and may start ffmpeg for the
// jingle; the loaded pack, the textures and the save stay with the main
// thread. One job runs at a time.
#pragma once

#ifndef KBL_LAYER_IMPORT
#error "import/import.h: this library may not use src/import/ (the layer rules are in CMakeLists.txt)"
#endif

#include <SDL3/SDL.h>
#include <atomic>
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

// The stage's line on the import screen ("UNPACKING FILES"); the first
// stage's for a number outside 0..5.
const char *import_stage_text(int stage);
// `delete_apk`: remove the APK afterwards, honoured only for the platform's
// temporary copy of a dropped file (never the user's own file).
int import_start(const char *apk, const char *out_path, int delete_apk);
int import_finish();

// True for a name the import takes as a package: ".apk" and the bundle
// suffixes ".xapk", ".apks", ".apkm" (any letter case).
int import_is_package_name(const char *path);

// "--apkinfo": what the file is and whether an import would take it, on
// `out`; writes no file. Returns 0 when an import would succeed, else 1.
int import_apkinfo(const char *path, FILE *out);
