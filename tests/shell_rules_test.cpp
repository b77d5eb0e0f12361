// The shell's pure rules: command line, window size, clock, steering, records, music.
#include "app/app.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Puts a program name in front, so the words under test sit where argv[1] onward would be. The
// const_cast only fits cli_parse's char** parameter. Each call starts from a default
// LaunchOptions, so any field no word sets keeps its default.
LaunchOptions parse(std::vector<const char *> args) {
    args.insert(args.begin(), "kbl");
    LaunchOptions o;
    cli_parse((int)args.size(), const_cast<char **>(args.data()), &o);
    return o;
}

// A repeated value option keeps its last value: "--pack p1 --pack p2" leaves "p2", and "--renderer
// vulkan --renderer software" leaves "software". The seed 4000000000 is above the signed 32-bit
// range, so it must be read as unsigned.
TEST(ShellCli, ValueOptionsAndLastWins) {
    LaunchOptions o = parse({"--selftest", "300", "--seed", "4000000000", "--stage", "3", "--level", "7", "--bmp",
                             "a.bmp", "--pack", "p1", "--pack", "p2", "--out", "o.pack", "--import", "x.apk",
                             "--renderer", "vulkan", "--renderer", "software"});
    EXPECT_EQ(o.selftest_steps, 300);
    EXPECT_EQ(o.seed, 4000000000u);
    EXPECT_EQ(o.stage, 3);
    EXPECT_EQ(o.level, 7);
    EXPECT_STREQ(o.bmp_path, "a.bmp");
    EXPECT_STREQ(o.pack_path, "p2");
    EXPECT_STREQ(o.out_path, "o.pack");
    EXPECT_STREQ(o.import_apk, "x.apk");
    EXPECT_STREQ(o.renderer, "software");
}

// A value option with no word after it changes nothing: an earlier value stays, and with no
// earlier value the path stays null.
TEST(ShellCli, ValueOptionStandingLastIsIgnored) {
    LaunchOptions o = parse({"--pack", "good.pack", "--pack"});
    EXPECT_STREQ(o.pack_path, "good.pack");
    EXPECT_EQ(parse({"--pack"}).pack_path, nullptr);
}

// In these cases -1 means never set. "--tate" alone turns on fullscreen, and "--fullscreen
// --windowed" sets both. The last of "--hdr" and "--no-hdr" wins, but "--hdrtest" forces hdr to 1
// even after "--no-hdr". Orientation values match case-sensitively: "left" gives 1, "right" gives
// 2, and an unknown word such as "Left" gives 0 rather than -1. Unknown options, in any spelling,
// are skipped.
TEST(ShellCli, FlagsHdrAndOrientation) {
    struct Case {
        std::vector<const char *> args;
        int fullscreen, windowed, hdr, orient, hdrtest;
    } cases[] = {
        {{}, 0, 0, -1, -1, 0},
        {{"--tate"}, 1, 0, -1, -1, 0},
        {{"--fullscreen", "--windowed"}, 1, 1, -1, -1, 0},
        {{"--hdr", "--no-hdr"}, 0, 0, 0, -1, 0},
        {{"--no-hdr", "--hdrtest"}, 0, 0, 1, -1, 1},
        {{"--orient", "left"}, 0, 0, -1, 1, 0},
        {{"--orient", "right"}, 0, 0, -1, 2, 0},
        {{"--orient", "Left"}, 0, 0, -1, 0, 0},
        {{"--orient", "right", "--orient"}, 0, 0, -1, 2, 0},
        // "--orient" standing last ends the scan: nothing after it exists anyway.
        {{"--hdr", "--orient"}, 0, 0, 1, -1, 0},
        {{"--bogus", "--HDR", "-hdr"}, 0, 0, -1, -1, 0},
    };
    for (const Case &c : cases) {
        LaunchOptions o = parse(c.args);
        // Labels a failure with the first word only. Several cases share a first word, so the
        // checked fields tell those cases apart.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(o.fullscreen, c.fullscreen);
        EXPECT_EQ(o.windowed, c.windowed);
        EXPECT_EQ(o.hdr, c.hdr);
        EXPECT_EQ(o.orient, c.orient);
        EXPECT_EQ(o.hdrtest, c.hdrtest);
    }
}

// A return of 1 means the scan stopped. Options before "--version" still apply (stage 2), and the
// "--stage 5" after it is never read.
TEST(ShellCli, VersionStopsTheScanAtOnce) {
    std::vector<const char *> args = {"kbl", "--stage", "2", "--version", "--stage", "5"};
    LaunchOptions o;
    EXPECT_EQ(cli_parse((int)args.size(), const_cast<char **>(args.data()), &o), 1);
    EXPECT_EQ(o.stage, 2);
}

