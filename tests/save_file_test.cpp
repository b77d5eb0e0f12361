// The save file: load rules and a write that never loses the old record.
#include "app/app.h"

#include <gtest/gtest.h>

#include <climits>
#include "temp_dir.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef _WIN32
// The test program is linked with fsync and rename wrapped (see CMakeLists.txt):
// while `g_watch_disk` is set, these record what reaches the disk, in order.
static bool g_watch_disk = false;
static std::vector<std::string> g_disk_calls;

static std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char *from, const char *to);

extern "C" int __wrap_fsync(int fd) {
    if (g_watch_disk) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        g_disk_calls.push_back("fsync " + base_name(std::string(target, n > 0 ? (size_t)n : 0)));
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char *from, const char *to) {
    if (g_watch_disk) g_disk_calls.push_back("rename " + base_name(from) + " " + base_name(to));
    return __real_rename(from, to);
}
#endif

namespace {

std::string read_file(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

TEST(SaveFile, DefaultsAndLayout) {
    SaveData s;
    save_defaults(&s);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
    EXPECT_EQ(memcmp(b, "1LBK", 4), 0);
    EXPECT_EQ(s.sfx_on, 1);
    EXPECT_EQ(s.music_on, 1);
    EXPECT_FLOAT_EQ(s.sfx_volume, 0.8f);
    EXPECT_FLOAT_EQ(s.music_volume, 0.7f);
    EXPECT_EQ(s.keys[ACTION_LEFT][0], 0x40000050);
    EXPECT_EQ(s.keys[ACTION_LEFT][1], 0x61);
    EXPECT_EQ(s.keys[ACTION_BACK][1], 0);
    EXPECT_EQ(s.pad[ACTION_PAUSE], 6);
    EXPECT_EQ(s.pad[ACTION_SELECT], 0);
    EXPECT_EQ(s.hdr, 0);
}

TEST(SaveFile, LoadRules) {
    SaveData custom;
    save_defaults(&custom);
    custom.sfx_volume = 0.25f;
    custom.best[4][0] = 4242;
    custom.lifetime_total = 777;
    custom.orientation = 2;
    custom.keys[0][0] = 0x7A;
    custom.hdr = 1;
    const uint8_t *img = reinterpret_cast<const uint8_t *>(&custom);

    SaveData s;
    save_load_from(&s, img, SAVE_SIZE);
    EXPECT_EQ(memcmp(&s, &custom, SAVE_SIZE), 0);

    // 192 bytes: volumes, switches, records and the lifetime total come from
    // the file; bindings, orientation, touch mode, scale and HDR stay default.
    save_load_from(&s, img, 192);
    EXPECT_FLOAT_EQ(s.sfx_volume, 0.25f);
    EXPECT_EQ(s.best[4][0], 4242);
    EXPECT_EQ(s.lifetime_total, 777);
    EXPECT_EQ(s.orientation, 0);
    EXPECT_EQ(s.keys[0][0], 0x40000050);
    EXPECT_EQ(s.hdr, 0);

    // 191 bytes: ignored entirely.
    save_load_from(&s, img, 191);
    EXPECT_FLOAT_EQ(s.sfx_volume, 0.8f);
    EXPECT_EQ(s.best[4][0], 0);

    // A wrong magic: defaults.
    uint8_t bad[SAVE_SIZE];
    memcpy(bad, img, SAVE_SIZE);
    bad[0] = 'X';
    save_load_from(&s, bad, SAVE_SIZE);
    EXPECT_EQ(s.lifetime_total, 0);
}

TEST(SaveFile, OrientationOutOfRangeResets) {
    struct Case {
        int32_t stored, loaded;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {1000, 0}};
    for (const Case &c : cases) {
        SaveData custom, s;
        save_defaults(&custom);
        custom.orientation = c.stored;
        save_load_from(&s, reinterpret_cast<const uint8_t *>(&custom), SAVE_SIZE);
        EXPECT_EQ(s.orientation, c.loaded) << c.stored;
    }
}

class SaveFileDisk : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = testdir::make("save") + "/";
        ASSERT_NE(dir, "/");
        data_dir_override(dir.c_str());
    }
    void TearDown() override {
        data_dir_override(nullptr);
        testdir::remove_tree(dir);
    }
};

TEST_F(SaveFileDisk, WriteIsExactlyTheRecordAndReloads) {
    char path[512];
    ASSERT_TRUE(save_path(path, sizeof path));
    save_defaults(&g_save);
    g_save.best[7][0] = 31337;
    ASSERT_EQ(save_write(), 1);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), (size_t)SAVE_SIZE);
    EXPECT_EQ(memcmp(bytes.data(), &g_save, SAVE_SIZE), 0);
    std::string tmp = std::string(path) + ".new";
    EXPECT_NE(access(tmp.c_str(), F_OK), 0) << "no temporary file is left behind";

    save_defaults(&g_save);
    save_load();
    EXPECT_EQ(g_save.best[7][0], 31337);
}

#ifndef _WIN32
TEST_F(SaveFileDisk, NewRecordReachesTheDiskBeforeTheRename) {
    // After a power loss the rename may survive while unsynced data does not:
    // the new file's bytes must be synced before it replaces the old one.
    save_defaults(&g_save);
    g_disk_calls.clear();
    g_watch_disk = true;
    int ok = save_write();
    g_watch_disk = false;
    ASSERT_EQ(ok, 1);
    std::vector<std::string> expected = {"fsync kbl.sav.new", "rename kbl.sav.new kbl.sav"};
    EXPECT_EQ(g_disk_calls, expected);
}
#endif

TEST_F(SaveFileDisk, FailedWriteKeepsTheOldFile) {
    char path[512];
    ASSERT_TRUE(save_path(path, sizeof path));
    save_defaults(&g_save);
    g_save.lifetime_total = 1234;
    ASSERT_EQ(save_write(), 1);
    std::string before = read_file(path);

    // The temporary file cannot be created: a directory stands in its place.
    std::string tmp = std::string(path) + ".new";
    ASSERT_TRUE(testdir::make_dirs(tmp));
    g_save.lifetime_total = 999;
    EXPECT_EQ(save_write(), 0);
    EXPECT_EQ(read_file(path), before);
    SDL_RemovePath(tmp.c_str());
}

}  // namespace
