// Console texture export ("--dcpack"): reads a game-data pack, turns its sprite
// sheets into 16-bit or VQ-compressed console textures and writes a second pack
// with those textures first and every other entry of the input after them.
#include "tools/tools_internal.h"

#include "data/data.h"

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#define DC_TEMP_SUFFIX ".kbl-export.tmp"
// A picture whose header already rules it out is still decoded, so that a
// damaged one is reported as such, up to this many pixels (64 MiB as RGBA);
// a larger one is refused from its header alone.
constexpr int64_t DC_CHECK_PIXELS_MAX = 4096 * 4096;

struct DcItem {
    char name[PACK_NAME_MAX + 1];
    uint8_t *data;
    uint32_t size;
};

// Every entry the output pack will hold, in three groups written in this order.
struct DcItems {
    DcItem *textures;  // "dc/<sheet>.dtx", texture-list order
    int texture_count;
    DcItem *input;  // input entries without "dc/" ones, input order
    int input_count;
};

void dc_items_free(DcItems *items) {
    for (int i = 0; i < items->texture_count; i++) free(items->textures[i].data);
    for (int i = 0; i < items->input_count; i++) free(items->input[i].data);
    free(items->textures);
    free(items->input);
    memset(items, 0, sizeof *items);
}

int dc_fail(DcItems *items, const char *message) {
    fputs(message, stderr);
    dc_items_free(items);
    return 1;
}

int dc_out_of_memory(DcItems *items) { return dc_fail(items, "out of memory\n"); }

