// APK import: the shared job record and its start and finish operations.
#pragma once

#include <SDL3/SDL.h>
#include <atomic>
#include <cstdint>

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
    char message[300];
    std::atomic<int> progress;
    std::atomic<int> stage;
};

extern ImportJob g_import;

const char *import_stage_text(int stage);
int import_start(const char *apk, const char *out_path, int delete_apk);
int import_finish();
