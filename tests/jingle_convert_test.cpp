// The jingle step of the import: the demo jingle through the own decoder
// (compared with ffmpeg's decoding when ffmpeg is installed), and the
// ffmpeg fall-back with its temporary files, driven by stand-in commands.
#include "import/aac_internal.h"
#include "import_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "log_capture.h"
#include "temp_dir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

namespace fs = std::filesystem;
using import_fixtures::Bytes;
using logfx::LogCapture;

namespace {

// The reference ffmpeg is a tool of the Linux build machine.
bool have_ffmpeg() {
#ifdef _WIN32
    return false;
#else
    return system("command -v ffmpeg >/dev/null 2>&1") == 0;
#endif
}

void set_env(const char *name, const std::string &value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

Bytes read_all(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

[[maybe_unused]] void write_all(const fs::path &p, const Bytes &b) {
    std::ofstream f(p, std::ios::binary);
    f.write((const char *)b.data(), (std::streamsize)b.size());
}

// A scratch folder, the pack path inside it, and PATH / g_import restored afterwards.
struct JingleScratch {
    fs::path dir;
    std::string old_path;
    char old_pack[sizeof g_import.pack_path];
    JingleScratch(const char *pack_name) {
        dir = testdir::from_utf8(testdir::make("jingle"));
        const char *p = getenv("PATH");
        old_path = p ? p : "";
        memcpy(old_pack, g_import.pack_path, sizeof old_pack);
        snprintf(g_import.pack_path, sizeof g_import.pack_path, "%s/%s", testdir::utf8(dir).c_str(), pack_name);
    }
    ~JingleScratch() {
        set_env("PATH", old_path);
        memcpy(g_import.pack_path, old_pack, sizeof old_pack);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Files in the folder other than those the test itself made.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (auto &e : fs::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n != "bin") out.push_back(n);
        }
        return out;
    }
};

// Runs the jingle step on an archive holding `source` as the jingle.
int run_jingle(const Bytes &source, PackItemList *list) {
    import_fixtures::ZipSpec layout;
    layout.entries.push_back(import_fixtures::stored("res/raw/powertune.3gp", source));
    Bytes image = import_fixtures::zip_build(layout);
    ZipArchive zip;
    if (!zip_open_memory(image.data(), image.size(), &zip)) return -1;
    int r = import_jingle(&zip, list);
    zip_close(&zip);
    return r;
}

#ifdef KBL_HAVE_DEMO
Bytes demo_jingle() {
    DemoBlob blob;
    if (!demo_jingle_3gp(&blob)) return {};
    Bytes b(blob.data, blob.data + blob.size);
    free(blob.data);
    return b;
}
#endif

}  // namespace

#ifdef KBL_HAVE_DEMO
TEST(JingleConvert, DemoJingleMatchesFfmpegDecoding) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    Bytes src = demo_jingle();
    ASSERT_FALSE(src.empty());
    size_t wav_size = 0;
    uint8_t *wav = decode_3gp_aac(src.data(), src.size(), &wav_size);
    ASSERT_NE(wav, nullptr);
    ASSERT_EQ(import_fixtures::get32(Bytes(wav + 24, wav + 28), 0), 44100u);
    ASSERT_EQ(wav[22], 2);

