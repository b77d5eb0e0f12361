// The jingle conversion of the import: "res/raw/powertune.3gp" (AAC in 3GP)
// becomes "audio/powertune.wav". Three converters in order: the program's
// own decoder, Windows Media Foundation (Windows only), an external ffmpeg.
// The jingle is optional, so a conversion that fails only leaves it out.
#include "import/aac_internal.h"
#include "import/import_internal.h"

#include <cstdlib>
#include <cstring>

#define JINGLE_ITEM "audio/powertune.wav"
#define JINGLE_FFMPEG_MIN 45
// Ask ffmpeg to stop writing at the cap too, so that a source that decodes
// to far more than the cap costs neither the time nor the disk to write it.
#define JINGLE_FFMPEG_FILE_LIMIT "33554432"
#define JINGLE_POLL_MS 10

ImportSettings g_import_settings = {1, 60000};

namespace {

void jingle_progress(int frames_done, int frame_count) {
    if (frame_count <= 0) frame_count = 1;
    import_progress(700 + (int)((int64_t)frames_done * 100 / frame_count), IMPORT_STAGE_AUDIO);
}

void remove_temporaries(const char *gp, const char *wav) {
    SDL_RemovePath(gp);
    SDL_RemovePath(wav);
}

// Reads the file ffmpeg wrote; null when its size is outside the accepted range.
uint8_t *read_ffmpeg_output(const char *path, uint64_t *out_size) {
    *out_size = 0;
    SDL_IOStream *io = SDL_IOFromFile(path, "rb");
    if (!io) return nullptr;
    uint8_t *data = nullptr;
    Sint64 size = SDL_GetIOSize(io);
    if (size >= JINGLE_FFMPEG_MIN && size <= (Sint64)JINGLE_WAV_MAX) {
        data = (uint8_t *)malloc((size_t)size);
        if (data && SDL_ReadIO(io, data, (size_t)size) != (size_t)size) {
            free(data);
            data = nullptr;
        }
    }
    SDL_CloseIO(io);
    if (data) *out_size = (uint64_t)size;
    return data;
}

// Writes the source bytes to a new file; on a failure after the file was
// created, the file is removed again.
bool write_source(const char *path, const uint8_t *bytes, uint64_t size) {
    SDL_IOStream *io = SDL_IOFromFile(path, "wb");
    if (!io) return false;
    bool ok = SDL_WriteIO(io, bytes, (size_t)size) == (size_t)size;
    if (!SDL_CloseIO(io)) ok = false;
    if (!ok) SDL_RemovePath(path);
    return ok;
}

// Runs ffmpeg from an argument vector (no command interpreter sees the
// paths) and waits for it, at most the time limit; a run that takes longer
// is stopped. True when it ended by itself with status 0.
bool run_ffmpeg(const char *gp, const char *out) {
    char in_arg[sizeof g_import.pack_path + 32], out_arg[sizeof g_import.pack_path + 32];
    const char *args[JINGLE_FFMPEG_ARGS + 1];
    if (!jingle_ffmpeg_args(args, in_arg, out_arg, sizeof in_arg, gp, out)) return false;
    SDL_PropertiesID props = SDL_CreateProperties();
    if (!props) return false;
    SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, (void *)args);
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDIN_NUMBER, SDL_PROCESS_STDIO_NULL);
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER, SDL_PROCESS_STDIO_NULL);
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDERR_NUMBER, SDL_PROCESS_STDIO_INHERITED);
    SDL_Process *process = SDL_CreateProcessWithProperties(props);
    SDL_DestroyProperties(props);
    if (!process) return false;  // no ffmpeg installed
    uint64_t deadline = SDL_GetTicks() + g_import_settings.converter_time_limit_ms;
    int status = -1;
    bool ended = false;
    while (!(ended = SDL_WaitProcess(process, false, &status))) {
        if (SDL_GetTicks() >= deadline) break;
        SDL_Delay(JINGLE_POLL_MS);
    }
    if (!ended) {
        SDL_KillProcess(process, true);
        SDL_WaitProcess(process, true, &status);
        SDL_Log("jingle: ffmpeg did not finish within %u ms and was stopped",
                (unsigned)g_import_settings.converter_time_limit_ms);
    }
    SDL_DestroyProcess(process);
    return ended && status == 0;
}

}  // namespace

