// Sound bank, voices, music cache and the mixer, on SDL's dummy audio driver.
#include "app/app.h"
#include "audio/audio_internal.h"
#include "data/data.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "temp_dir.h"

#include "test_images.h"

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
// The Ogg decoder comes from the library the program links.
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using logfx::LogCapture;
using testimg::put16;
using testimg::put32;

// A 16-bit PCM WAV file whose sample i (per channel) has the value base + i.
std::string make_wav(int rate, int channels, int frames, int base) {
    std::string data;
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) put16(data, (unsigned)(int16_t)(base + i));
    std::string s = "RIFF";
    put32(s, (uint32_t)(36 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, (unsigned)channels);
    put32(s, (uint32_t)rate);
    put32(s, (uint32_t)(rate * channels * 2));
    put16(s, (unsigned)(channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, (uint32_t)data.size());
    return s + data;
}

std::string make_pack(const std::vector<std::pair<std::string, std::string>> &entries) {
    return testimg::pack_image(entries);
}

// The test pack in a folder of its own (several test processes run at once);
// returns its path, or "" when it could not be written.
std::string audio_pack_file() {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"audio/jump.wav", make_wav(44100, 2, 100, 1000)},
        {"audio/eat03.wav", make_wav(22050, 2, 100, 0)},   // wrong rate: stays empty
        {"audio/miss.wav", make_wav(44100, 1, 100, 0)},    // mono: stays empty
        {"audio/decide.wav", make_wav(44100, 2, 10, 30000)},
        {"audio/bgm1.wav", make_wav(44100, 2, 8, 0)},
        {"audio/powertune.wav", make_wav(22050, 1, 50, 100)},  // music is converted
    };
    for (int k = 2; k <= 6; k++) entries.push_back({"audio/bgm" + std::to_string(k) + ".wav", make_wav(44100, 2, 4, k)});
    entries.push_back({"audio/bgm7.wav", make_wav(44100, 2, 4, 20000)});   // loud
    entries.push_back({"audio/bgm8.wav", make_wav(44100, 2, 4, -20000)});  // loud, negative
    std::string dir = testdir::make("audio");
    if (dir.empty()) return "";
    std::string path = dir + "/audio.pack";
    std::string bytes = make_pack(entries);
    if (!SDL_SaveFile(path.c_str(), bytes.data(), bytes.size())) {
        testdir::remove_tree(dir);
        return "";
    }
    return path;
}

// Removes the pack of audio_pack_file with its folder.
void audio_pack_remove(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) testdir::remove_tree(path.substr(0, slash));
}

class AudioTest : public ::testing::Test {
protected:
    static std::string path;
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        g_no_bundle = 1;
        path = audio_pack_file();
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(pack_open(path.c_str()), 1);
        save_defaults(&g_save);
        g_save.sfx_volume = 1.0f;
        g_save.music_volume = 1.25f;  // music gain 1.0
        apply_audio_settings();
        ASSERT_EQ(audio_open(), 1);
        audio_pause_device(1);  // the test mixes by hand
        ready = true;
    }
    // A failed suite set-up would only mark the tests skipped; make it fail them.
    void SetUp() override {
        ASSERT_TRUE(ready) << "the audio test pack or the dummy device could not be set up";
        save_defaults(&g_save);
        g_save.sfx_volume = 1.0f;
        g_save.music_volume = 1.25f;  // music gain 1.0
        apply_audio_settings();
        music_select("");  // every test starts in silence
    }
    static bool ready;
    static void TearDownTestSuite() {
        audio_close();
        pack_close();
        audio_pack_remove(path);
        g_no_bundle = 0;
        ready = false;
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    }
};
std::string AudioTest::path;
bool AudioTest::ready = false;