    JingleScratch s("ref.pack");
    write_all(s.dir / "in.3gp", src);
    std::string cmd = "ffmpeg -nostdin -v error -i '" + (s.dir / "in.3gp").string() + "' -f s16le -ac 2 '" +
                      (s.dir / "ref.raw").string() + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Bytes ref_bytes = read_all(s.dir / "ref.raw");
    const int16_t *ref = (const int16_t *)ref_bytes.data();
    size_t ref_n = ref_bytes.size() / 2;
    // ffmpeg drops the encoder's 1,024 priming samples; this decoder keeps
    // every block, so its output runs one frame (2 x 1,024 values) ahead.
    const int16_t *ours = (const int16_t *)(wav + 44) + 2 * 1024;
    size_t ours_n = (wav_size - 44) / 2 - 2 * 1024;
    ASSERT_GE(ours_n, ref_n);
    ASSERT_GT(ref_n, 44100u);
    double signal = 0, noise = 0;
    int worst = 0;
    for (size_t i = 0; i < ref_n; i++) {
        int d = ours[i] - ref[i];
        signal += (double)ref[i] * ref[i];
        noise += (double)d * d;
        worst = std::max(worst, std::abs(d));
    }
    double snr = 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
    printf("demo jingle: %zu samples compared, SNR %.1f dB, max abs difference %d\n", ref_n, snr, worst);
    EXPECT_GT(snr, 90.0);
    EXPECT_LE(worst, 2);
    free(wav);
}

TEST(JingleConvert, ImportStepAddsTheDecodedWav) {
    Bytes src = demo_jingle();
    if (src.empty()) GTEST_SKIP() << "no demo jingle (ffmpeg not installed)";
    JingleScratch s("kbl.pack");
    PackItemList list = {};
    import_progress(0, IMPORT_STAGE_OPENING);
    ASSERT_EQ(run_jingle(src, &list), 1);
    int at = pack_items_find(&list, "audio/powertune.wav");
    ASSERT_GE(at, 0);
    const PackItem &item = list.items[at];
    ASSERT_GT(item.size, 44u);
    EXPECT_EQ(memcmp(item.data, "RIFF", 4), 0);
    EXPECT_EQ((item.size - 44) % 4096, 0u);  // whole stereo frames of 1,024 samples
    // The hook ran before every 32nd frame: the last call was past frame 0.
    EXPECT_GT(g_import.progress.load(), 700);
    EXPECT_LT(g_import.progress.load(), 800);
    EXPECT_EQ(g_import.stage.load(), IMPORT_STAGE_AUDIO);
    EXPECT_EQ(g_aac_progress, nullptr);
    EXPECT_TRUE(s.leftovers().empty());  // the own decoder needs no temporary files
    pack_items_free(&list);
}
#endif

