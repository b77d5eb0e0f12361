// Hostile and oversized APKs imported by the program itself (`kbl --import`),
// each in a child process whose exit status, message, peak memory and left
// files are checked: memory stays bounded, the old pack survives every
// refusal and nothing is left beside it.
#include "aac_bits.h"
#include "import_fixtures.h"

#ifdef _WIN32
TEST(ImportHostile, RefusedOrBoundedThroughTheProgram) {
    GTEST_SKIP() << "runs kbl in child processes with fork, exec, setrlimit and wait4 (POSIX)";
}
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using namespace import_fixtures;

extern char **environ;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

struct KblRun {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended it
    std::string message;  // the first line after the progress line
    std::string hint;     // the line after it, if any
    long peak_kib = 0;
};

// Runs the program on `args` with the signal dispositions a shell gives it,
// an optional file-size limit and an optional PATH, and collects its output
// through a pipe (which no file-size limit touches).
KblRun run_kbl(const std::vector<std::string> &args, rlim_t file_limit, const std::string &path_env) {
    std::vector<std::string> env_text;
    for (char **e = environ; *e; e++)
        if (path_env.empty() || strncmp(*e, "PATH=", 5) != 0) env_text.push_back(*e);
    if (!path_env.empty()) env_text.push_back("PATH=" + path_env);
    std::vector<char *> envp, argv;
    for (std::string &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KBL_BINARY_DIR "/kbl";
    // A child forked from this process starts with this process's pages, and
    // its peak counts them: in a test process that has run many tests that
    // hides the program's own figure. GNU time starts the program from a small
    // process of its own and reports the program's peak alone.
    char peak_file[] = "/tmp/kbl-peak-XXXXXX";
    int peak_fd = access("/usr/bin/time", X_OK) == 0 ? mkstemp(peak_file) : -1;
    std::string time_program = "/usr/bin/time", time_quiet = "-q", time_format = "-f", time_peak = "%M",
                time_out = "-o", time_file = peak_file;
    if (peak_fd >= 0) {
        close(peak_fd);
        for (std::string *a : {&time_program, &time_quiet, &time_format, &time_peak, &time_out, &time_file})
            argv.push_back(a->data());
    }
    argv.push_back(program.data());
    std::vector<std::string> arg_text = args;
    for (std::string &a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    KblRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        signal(SIGXFSZ, SIG_DFL);
        if (file_limit) {
            struct rlimit limit = {file_limit, file_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    run.peak_kib = usage.ru_maxrss;
    if (peak_fd >= 0) {
        if (FILE *f = fopen(peak_file, "r")) {
            long kib = 0;
            // The last line holds the figure; a line before it may name a signal.
            char line[256];
            while (fgets(line, sizeof line, f))
                if (sscanf(line, "%ld", &kib) == 1) run.peak_kib = kib;
            fclose(f);
        }
        remove(peak_file);
    }
    // The lines after the progress line's carriage returns: the message, and
    // on failure the hint; an "APK:" line before them names the APK.
    while (!out.empty() && out.back() == '\n') out.pop_back();
    size_t cut = out.find_last_of('\r');
    std::string tail = cut == std::string::npos ? out : out.substr(cut + 1);
    if (tail.compare(0, 5, "APK: ") == 0) tail = tail.substr(tail.find('\n') + 1);
    size_t nl = tail.find('\n');
    run.message = tail.substr(0, nl);
    run.hint = nl == std::string::npos ? "" : tail.substr(nl + 1);
    return run;
}

std::vector<std::string> folder_names(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `image` so that it ends the file at `base` + its length, with a hole
// (no disk blocks) before it.
bool write_file_at(const std::string &path, uint64_t base, const Bytes &image) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = pwrite(fd, image.data(), image.size(), (off_t)base) == (ssize_t)image.size();
    return close(fd) == 0 && ok;
}

// A 3GP jingle whose sample table names one small frame 100,000 times.
Bytes overlapping_jingle() {
    aac_fixtures::Bytes block = aac_fixtures::silent_block(1);
    aac_fixtures::TrackSpec t;
    t.channels = 1;
    t.sample_size = (uint32_t)block.size();
    t.stsz_count_override = 100000;
    t.stsc = {{1, 1}};
    t.chunk_offsets.assign(100000, 0);
    return aac_fixtures::mp4_build(t, {block}, true);
}

constexpr uint32_t MIB = 1u << 20;

}  // namespace

TEST(ImportHostile, RefusedOrBoundedThroughTheProgram) {
    struct Case {
        const char *what;
        std::function<bool(const std::string &apk)> make;
        int status;
        std::string message;  // empty: a success message with the pack's count
        rlim_t file_limit = 0;
        bool no_jingle = false;  // a success whose pack must hold no jingle
    };
    auto plain = [](std::vector<ZipSpecEntry> e) {
        return [e](const std::string &apk) { return write_file(apk, zip_build({e})); };
    };
    std::vector<ZipSpecEntry> bomb = apk_entries();
    int first = (int)bomb.size();
    bomb.push_back({"res/raw/bomb0.ogg", deflate_zeros(64 * MIB), 8, 64 * MIB});
    for (int i = 1; i < 6; i++) bomb.push_back({"res/raw/bomb" + std::to_string(i) + ".ogg", {}, 8, -1, first});
    std::vector<ZipSpecEntry> stated = apk_entries();
    for (int i = 0; i < 17; i++)
        stated.push_back({"res/raw/big" + std::to_string(i) + ".ogg", Bytes(65536, (uint8_t)i), 8, 64 * MIB});
    std::vector<ZipSpecEntry> crowded = apk_entries();
    for (int i = 0; i < 4100; i++) crowded.push_back(stored("assets/language.n" + std::to_string(i), text_bytes("x")));
    std::vector<ZipSpecEntry> long_name = apk_entries();
    long_name.push_back(stored("assets/language." + std::string(60, 'l'), text_bytes("x")));
    std::vector<ZipSpecEntry> jingle = apk_entries();
    jingle.push_back(stored("res/raw/powertune.3gp", overlapping_jingle()));
    auto after_hole = [](uint64_t file_size) {
        return [file_size](const std::string &apk) {
            Bytes probe = zip_build({apk_entries()});
            ZipSpec layout{apk_entries()};
            layout.base = (uint32_t)(file_size - probe.size());
            return write_file_at(apk, layout.base, zip_build(layout));
        };
    };

    Case cases[] = {
        {"six entries naming one 64 MiB stream", plain(bomb), 1,
         "Import failed: the APK has files that share their data"},
        {"stated sizes past the budget", plain(stated), 1, "Import failed: the APK's files unpack to more than 1 GiB"},
        {"a file past the budget", after_hole(IMPORT_BUDGET + 1), 1, "Import failed: the APK is larger than 1 GiB"},
        {"an APK at the end of a 600 MiB file", after_hole(600ull * MIB), 0, ""},
        {"more files than a pack holds", plain(crowded), 1,
         "Import failed: the pack would hold 4192 files, more than 4096"},
        {"a name the pack reader would cut", plain(long_name), 1,
         "Import failed: the name lang/language." + std::string(49, 'l') + " is too long for the pack"},
        {"a jingle whose samples all share one frame", plain(jingle), 0, "", 0, true},
        {"a file-size limit while writing", plain(apk_entries()), 1, "Import failed: write failed (disk full?)", 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp("hostile");
        std::string apk = tmp.path + "/game.apk", pack = tmp.path + "/kbl.pack";
        std::string users = tmp.path + "/kbl.pack.tmp";  // the user's own file, by that plain name
        ASSERT_TRUE(c.make(apk));
        ASSERT_TRUE(write_file(pack, OLD_PACK));
        ASSERT_TRUE(write_file(users, text_bytes("mine")));
        ASSERT_TRUE(SDL_CreateDirectory((tmp.path + "/bin").c_str()));  // a PATH with no converter in it

        KblRun r = run_kbl({"--import", apk, "--out", pack}, c.file_limit, tmp.path + "/bin");
        EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            PackView v;
            ASSERT_TRUE(pack_check(pack, &v));
            EXPECT_EQ(r.message, "Imported " + std::to_string(v.entries.size()) + " files from your APK.");
            if (c.no_jingle) {
                EXPECT_EQ(pack_entry_text(v, "audio/powertune.wav"), "<absent>");
            }
        } else {
            EXPECT_EQ(r.message, c.message);
            EXPECT_FALSE(r.hint.empty()) << "a refusal says what would help";
            EXPECT_EQ(read_file(pack), OLD_PACK) << "the old pack must survive";
        }
        EXPECT_EQ(read_file(users), text_bytes("mine"));
        std::vector<std::string> expect = {"bin", "game.apk", "kbl.pack", "kbl.pack.tmp"};
        EXPECT_EQ(folder_names(tmp.path), expect) << "no temporary file is left";
        // "--apkinfo" comes to the same verdict without writing (a full disk
        // is the one thing it cannot foresee).
        if (c.file_limit == 0) {
            KblRun info = run_kbl({"--apkinfo", apk}, 0, tmp.path + "/bin");
            EXPECT_TRUE(info.exited);
            EXPECT_EQ(info.status, c.status) << "--apkinfo";
            EXPECT_EQ(folder_names(tmp.path), expect) << "--apkinfo writes nothing";
            if (!SANITIZED) {
                EXPECT_LT(info.peak_kib, 128L * 1024) << "--apkinfo peak memory";
            }
        }
        // Every case is settled without unpacking anything large.
        if (!SANITIZED) {
            EXPECT_LT(r.peak_kib, 128L * 1024) << "peak memory";
        }
        printf("%-44s peak %6.1f MiB\n", c.what, r.peak_kib / 1024.0);
    }
}
#endif
