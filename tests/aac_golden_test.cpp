// Pinned PCM of the AAC decoder: streams written by a seeded generator that
// uses every codebook, both window shapes, all four window sequences with
// grouping, pulses, temporal noise shaping, noise substitution, intensity and
// mid/side stereo, plus the demo jingle when ffmpeg made the known file. Any
// change in what the decoder computes moves a hash; a failure prints the new one.
#include "aac_bits.h"

#include <gtest/gtest.h>

#include "golden_hash.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

using namespace aac_fixtures;

namespace {

struct StreamRng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }  // inclusive
    bool chance(int percent) { return (int)(next() % 100) < percent; }
};

// The side information the generator chose for one channel, kept so the
// second channel of a common-window pair writes against the same layout.
struct StreamLayout {
    int sequence = 0;
    int max_sfb = 0;
    int groups = 1;
    int group_len[8] = {1};
    const uint16_t *offsets = nullptr;
    int num_swb = 0;
};

struct StreamWriter {
    StreamRng rng;
    int sampling_index;
    BitWriter w;

    void ics_info(StreamLayout &l) {
        l.sequence = rng.range(0, 3);
        w.put(0, 1);
        w.put((uint32_t)l.sequence, 2);
        w.put(rng.next() & 1, 1);
        if (l.sequence == AAC_EIGHT_SHORT) {
            l.num_swb = AAC_SWB_SHORT_COUNT[sampling_index];
            l.offsets = AAC_SWB_SHORT[sampling_index];
            l.max_sfb = rng.chance(20) ? rng.range(0, l.num_swb) : l.num_swb - rng.range(0, 2);
            uint32_t grouping = rng.next() & 0x7F;
            w.put((uint32_t)l.max_sfb, 4);
            w.put(grouping, 7);
            l.groups = 1;
            l.group_len[0] = 1;
            for (int i = 6; i >= 0; i--) {
                if (grouping & (1u << i)) l.group_len[l.groups - 1]++;
                else l.group_len[l.groups++] = 1;
            }
        } else {
            l.num_swb = AAC_SWB_LONG_COUNT[sampling_index];
            l.offsets = AAC_SWB_LONG[sampling_index];
            l.max_sfb = rng.chance(15) ? rng.range(0, l.num_swb) : l.num_swb - rng.range(0, 4);
            w.put((uint32_t)l.max_sfb, 6);
            w.put(0, 1);
            l.groups = 1;
            l.group_len[0] = 1;
        }
    }

    void spectral_value(const AacHuffBook &book, int cb) {
        int index = rng.range(0, book.count - 1);
        // Quiet spectra are mostly small values: favour the low indices of
        // unsigned books and the middle of signed ones half of the time.
        if (rng.chance(50)) {
            int m = book.modulus;
            int centre = book.is_signed ? book.offset : 0;
            int vals[4];
            for (int i = 0; i < book.dimension; i++) vals[i] = centre + (rng.chance(60) ? 0 : rng.range(0, 1));
            index = 0;
            for (int i = 0; i < book.dimension; i++) index = index * m + (vals[i] < m ? vals[i] : m - 1);
        }
        w.code(book, index);
        int m = book.modulus;
        int vals[4];
        if (book.dimension == 4) {
            vals[0] = index / (m * m * m) - book.offset;
            vals[1] = index / (m * m) % m - book.offset;
            vals[2] = index / m % m - book.offset;
            vals[3] = index % m - book.offset;
        } else {
            vals[0] = index / m - book.offset;
            vals[1] = index % m - book.offset;
        }
        if (book.is_signed) return;
        for (int i = 0; i < book.dimension; i++)
            if (vals[i]) w.put(rng.next() & 1, 1);
        if (cb != 11) return;
        for (int i = 0; i < 2; i++) {
            if (vals[i] != 16) continue;
            int n = rng.chance(80) ? rng.range(4, 7) : rng.range(8, 13);
            for (int k = 4; k < n; k++) w.put(1, 1);
            w.put(0, 1);
            w.put(rng.next() & ((1u << n) - 1u), n);
        }
    }

