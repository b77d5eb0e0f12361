// kbl-demo-apk: writes the demo APK, a stand-in game package with Kobble's own content.
#include "demo/demo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

// One line that counts up in a terminal; a log file gets the last state only.
static void show_progress(int done, int total, void *) {
    // Kept across calls so that each percentage is printed once; it is never reset, so it serves a
    // single run.
    static int s_last_percent = -1;
    // Integer percent: 7 done of 9 gives 77. A total of 0 counts as finished.
    int percent = total > 0 ? done * 100 / total : 100;
    if (percent == s_last_percent) return;
    s_last_percent = percent;
    // On a terminal the carriage return rewrites the same line and a newline ends it at
    // completion; anywhere else only the final line is written.
    if (isatty(fileno(stderr))) {
        fprintf(stderr, "\rmaking the demo data: %3d%%", percent);
        if (done >= total) fprintf(stderr, "\n");
    } else if (done >= total) {
        fprintf(stderr, "making the demo data: 100%%\n");
    }
    fflush(stderr);
}

// The bundle around the APK, or the split APK alone.
static int write_other_form(const char *path, const DemoApkOptions *opts, int form) {
    // Form 3 builds the split APK alone. Forms 1 and 2 build the APK in memory and wrap it in a
    // bundle, passing 8 for the deflated bundle and 0 otherwise. The result is held in memory and
    // written in one go, and any failure returns 0.
    uint8_t *data = nullptr, *apk = nullptr;
    size_t size = 0, apk_size = 0;
    int ok;
    if (form == 3) {
        ok = demo_split_apk(&data, &size);
    } else {
        ok = demo_apk_build(opts, &apk, &apk_size) &&
             demo_bundle_build(apk, apk_size, form == 2 ? 8 : 0, 1, &data, &size);
        // The APK is freed whether or not the bundle was built.
        free(apk);
    }
    // When building failed no file is opened, so no output file is created.
    FILE *f = ok ? fopen(path, "wb") : nullptr;
    ok = f && fwrite(data, 1, size, f) == size;
    if (f && fclose(f) != 0) ok = 0;
    free(data);
    return ok;
}

static void usage() {
    fprintf(stderr,
            "usage: kbl-demo-apk OUT.apk [--store | --deflate] [--comment N] [--no-sounds] [--no-music]\n"
            "                    [--no-jingle] [--records N] [--maps N]\n"
            "                    [--package NAME] [--version-name V] [--version-code N] [--omit ENTRY]\n"
            "                    [--padding MIB]\n"
            "                    [--bundle | --bundle-deflated | --split-only]\n"
            "Writes demo game data in the form of the game's Android package, for `kbl --import`.\n"
            "--bundle wraps it as base.apk in a bundle (.xapk) after a split APK; --split-only writes\n"
            "that split APK alone; --package and the version options change what the manifest says;\n"
            "--padding adds MIB MiB of other entries the import passes over, as real APKs carry.\n");
}

int main(int argc, char **argv) {
    // The output path must come first and must not look like an option.
    if (argc < 2 || argv[1][0] == '-') {
        usage();
        return 2;
    }
    DemoApkOptions opts;
    demo_apk_defaults(&opts);
    // Cast to int, these values 0..3 are the form numbers that write_other_form tests.
    enum { FORM_APK, FORM_BUNDLE, FORM_BUNDLE_DEFLATED, FORM_SPLIT } form = FORM_APK;
    // Options may come in any order, and among conflicting ones the last wins. An option missing
    // its value falls through to the usage error.
    for (int i = 2; i < argc; ++i) {
        const char *a = argv[i];
        if (!strcmp(a, "--store")) {
            opts.compression = DEMO_COMPRESS_STORE;
        } else if (!strcmp(a, "--deflate")) {
            opts.compression = DEMO_COMPRESS_DEFLATE;
        } else if (!strcmp(a, "--no-sounds")) {
            opts.sounds = 0;
        } else if (!strcmp(a, "--no-music")) {
            opts.music = 0;
        } else if (!strcmp(a, "--no-jingle")) {
            opts.jingle = 0;
        } else if (!strcmp(a, "--comment") && i + 1 < argc) {
            // atoi gives 0 for a non-number, so a bad value is taken as 0 rather than rejected.
            opts.comment_size = atoi(argv[++i]);
        } else if (!strcmp(a, "--records") && i + 1 < argc) {
            opts.sprite_records = atoi(argv[++i]);
        } else if (!strcmp(a, "--maps") && i + 1 < argc) {
            opts.map_count = atoi(argv[++i]);
        } else if (!strcmp(a, "--padding") && i + 1 < argc) {
            opts.padding_mb = atoi(argv[++i]);
        } else if (!strcmp(a, "--omit") && i + 1 < argc) {
            opts.omit_entry = argv[++i];
        } else if (!strcmp(a, "--package") && i + 1 < argc) {
            opts.manifest.package = argv[++i];
        } else if (!strcmp(a, "--version-name") && i + 1 < argc) {
            opts.manifest.version_name = argv[++i];
        } else if (!strcmp(a, "--version-code") && i + 1 < argc) {
            opts.manifest.version_code = atoi(argv[++i]);
        } else if (!strcmp(a, "--bundle")) {
            form = FORM_BUNDLE;
        } else if (!strcmp(a, "--bundle-deflated")) {
            form = FORM_BUNDLE_DEFLATED;
        } else if (!strcmp(a, "--split-only")) {
            form = FORM_SPLIT;
        } else {
            usage();
            return 2;
        }
    }
    opts.progress = show_progress;
    // A monotonic clock keeps the reported seconds unaffected by changes to the wall clock.
    auto t0 = std::chrono::steady_clock::now();
    // The plain APK is written by demo_apk_write itself; the other forms go through
    // write_other_form.
    int written = form == FORM_APK ? demo_apk_write(argv[1], &opts) : write_other_form(argv[1], &opts, (int)form);
    if (!written) {
        fprintf(stderr, "kbl-demo-apk: could not write %s\n", argv[1]);
        return 1;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("Wrote demo game data to %s in %.1f s. It is Kobble's own stand-in content, not the real game;\n"
           "import your own APK with `kbl --import YOUR.apk` to play the real thing.\n",
           argv[1], secs);
    return 0;
}
