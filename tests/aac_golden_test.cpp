// Pinned PCM of the AAC decoder: streams written by a seeded generator that
// uses every codebook, both window shapes, all four window sequences with
// grouping, pulses, temporal noise shaping, noise substitution, intensity and
// mid/side stereo, plus the demo jingle when ffmpeg made the known file. Any
// change in what the decoder computes moves a hash; a failure prints the new one.
#include "aac_bits.h"

#include <gtest/gtest.h>

#include "golden_hash.h"
#include "temp_dir.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef KBL_HAVE_DEMO
#include "demo/demo.h"
#endif

using namespace aac_fixtures;
using goldenfx::golden_fnv;
using goldenfx::golden_hex;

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
    // false: a stream that every decoder must render alike. The bands that
    // would carry noise substitution (whose generator is each decoder's own)
    // stay empty; escapes keep to the 13-bit magnitudes of the standard (this
    // generator also writes 14-bit ones, which this decoder takes and others
    // refuse); window sequences follow one another as the standard allows;
    // intensity stays where the standard puts it; TNS filters stay gentle.
    bool free_choices = true;
    int seq_prev[2] = {0, 0};  // the last window sequence of each channel
    int current = 0;           // the channel being written
    bool common = false;       // the pair being written shares its window
    int ms_mode = 0;           // the pair's M/S mask mode

    // Whether a window sequence ends in a long window half (so a long one may follow).
    static bool ends_long(int sequence) { return sequence == 0 || sequence == 3; }

    void ics_info(StreamLayout &l) {
        l.sequence = rng.range(0, 3);
        if (!free_choices) {
            // Only the transitions the standard allows: long or start after a
            // long half, eight short after a start, eight short or stop after
            // eight short.
            int prev = seq_prev[current];
            l.sequence = ends_long(prev) ? (l.sequence & 1) : prev == 1 ? 2 : 2 + (l.sequence & 1);
            seq_prev[current] = l.sequence;
        }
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
            int n = rng.chance(80) ? rng.range(4, 7) : rng.range(8, free_choices ? 13 : 12);
            for (int k = 4; k < n; k++) w.put(1, 1);
            w.put(0, 1);
            w.put(rng.next() & ((1u << n) - 1u), n);
        }
    }

    // One individual channel stream; `layout_written` means the layout was written already.
    void channel_stream(StreamLayout &l, bool layout_written) {
        int global_gain = rng.range(110, 128);
        w.put((uint32_t)global_gain, 8);
        if (!layout_written) ics_info(l);
        bool short_win = l.sequence == AAC_EIGHT_SHORT;
        uint8_t cbs[8][64] = {};
        // sections
        for (int g = 0; g < l.groups; g++) {
            int k = 0;
            while (k < l.max_sfb) {
                int cb;
                int pick = rng.range(0, 99);
                if (pick < 8) cb = 0;
                else if (pick < 12) cb = free_choices ? 13 : 0;
                else if (pick < 16) {
                    cb = 14 + (int)(rng.next() & 1);
                    // Intensity belongs to the second channel of a pair with a
                    // common window; with every band M/S (mask mode 2) this
                    // decoder and ffmpeg disagree on its sign (here only mode 1
                    // inverts it).
                    if (!free_choices && !(common && current == 1 && ms_mode != 2)) cb = 1;
                }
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
                    for (int i = 0; i < order; i++) {
                        uint32_t c = rng.next() & ((1u << width) - 1u);
                        // Reflection coefficients near 1 make filters that
                        // amplify the last bit of rounding a thousandfold.
                        if (!free_choices) {
                            // Half the range, either sign: at most 0.6.
                            uint32_t small = c & ((1u << (width - 2)) - 1u);
                            c = c >> (width - 1) ? (~small & ((1u << width) - 1u)) : small;
                        }
                        w.put(c, width);
                    }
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
            current = 0;
            common = false;
            channel_stream(left, false);
        } else {
            w.put(1, 3);
            w.put(0, 4);
            common = rng.chance(70);
            ms_mode = 0;
            if (!free_choices && ends_long(seq_prev[0]) != ends_long(seq_prev[1])) common = false;
            w.put(common, 1);
            current = 0;
            if (common) {
                ics_info(left);
                seq_prev[1] = seq_prev[0];
                right = left;
                int mode = rng.range(0, 2);
                ms_mode = mode;
                w.put((uint32_t)mode, 2);
                if (mode == 1)
                    for (int g = 0; g < left.groups; g++)
                        for (int b = 0; b < left.max_sfb; b++) w.put(rng.next() & 1, 1);
            }
            channel_stream(left, common);
            current = 1;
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

const StreamCase STREAM_CASES[] = {
    {"44.1 kHz stereo", 4, 2, 48, 1, 0xc6749096d65d6761ull},
    {"48 kHz mono", 3, 1, 40, 2, 0x6539515026735e29ull},
    {"16 kHz stereo", 8, 2, 40, 3, 0xae335f1e6742b0f5ull},
    {"8 kHz mono", 11, 1, 32, 4, 0x01ee87614ad90eeeull},
    {"96 kHz stereo", 0, 2, 24, 5, 0xdf5c4c9837805d0dull},
};

std::vector<Bytes> stream_blocks(const StreamCase &c, bool free_choices) {
    StreamWriter gen{{c.seed}, c.sampling_index, {}};
    gen.free_choices = free_choices;
    std::vector<Bytes> blocks;
    for (int i = 0; i < c.frames; i++) blocks.push_back(gen.block(c.channels));
    return blocks;
}

// The 3GP file of a generated stream.
Bytes stream_file(const StreamCase &c, bool free_choices) {
    TrackSpec t;
    t.sampling_index = c.sampling_index;
    t.channels = c.channels;
    return mp4_build(t, stream_blocks(c, free_choices), true);
}

// The same blocks as an ADTS stream (a 7-byte header before each block, no
// checksum), the plain form every AAC decoder reads.
Bytes stream_adts(const StreamCase &c, bool free_choices) {
    Bytes out;
    for (const Bytes &b : stream_blocks(c, free_choices)) {
        size_t len = b.size() + 7;
        const uint8_t h[7] = {0xFF, 0xF1, (uint8_t)(1 << 6 | c.sampling_index << 2 | c.channels >> 2),
                              (uint8_t)((c.channels & 3) << 6 | len >> 11), (uint8_t)(len >> 3),
                              (uint8_t)((len & 7) << 5 | 0x1F), 0xFC};
        out.insert(out.end(), h, h + 7);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace

TEST(AacGolden, GeneratedStreams) {
    // Both forms of the FFT: the widest the processor offers, and the narrow one.
    for (int wide : {-1, 0})
    for (const StreamCase &c : STREAM_CASES) {
        g_aac_wide_fft = wide;
        Bytes file = stream_file(c, true);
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

// Decodes an ADTS file with the installed ffmpeg into raw 16-bit samples at
// the stream's own rate and channel count: 1 when it did, 0 when ffmpeg
// failed, -1 when there is no ffmpeg to run.
static int ffmpeg_decode(const std::string &in, const std::string &out) {
    std::string in_arg = "file:" + in, out_arg = "file:" + out;
    const char *args[] = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "aac", "-i", in_arg.c_str(),
                          "-f", "s16le", out_arg.c_str(), nullptr};
    SDL_Process *p = SDL_CreateProcess(args, false);
    if (!p) return -1;
    int status = -1;
    SDL_WaitProcess(p, true, &status);
    SDL_DestroyProcess(p);
    return status == 0;
}

// A hash only says that nothing changed. Each generated stream is also
// decoded by ffmpeg's own AAC decoder, and the two must agree within the
// bound this decoder meets on the demo jingle: no sample more than 2 apart
// (the last bit of rounding, and the order of floating-point sums). In place
// of the jingle's signal-to-difference ratio, which a quiet stream cannot
// reach with the same last-bit differences, the RMS difference must stay
// below a quarter of a sample step (measured 0.08 at most). Noise
// substitution fills its bands with a generator of the decoder's choosing,
// and a few things ffmpeg refuses or renders otherwise are outside the
// standard, so the streams are compared in their conforming form (see
// free_choices); every tool is still used: all window sequences and shapes,
// every other codebook, escapes, pulses, TNS, intensity and mid/side stereo.
TEST(AacGolden, GeneratedStreamsAgreeWithFfmpeg) {
    std::string dir = testdir::make("aacref");
    ASSERT_FALSE(dir.empty());
    for (const StreamCase &c : STREAM_CASES) {
        SCOPED_TRACE(c.what);
        Bytes file = stream_file(c, false), adts = stream_adts(c, false);
        std::string in = dir + "/in.aac", out = dir + "/out.raw";
        ASSERT_TRUE(SDL_SaveFile(in.c_str(), adts.data(), adts.size()));
        int decoded = ffmpeg_decode(in, out);
        if (decoded < 0) {
            testdir::remove_tree(dir);
            GTEST_SKIP() << "ffmpeg not installed";
        }
        ASSERT_EQ(decoded, 1) << "ffmpeg refused the stream";
        size_t ref_size = 0;
        int16_t *ref = (int16_t *)SDL_LoadFile(out.c_str(), &ref_size);
        ASSERT_NE(ref, nullptr);
        size_t size = 0;
        uint8_t *wav = decode_3gp_aac(file.data(), file.size(), &size);
        ASSERT_NE(wav, nullptr);
        // ADTS carries no priming information: ffmpeg drops nothing, and the
        // two outputs are sample for sample the same stream.
        size_t n = (size - 44) / 2;
        EXPECT_EQ(ref_size / 2, n);
        n = std::min(n, ref_size / 2);
        double signal = 0, noise = 0;
        int worst = 0;
        for (size_t i = 0; i < n; i++) {
            int16_t ours = (int16_t)(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
            int d = ours - ref[i];
            signal += (double)ref[i] * ref[i];
            noise += (double)d * d;
            worst = std::max(worst, std::abs(d));
        }
        double snr = 10 * std::log10(signal / (noise > 0 ? noise : 1e-9)), rms = std::sqrt(noise / (double)n);
        printf("%-16s %zu samples, SNR %.1f dB, RMS difference %.3f, max abs difference %d\n", c.what, n, snr, rms,
               worst);
        EXPECT_LE(worst, 2);
        EXPECT_LT(rms, 0.25);
        free(wav);
        SDL_free(ref);
    }
    testdir::remove_tree(dir);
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
