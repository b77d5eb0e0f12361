// AAC-LC decoder: generated Huffman tables, the inverse MDCT against its
// defining sum, and hand-made elements for the syntax rules and failures.
#include "aac_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace aac_fixtures;

namespace {

struct DecoderBox {
    AacDecoder *dec;
    DecoderBox(int sampling_index, int channels) {
        dec = (AacDecoder *)calloc(1, sizeof(AacDecoder));
        aac_init(dec, sampling_index, channels);
    }
    ~DecoderBox() { free(dec); }
};

// Mono element: long window, one band with codebook `cb`.
BitWriter one_band_single(int cb) {
    BitWriter w;
    w.put(0, 4);    // tag
    w.put(100, 8);  // global gain
    put_long_info(w, 1);
    w.put((uint32_t)cb, 4);
    w.put(1, 5);  // section length 1
    return w;
}

}  // namespace

// Each book is checked twice: its stored shape (entry count, codeword lengths, dimension,
// signedness, largest value) against the expected row, and its codes for completeness and
// round-trip decoding.
TEST(AacTables, HuffmanBooksAreCompleteAndDecodeEveryCodeword) {
    struct Want {
        const AacHuffBook *book;
        int count, min_len, max_len, dim, is_signed, lav;
    };
    const Want want[] = {
        {&AAC_SF_BOOK, 121, 1, 19, 1, 0, 0},
        {&AAC_SPECTRAL_BOOKS[0], 81, 1, 11, 4, 1, 1},   {&AAC_SPECTRAL_BOOKS[1], 81, 3, 9, 4, 1, 1},
        {&AAC_SPECTRAL_BOOKS[2], 81, 1, 16, 4, 0, 2},   {&AAC_SPECTRAL_BOOKS[3], 81, 4, 12, 4, 0, 2},
        {&AAC_SPECTRAL_BOOKS[4], 81, 1, 13, 2, 1, 4},   {&AAC_SPECTRAL_BOOKS[5], 81, 4, 11, 2, 1, 4},
        {&AAC_SPECTRAL_BOOKS[6], 64, 1, 12, 2, 0, 7},   {&AAC_SPECTRAL_BOOKS[7], 64, 3, 10, 2, 0, 7},
        {&AAC_SPECTRAL_BOOKS[8], 169, 1, 15, 2, 0, 12}, {&AAC_SPECTRAL_BOOKS[9], 169, 4, 12, 2, 0, 12},
        {&AAC_SPECTRAL_BOOKS[10], 289, 4, 12, 2, 0, 16},
    };
    for (const Want &w : want) {
        const AacHuffBook &b = *w.book;
        SCOPED_TRACE(testing::Message() << "book with " << w.count << " entries, max length " << w.max_len);
        EXPECT_EQ(b.count, w.count);
        EXPECT_EQ(b.max_length, w.max_len);
        EXPECT_EQ(b.min_length, w.min_len);
        EXPECT_EQ(b.dimension, w.dim);
        EXPECT_EQ(b.is_signed, w.is_signed);
        EXPECT_EQ(b.lav, w.lav);
        if (&b != &AAC_SF_BOOK) {
            // Signed books code values from -lav to lav, so each component has 2*lav+1 symbols;
            // unsigned books code magnitudes 0..lav, so lav+1. For example, book 11 has lav 16,
            // which gives modulus 17.
            EXPECT_EQ(b.modulus, w.is_signed ? 2 * w.lav + 1 : w.lav + 1);
            // Each entry codes one tuple, so the count is modulus to the power of dimension: 3^4 =
            // 81 for book 1, 17^2 = 289 for book 11.
            EXPECT_EQ(b.count, (int)std::pow(b.modulus, b.dimension));
        }
        // Kraft sum exactly 1 (complete code); every index once; each
        // codeword, written out, decodes back to its own index.
        uint64_t kraft = 0;
        std::vector<int> seen(b.count, 0);
        for (int i = 0; i < b.count; i++) {
            const AacHuffCode &c = b.codes[i];
            ASSERT_GE(c.length, b.min_length);
            ASSERT_LE(c.length, b.max_length);
            ASSERT_LT(c.index, b.count);
            // Codes are stored in order of length, and first_at_length[L] up to
            // first_at_length[L+1] is the run of entries of length L.
            EXPECT_GE(i, b.first_at_length[c.length]);
            EXPECT_LT(i, b.first_at_length[c.length + 1]);
            // A codeword of length L adds 2^(MAX-L), the Kraft term scaled to an integer. The
            // total reaches exactly 2^MAX only when no codeword is a prefix of another and no bit
            // pattern is left unassigned.
            kraft += 1ull << (AAC_HUFF_MAX_LENGTH - c.length);
            seen[c.index]++;
            BitWriter wr;
            wr.put(c.code, c.length);
            // The padding lets the decoder read past the codeword without running off the buffer,
            // and the position check below proves it consumed only the codeword's own bits.
            wr.put(0, 24);  // trailing bits must not matter
            AacBits r = wr.reader();
            EXPECT_EQ(aac_huff_decode(&r, &b), c.index);
            EXPECT_EQ(r.pos, c.length);
        }
        EXPECT_EQ(kraft, 1ull << AAC_HUFF_MAX_LENGTH);
        for (int i = 0; i < b.count; i++) EXPECT_EQ(seen[i], 1) << "index " << i;
    }
    // The scale factor book: index 60 (no change) is the one-bit codeword 0.
    BitWriter zero;
    zero.put(0, 1);
    AacBits r = zero.reader();
    // Scale factor indices are deltas offset by 60, so index 60 is a change of zero.
    EXPECT_EQ(aac_huff_decode(&r, &AAC_SF_BOOK), 60);
}