TEST(JingleConvert, FfmpegFallbackAndItsTemporaries) {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-in ffmpeg is a POSIX shell script";
#else
    // The own decoder refuses this source; a stand-in "ffmpeg" checks that
    // the 3GP temporary exists and writes a file of the asked length. The
    // pack's name is full of characters the shell would otherwise act on.
    const char *name = "it's $(touch pwned) `touch pwned2` \"q\" -x;&.pack";
    struct Case {
        const char *what;
        int exit_status;
        int bytes;
        bool stored;
    } cases[] = {
        {"ffmpeg fails", 1, 100, false},
        {"header-only WAV", 0, 44, false},
        {"smallest accepted WAV", 0, 45, true},
        {"ordinary WAV", 0, 5000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        JingleScratch s(name);
        fs::create_directory(s.dir / "bin");
        std::string script = "#!/bin/sh\n"
                             "in=\"$6\"; for a in \"$@\"; do last=\"$a\"; done\n"
                             "[ -f \"${in#file:}\" ] || exit 3\n"
                             "head -c " + std::to_string(c.bytes) + " /dev/zero > \"${last#file:}\"\n"
                             "exit " + std::to_string(c.exit_status) + "\n";
        write_all(s.dir / "bin" / "ffmpeg", Bytes(script.begin(), script.end()));
        chmod((s.dir / "bin" / "ffmpeg").c_str(), 0755);
        setenv("PATH", ((s.dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

        PackItemList list = {};
        ASSERT_EQ(run_jingle(import_fixtures::text_bytes("not a 3gp file at all"), &list), 1);
        int at = pack_items_find(&list, "audio/powertune.wav");
        if (c.stored) {
            ASSERT_GE(at, 0);
            EXPECT_EQ(list.items[at].size, (uint64_t)c.bytes);
        } else {
            EXPECT_LT(at, 0);
        }
        EXPECT_TRUE(s.leftovers().empty()) << s.leftovers().front();
        EXPECT_FALSE(fs::exists("pwned"));
        EXPECT_FALSE(fs::exists("pwned2"));
        pack_items_free(&list);
    }
#endif
}

TEST(JingleConvert, NoConverterLeavesNoJingleAndNoFiles) {
    JingleScratch s("kbl.pack");
    fs::create_directory(s.dir / "bin");
    set_env("PATH", testdir::utf8(s.dir / "bin"));  // no ffmpeg anywhere
    PackItemList list = {};
    ASSERT_EQ(run_jingle(import_fixtures::text_bytes("not a 3gp file at all"), &list), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(s.leftovers().empty());
    pack_items_free(&list);

    // No jingle in the archive at all: nothing happens.
    import_fixtures::ZipSpec layout;
    layout.entries.push_back(import_fixtures::stored("res/raw/other.3gp", import_fixtures::text_bytes("x")));
    Bytes image = import_fixtures::zip_build(layout);
    ZipArchive zip;
    ASSERT_TRUE(zip_open_memory(image.data(), image.size(), &zip));
    EXPECT_EQ(import_jingle(&zip, &list), 1);
    EXPECT_EQ(list.count, 0);
    zip_close(&zip);
    pack_items_free(&list);
}

TEST(JingleConvert, RealFfmpegConvertsWhatTheOwnDecoderRefuses) {
    if (!have_ffmpeg()) GTEST_SKIP() << "needs the Linux peer tool ffmpeg, which is not installed";
    // Apple Lossless in an MP4 box: no "mp4a" track for the own demuxer.
    JingleScratch s("a b'c $(x).pack");
    std::string src = (s.dir / "src.m4a").string();
    std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=22050 "
                      "-c:a alac -f mp4 '" + src + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Bytes bytes = read_all(src);
    fs::remove(src);
    PackItemList list = {};
    ASSERT_EQ(run_jingle(bytes, &list), 1);
    int at = pack_items_find(&list, "audio/powertune.wav");
    ASSERT_GE(at, 0);
    const uint8_t *w = list.items[at].data;
    ASSERT_GT(list.items[at].size, 44u);
    EXPECT_EQ(memcmp(w, "RIFF", 4), 0);
    // Asked for 44,100 Hz stereo 16-bit.
    EXPECT_EQ(w[22], 2);
    EXPECT_EQ(import_fixtures::get32(Bytes(w + 24, w + 28), 0), 44100u);
    EXPECT_TRUE(s.leftovers().empty());
    pack_items_free(&list);
}

#ifdef _WIN32
TEST(JingleConvert, StandInFfmpegRuns) {
    GTEST_SKIP() << "the stand-in ffmpeg of the argument, time-limit and left-out tests is a POSIX shell script";
}
#else
namespace {

// Puts a stand-in "ffmpeg" made of `body` first on PATH.
void fake_ffmpeg(const JingleScratch &s, const std::string &body) {
    fs::create_directory(s.dir / "bin");
    std::string script = "#!/bin/sh\n" + body;
    write_all(s.dir / "bin" / "ffmpeg", Bytes(script.begin(), script.end()));
    chmod((s.dir / "bin" / "ffmpeg").c_str(), 0755);
    setenv("PATH", ((s.dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
}

std::vector<std::string> split_nul(const Bytes &b) {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t c : b) {
        if (c == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += (char)c;
        }
    }
    return out;
}

struct SettingsRestore {
    ImportSettings saved = g_import_settings;
    ~SettingsRestore() { g_import_settings = saved; }
};

}  // namespace

// No command interpreter stands between the program and ffmpeg: every path,
// whatever it holds, arrives as one argument, byte for byte.
TEST(JingleConvert, FfmpegGetsEachPathAsOneArgument) {
    const char *names[] = {
        "it's \"q\" $(touch pwned) `touch pwned2` ${HOME} -x;&|<>.pack",
        "line\nbreak\t*?[a].pack",
        "-starts-with-a-dash %PATH% !x!.pack",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        JingleScratch s(name);
        fake_ffmpeg(s, "printf '%s\\0' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv\"\nexit 1\n");
        PackItemList list = {};
        ASSERT_EQ(run_jingle(import_fixtures::text_bytes("not a 3gp file at all"), &list), 1);
        EXPECT_EQ(list.count, 0);
        pack_items_free(&list);
        std::vector<std::string> argv = split_nul(read_all(s.dir / "bin" / "argv"));
        ASSERT_EQ(argv.size(), 16u);
        std::string pack = (s.dir / name).string();
        std::vector<std::string> expect = {
            (s.dir / "bin" / "ffmpeg").string(), "-nostdin", "-v", "error", "-y", "-i",
            "file:" + pack + IMPORT_TEMP_JINGLE_IN, "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le",
            "-fs", "33554432", "file:" + pack + IMPORT_TEMP_JINGLE_OUT,
        };
        EXPECT_EQ(argv, expect);
        EXPECT_FALSE(fs::exists("pwned"));
        EXPECT_FALSE(fs::exists("pwned2"));
        EXPECT_FALSE(fs::exists(s.dir / "pwned"));
        EXPECT_TRUE(s.leftovers().empty()) << s.leftovers().front();
    }
}

// An ffmpeg that never finishes is stopped at the time limit with a message;
// the jingle is then left out, and its temporary files go.
TEST(JingleConvert, HangingFfmpegIsStoppedAtTheTimeLimit) {
    SettingsRestore restore;
    // Long enough for the stand-in to have started and said its number on a
    // busy machine under the sanitizers (a shell started there took over 300 ms).
    g_import_settings.converter_time_limit_ms = 1000;
    JingleScratch s("kbl.pack");
    fake_ffmpeg(s, "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30\n");
    PackItemList list = {};
    std::string logged;
    uint64_t start = SDL_GetTicks(), took;
    int r;
    {
        LogCapture log;
        r = run_jingle(import_fixtures::text_bytes("not a 3gp file at all"), &list);
        took = SDL_GetTicks() - start;
        logged = LogCapture::text();
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(list.count, 0);
    pack_items_free(&list);
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 10000u);
    // The fall-back order, then the stop.
    EXPECT_EQ(logged,
              "jingle: the own decoder cannot convert it, trying Media Foundation\n"
              "jingle: Media Foundation is not available (Windows only)\n"
              "jingle: trying ffmpeg\n"
              "jingle: ffmpeg did not finish within 1000 ms and was stopped\n"
              "jingle: ffmpeg did not convert it; the pack has no jingle\n");
    Bytes pid_text = read_all(s.dir / "bin" / "pid");
    ASSERT_FALSE(pid_text.empty());
    pid_t pid = (pid_t)atoi(std::string(pid_text.begin(), pid_text.end()).c_str());
    EXPECT_NE(kill(pid, 0), 0) << "the stand-in still runs";
    EXPECT_TRUE(s.leftovers().empty()) << s.leftovers().front();
}

// With the outside converters left out (as fuzzing does), no program is
// started and no file is written, whatever the own decoder says.
TEST(JingleConvert, OutsideConvertersCanBeLeftOut) {
    SettingsRestore restore;
    g_import_settings.outside_converters = 0;
    JingleScratch s("kbl.pack");
    fake_ffmpeg(s, "touch \"$(dirname \"$0\")/ran\"\nexit 1\n");
    PackItemList list = {};
    ASSERT_EQ(run_jingle(import_fixtures::text_bytes("not a 3gp file at all"), &list), 1);
    EXPECT_EQ(list.count, 0);
    pack_items_free(&list);
    EXPECT_FALSE(fs::exists(s.dir / "bin" / "ran"));
    EXPECT_TRUE(s.leftovers().empty()) << s.leftovers().front();
}
#endif