TEST(AudioResample, LinearInterpolationToStereo44100) {
    std::vector<int16_t> mono(22050);
    for (int i = 0; i < 22050; i++) mono[i] = (int16_t)(i % 1000);
    uint32_t n = 0;
    int16_t *out = audio_resample(mono.data(), 22050, 1, 22050, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 44100u);  // 176400 bytes
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);   // frame 1 reads position 0.5: 0 + (1 - 0) * 0.5 truncates to 0
    EXPECT_EQ(out[4], 1);   // frame 2 is input frame 1, on both channels
    EXPECT_EQ(out[5], 1);
    EXPECT_EQ(out[2 * 44099], 22049 % 1000);  // the last frame has no neighbour to blend with
    free(out);

    int16_t bad[4] = {};
    EXPECT_EQ(audio_resample(bad, 2, 3, 44100, &n), nullptr);
    EXPECT_EQ(audio_resample(bad, 2, 1, 3999, &n), nullptr);
    EXPECT_EQ(audio_resample(bad, 0, 1, 44100, &n), nullptr);
}

TEST_F(AudioTest, BankTakesOnlyExactWavEffects) {
    ASSERT_NE(audio_slot(1)->data, nullptr);
    EXPECT_EQ(audio_slot(1)->size, 400u);
    EXPECT_EQ(audio_slot(6)->data, nullptr);   // eat03 at 22050 Hz
    EXPECT_EQ(audio_slot(14)->data, nullptr);  // miss in mono
    EXPECT_EQ(audio_slot(2)->data, nullptr);   // absent
}

TEST_F(AudioTest, SeventeenthSoundIsDroppedAndMixSaturates) {
    for (int i = 0; i < 17; i++) sfx_trigger(25);
    EXPECT_EQ(audio_busy_voices(), 16);
    music_select("");
    int16_t out[64 * 2];
    audio_mix(out, 64);
    EXPECT_EQ(out[0], 32767);         // 16 x 30000 clamps
    EXPECT_EQ(out[19], 32767);        // frame 9, right channel: still sounding
    EXPECT_EQ(out[20], 0);            // the 10-frame sound has ended
    EXPECT_EQ(audio_busy_voices(), 0);
}

TEST_F(AudioTest, PcmMusicLoopsWithoutAGap) {
    music_select("bgm1");
    EXPECT_STREQ(audio_current_music(), "bgm1");
    int16_t out[20 * 2];
    audio_mix(out, 20);
    for (int i = 0; i < 20; i++) EXPECT_EQ(out[i * 2], i % 8) << i;

    // A 22050 Hz mono WAV music is converted and plays.
    music_select("powertune");
    EXPECT_STREQ(audio_current_music(), "powertune");
    audio_mix(out, 4);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 100);
}

TEST_F(AudioTest, MusicAboveFullVolumeSaturatesInsteadOfWrapping) {
    // A hand-edited save may hold a volume above 1; the gain then exceeds 1.
    g_save.music_volume = 2.5f;  // gain 2.0
    apply_audio_settings();
    struct Case {
        const char *key;
        int16_t first;
    } cases[] = {{"bgm7", 32767}, {"bgm8", -32768}};
    for (const Case &c : cases) {
        music_select(c.key);
        ASSERT_STREQ(audio_current_music(), c.key);
        int16_t out[4 * 2];
        audio_mix(out, 4);
        for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], c.first) << c.key << " sample " << i;
    }
}

TEST_F(AudioTest, CacheKeepsPinnedAndTheTwoMostRecent) {
    for (int k = 2; k <= 6; k++) music_select(("bgm" + std::to_string(k)).c_str());
    std::vector<std::string> keys;
    for (int i = 0; i < AUDIO_MUSIC_CACHE; i++) keys.push_back(audio_cache_entry(i)->key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"bgm1", "bgm5", "bgm6", "powertune"}));

    // A missing key keeps the music playing and is not tried twice in a row.
    music_select("bgm9");
    EXPECT_STREQ(audio_current_music(), "bgm6");
    music_select("");
    EXPECT_STREQ(audio_current_music(), "");
}