TEST(AacTables, BandOffsetsAndLimits) {
    const int long_counts[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    const int short_counts[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(AAC_SWB_LONG_COUNT[i], long_counts[i]);
        EXPECT_EQ(AAC_SWB_SHORT_COUNT[i], short_counts[i]);
        // The entry one past the last band holds the frame length: 1024 for long windows, 128 for
        // short ones.
        EXPECT_EQ(AAC_SWB_LONG[i][long_counts[i]], 1024);
        EXPECT_EQ(AAC_SWB_SHORT[i][short_counts[i]], 128);
        EXPECT_LE(AAC_TNS_MAX_BANDS_LONG[i], long_counts[i]);
        EXPECT_LE(AAC_TNS_MAX_BANDS_SHORT[i], short_counts[i]);
    }
    EXPECT_EQ(AAC_SAMPLE_RATES[4], 44100);
    EXPECT_EQ(AAC_SAMPLE_RATES[11], 8000);
}

TEST(AacDecoder, InverseMdctMatchesItsDefiningSum) {
    DecoderBox box(4, 1);
    for (int n : {2048, 256}) {
        std::vector<float> coef(n / 2);
        // Fixed seed: the same coefficients, from -10000 to 10000, on every run.
        srand(7);
        for (float &c : coef) c = (float)(rand() % 20001 - 10000);
        std::vector<float> out(n);
        aac_imdct(box.dec, coef.data(), out.data(), n);
        // Phase offset of the IMDCT sum; for n = 2048 it is 1025/2 = 512.5.
        double n0 = (n / 2 + 1) / 2.0;
        double worst = 0;
        for (int i = 0; i < n; i++) {
            double sum = 0;
            for (int k = 0; k < n / 2; k++) sum += coef[k] * std::cos(2 * M_PI / n * (i + n0) * (k + 0.5));
            // The decoder's output is expected to equal the plain sum scaled by 2/n.
            worst = std::max(worst, std::fabs(sum * 2.0 / n - out[i]));
        }
        EXPECT_LT(worst, 0.05) << "n=" << n;  // values reach a few thousand
    }
}

TEST(AacDecoder, EscapeValueAndSilentFrameOutputsOnlyTheOverlap) {
    DecoderBox box(4, 1);
    BitWriter w = one_band_single(11);
    w.put(0, 1);                                    // scale factor delta 0: codeword of index 60
    w.put(0, 3);                                    // no pulse, tns, gain control
    // Book 11 is an unsigned pair with modulus 17, so index 17*a + b gives (a, b) = (16, 0).
    w.code(AAC_SPECTRAL_BOOKS[10], 16 * 17 + 0);    // (16, 0)
    // Unsigned books send a sign bit only for nonzero values, so the pair (16, 0) needs just this
    // one.
    w.put(0, 1);                                    // sign of 16: positive
    w.put(0, 1);                                    // escape: N = 4
    w.put(5, 4);                                    // 0101
    w.code(AAC_SPECTRAL_BOOKS[10], 0);              // (0, 0): band of 4 lines
    AacBits r = w.reader();
    ASSERT_EQ(aac_decode_single(box.dec, &r, 0), 1);
    const AacChannel &ch = box.dec->channel[0];
    EXPECT_EQ(ch.quant[0], 21);
    EXPECT_EQ(ch.quant[1], 0);
    // The reader must stop exactly at the end of what was written, with no bits left over or read
    // beyond.
    EXPECT_EQ(r.pos, w.bits);
    // First frame: starts from zero overlap, so output is the windowed first half alone.
    float first_peak = 0;
    for (float v : ch.output) first_peak = std::max(first_peak, std::fabs(v));
    EXPECT_GT(first_peak, 0.0f);
    std::vector<float> overlap(ch.overlap, ch.overlap + AAC_FRAME);

    BitWriter silent;
    silent.put(0, 4);
    put_silent_stream(silent);
    AacBits s = silent.reader();
    ASSERT_EQ(aac_decode_single(box.dec, &s, 0), 1);
    // A frame with no spectrum adds nothing to the output: the output is exactly the saved
    // overlap, and the new overlap is all zero.
    for (int i = 0; i < AAC_FRAME; i++) ASSERT_EQ(ch.output[i], overlap[i]) << i;
    for (int i = 0; i < AAC_FRAME; i++) ASSERT_EQ(ch.overlap[i], 0.0f);

    // A fresh decoder's first silent frame is all zero.
    DecoderBox fresh(4, 1);
    s = silent.reader();
    ASSERT_EQ(aac_decode_single(fresh.dec, &s, 0), 1);
    for (float v : fresh.dec->channel[0].output) ASSERT_EQ(v, 0.0f);
}

TEST(AacDecoder, NoiseSubstitutionIsTheSameOnEveryRun) {
    auto run = [](std::vector<float> &out) {
        DecoderBox box(4, 1);
        BitWriter w = one_band_single(13);
        // The first noise energy is a 9-bit value offset by 256, so 276 stands for +20.
        w.put(256 + 20, 9);  // first noise energy: +20
        // No pulse, TNS or gain control.
        w.put(0, 3);
        AacBits r = w.reader();
        ASSERT_EQ(aac_decode_single(box.dec, &r, 0), 1);
        out.assign(box.dec->channel[0].output, box.dec->channel[0].output + AAC_FRAME);
    };
    std::vector<float> a, b;
    run(a);
    run(b);
    // Two separate decoders must give identical output, so the noise generator starts from the
    // same state in every fresh decoder.
    EXPECT_EQ(a, b);
    float peak = 0;
    for (float v : a) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
}

TEST(AacDecoder, PulsePositionLimit) {
    // Pulses on a silent long frame at 44.1 kHz, from the last band: 1,023 is
    // the highest line a pulse may reach, 1,024 fails the element.
    int start_band = AAC_SWB_LONG_COUNT[4] - 1;
    int start = AAC_SWB_LONG[4][start_band];
    for (int target : {1023, 1024}) {
        DecoderBox box(4, 1);
        // Pulses chain from the band start, each 5-bit offset at most 31, so the distance is split
        // greedily into steps of 31 and a last smaller one. The 2-bit count allows at most four
        // pulses.
        int left = target - start;
        std::vector<int> offsets;
        while (left > 0) {
            offsets.push_back(left > 31 ? 31 : left);
            left -= offsets.back();
        }
        ASSERT_LE(offsets.size(), 4u);
        BitWriter w;
        w.put(0, 4);
        w.put(100, 8);
        // max_sfb 0: no sections or scale factors, so every line starts at zero.
        put_long_info(w, 0);
        w.put(1, 1);
        w.put((uint32_t)offsets.size() - 1, 2);
        w.put((uint32_t)start_band, 6);
        for (int o : offsets) {
            w.put((uint32_t)o, 5);
            // Amplitude 3 for each pulse.
            w.put(3, 4);
        }
        w.put(0, 2);  // tns, gain control
        AacBits r = w.reader();
        EXPECT_EQ(aac_decode_single(box.dec, &r, 0), target <= 1023 ? 1 : 0) << target;
        if (target == 1023) {
            // The line reached is 1023, which started at zero and ends at -3.
            EXPECT_EQ(box.dec->channel[0].quant[1023], -3);  // a zero shrinks
        }
    }
}

// Each case writes a malformed single channel element, and the decoder must return 0 for it.
TEST(AacDecoder, RefusedSyntax) {
    struct Case {
        const char *what;
        void (*build)(BitWriter &);
    };
    const Case cases[] = {
        {"predictor flag",
         [](BitWriter &w) {
             // Tag, gain, reserved bit, a long sequence, window shape, max_sfb 0, and then a
             // predictor flag set to 1.
             w.put(0, 4), w.put(100, 8), w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(0, 6), w.put(1, 1);
         }},
        {"max_sfb above the band count",
         [](BitWriter &w) { w.put(0, 4), w.put(100, 8), put_long_info(w, 50); }},
        {"codebook 12", [](BitWriter &w) { w = one_band_single(12); }},
        {"section past max_sfb",
         [](BitWriter &w) {
             // The section claims 2 bands while max_sfb is 1.
             w.put(0, 4), w.put(100, 8), put_long_info(w, 1), w.put(1, 4), w.put(2, 5);
         }},
        {"scale factor below 0",
         [](BitWriter &w) {
             // Global gain 10 with a delta of -60 (index 0) gives a scale factor of -50.
             w.put(0, 4), w.put(10, 8), put_long_info(w, 1), w.put(1, 4), w.put(1, 5);
             w.code(AAC_SF_BOOK, 0);  // -60
         }},
        {"gain control data",
         [](BitWriter &w) { w.put(0, 4), w.put(100, 8), put_long_info(w, 0), w.put(0, 2), w.put(1, 1); }},
        {"tns order above 20",
         [](BitWriter &w) {
             w.put(0, 4), w.put(100, 8), put_long_info(w, 0), w.put(0, 1), w.put(1, 1);
             // One filter, coefficient resolution bit 0, length 10, then order 21.
             w.put(1, 2), w.put(0, 1), w.put(10, 6), w.put(21, 5);
         }},
        {"pulse data in an eight-short frame",
         [](BitWriter &w) {
             w.put(0, 4), w.put(100, 8), w.put(0, 1), w.put(AAC_EIGHT_SHORT, 2), w.put(0, 1);
             // max_sfb 0, grouping bits all set (a single group of eight), and then the pulse flag
             // set.
             w.put(0, 4), w.put(0x7F, 7), w.put(1, 1);
         }},
        {"frame cut short", [](BitWriter &w) { w.put(0, 4), w.put(100, 8), put_long_info(w, 0); }},
    };
    for (const Case &c : cases) {
        DecoderBox box(4, 1);
        BitWriter w;
        c.build(w);
        AacBits r = w.reader();
        EXPECT_EQ(aac_decode_single(box.dec, &r, 0), 0) << c.what;
    }
}

TEST(AacDecoder, ChannelPairMaskModes) {
    // Common window, one band: left codebook 1 with a single +1 line, right
    // codebook 15 (intensity, position 0). M/S never touches intensity bands;
    // mode 3 is refused.
    for (int mode : {0, 1, 2, 3}) {
        DecoderBox box(4, 2);
        BitWriter w;
        w.put(0, 4);
        w.put(1, 1);  // common window
        put_long_info(w, 1);
        // ms_mask_present: 0 means none, 1 means a bit per band, 2 means every band, and 3 is
        // refused.
        w.put((uint32_t)mode, 2);
        if (mode == 1) w.put(1, 1);  // band 0 uses M/S
        // left
        w.put(100, 8), w.put(1, 4), w.put(1, 5), w.put(0, 1), w.put(0, 3);
        // Book 1 is signed with modulus 3 and offset 1, so (1, 0, 0, 0) becomes the digits (2, 1,
        // 1, 1): 2*27 + 9 + 3 + 1 = 67.
        w.code(AAC_SPECTRAL_BOOKS[0], 2 * 27 + 9 + 3 + 1);  // (1, 0, 0, 0)
        // right
        w.put(100, 8), w.put(15, 4), w.put(1, 5), w.put(0, 1), w.put(0, 3);
        AacBits r = w.reader();
        int ok = aac_decode_pair(box.dec, &r, 0);
        if (mode == 3) {
            EXPECT_EQ(ok, 0);
            continue;
        }
        ASSERT_EQ(ok, 1);
        const float *l = box.dec->channel[0].spectrum;
        const float *rt = box.dec->channel[1].spectrum;
        EXPECT_FLOAT_EQ(l[0], 1.0f);  // 1^(4/3) * 2^0; M/S skips intensity bands
        // left * 0.5^0: codebook 15 keeps the sign, a set M/S bit of mode 1 inverts it
        EXPECT_FLOAT_EQ(rt[0], mode == 1 ? -1.0f : 1.0f) << "mode " << mode;
    }
}