bool dc_has_prefix(const char *name, const char *prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

// Reads one directory record of the loaded pack. Going by the record rather
// than by name keeps entries that share a name with an earlier one intact.
// Returns 1, 0 for a record the file cannot satisfy, -1 when memory ran out.
int dc_read_record(const PackEntry *e, uint8_t **out) {
    Sint64 file_size = SDL_GetIOSize(g_pack.stream);
    if (file_size < 0 || (uint64_t)e->offset + e->size > (uint64_t)file_size) return 0;
    uint8_t *buf = (uint8_t *)malloc(e->size ? e->size : 1);
    if (!buf) return -1;
    if (SDL_SeekIO(g_pack.stream, e->offset, SDL_IO_SEEK_SET) < 0 ||
        (e->size && SDL_ReadIO(g_pack.stream, buf, e->size) != e->size)) {
        free(buf);
        return 0;
    }
    *out = buf;
    return 1;
}

const DcItem *dc_find(const DcItems *items, const char *name) {
    for (int i = 0; i < items->input_count; i++)
        if (!strcmp(items->input[i].name, name)) return &items->input[i];
    return nullptr;
}

enum DcSheetResult { DC_SHEET_SKIPPED, DC_SHEET_ADDED, DC_SHEET_NO_MEMORY };

// One sheet's conversion: its input, and what the export prints and adds for
// it. Workers fill these in any order; the export reports them in list order.
struct DcSheetJob {
    int sheet;
    const DcItem *png;
    DcSheetResult result;
    char message[PACK_NAME_MAX + 96];  // for standard error, or empty
    uint8_t *file;
    size_t size;
    int width, height, vq;
    SDL_Semaphore *done;
};

// Decodes a sheet to RGBA, or gives null and says why in the job: out of
// memory, or "cannot decode".
uint8_t *dc_decode_sheet(DcSheetJob *job, int *width, int *height) {
    int channels = 0;
    uint8_t *rgba = stbi_load_from_memory(job->png->data, (int)job->png->size, width, height, &channels, 4);
    if (!rgba) {
        const char *why = stbi_failure_reason();
        if (why && !strcmp(why, "outofmem")) job->result = DC_SHEET_NO_MEMORY;
        else SDL_snprintf(job->message, sizeof job->message, "cannot decode %s\n", job->png->name);
    }
    return rgba;
}

// Decodes, reduces and converts one sheet.
void dc_convert_sheet(DcSheetJob *job) {
    const DcItem *png = job->png;
    job->result = DC_SHEET_SKIPPED;
    job->message[0] = 0;
    int width = 0, height = 0, channels = 0;
    if (png->size > INT_MAX || !stbi_info_from_memory(png->data, (int)png->size, &width, &height, &channels)) {
        SDL_snprintf(job->message, sizeof job->message, "cannot decode %s\n", png->name);
        return;
    }
    // The size is known from the header, so a huge sheet that cannot suit
    // the console is refused before it is decoded.
    int reduced_w = width >= DTX_HALVE_WIDTH ? width / 2 : width;
    int reduced_h = width >= DTX_HALVE_WIDTH ? height / 2 : height;
    if (!dtx_side_ok(reduced_w) || !dtx_side_ok(reduced_h)) {
        if ((int64_t)width * height <= DC_CHECK_PIXELS_MAX) {
            uint8_t *check = dc_decode_sheet(job, &width, &height);
            if (!check) return;
            stbi_image_free(check);
        }
        SDL_snprintf(job->message, sizeof job->message, "%s: size %dx%d does not suit the console, skipped\n", png->name,
                     reduced_w, reduced_h);
        return;
    }
    uint8_t *rgba = dc_decode_sheet(job, &width, &height);
    if (!rgba) return;
    int w = 0, h = 0;
    uint16_t *texels = dtx_reduce(rgba, width, height, &w, &h);
    stbi_image_free(rgba);
    if (!texels) {
        job->result = DC_SHEET_NO_MEMORY;
        return;
    }
    if (!dtx_side_ok(w) || !dtx_side_ok(h)) {
        // The decoded picture disagreed with its header.
        SDL_snprintf(job->message, sizeof job->message, "%s: size %dx%d does not suit the console, skipped\n", png->name, w, h);
        free(texels);
        return;
    }

    uint8_t *file = nullptr;
    size_t size = 0;
    int vq = w == h;
    if (vq) {
        size = dtx_vq_size(w);
        file = (uint8_t *)malloc(size);
        if (!file) {
            free(texels);
            job->result = DC_SHEET_NO_MEMORY;
            return;
        }
        dtx_header(file, "DTX2", w, h);
        if (!vq_compress(texels, w, h, file + DTX_HEADER_SIZE)) {
            SDL_snprintf(job->message, sizeof job->message, "%s: could not compress\n", png->name);
            free(file);
            free(texels);
            return;
        }
    } else {
        file = dtx_raw_file(texels, w, h, &size);
        if (!file) {
            free(texels);
            job->result = DC_SHEET_NO_MEMORY;
            return;
        }
    }
    free(texels);
    job->file = file;
    job->size = size;
    job->width = w;
    job->height = h;
    job->vq = vq;
    job->result = DC_SHEET_ADDED;
}

// The sheets shared out to worker threads: each takes the next job in list order.
struct DcWorkers {
    DcSheetJob *jobs;
    int count;
    SDL_AtomicInt next;
    SDL_AtomicInt stop;  // set when the export gives up
};

int dc_worker(void *data) {
    DcWorkers *workers = (DcWorkers *)data;
    for (;;) {
        if (SDL_GetAtomicInt(&workers->stop)) break;
        int i = SDL_AddAtomicInt(&workers->next, 1);
        if (i >= workers->count) break;
        dc_convert_sheet(&workers->jobs[i]);
        SDL_SignalSemaphore(workers->jobs[i].done);
    }
    return 0;
}

// Threads for the conversion: KBL_THREADS when set (1 to 16), else the
// machine's logical cores, at most 8. The output does not depend on it.
int dc_thread_count() {
    const char *env = SDL_getenv("KBL_THREADS");
    int n = env && *env ? SDL_atoi(env) : SDL_GetNumLogicalCPUCores();
    if (env && *env && n >= 1 && n <= 16) return n;
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// Output order: the new textures, then the input's other entries, then its "tex/" ones.
int dc_ordered(const DcItems *items, const DcItem **order) {
    int n = 0;
    for (int i = 0; i < items->texture_count; i++) order[n++] = &items->textures[i];
    for (int i = 0; i < items->input_count; i++)
        if (!dc_has_prefix(items->input[i].name, "tex/")) order[n++] = &items->input[i];
    for (int i = 0; i < items->input_count; i++)
        if (dc_has_prefix(items->input[i].name, "tex/")) order[n++] = &items->input[i];
    return n;
}

// Writes the pack next to its final place and renames it over the output, so a
// failed write never destroys an older pack of that name (or the input itself,
// when both are the same file). Returns 1, 0 on a write failure, -1 out of memory.
int dc_write_pack(const char *path, const DcItem *const *order, int count) {
    // The temporary name is one no user file has by chance, and only a file
    // this export created is ever removed.
    char tmp[1100];
    if (snprintf(tmp, sizeof tmp, "%s" DC_TEMP_SUFFIX, path) >= (int)sizeof tmp) return 0;
    PackWriteEntry *entries = (PackWriteEntry *)malloc((size_t)(count > 0 ? count : 1) * sizeof *entries);
    if (!entries) return -1;
    for (int i = 0; i < count; i++) entries[i] = {order[i]->name, order[i]->data, order[i]->size};
    int status = pack_write_file(entries, count, tmp, nullptr, nullptr, nullptr, 0);
    free(entries);
    if (status != PACK_WRITE_OK) return status == PACK_WRITE_NO_MEMORY ? -1 : 0;
    return pack_write_rename(tmp, path) ? 1 : 0;
}

// Prints one converted sheet's lines and takes its texture. Gives 0, or -1
// when the sheet ran out of memory.
int dc_report_sheet(DcItems *items, DcSheetJob *job) {
    if (job->message[0]) fputs(job->message, stderr);
    if (job->result == DC_SHEET_NO_MEMORY) return -1;
    if (job->result != DC_SHEET_ADDED) return 0;
    printf("\r%-16s %dx%d %s %6zu bytes\n", sheet_name(job->sheet), job->width, job->height, job->vq ? "VQ  " : "raw ",
           job->size);
    fflush(stdout);
    DcItem *item = &items->textures[items->texture_count++];
    SDL_snprintf(item->name, sizeof item->name, "dc/%s.dtx", sheet_name(job->sheet));
    item->data = job->file;
    item->size = (uint32_t)job->size;
    job->file = nullptr;
    return 0;
}

// Converts every sheet of the list found in the pack, with `threads` worker
// threads (none below 2), printing each sheet's lines in list order. Gives 0,
// or -1 when memory ran out (the lines of the sheets before are printed).
int dc_convert_sheets(DcItems *items, int threads) {
    DcSheetJob jobs[SHEET_COUNT];
    int count = 0;
    for (int s = 0; s < SHEET_COUNT; s++) {
        char name[64];
        SDL_snprintf(name, sizeof name, "tex/%s.png", sheet_name(s));
        const DcItem *png = dc_find(items, name);
        if (!png) continue;
        memset(&jobs[count], 0, sizeof jobs[count]);
        jobs[count].sheet = s;
        jobs[count].png = png;
        count++;
    }
    if (threads > count) threads = count;
    if (threads > 16) threads = 16;
    int status = 0;
    if (threads < 2) {
        for (int i = 0; i < count && status == 0; i++) {
            dc_convert_sheet(&jobs[i]);
            status = dc_report_sheet(items, &jobs[i]);
        }
        for (int i = 0; i < count; i++) free(jobs[i].file);
        return status;
    }

    for (int i = 0; i < count; i++) {
        jobs[i].done = SDL_CreateSemaphore(0);
        if (!jobs[i].done) status = -1;
    }
    DcWorkers workers;
    workers.jobs = jobs;
    workers.count = count;
    SDL_SetAtomicInt(&workers.next, 0);
    SDL_SetAtomicInt(&workers.stop, 0);
    SDL_Thread *pool[16];
    int started = 0;
    for (int t = 0; status == 0 && t < threads; t++) {
        pool[started] = SDL_CreateThread(dc_worker, "dc_export", &workers);
        if (pool[started]) started++;
    }
    if (status == 0 && started == 0) dc_worker(&workers);  // no thread could be made: work here
    for (int i = 0; i < count && status == 0; i++) {
        SDL_WaitSemaphore(jobs[i].done);
        status = dc_report_sheet(items, &jobs[i]);
    }
    SDL_SetAtomicInt(&workers.stop, 1);
    for (int t = 0; t < started; t++) SDL_WaitThread(pool[t], nullptr);
    for (int i = 0; i < count; i++) {
        free(jobs[i].file);
        if (jobs[i].done) SDL_DestroySemaphore(jobs[i].done);
    }
    return status;
}

}  // namespace

int dc_export(const char *input_pack_path, const char *output_path) {
    return dc_export_threads(input_pack_path, output_path, dc_thread_count());
}

int dc_export_threads(const char *input_pack_path, const char *output_path, int threads) {
    DcItems items = {};
    const char *in = input_pack_path ? input_pack_path : "";
    const char *out = output_path ? output_path : "";

    // 1. The input becomes the loaded pack.
    if (!input_pack_path || !pack_open(input_pack_path)) {
        fprintf(stderr, "cannot read the pack %s\n", in);
        return 1;
    }

    // 2. Every entry except earlier exports, whole, in input order. The output's
    // offsets are 32-bit, which also caps what is read into memory.
    uint64_t total = 0;
    for (int i = 0; i < g_pack.entry_count; i++)
        if (!dc_has_prefix(g_pack.entries[i].name, "dc/")) total += g_pack.entries[i].size;
    if (total > UINT32_MAX) return dc_fail(&items, "the pack's entries do not fit in one pack\n");
    size_t room = g_pack.entry_count > 0 ? (size_t)g_pack.entry_count : 1;
    items.input = (DcItem *)calloc(room, sizeof(DcItem));
    items.textures = (DcItem *)calloc(SHEET_COUNT, sizeof(DcItem));
    if (!items.input || !items.textures) return dc_out_of_memory(&items);
    for (int i = 0; i < g_pack.entry_count; i++) {
        const PackEntry *e = &g_pack.entries[i];
        if (dc_has_prefix(e->name, "dc/")) continue;
        DcItem *item = &items.input[items.input_count];
        int got = dc_read_record(e, &item->data);
        if (got < 0) return dc_out_of_memory(&items);
        if (got == 0) {
            fprintf(stderr, "cannot read %s from the pack\n", e->name);
            dc_items_free(&items);
            return 1;
        }
        memcpy(item->name, e->name, sizeof item->name);
        item->size = e->size;
        items.input_count++;
    }
    // Everything is in memory now. The input is closed so that the output may
    // replace it: Windows cannot rename over a file that is held open.
    pack_close();

    // 3. to 7. The sheets, converted side by side and reported in texture-list order.
    if (dc_convert_sheets(&items, threads) < 0) return dc_out_of_memory(&items);

    // 8.
    if (items.texture_count == 0) return dc_fail(&items, "no sprite sheets found in the pack\n");

    // 9. The output pack.
    int count = items.texture_count + items.input_count;
    uint64_t data_end = 12;
    for (int i = 0; i < items.texture_count; i++) data_end += 10 + strlen(items.textures[i].name) + items.textures[i].size;
    for (int i = 0; i < items.input_count; i++) data_end += 10 + strlen(items.input[i].name) + items.input[i].size;
    if (count > PACK_MAX_ENTRIES) {
        fprintf(stderr, "too many entries for one pack (%d)\n", count);
        dc_items_free(&items);
        return 1;
    }
    if (data_end > UINT32_MAX) return dc_fail(&items, "the pack's entries do not fit in one pack\n");
    const DcItem **order = (const DcItem **)malloc((size_t)count * sizeof *order);
    if (!order) return dc_out_of_memory(&items);
    dc_ordered(&items, order);
    int written = dc_write_pack(out, order, count);
    free(order);
    if (written < 0) return dc_out_of_memory(&items);
    if (written == 0) {
        fprintf(stderr, "cannot write %s\n", out);
        dc_items_free(&items);
        return 1;
    }

    // 10.
    printf("%s: %d files, %d Dreamcast textures added\n", out, count, items.texture_count);
    dc_items_free(&items);
    return 0;
}