// The mixer callback runs on SDL's audio thread (the dummy driver pulls data in
// real time) while the main thread does everything a game does to the sound:
// effects, music changes, volume changes and a reload of the whole bank.
TEST(AudioStress, MainThreadChangesWhileTheCallbackMixes) {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    g_no_bundle = 1;
    std::string path = audio_pack_file();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(pack_open(path.c_str()), 1);
    save_defaults(&g_save);
    apply_audio_settings();
    ASSERT_EQ(audio_open(), 1);  // the device runs: the callback mixes from now on

    static const char *const music[] = {"bgm1", "bgm2", "", "powertune", "bgm3", "bgm7", "bgm4", ""};
    static const int slots[] = {1, 25, 1, 1, 25};
    uint64_t until = SDL_GetTicks() + 1500;
    int round = 0, busy_most = 0;
    while (SDL_GetTicks() < until) {
        sfx_trigger(slots[round % 5]);
        if (round % 7 == 0) music_select(music[(round / 7) % 8]);
        g_save.sfx_volume = (float)(round % 11) / 10;
        g_save.music_volume = (float)(round % 13) / 10;
        g_save.music_on = round % 17 != 0;
        apply_audio_settings();
        busy_most = std::max(busy_most, audio_busy_voices());
        if (round % 50 == 49) audio_reload_bank();
        SDL_Delay(1);
        round++;
    }
    EXPECT_GT(busy_most, 0) << "no sound was ever playing";
    // The callback really ran: it frees the voices of sounds that have played out.
    save_defaults(&g_save);
    apply_audio_settings();
    sfx_trigger(1);
    uint64_t drained = SDL_GetTicks() + 3000;
    while (audio_busy_voices() > 0 && SDL_GetTicks() < drained) SDL_Delay(5);
    EXPECT_EQ(audio_busy_voices(), 0) << "the mixer callback never ran";
    EXPECT_NE(audio_slot(1)->data, nullptr) << "the reloaded bank holds the sounds";

    audio_close();
    pack_close();
    audio_pack_remove(path);
    g_no_bundle = 0;
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
}

// ---------------------------------------------------------------- Ogg through the device

// Hints a test changes (over the environment's, which the suite sets), put
// back as they were when it ends.
struct HintGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset;
    void set(const char *name, const char *value) {
        const char *old = SDL_GetHint(name);
        if (old) saved.push_back({name, old});
        else unset.push_back(name);
        SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE);
    }
    ~HintGuard() {
        // Reset gives the environment's value back; one set in code is set again.
        for (auto &h : saved) {
            SDL_ResetHint(h.first.c_str());
            const char *now = SDL_GetHint(h.first.c_str());
            if (!now || h.second != now) SDL_SetHint(h.first.c_str(), h.second.c_str());
        }
        for (auto &h : unset) SDL_ResetHint(h.c_str());
    }
};

#ifdef KBL_HAVE_DEMO
std::string demo_blob(int ok, DemoBlob &b) {
    std::string s = ok ? std::string((const char *)b.data, b.size) : std::string();
    free(b.data);
    return s;
}

// The whole Ogg file decoded, interleaved (stb_vorbis's one-call decoder).
std::vector<int16_t> ogg_samples(const std::string &ogg, int *channels, int *rate) {
    short *pcm = nullptr;
    int frames = stb_vorbis_decode_memory((const uint8_t *)ogg.data(), (int)ogg.size(), channels, rate, &pcm);
    std::vector<int16_t> out;
    if (frames > 0) out.assign(pcm, pcm + (size_t)frames * *channels);
    free(pcm);
    return out;
}

// A mono effect brought to 44100 Hz stereo by linear interpolation, as a
// sound is kept in the bank.
std::vector<int16_t> to_stereo_44100(const std::vector<int16_t> &mono, int rate) {
    size_t frames = mono.size(), n = (size_t)((double)frames * 44100 / rate);
    std::vector<int16_t> out(n * 2);
    for (size_t i = 0; i < n; i++) {
        double p = (double)i * rate / 44100;
        size_t k = (size_t)p, k2 = k + 1 < frames ? k + 1 : k;
        double a = mono[k], b = mono[k2];
        out[i * 2] = out[i * 2 + 1] = (int16_t)(a + (b - a) * (p - (double)k));
    }
    return out;
}