    // One individual channel stream; `common` means the layout was written already.
    void channel_stream(StreamLayout &l, bool common) {
        int global_gain = rng.range(110, 128);
        w.put((uint32_t)global_gain, 8);
        if (!common) ics_info(l);
        bool short_win = l.sequence == AAC_EIGHT_SHORT;
        uint8_t cbs[8][64] = {};
        // sections
        for (int g = 0; g < l.groups; g++) {
            int k = 0;
            while (k < l.max_sfb) {
                int cb;
                int pick = rng.range(0, 99);
                if (pick < 8) cb = 0;
                else if (pick < 12) cb = 13;
                else if (pick < 16) cb = 14 + (int)(rng.next() & 1);
                else cb = rng.range(1, 11);
                int len = rng.range(1, l.max_sfb - k);
                if (rng.chance(50) && len > 3) len = rng.range(1, 3);
                w.put((uint32_t)cb, 4);
                int esc = short_win ? 7 : 31, left = len;
                while (left >= esc) {
                    w.put((uint32_t)esc, short_win ? 3 : 5);
                    left -= esc;
                }
                w.put((uint32_t)left, short_win ? 3 : 5);
                for (int b = k; b < k + len; b++) cbs[g][b] = (uint8_t)cb;
                k += len;
            }
        }
        // scale factors, staying in a range that keeps most samples unclipped
        int sf = global_gain, noise_first = 1;
        for (int g = 0; g < l.groups; g++)
            for (int b = 0; b < l.max_sfb; b++) {
                int cb = cbs[g][b];
                if (cb == 0) continue;
                if (cb == 13 && noise_first) {
                    noise_first = 0;
                    w.put((uint32_t)(256 + rng.range(-32, -4)), 9);
                    continue;
                }
                int d = rng.range(-4, 4);
                if (cb >= 1 && cb <= 11) {
                    if (sf + d < 102 || sf + d > 136) d = -d;
                    sf += d;
                }
                w.code(AAC_SF_BOOK, d + 60);
            }
        // pulses
        bool pulse = !short_win && l.max_sfb > 0 && rng.chance(30);
        w.put(pulse, 1);
        if (pulse) {
            int count = rng.range(1, 4);
            w.put((uint32_t)count - 1, 2);
            w.put((uint32_t)rng.range(0, l.max_sfb - 1 < 20 ? l.max_sfb - 1 : 20), 6);
            for (int i = 0; i < count; i++) {
                w.put((uint32_t)rng.range(0, 31), 5);
                w.put((uint32_t)rng.range(0, 15), 4);
            }
        }
        // temporal noise shaping
        bool tns = rng.chance(40);
        w.put(tns, 1);
        if (tns) {
            int windows = short_win ? 8 : 1;
            for (int win = 0; win < windows; win++) {
                int n = rng.range(0, short_win ? 1 : 3);
                w.put((uint32_t)n, short_win ? 1 : 2);
                if (!n) continue;
                int res = (int)(rng.next() & 1);
                w.put((uint32_t)res, 1);
                for (int f = 0; f < n; f++) {
                    w.put((uint32_t)rng.range(0, short_win ? 15 : 40), short_win ? 4 : 6);
                    int order = rng.range(0, short_win ? 7 : 12);
                    w.put((uint32_t)order, short_win ? 3 : 5);
                    if (!order) continue;
                    w.put(rng.next() & 1, 1);
                    int compress = (int)(rng.next() & 1);
                    w.put((uint32_t)compress, 1);
                    int width = (res ? 4 : 3) - compress;
                    for (int i = 0; i < order; i++) w.put(rng.next() & ((1u << width) - 1u), width);
                }
            }
        }
        w.put(0, 1);  // gain control
        // spectral data
        for (int g = 0; g < l.groups; g++)
            for (int b = 0; b < l.max_sfb; b++) {
                int cb = cbs[g][b];
                if (cb < 1 || cb > 11) continue;
                const AacHuffBook &book = AAC_SPECTRAL_BOOKS[cb - 1];
                for (int win = 0; win < l.group_len[g]; win++)
                    for (int k = l.offsets[b]; k < l.offsets[b + 1]; k += book.dimension) spectral_value(book, cb);
            }
    }