// "--help" and "-h" both set help and stop like "--version". Whichever of help and version comes
// first is the only one set. In the last case "--bmp" takes "-h" as its value, so the scan goes
// on, applies stage 4 and returns 0.
TEST(ShellCli, HelpStopsTheScanLikeVersion) {
    struct Case {
        std::vector<const char *> args;
        int stops, help, version, stage;
    } cases[] = {
        {{"kbl", "--stage", "2", "--help", "--stage", "5"}, 1, 1, 0, 2},
        {{"kbl", "-h", "--version"}, 1, 1, 0, 0},
        {{"kbl", "--version", "-h"}, 1, 0, 1, 0},
        // Unknown words, "-h" as a value among them, are skipped.
        {{"kbl", "--Help", "-help", "--bmp", "-h", "--stage", "4"}, 0, 0, 0, 4},
    };
    for (const Case &c : cases) {
        LaunchOptions o;
        // The first word is always "kbl" here, so the trace names the second word.
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(cli_parse((int)c.args.size(), const_cast<char **>(c.args.data()), &o), c.stops);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.stage, c.stage);
    }
}

// The width is about two thirds of the height, rounded down. 1032 usable rows give 908 rows and
// 605 columns, and 1160 rows stop at 640x960. 800x500 comes out at 320x480. A failed query (ok 0)
// or a zero width falls back to 480x720. When the space is narrow, the width sets the size: 600
// columns give 540x810.
TEST(ShellWindow, SizeFromUsableBounds) {
    struct Case {
        int ok, w, h, want_w, want_h;
    } cases[] = {
        {1, 1920, 1032, 605, 908}, {1, 1366, 728, 426, 640}, {1, 1920, 1160, 640, 960},
        {1, 800, 500, 320, 480},   {0, 1920, 1080, 480, 720}, {1, 0, 1080, 480, 720},
        {1, 600, 1280, 540, 810},  // tall and narrow: width-bound
        {1, 400, 1080, 360, 540},  // short side caps the width
    };
    for (const Case &c : cases) {
        WindowSize s = startup_window_size(c.ok, c.w, c.h);
        EXPECT_EQ(s.w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(s.h, c.want_h) << c.w << "x" << c.h;
    }
}

// Each tick takes 25 from the accumulator. 60 gives 2 ticks with 10 left, and 124 gives 4 with 24
// left. At the limit of 5 the remainder is dropped: 140 gives 5 ticks and 0 left.
TEST(ShellClock, FiveTickLimitDropsTheBacklog) {
    struct Case {
        double acc;
        int ticks;
        double left;
    } cases[] = {{0, 0, 0}, {24.9, 0, 24.9}, {25, 1, 0}, {60, 2, 10}, {124, 4, 24}, {125, 5, 0}, {140, 5, 0}, {1000, 5, 0}};
    for (const Case &c : cases) {
        ClockResult r = shell_clock(c.acc);
        EXPECT_EQ(r.ticks, c.ticks) << c.acc;
        EXPECT_NEAR(r.accumulator, c.left, 1e-9) << c.acc;
    }
}

// Without snappy, a held key moves steering 0.0125 per call, stopping at ±0.5: 0.495 becomes 0.5.
// Pressing against the current direction first drops to zero, so -0.3 with right becomes 0.0125.
// With no key, or both keys, steering eases toward zero without passing it: -0.2 becomes -0.185.
// Snappy uses a step of 0.05, and releasing takes 0.1 down to 0.04.
TEST(ShellSteer, RampsReversesAndReleases) {
    struct Case {
        int snappy, left, right;
        double start, want;
    } cases[] = {
        {0, 0, 1, 0.0, 0.0125},   {0, 0, 1, 0.495, 0.5},  {0, 0, 1, -0.3, 0.0125}, {0, 1, 0, 0.3, -0.0125},
        {0, 1, 0, -0.49, -0.5},   {0, 0, 0, 0.01, 0.0},   {0, 1, 1, -0.2, -0.185}, {0, 0, 0, 0.0, 0.0},
        {1, 0, 1, 0.0, 0.05},     {1, 1, 0, 0.2, -0.05},  {1, 0, 0, 0.1, 0.04},    {1, 0, 0, -0.05, 0.0},
    };
    for (const Case &c : cases) {
        double steer = c.start;
        SteerInput in = {};
        in.left = c.left;
        in.right = c.right;
        in.snappy = c.snappy;
        // For key steering, the returned tilt is the stored steering value itself.
        double tilt = input_steer(&steer, &in);
        EXPECT_NEAR(steer, c.want, 1e-12);
        EXPECT_EQ(tilt, steer);
    }
}

// A drag gives tilt as horizontal distance over 300, clamped to ±0.5: 100/300 here, and -400/300
// becomes -0.5. The free drag's origin moves toward the finger, while the stored steering value is
// untouched.
TEST(ShellSteer, AnalogDragLimitsTiltAndDragsTheOrigin) {
    double steer = 0.25;
    SteerInput in = {};
    in.drag_active = 1;
    in.drag_origin_x = 100;
    in.drag_origin_y = 300;
    in.drag_x = 200;  // 100 units right: distance 100, origin follows by 20
    in.drag_y = 300;
    double tilt = input_steer(&steer, &in);
    EXPECT_NEAR(tilt, 100.0 / 300.0, 1e-12);
    EXPECT_NEAR(in.drag_origin_x, 120, 1e-9);
    EXPECT_NEAR(in.drag_origin_y, 300, 1e-9);
    EXPECT_EQ(steer, 0.25);  // the kept steering value is left alone

    in.drag_x = in.drag_origin_x - 400;
    EXPECT_EQ(input_steer(&steer, &in), -0.5);

    SteerInput bar = {};
    bar.drag_active = bar.drag_on_bar = 1;
    bar.drag_origin_x = 0;
    bar.drag_x = 90;
    bar.drag_y = 0;
    EXPECT_NEAR(input_steer(&steer, &bar), 0.3, 1e-12);
    EXPECT_EQ(bar.drag_origin_x, 0);  // the slide bar never moves its origin
}

// best[stage] holds the top five heights in descending order. A new height goes in front of the
// first entry it exceeds, and the last entry falls off. new_best is set only when the height lands
// first.
TEST(ShellRecords, BestListAndAchievements) {
    SaveData s;
    save_defaults(&s);

    // Height 0 changes no record.
    GameResult r = shell_record_game(&s, 2, 0);
    EXPECT_EQ(r.new_best, 0);
    EXPECT_EQ(r.achievement_count, 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.best[2][i], 0);
    EXPECT_EQ(s.lifetime_total, 0);

    // 25000 over a best of 9000 unlocks 10*s+0 and 10*s+1 and goes in front.
    int32_t start[5] = {9000, 5000, 4000, 300, 200};
    memcpy(s.best[3], start, sizeof start);
    r = shell_record_game(&s, 3, 25000);
    EXPECT_EQ(r.new_best, 1);
    ASSERT_EQ(r.achievement_count, 2);
    EXPECT_EQ(r.achievements[0], 30);
    EXPECT_EQ(r.achievements[1], 31);
    int32_t want[5] = {25000, 9000, 5000, 4000, 300};
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.best[3][i], want[i]);

    // An equal height does not pass the entry it ties with; it lands below it.
    r = shell_record_game(&s, 3, 5000);
    int32_t want2[5] = {25000, 9000, 5000, 5000, 4000};
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.best[3][i], want2[i]);
    EXPECT_EQ(r.new_best, 0);

    // Not above the fifth: nothing changes.
    r = shell_record_game(&s, 3, 4000);
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.best[3][i], want2[i]);
}

