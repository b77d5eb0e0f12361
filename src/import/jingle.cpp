// The jingle conversion of the import: "res/raw/powertune.3gp" (AAC in 3GP)
// becomes "audio/powertune.wav". Three converters in order: the program's
// own decoder, Windows Media Foundation (Windows only), an external ffmpeg.
// The jingle is optional, so a conversion that fails only leaves it out.
#include "import/import.h"

#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define JINGLE_SOURCE "res/raw/powertune.3gp"
#define JINGLE_ITEM "audio/powertune.wav"
#define JINGLE_FFMPEG_MIN 45
#define JINGLE_FFMPEG_MAX 33554431L
#define JINGLE_COMMAND_MAX 1500

namespace {

void jingle_progress(int frames_done, int frame_count) {
    if (frame_count <= 0) frame_count = 1;
    import_progress(700 + (int)((int64_t)frames_done * 100 / frame_count), IMPORT_STAGE_AUDIO);
}

// Appends `path` quoted so that the command interpreter passes it to the
// program as one argument, unchanged. ffmpeg reads it through its "file:"
// protocol so that neither a leading '-' nor a ':' in the name is taken as
// an option or a protocol.
int quote_path(char *out, size_t cap, size_t *len, const char *path) {
    auto put = [&](const char *s) {
        size_t n = strlen(s);
        if (n >= cap - *len) return 0;
        memcpy(out + *len, s, n + 1);
        *len += n;
        return 1;
    };
#ifdef _WIN32
    // cmd.exe: double quotes protect everything but '"' itself and the '%'
    // of variable expansion; names with those are refused.
    if (strpbrk(path, "\"%\r\n")) return 0;
    if (!put("\"file:") || !put(path) || !put("\"")) return 0;
#else
    // POSIX sh: single quotes protect every byte; a quote itself is closed,
    // escaped and reopened.
    if (!put("'file:")) return 0;
    for (const char *p = path; *p; p++) {
        char c[2] = {*p, 0};
        if (!put(*p == '\'' ? "'\\''" : c)) return 0;
    }
    if (!put("'")) return 0;
#endif
    return 1;
}

void remove_temporaries(const char *gp, const char *wav) {
    file_remove(gp);
    file_remove(wav);
}

// Reads the file ffmpeg wrote; null when its size is outside the accepted range.
uint8_t *read_ffmpeg_output(const char *path, uint64_t *out_size) {
    FILE *f = file_open(path, "rb");
    if (!f) return nullptr;
    uint8_t *data = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size >= JINGLE_FFMPEG_MIN && size <= JINGLE_FFMPEG_MAX && fseek(f, 0, SEEK_SET) == 0) {
        data = (uint8_t *)malloc((size_t)size);
        if (data && fread(data, 1, (size_t)size, f) != (size_t)size) {
            free(data);
            data = nullptr;
        }
    }
    fclose(f);
    *out_size = data ? (uint64_t)size : 0;
    return data;
}

}  // namespace

int jingle_ffmpeg_command(char *out, size_t cap, const char *in_path, const char *out_path) {
    if (cap == 0) return 0;
    out[0] = 0;
    size_t len = 0;
    const char *head = "ffmpeg -nostdin -v error -y -i ";
    if (strlen(head) >= cap) return 0;
    memcpy(out, head, strlen(head) + 1);
    len = strlen(head);
    if (!quote_path(out, cap, &len, in_path)) return 0;
    const char *mid = " -ar 44100 -ac 2 -c:a pcm_s16le ";
    if (strlen(mid) >= cap - len) return 0;
    memcpy(out + len, mid, strlen(mid) + 1);
    len += strlen(mid);
    return quote_path(out, cap, &len, out_path);
}

int import_jingle(const ZipArchive *zip, PackItemList *list) {
    int index = zip_find(zip, JINGLE_SOURCE);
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

    SDL_Log("jingle: the own decoder cannot convert it, trying Media Foundation");
    // The outside converters read files: the source goes next to the pack.
    char gp[sizeof g_import.pack_path + 16];
    char out[sizeof g_import.pack_path + 16];
    snprintf(gp, sizeof gp, "%s.jingle.3gp", g_import.pack_path);
    snprintf(out, sizeof out, "%s.jingle.wav", g_import.pack_path);
    FILE *f = file_open(gp, "wb");
    if (!f) {
        free(source);
        SDL_Log("jingle: cannot write %s; the pack has no jingle", gp);
        return 1;
    }
    size_t written = fwrite(source, 1, (size_t)size, f);
    int closed = fclose(f) == 0;
    free(source);
    if (written != (size_t)size || !closed) {
        remove_temporaries(gp, out);
        SDL_Log("jingle: cannot write %s; the pack has no jingle", gp);
        return 1;
    }

    // 2. Windows Media Foundation.
    wav = decode_with_media_foundation(gp, &wav_size);
    if (wav) {
        file_remove(gp);
        SDL_Log("jingle: converted by Media Foundation");
        if (!pack_items_add(list, JINGLE_ITEM, wav, wav_size)) {
            import_fail("out of memory");
            return 0;
        }
        return 1;
    }

    // 3. An installed ffmpeg.
    SDL_Log("jingle: trying ffmpeg");
    char command[JINGLE_COMMAND_MAX];
    if (!jingle_ffmpeg_command(command, sizeof command, gp, out) || file_run_command(command) != 0) {
        remove_temporaries(gp, out);
        SDL_Log("jingle: ffmpeg did not convert it; the pack has no jingle");
        return 1;
    }
    uint64_t file_size = 0;
    uint8_t *file = read_ffmpeg_output(out, &file_size);
    remove_temporaries(gp, out);
    if (!file) {
        SDL_Log("jingle: ffmpeg wrote no usable WAV; the pack has no jingle");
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