    Bytes block(int channels) {
        w = BitWriter();
        StreamLayout left, right;
        if (channels == 1) {
            w.put(0, 3);
            w.put(0, 4);
            channel_stream(left, false);
        } else {
            w.put(1, 3);
            w.put(0, 4);
            bool common = rng.chance(70);
            w.put(common, 1);
            if (common) {
                ics_info(left);
                right = left;
                int mode = rng.range(0, 2);
                w.put((uint32_t)mode, 2);
                if (mode == 1)
                    for (int g = 0; g < left.groups; g++)
                        for (int b = 0; b < left.max_sfb; b++) w.put(rng.next() & 1, 1);
            }
            channel_stream(left, common);
            channel_stream(right, common);
        }
        w.put(7, 3);
        return w.bytes;
    }
};

struct StreamCase {
    const char *what;
    int sampling_index;
    int channels;
    int frames;
    uint64_t seed;
    uint64_t hash;
};

}  // namespace

TEST(AacGolden, GeneratedStreams) {
    const StreamCase cases[] = {
        {"44.1 kHz stereo", 4, 2, 48, 1, 0xc6749096d65d6761ull},
        {"48 kHz mono", 3, 1, 40, 2, 0x6539515026735e29ull},
        {"16 kHz stereo", 8, 2, 40, 3, 0xae335f1e6742b0f5ull},
        {"8 kHz mono", 11, 1, 32, 4, 0x01ee87614ad90eeeull},
        {"96 kHz stereo", 0, 2, 24, 5, 0xdf5c4c9837805d0dull},
    };
    // Both forms of the FFT: the widest the processor offers, and the narrow one.
    for (int wide : {-1, 0})
    for (const StreamCase &c : cases) {
        g_aac_wide_fft = wide;
        StreamWriter gen{{c.seed}, c.sampling_index, {}};
        std::vector<Bytes> blocks;
        for (int i = 0; i < c.frames; i++) blocks.push_back(gen.block(c.channels));
        TrackSpec t;
        t.sampling_index = c.sampling_index;
        t.channels = c.channels;
        Bytes file = mp4_build(t, blocks, true);
        size_t size = 0;
        uint8_t *wav = decode_3gp_aac(file.data(), file.size(), &size);
        ASSERT_NE(wav, nullptr) << c.what;
        ASSERT_EQ(size, 44 + (size_t)c.frames * c.channels * 2048) << c.what;
        // The streams must say something: most samples neither silent nor clipped.
        size_t quiet = 0, clipped = 0;
        for (size_t i = 44; i + 1 < size; i += 2) {
            int16_t v = (int16_t)(wav[i] | wav[i + 1] << 8);
            quiet += v == 0;
            clipped += v == 32767 || v == -32768;
        }
        size_t samples = (size - 44) / 2;
        EXPECT_LT(quiet, samples / 4) << c.what;
        EXPECT_LT(clipped, samples / 10) << c.what;
        EXPECT_EQ(golden_hex(golden_fnv(wav, size)), golden_hex(c.hash)) << c.what << (wide ? "" : " (narrow FFT)");
        free(wav);
    }
    g_aac_wide_fft = -1;
}

#ifdef KBL_HAVE_DEMO
// The demo jingle is made by the installed ffmpeg, so its bytes follow the
// encoder's version; the PCM is pinned for the file this machine's ffmpeg makes.
TEST(AacGolden, DemoJingle) {
    const uint64_t source = 0xe4915bc398f0a677ull, pcm = 0x806fbdce6277352cull;
    DemoBlob blob;
    if (!demo_jingle_3gp(&blob)) GTEST_SKIP() << "no demo jingle (ffmpeg not installed)";
    uint64_t got_source = golden_fnv(blob.data, blob.size);
    size_t size = 0;
    uint8_t *wav = decode_3gp_aac(blob.data, blob.size, &size);
    free(blob.data);
    ASSERT_NE(wav, nullptr);
    uint64_t got_pcm = golden_fnv(wav, size);
    free(wav);
    if (got_source != source)
        GTEST_SKIP() << "this ffmpeg makes another jingle: " << golden_hex(got_source) << " gives PCM "
                     << golden_hex(got_pcm);
    EXPECT_EQ(golden_hex(got_pcm), golden_hex(pcm));
}
#endif