size_t first_nonzero(const std::vector<int16_t> &v, size_t from = 0) {
    for (size_t i = from; i < v.size(); i++)
        if (v[i]) return i;
    return v.size();
}

// An Ogg effect and an Ogg tune, both made by the demo encoder, played
// through the program's own device stream on SDL's disk driver, which writes
// everything the device plays to a file. The file must hold exactly: silence,
// then the tune at the music volume, looping into its own start with no
// sample lost or added, and the effect at the effects volume added on top.
TEST(AudioOgg, EffectAndLoopingMusicThroughTheDevice) {
    const int TUNE = 9;  // the shortest tune: 12.3 s
    DemoBlob b;
    std::string jump = demo_blob(demo_sound_ogg(19, &b), b), tune = demo_blob(demo_music_ogg(TUNE, &b), b);
    ASSERT_FALSE(jump.empty());
    ASSERT_FALSE(tune.empty());
    std::string dir = testdir::make("oggmix");
    ASSERT_FALSE(dir.empty());
    std::string pack = dir + "/ogg.pack", capture = dir + "/played.raw";
    std::string bytes = make_pack({{"audio/jump.ogg", jump}, {"audio/bgm1.ogg", tune}});
    ASSERT_TRUE(SDL_SaveFile(pack.c_str(), bytes.data(), bytes.size()));

    int channels = 0, rate = 0;
    std::vector<int16_t> effect = ogg_samples(jump, &channels, &rate);
    ASSERT_EQ(channels, 1);
    ASSERT_EQ(rate, 22050);
    effect = to_stereo_44100(effect, rate);
    std::vector<int16_t> music = ogg_samples(tune, &channels, &rate);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 44100);
    const float sfx_gain = 0.7f, music_gain = 0.5f * 0.8f;  // the volumes set below
    for (int16_t &v : effect) v = (int16_t)(int)(v * sfx_gain);
    for (int16_t &v : music) v = (int16_t)(int)(v * music_gain);

    {
        HintGuard hints;
        hints.set(SDL_HINT_AUDIO_DRIVER, "disk");
        hints.set(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, capture.c_str());
        hints.set(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.05");  // twenty times faster than real time
        g_no_bundle = 1;
        ASSERT_EQ(pack_open(pack.c_str()), 1);
        save_defaults(&g_save);
        g_save.sfx_volume = 0.7f;
        g_save.music_volume = 0.5f;
        apply_audio_settings();
        ASSERT_EQ(audio_open(), 1);
        auto played = [&]() {
            SDL_PathInfo info;
            return SDL_GetPathInfo(capture.c_str(), &info) ? (size_t)info.size : 0;
        };
        auto wait_for = [&](size_t size) {
            uint64_t until = SDL_GetTicks() + 20000;
            while (played() < size && SDL_GetTicks() < until) SDL_Delay(5);
            return played() >= size;
        };
        EXPECT_TRUE(wait_for(4 * 4410));  // a tenth of a second of silence first
        music_select("bgm1");
        // The device runs twenty times faster than real time, so on a busy
        // machine the tune may start a second or more of output after it was
        // asked for: every wait counts from where it is first heard.
        auto heard_at = [&]() {
            size_t n = 0;
            int16_t *raw = (int16_t *)SDL_LoadFile(capture.c_str(), &n);
            size_t at = SIZE_MAX;
            for (size_t i = 0; raw && i < n / 2; i++)
                if (raw[i] != 0) {
                    at = i * 2;
                    break;
                }
            SDL_free(raw);
            return at;
        };
        size_t tune_at = SIZE_MAX;
        for (uint64_t until = SDL_GetTicks() + 20000; tune_at == SIZE_MAX && SDL_GetTicks() < until; SDL_Delay(5))
            tune_at = heard_at();
        if (tune_at == SIZE_MAX) {
            ADD_FAILURE() << "the tune was never heard";
        } else {
            EXPECT_TRUE(wait_for(tune_at + 4 * 22050));
            sfx_trigger(1);
            EXPECT_TRUE(wait_for(tune_at + music.size() * 2 + 8 * 44100));  // past the seam by a second or two
        }
        audio_close();
        pack_close();
        g_no_bundle = 0;
    }

    size_t size = 0;
    int16_t *raw = (int16_t *)SDL_LoadFile(capture.c_str(), &size);
    testdir::remove_tree(dir);
    ASSERT_NE(raw, nullptr);
    std::vector<int16_t> out(raw, raw + size / 2);
    SDL_free(raw);

    // The tune starts where the first sound is heard, on a whole frame.
    size_t heard = first_nonzero(out), lead = first_nonzero(music);
    ASSERT_LT(heard, out.size());
    ASSERT_GE(heard, lead);
    size_t start = heard - lead;
    ASSERT_EQ(start % 2, 0u);
    // The effect starts where the output first departs from the tune.
    size_t departs = start;
    while (departs < out.size() && out[departs] == music[(departs - start) % music.size()]) departs++;
    ASSERT_LT(departs, out.size()) << "the effect was never heard";
    size_t effect_start = departs - first_nonzero(effect);
    size_t wrong = 0, first_wrong = 0;
    for (size_t i = start; i < out.size(); i++) {
        int want = music[(i - start) % music.size()];
        if (i >= effect_start && i - effect_start < effect.size()) want += effect[i - effect_start];
        want = std::clamp(want, -32768, 32767);
        if (out[i] != want && !wrong++) first_wrong = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at sample " << first_wrong << ", " << (first_wrong - start) / 2
                         << " frames into the tune of " << music.size() / 2 << " frames";
    EXPECT_GT(out.size() - start, music.size() + 2 * 44100u) << "the capture does not reach past the seam";
    // And the seam is heard as smoothly as any other step of the tune: the
    // demo encoder's tunes wrap round, and the decoder gives back the whole loop.
    int seam = 0, steepest = 0;
    for (size_t i = 2; i < music.size(); i++) steepest = std::max(steepest, std::abs(music[i] - music[i - 2]));
    for (size_t c = 0; c < 2; c++) seam = std::max(seam, std::abs(music[c] - music[music.size() - 2 + c]));
    EXPECT_LE(seam, steepest / 4) << "a click where the tune loops";
}
#endif

// Without a device the program goes on in silence: the failure is logged
// once, and effects, music, volumes, pausing and a reload do nothing.
TEST(AudioOgg, NoDeviceStartsAndPlaysSilently) {
    struct Case {
        const char *driver;
        const char *file;  // where the disk driver would write
        const char *logged;
    } cases[] = {
        {"disk", "/nonexistent-folder/kbl/played.raw", "audio: no output device: "},
        {"no-such-driver", nullptr, "audio: init failed: "},
    };
    std::string path = audio_pack_file();
    ASSERT_FALSE(path.empty());
    g_no_bundle = 1;
    ASSERT_EQ(pack_open(path.c_str()), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        HintGuard hints;
        hints.set(SDL_HINT_AUDIO_DRIVER, c.driver);
        if (c.file) hints.set(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, c.file);
        std::string log;
        {
            LogCapture capture;
            EXPECT_EQ(audio_open(), 0);
            EXPECT_FALSE(audio_is_open());
            sfx_trigger(1);
            audio_play_key("decide");
            music_select("bgm1");
            apply_audio_settings();
            audio_pause_device(1);
            audio_pause_device(0);
            audio_reload_bank();
            music_select("powertune");
            log = LogCapture::text();
        }
        EXPECT_EQ(log.find(c.logged), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_STREQ(audio_current_music(), "");
        EXPECT_EQ(audio_busy_voices(), 0);
        audio_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    pack_close();
    audio_pack_remove(path);
    g_no_bundle = 0;
}

}  // namespace
