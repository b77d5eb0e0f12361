// Writes the seed corpus of every fuzz target from the demo data:
//   fuzz-seeds OUTDIR [JINGLE.3gp JINGLE.aac]
// Each target gets OUTDIR/<target>/ with small, valid inputs in the form the
// target reads (including its leading selector byte where it has one), so the
// fuzzer starts from files the program accepts rather than from nothing.
// The optional 3GP file and its ADTS twin (made by ffmpeg at build time) seed
// the jingle decoder.
#include "app/app.h"
#include "game/game.h"
#include "game/replay.h"
#include "demo/demo.h"
#include "import/import_internal.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
const char *g_out;
int g_failed;

void seed_write(const char *target, const char *name, const Bytes &bytes) {
    char dir[600], path[700];
    snprintf(dir, sizeof dir, "%s/%s", g_out, target);
    mkdir(dir, 0755);
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) g_failed = 1;
    if (f && fclose(f) != 0) g_failed = 1;
}

Bytes with_selector(uint8_t selector, const uint8_t *data, size_t size) {
    Bytes b(1, selector);
    b.insert(b.end(), data, data + size);
    return b;
}

Bytes blob_bytes(const DemoBlob &blob) { return Bytes(blob.data, blob.data + blob.size); }

Bytes file_bytes(const char *path) {
    Bytes b;
    FILE *f = fopen(path, "rb");
    if (!f) return b;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

// A few small zip archives: the sort of entries an APK holds, stored and deflated.
void zip_seeds(const DemoBlob &map, const DemoBlob &manifest, const DemoBlob &small_dex) {
    const char *text = demo_language_text();
    for (int method : {0, 8}) {
        DemoZip zip;
        demo_zip_init(&zip);
        demo_zip_add(&zip, "AndroidManifest.xml", manifest.data, manifest.size, method);
        demo_zip_add(&zip, "res/raw/st01_m01.map", map.data, map.size, method);
        demo_zip_add(&zip, "assets/language.eng", (const uint8_t *)text, 600, method);
        demo_zip_add(&zip, "classes.dex", small_dex.data, small_dex.size, method);
        demo_zip_add(&zip, "res/raw/empty.ogg", nullptr, 0, method);
        uint8_t *out = nullptr;
        size_t size = 0;
        static const uint8_t comment[] = "seed";
        if (!demo_zip_finish(&zip, comment, method ? 4 : 0, &out, &size)) {
            g_failed = 1;
            continue;
        }
        seed_write("fuzz_zip", method ? "deflated.zip" : "stored.zip", Bytes(out, out + size));
        // The same archive as the base APK of a bundle, after a split APK.
        uint8_t *bundle = nullptr;
        size_t bundle_size = 0;
        if (demo_bundle_build(out, size, method, 1, &bundle, &bundle_size))
            seed_write("fuzz_zip", method ? "deflated-bundle.zip" : "stored-bundle.zip",
                       Bytes(bundle, bundle + bundle_size));
        else g_failed = 1;
        free(bundle);
        free(out);
    }
}

// A pack written by the importer's own writer from a handful of items.
void pack_seed(const char *dir, const DemoBlob &map, const char *atlas_text, size_t atlas_size) {
    PackItemList list = {};
    const char *text = demo_language_text();
    struct {
        const char *name;
        const uint8_t *data;
        size_t size;
    } items[] = {
        {"maps/st01_m01.map", map.data, map.size},
        {"maps/st02_r01.map", map.data, map.size / 2},
        {"language.eng", (const uint8_t *)text, 400},
        {"sprites.txt", (const uint8_t *)atlas_text, atlas_size},
    };
    for (const auto &item : items) {
        uint8_t *copy = (uint8_t *)malloc(item.size ? item.size : 1);
        if (!copy) abort();
        memcpy(copy, item.data, item.size);
        if (!pack_items_add(&list, item.name, copy, item.size)) g_failed = 1;
    }
    char path[700];
    snprintf(path, sizeof path, "%s/seed.pack", dir);
    if (!pack_write_items(&list, 12345, path)) {
        fprintf(stderr, "fuzz-seeds: pack: %s\n", g_import.error);
        g_failed = 1;
    }
    pack_items_free(&list);
    seed_write("fuzz_pack", "small.pack", file_bytes(path));
    remove(path);
}

// ADTS frames: 7 or 9 header bytes, then one raw data block each.
void aac_seeds(const char *path_3gp, const char *path_adts) {
    Bytes mp4 = file_bytes(path_3gp);
    if (!mp4.empty()) seed_write("fuzz_3gp", "jingle.3gp", mp4);
    Bytes adts = file_bytes(path_adts);
    size_t pos = 0;
    int frames = 0;
    while (pos + 7 <= adts.size() && frames < 12) {
        const uint8_t *h = &adts[pos];
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) break;
        size_t header = (h[1] & 1) ? 7 : 9;
        size_t len = ((size_t)(h[3] & 3) << 11) | ((size_t)h[4] << 3) | (h[5] >> 5);
        int sampling_index = (h[2] >> 2) & 15;
        int channels = ((h[2] & 1) << 2) | (h[3] >> 6);
        if (len < header || pos + len > adts.size()) break;
        // Skip the first frames, which hold little more than silence.
        if (frames >= 4) {
            Bytes b = {(uint8_t)(sampling_index | (channels == 2 ? 0x80 : 0))};
            b.insert(b.end(), h + header, h + len);
            char name[32];
            snprintf(name, sizeof name, "frame%02d.aac", frames);
            seed_write("fuzz_aac", name, b);
        }
        pos += len;
        frames++;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: fuzz-seeds OUTDIR [JINGLE.3gp JINGLE.aac]\n");
        return 2;
    }
    g_out = argv[1];
    mkdir(g_out, 0755);

    DemoBlob map = {}, map2 = {}, manifest = {}, dex = {}, small_dex = {}, branch_dex = {};
    if (!demo_map(1, 'm', 1, &map) || !demo_map(5, 'r', 2, &map2) || !demo_manifest(&manifest) ||
        !demo_dex(IMPORT_SPRITE_ROWS, DEMO_CLINIT_PLAIN, &dex) || !demo_dex(6, DEMO_CLINIT_PLAIN, &small_dex) ||
        !demo_dex(6, DEMO_CLINIT_BRANCH, &branch_dex)) {
        fprintf(stderr, "fuzz-seeds: the demo generator failed\n");
        return 1;
    }

    // The manifest reader: the game's manifest and a split APK's.
    seed_write("fuzz_axml", "manifest.axml", blob_bytes(manifest));
    DemoManifest split_id = {"org.example.other", "2.3", 23, "config.xxhdpi"};
    DemoBlob split_manifest = {};
    if (demo_manifest_for(&split_id, &split_manifest)) seed_write("fuzz_axml", "split.axml", blob_bytes(split_manifest));
    free(split_manifest.data);

    // The dex decoder: the whole demo table, and two small ones.
    seed_write("fuzz_dex", "table.dex", blob_bytes(dex));
    seed_write("fuzz_dex", "small.dex", blob_bytes(small_dex));
    seed_write("fuzz_dex", "branch.dex", blob_bytes(branch_dex));

    // Texts: the atlas the importer writes from that table, the language
    // text, and save file images.
    SpriteTable table;
    uint64_t atlas_size = 0;
    uint8_t *atlas = dex_sprite_table(dex.data, dex.size, &table) ? sprite_table_text(&table, &atlas_size) : nullptr;
    if (!atlas) {
        fprintf(stderr, "fuzz-seeds: no sprite table in the demo dex\n");
        return 1;
    }
    const size_t atlas_part = atlas_size < 1500 ? atlas_size : 1500;
    seed_write("fuzz_texts", "atlas.txt", with_selector(0, atlas, atlas_part));
    const char *text = demo_language_text();
    seed_write("fuzz_texts", "language.txt", with_selector(1, (const uint8_t *)text, strlen(text)));
    SaveData save;
    save_defaults(&save);
    seed_write("fuzz_texts", "default.sav", with_selector(2, (const uint8_t *)&save, sizeof save));
    save.best[0][0] = 12345;
    save.best[3][1] = 777;
    save.lifetime_total = 100000;
    save.orientation = 2;
    seed_write("fuzz_texts", "records.sav", with_selector(2, (const uint8_t *)&save, sizeof save));

    // Level maps, with the stage selector byte in front.
    seed_write("fuzz_maps", "st01_m01.map", with_selector(0, map.data, map.size));
    seed_write("fuzz_maps", "st05_r02.map", with_selector(4, map2.data, map2.size));

    // Three replays: a short game steered to and fro, one of constant tilt
    // that ends the game early, and one steered by a pointer dragged in
    // whole pixels of a window at 1.5 times the game's size (all recorded as
    // the program records them); and a hand-made one in format version 1.
    for (int kind = 0; kind < 3; kind++) {
        static GameState game;
        ReplayRecorder r = {};
        replay_record_begin(&r, 7 + kind, kind * 3, 0, 0);
        game_reset(&game, 7 + kind, kind * 3);
        for (int i = 0; i < 3000 && !game.game_over; i++) {
            double tilt = kind == 1 ? 0.5 : ((i / 40) % 3 - 1) * 0.3 + (i % 5) * 0.01;
            if (kind == 2) tilt = ((double)((float)lround((160 + tilt * 300) * 1.5) / 1.5f) - 160) / 300.0;
            replay_record_step(&r, tilt);
            game_step(&game, tilt);
        }
        static const char *const NAMES[3] = {"zigzag.kblr", "edge.kblr", "pointer.kblr"};
        if (replay_record_end(&r, game_height(&game)))
            seed_write("fuzz_replay", NAMES[kind], Bytes(r.bytes, r.bytes + r.size));
        replay_record_free(&r);
    }
    {
        // Version 1: a new tilt of 0.25, it three times more, +0.0125, the
        // recent 0.25, -0.06; the game need not end there.
        Bytes v1(REPLAY_HEADER_SIZE, 0);
        const uint8_t body[] = {0xFF, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F, 0x02, 0xF7, 0x81, 0xFE};
        v1.insert(v1.end(), body, body + sizeof body);
        const uint32_t head[8] = {1, 7, 0, 0, 7, 0, 0, (uint32_t)sizeof body};
        memcpy(v1.data(), REPLAY_MAGIC, 8);
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 4; k++) v1[8 + 4 * i + k] = (uint8_t)(head[i] >> (8 * k));
        uint32_t crc = replay_crc32(v1.data(), 40, 0);
        crc = replay_crc32(v1.data() + REPLAY_HEADER_SIZE, sizeof body, crc);
        for (int k = 0; k < 4; k++) v1[40 + k] = (uint8_t)(crc >> (8 * k));
        seed_write("fuzz_replay", "version1.kblr", v1);
    }

    zip_seeds(map, manifest, small_dex);
    pack_seed(g_out, map, (const char *)atlas, atlas_part);
    if (argc == 4) aac_seeds(argv[2], argv[3]);

    free(atlas);
    free(map.data);
    free(map2.data);
    free(manifest.data);
    free(dex.data);
    free(small_dex.data);
    free(branch_dex.data);
    if (g_failed) fprintf(stderr, "fuzz-seeds: some seeds could not be written\n");
    return g_failed;
}
