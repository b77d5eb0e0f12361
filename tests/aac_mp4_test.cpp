// The 3GP demuxer and frame loop of decode_3gp_aac on hand-made files, and
// the WAV image it writes.
#include "aac_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace aac_fixtures;

namespace {

struct Wav {
    uint8_t *data = nullptr;
    size_t size = 0;
    ~Wav() { free(data); }
};

void decode(const Bytes &file, Wav &out) {
    out.data = decode_3gp_aac(file.data(), file.size(), &out.size);
}

std::vector<Bytes> blocks(int count, int channels) { return std::vector<Bytes>(count, silent_block(channels)); }

}  // namespace

TEST(AacMp4, WavLayoutOfA48kMonoStream) {
    TrackSpec t;
    t.sampling_index = 3;  // 48000 Hz
    t.channels = 1;
    Wav w;
    decode(mp4_build(t, blocks(3, 1), true), w);
    ASSERT_NE(w.data, nullptr);
    const uint32_t data_size = 3 * 1024 * 2;
    ASSERT_EQ(w.size, 44 + data_size);
    EXPECT_EQ(memcmp(w.data, "RIFF", 4), 0);
    EXPECT_EQ(le32_at(w.data + 4), data_size + 36);
    EXPECT_EQ(memcmp(w.data + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32_at(w.data + 16), 16u);
    EXPECT_EQ(le16_at(w.data + 20), 1u);
    EXPECT_EQ(le16_at(w.data + 22), 1u);
    EXPECT_EQ(le32_at(w.data + 24), 48000u);
    EXPECT_EQ(le32_at(w.data + 28), 96000u);
    EXPECT_EQ(le16_at(w.data + 32), 2u);
    EXPECT_EQ(le16_at(w.data + 34), 16u);
    EXPECT_EQ(memcmp(w.data + 36, "data", 4), 0);
    EXPECT_EQ(le32_at(w.data + 40), data_size);
    for (size_t i = 44; i < w.size; i++) ASSERT_EQ(w.data[i], 0) << i;
}

TEST(AacMp4, BoxOrderAndTrackChoice) {
    TrackSpec t;
    Wav first, last, after_video;
    decode(mp4_build(t, blocks(2, 2), true), first);
    decode(mp4_build(t, blocks(2, 2), false), last);
    ASSERT_NE(first.data, nullptr);
    ASSERT_NE(last.data, nullptr);
    ASSERT_EQ(first.size, 44u + 2 * 4096);
    EXPECT_EQ(first.size, last.size);
    EXPECT_EQ(memcmp(first.data, last.data, first.size), 0);

    // A video track before the audio one is passed over.
    TrackSpec video;
    video.entry_type = "avc1";
    Bytes video_trak = trak_box(stbl_box(video, {4}, {0}));
    decode(mp4_build(t, blocks(2, 2), true, video_trak), after_video);
    ASSERT_NE(after_video.data, nullptr);
    EXPECT_EQ(after_video.size, first.size);
}

TEST(AacMp4, SampleTablesFromChunks) {
    // Two chunks with the samples swapped in the file; two "stsc" entries
    // for chunk 1, of which the later one (one sample per chunk) holds.
    Bytes good = silent_block(2);
    Bytes bad = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // a coupling element: refused
    ASSERT_EQ(good.size(), bad.size());
    TrackSpec t;
    t.stsc = {{1, 2}, {1, 1}};
    size_t n = good.size();
    t.chunk_offsets = {(uint32_t)n, (uint32_t)(2 * n)};  // past the bad block at the start
    Wav w;
    decode(mp4_build(t, {bad, good, good}, true), w);
    // The stsz table lists three samples but two one-sample chunks hold only
    // two: not every sample has an offset.
    EXPECT_EQ(w.data, nullptr);

    // Chunk 1 lies at the third block, chunk 2 at the second: one sample
    // each decodes; two in chunk 1 would run past the end of the file.
    TrackSpec t2 = t;
    t2.stsz_count_override = 2;
    t2.chunk_offsets = {(uint32_t)(2 * n), (uint32_t)n};
    Wav w2;
    decode(mp4_build(t2, {bad, good, good}, true), w2);
    ASSERT_NE(w2.data, nullptr);
    EXPECT_EQ(w2.size, 44u + 2 * 4096);

    // Now the later entry says two per chunk: chunk 1 (second block) holds
    // both samples and the bad block at chunk 2 is never used.
    TrackSpec t3 = t2;
    t3.stsc = {{1, 1}, {1, 2}};
    t3.chunk_offsets = {(uint32_t)n, 0};
    Wav w3;
    decode(mp4_build(t3, {bad, good, good}, true), w3);
    ASSERT_NE(w3.data, nullptr);
    EXPECT_EQ(w3.size, 44u + 2 * 4096);
}

TEST(AacMp4, RefusedFiles) {
    struct Case {
        const char *what;
        TrackSpec layout;
        bool sbr = false;
        int sample_size_cut = 0;
    };
    std::vector<Case> cases;
    Case c;
    c = {"object type 5 (SBR)", {}};
    c.layout.object_type = 5;
    cases.push_back(c);
    c = {"object type 29", {}};
    c.layout.object_type = 29;
    cases.push_back(c);
    c = {"sampling index 12", {}};
    c.layout.sampling_index = 12;
    cases.push_back(c);
    c = {"three channels", {}};
    c.layout.channels = 3;
    cases.push_back(c);
    c = {"no audio track", {}};
    c.layout.entry_type = "avc1";
    cases.push_back(c);
    c = {"stsz announces 100,001 samples", {}};
    c.layout.sample_size = 7;
    c.layout.stsz_count_override = 100001;
    cases.push_back(c);
    c = {"stsz announces no samples", {}};
    c.layout.stsz_count_override = 0;
    cases.push_back(c);
    c = {"SBR data in a fill element", {}};
    c.sbr = true;
    cases.push_back(c);
    c = {"a sample past the end of the file", {}};
    c.sample_size_cut = 1;
    cases.push_back(c);
    for (const Case &k : cases) {
        std::vector<Bytes> b = blocks(2, 2);
        if (k.sbr) b[1] = silent_block(2, true);
        Bytes file = mp4_build(k.layout, b, true);
        if (k.sample_size_cut) file.resize(file.size() - 1);  // mdat holds the samples at the end
        Wav w;
        decode(file, w);
        EXPECT_EQ(w.data, nullptr) << k.what;
    }
}

TEST(AacMp4, MalformedBoxes) {
    TrackSpec t;
    Bytes file = mp4_build(t, blocks(2, 2), true);
    Wav ok;
    decode(file, ok);
    ASSERT_NE(ok.data, nullptr);
    // Every cut of the file is refused or decoded, never read past its end
    // (the sanitiser build checks the reads).
    for (size_t cut = 0; cut < file.size(); cut++) {
        Bytes part(file.begin(), file.begin() + (long)cut);
        part.shrink_to_fit();
        Wav w;
        decode(part, w);
        EXPECT_EQ(w.data, nullptr) << "cut at " << cut;
    }
    // A 64-bit size on "moov" is read like the short form.
    size_t moov = 24;  // after the 16-byte "ftyp" box ... and its own 8-byte header
    ASSERT_EQ(memcmp(file.data() + 16 + 4, "moov", 4), 0);
    Bytes wide(file.begin(), file.begin() + 16);
    uint32_t moov_size = (uint32_t)file[16] << 24 | file[17] << 16 | file[18] << 8 | file[19];
    be32(wide, 1);
    wide.insert(wide.end(), {'m', 'o', 'o', 'v'});
    be32(wide, 0);
    be32(wide, moov_size + 8);
    wide.insert(wide.end(), file.begin() + (long)moov, file.end());
    // The chunk offset moved by 8 bytes: fix it (last 4 bytes of "stco").
    Bytes fixed = wide;
    size_t stco = 0;
    for (size_t i = 0; i + 4 <= fixed.size(); i++)
        if (memcmp(fixed.data() + i, "stco", 4) == 0) stco = i;
    ASSERT_GT(stco, 0u);
    size_t at = stco + 4 + 8;
    uint32_t off = (uint32_t)fixed[at] << 24 | fixed[at + 1] << 16 | fixed[at + 2] << 8 | fixed[at + 3];
    off += 8;
    for (int i = 0; i < 4; i++) fixed[at + i] = (uint8_t)(off >> (24 - 8 * i));
    Wav w;
    decode(fixed, w);
    ASSERT_NE(w.data, nullptr);
    EXPECT_EQ(w.size, ok.size);
}

TEST(AacMp4, SampleRoundingAndClamping) {
    struct Case {
        float in;
        int16_t out;
    } cases[] = {{40000.4f, 32767}, {-40000.6f, -32768}, {0.5f, 0}, {1.5f, 2}, {2.5f, 2},
                 {-0.5f, 0},        {-1.5f, -2},         {32767.4f, 32767}, {-32768.4f, -32768},
                 {NAN, 0},          {INFINITY, 32767},   {-INFINITY, -32768}};
    for (const Case &c : cases) EXPECT_EQ(aac_sample_to_s16(c.in), c.out) << c.in;
}

// The decoded image is capped as the ffmpeg output is: whole files up to the
// cap decode, one frame more does not, and neither does a sample table that
// names one small frame 100,000 times (hundreds of megabytes of sound).
TEST(AacMp4, OutputIsCappedLikeEveryConverter) {
    struct Case {
        const char *what;
        int frames;
        bool shared;  // every sample is the same bytes of the file
        bool decodes;
    } cases[] = {
        {"16,383 mono frames: 33,552,428 bytes", 16383, false, true},
        {"16,384 mono frames: past the cap", 16384, false, false},
        {"100,000 samples sharing one frame", 100000, true, false},
    };
    for (const Case &c : cases) {
        TrackSpec t;
        t.channels = 1;
        Bytes block = silent_block(1);
        std::vector<Bytes> media(c.shared ? 1 : (size_t)c.frames, block);
        if (c.shared) {
            t.sample_size = (uint32_t)block.size();
            t.stsz_count_override = c.frames;
            t.stsc = {{1, 1}};
            t.chunk_offsets.assign((size_t)c.frames, 0);
        }
        Wav w;
        decode(mp4_build(t, media, true), w);
        EXPECT_EQ(w.data != nullptr, c.decodes) << c.what;
        if (c.decodes) {
            EXPECT_EQ(w.size, 44u + (size_t)c.frames * 2048) << c.what;
            EXPECT_LE(w.size, (size_t)JINGLE_WAV_MAX) << c.what;
        }
    }
}