// Here 102000 in one game on stage 0 unlocks all ten stage ids 0..9. After that come the two
// lifetime ids, for crossing 100000 and 200000.
TEST(ShellRecords, LifetimeTotalIsCappedAndCountsItsOwnAchievements) {
    SaveData s;
    save_defaults(&s);
    s.lifetime_total = 99000;
    GameResult r = shell_record_game(&s, 0, 102000);  // 99000 -> 201000 crosses 100000 and 200000
    EXPECT_EQ(s.lifetime_total, 201000);
    ASSERT_EQ(r.achievement_count, 12);  // stage ids 0..9, then 80 and 81
    EXPECT_EQ(r.achievements[9], 9);
    EXPECT_EQ(r.achievements[10], 80);
    EXPECT_EQ(r.achievements[11], 81);

    // 999990000 + 50000 would pass the cap, so the total is held at SAVE_LIFETIME_CAP.
    s.lifetime_total = 999990000;
    shell_record_game(&s, 1, 50000);
    EXPECT_EQ(s.lifetime_total, SAVE_LIFETIME_CAP);
}

// In these cases, game over gives empty text. During play, a set second argument gives empty text,
// and so does a set third argument, even with the fourth set. The fourth argument alone gives
// "powertune". Otherwise the track number is the stage plus 2: stage 0 gives "bgm2" and stage 7
// gives "bgm9". The title and help scenes always give "bgm1".
TEST(ShellMusic, KeyPerScene) {
    char buf[16];
    EXPECT_STREQ(shell_music_key(SCENE_GAME_OVER, 0, 0, 0, 3, buf, sizeof buf), "");
    EXPECT_STREQ(shell_music_key(SCENE_GAME, 1, 0, 0, 3, buf, sizeof buf), "");
    EXPECT_STREQ(shell_music_key(SCENE_GAME, 0, 1, 1, 3, buf, sizeof buf), "");
    EXPECT_STREQ(shell_music_key(SCENE_GAME, 0, 0, 1, 3, buf, sizeof buf), "powertune");
    EXPECT_STREQ(shell_music_key(SCENE_GAME, 0, 0, 0, 0, buf, sizeof buf), "bgm2");
    EXPECT_STREQ(shell_music_key(SCENE_GAME, 0, 0, 0, 7, buf, sizeof buf), "bgm9");
    EXPECT_STREQ(shell_music_key(SCENE_TITLE, 1, 0, 0, 7, buf, sizeof buf), "bgm1");
    EXPECT_STREQ(shell_music_key(SCENE_HELP, 0, 0, 0, 7, buf, sizeof buf), "bgm1");
}

}  // namespace