int jingle_ffmpeg_args(const char *args[JINGLE_FFMPEG_ARGS + 1], char *in_arg, char *out_arg, size_t cap,
                       const char *in_path, const char *out_path) {
    // ffmpeg reads both paths through its "file:" protocol so that neither a
    // leading '-' nor a ':' in a name is taken as an option or a protocol.
    if ((size_t)SDL_snprintf(in_arg, cap, "file:%s", in_path) >= cap) return 0;
    if ((size_t)SDL_snprintf(out_arg, cap, "file:%s", out_path) >= cap) return 0;
    const char *const vector[JINGLE_FFMPEG_ARGS] = {
        "ffmpeg", "-nostdin", "-v",        "error", "-y",  "-i",
        in_arg,   "-ar",      "44100",     "-ac",   "2",   "-c:a",
        "pcm_s16le", "-fs",   JINGLE_FFMPEG_FILE_LIMIT, out_arg,
    };
    for (int i = 0; i < JINGLE_FFMPEG_ARGS; i++) args[i] = vector[i];
    args[JINGLE_FFMPEG_ARGS] = nullptr;
    return 1;
}

int import_jingle(const ZipArchive *zip, PackItemList *list) {
    int index = zip_find(zip, JINGLE_SOURCE_NAME);
    if (index < 0) return 1;
    uint64_t size = 0;
    uint8_t *source = zip_extract(zip, index, &size);
    if (!source) return 1;

    // 1. The program's own demuxer and decoder.
    g_aac_progress = jingle_progress;
    size_t wav_size = 0;
    uint8_t *wav = decode_3gp_aac(source, (size_t)size, &wav_size);
    g_aac_progress = nullptr;
    if (wav) {
        free(source);
        SDL_Log("jingle: converted by the own decoder");
        if (!pack_items_add(list, JINGLE_ITEM, wav, wav_size)) {
            import_fail("out of memory");
            return 0;
        }
        return 1;
    }
    if (!g_import_settings.outside_converters) {
        free(source);
        return 1;
    }
    SDL_Log("jingle: the own decoder cannot convert it, trying Media Foundation");

    // The outside converters read files: the source goes next to the pack.
    char gp[sizeof g_import.pack_path + 32];
    char out[sizeof g_import.pack_path + 32];
    SDL_snprintf(gp, sizeof gp, "%s" IMPORT_TEMP_JINGLE_IN, g_import.pack_path);
    SDL_snprintf(out, sizeof out, "%s" IMPORT_TEMP_JINGLE_OUT, g_import.pack_path);
    bool written = write_source(gp, source, size);
    free(source);
    if (!written) {
        SDL_Log("jingle: cannot write %s; the pack has no jingle", gp);
        return 1;
    }

    // 2. Windows Media Foundation.
    wav = decode_with_media_foundation(gp, &wav_size);
    if (wav) {
        SDL_RemovePath(gp);
        SDL_Log("jingle: converted by Media Foundation");
        if (!pack_items_add(list, JINGLE_ITEM, wav, wav_size)) {
            import_fail("out of memory");
            return 0;
        }
        return 1;
    }

    // 3. An installed ffmpeg.
    SDL_Log("jingle: trying ffmpeg");
    bool converted = run_ffmpeg(gp, out);
    uint64_t file_size = 0;
    uint8_t *file = converted ? read_ffmpeg_output(out, &file_size) : nullptr;
    remove_temporaries(gp, out);
    if (!file) {
        SDL_Log("jingle: ffmpeg did not convert it; the pack has no jingle");
        return 1;
    }
    SDL_Log("jingle: converted by ffmpeg");
    if (!pack_items_add(list, JINGLE_ITEM, file, file_size)) {
        import_fail("out of memory");
        return 0;
    }
    return 1;
}

#ifndef _WIN32
uint8_t *decode_with_media_foundation(const char *, size_t *out_length) {
    *out_length = 0;
    SDL_Log("jingle: Media Foundation is not available (Windows only)");
    return nullptr;
}
#endif
