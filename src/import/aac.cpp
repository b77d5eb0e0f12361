// AAC Low Complexity decoding of single-channel and channel-pair elements:
// side information, Huffman-coded spectra, dequantisation, stereo tools,
// temporal noise shaping and the windowed inverse MDCT.
#include "import/aac_internal.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define AAC_SSE2 1
#endif

int g_aac_wide_fft = -1;

// ---------------------------------------------------------------- bit reader

// The 32 bits from the read position, zero past the end.
static inline uint32_t aac_bits_next32(const AacBits *bits) {
    size_t pos = bits->pos;
    const uint8_t *p = bits->data + (pos >> 3);
    if (pos + 64 <= bits->bit_len) {
        // The common case: eight whole bytes inside the frame.
        uint64_t v = (uint64_t)p[0] << 56 | (uint64_t)p[1] << 48 | (uint64_t)p[2] << 40 | (uint64_t)p[3] << 32 |
                     (uint64_t)p[4] << 24 | (uint64_t)p[5] << 16 | (uint64_t)p[6] << 8 | (uint64_t)p[7];
        return (uint32_t)((v << (pos & 7)) >> 32);
    }
    uint32_t v = 0;
    for (int i = 0; i < 32; i++, pos++) {
        uint32_t bit = 0;
        if (pos < bits->bit_len) bit = (bits->data[pos >> 3] >> (7 - (pos & 7))) & 1u;
        v = (v << 1) | bit;
    }
    return v;
}

uint32_t aac_bits_peek(const AacBits *bits, int count) {
    if (count <= 0) return 0;
    return aac_bits_next32(bits) >> (32 - count);
}

uint32_t aac_bits_read(AacBits *bits, int count) {
    if (count <= 0) return 0;
    if (bits->pos >= bits->bit_len || bits->bit_len - bits->pos < (size_t)count) {
        bits->error = 1;
        bits->pos = bits->bit_len;
        return 0;
    }
    uint32_t v = aac_bits_next32(bits) >> (32 - count);
    bits->pos += (size_t)count;
    return v;
}

void aac_bits_skip(AacBits *bits, size_t count) {
    if (bits->pos > bits->bit_len || bits->bit_len - bits->pos < count) {
        bits->error = 1;
        bits->pos = bits->bit_len;
        return;
    }
    bits->pos += count;
}

// ---------------------------------------------------------------- tables

static double bessel_i0(double x) {
    double sum = 0.0;
    double term = 1.0;  // (x/2)^k / k!
    for (int k = 0; k < 60; k++) {
        if (k > 0) term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

static void kbd_window(float *out, int n, double alpha) {
    double kernel[1025];
    double total = 0.0;
    for (int j = 0; j <= n; j++) {
        double r = 2.0 * j / n - 1.0;
        kernel[j] = bessel_i0(M_PI * alpha * std::sqrt(1.0 - r * r));
        total += kernel[j];
    }
    double run = 0.0;
    for (int i = 0; i < n; i++) {
        run += kernel[i];
        out[i] = (float)std::sqrt(run / total);
    }
}

static void fft_tables(float *cos_tab, float *sin_tab, uint16_t *bitrev, int n) {
    for (int i = 0; i < n / 2; i++) {
        cos_tab[i] = (float)std::cos(2.0 * M_PI * i / n);
        sin_tab[i] = (float)std::sin(2.0 * M_PI * i / n);
    }
    int log2n = 0;
    while ((1 << log2n) < n) log2n++;
    for (int i = 0; i < n; i++) {
        int r = 0;
        for (int b = 0; b < log2n; b++)
            if (i & (1 << b)) r |= 1 << (log2n - 1 - b);
        bitrev[i] = (uint16_t)r;
    }
}

static void aac_fill_tables(AacTables *t) {
    for (int n = 0; n < 1024; n++) t->sine_long[n] = (float)std::sin(M_PI * (n + 0.5) / 2048.0);
    for (int n = 0; n < 128; n++) t->sine_short[n] = (float)std::sin(M_PI * (n + 0.5) / 256.0);
    kbd_window(t->kbd_long, 1024, 4.0);
    kbd_window(t->kbd_short, 128, 6.0);
    fft_tables(t->fft_cos_512, t->fft_sin_512, t->bitrev_512, 512);
    fft_tables(t->fft_cos_64, t->fft_sin_64, t->bitrev_64, 64);
    for (int p = 0; p < 512; p++) {
        t->rot_cos_long[p] = (float)std::cos(-M_PI * (p + 0.125) / 1024.0);
        t->rot_sin_long[p] = (float)std::sin(-M_PI * (p + 0.125) / 1024.0);
    }
    for (int p = 0; p < 64; p++) {
        t->rot_cos_short[p] = (float)std::cos(-M_PI * (p + 0.125) / 128.0);
        t->rot_sin_short[p] = (float)std::sin(-M_PI * (p + 0.125) / 128.0);
    }
    for (int q = 0; q < AAC_POW43_SIZE; q++) t->pow43[q] = (float)std::pow((double)q, 4.0 / 3.0);
}

// Computed once per process (the first caller fills them, on whichever
// thread; a function-local static is initialised exactly once) and only read
// after that, by every decoder at once if need be.
static const AacTables &aac_shared_tables() {
    static const AacTables *tables = [] {
        static AacTables t;
        aac_fill_tables(&t);
        return &t;
    }();
    return *tables;
}

void aac_init(AacDecoder *dec, int sampling_index, int channels) {
    dec->sampling_index = sampling_index;
    dec->channels = channels;
    dec->noise_state = 0x1F2E3D4Cu;
    dec->sbr_seen = 0;
    dec->tables = &aac_shared_tables();
}

// ---------------------------------------------------------------- Huffman

// Codewords are found by looking up their first AAC_ROOT_BITS bits; longer
// codes continue in a second table indexed by the bits after those.
#define AAC_ROOT_BITS 9
#define AAC_SUB_POOL 4096

struct AacFastEntry {
    uint16_t value;   // symbol, or the start of the second table
    uint8_t length;   // code length; 0 for a pattern no code starts with
    uint8_t sub_bits; // 0 for a symbol, else the second table's index width
};

// A spectral codeword: `length` is the code's own length (0 for a second-table
// pointer or a pattern no code starts with), `info` holds the number of sign
// bits after it (bits 0-2) and whether a magnitude of 16 asks for an escape
// (bit 4), or, for a pointer, the second table's index width; `sym` is the
// first of the leaf's value patterns, or the second table's start.
struct AacSpecEntry {
    uint16_t sym;
    uint8_t length;
    uint8_t info;
};

// Value patterns: one per symbol for signed books, 16 (quadruples) or 4
// (pairs) per symbol for unsigned ones, indexed by the sign bits.
#define AAC_SPEC_VALUES (4 * 81 + 2 * 81 * 16 + (64 + 64 + 169 + 169 + 289) * 4)

struct AacFastTables {
    AacFastEntry root[12][1 << AAC_ROOT_BITS];  // 0: scale factors, 1..11: spectral books
    AacFastEntry pool[AAC_SUB_POOL];
    int8_t values[11][289][4];   // per spectral book and symbol, the values it stands for
    uint8_t nonzero[11][289];    // how many of them are not zero
    float gain[256];             // 2^((sf - 100) / 4)
    // FFT twiddles stage by stage, contiguous: for the stage of half-size h
    // (4 and up) at offset h - 4, w(k) = exp(-2 pi i k / 2h), k < h.
    float stage_re_512[512], stage_im_512[512];
    float stage_re_64[64], stage_im_64[64];
    // Spectral books with the sign bits folded in: the same trees as root[1..11]
    // and their second tables, each leaf pointing at the values its codeword
    // stands for under every pattern of the sign bits that follow it.
    AacSpecEntry spec_root[11][1 << AAC_ROOT_BITS];
    AacSpecEntry spec_pool[AAC_SUB_POOL];
    uint32_t spec_values[AAC_SPEC_VALUES];  // four int8 values, the first in the low byte
    int pool_begin[12], pool_end[12];
    float pow43_signed[33];  // sign(v) |v|^(4/3) for v = -16..16, at v + 16
    // The value patterns as sign(v) |v|^(4/3), ready for the band's gain.
    alignas(16) float spec_powers[AAC_SPEC_VALUES][4];
    int ok;
};

static void aac_fast_book(AacFastTables *t, int slot, const AacHuffBook *book, int *pool_used) {
    AacFastEntry *root = t->root[slot];
    t->pool_begin[slot] = *pool_used;
    t->pool_end[slot] = *pool_used;
    memset(root, 0, sizeof t->root[slot]);
    // Second tables: one per root prefix of the long codes, as wide as its longest code needs.
    int sub_bits[1 << AAC_ROOT_BITS] = {};
    for (int i = 0; i < book->count; i++) {
        const AacHuffCode &c = book->codes[i];
        if (c.length <= AAC_ROOT_BITS) continue;
        int prefix = (int)(c.code >> (c.length - AAC_ROOT_BITS));
        int extra = c.length - AAC_ROOT_BITS;
        if (extra > sub_bits[prefix]) sub_bits[prefix] = extra;
    }
    for (int prefix = 0; prefix < (1 << AAC_ROOT_BITS); prefix++) {
        if (!sub_bits[prefix]) continue;
        int size = 1 << sub_bits[prefix];
        if (*pool_used + size > AAC_SUB_POOL) {
            t->ok = 0;
            return;
        }
        root[prefix].value = (uint16_t)*pool_used;
        root[prefix].sub_bits = (uint8_t)sub_bits[prefix];
        memset(&t->pool[*pool_used], 0, sizeof(AacFastEntry) * (size_t)size);
        *pool_used += size;
    }
    t->pool_end[slot] = *pool_used;
    for (int i = 0; i < book->count; i++) {
        const AacHuffCode &c = book->codes[i];
        AacFastEntry leaf = {c.index, c.length, 0};
        if (c.length <= AAC_ROOT_BITS) {
            int shift = AAC_ROOT_BITS - c.length;
            int first = (int)(c.code << shift);
            for (int k = 0; k < (1 << shift); k++) root[first + k] = leaf;
        } else {
            int prefix = (int)(c.code >> (c.length - AAC_ROOT_BITS));
            int bits = root[prefix].sub_bits;
            int rest = (int)(c.code & ((1u << (c.length - AAC_ROOT_BITS)) - 1u));
            int shift = bits - (c.length - AAC_ROOT_BITS);
            AacFastEntry *sub = &t->pool[root[prefix].value];
            for (int k = 0; k < (1 << shift); k++) sub[(rest << shift) + k] = leaf;
        }
    }
}

// The spectral entries from the plain trees and the value table.
static void aac_spec_build(AacFastTables *t) {
    int base = 0;
    for (int b = 0; b < 11 && t->ok; b++) {
        const AacHuffBook *book = &AAC_SPECTRAL_BOOKS[b];
        int patterns = book->is_signed ? 1 : book->dimension == 4 ? 16 : 4;
        if (base + book->count * patterns > AAC_SPEC_VALUES) {
            t->ok = 0;
            return;
        }
        for (int index = 0; index < book->count; index++) {
            for (int s = 0; s < patterns; s++) {
                // Sign bits in value order, the first one most significant.
                int nz = book->is_signed ? 0 : t->nonzero[b][index];
                int used = 0;
                uint32_t packed = 0;
                for (int i = 0; i < 4; i++) {
                    int v = t->values[b][index][i];
                    if (v && !book->is_signed) {
                        if ((s >> (nz - 1 - used)) & 1) v = -v;
                        used++;
                    }
                    packed |= (uint32_t)(uint8_t)(int8_t)v << (8 * i);
                }
                t->spec_values[base + index * patterns + s] = packed;
            }
        }
        auto convert = [&](AacFastEntry e) {
            AacSpecEntry out = {0, 0, 0};
            if (e.sub_bits) {
                out.sym = e.value;
                out.info = e.sub_bits;
            } else if (e.length) {
                int nz = book->is_signed ? 0 : t->nonzero[b][e.value];
                int esc = b == 10 && (t->values[b][e.value][0] == 16 || t->values[b][e.value][1] == 16);
                out.sym = (uint16_t)(base + e.value * patterns);
                out.length = e.length;
                out.info = (uint8_t)(nz | esc << 4);
            }
            return out;
        };
        for (int i = 0; i < (1 << AAC_ROOT_BITS); i++) t->spec_root[b][i] = convert(t->root[b + 1][i]);
        for (int i = t->pool_begin[b + 1]; i < t->pool_end[b + 1]; i++) t->spec_pool[i] = convert(t->pool[i]);
        base += book->count * patterns;
    }
}

static void aac_fast_build(AacFastTables *t) {
    t->ok = 1;
    int pool_used = 0;
    aac_fast_book(t, 0, &AAC_SF_BOOK, &pool_used);
    for (int b = 0; b < 11; b++) {
        const AacHuffBook *book = &AAC_SPECTRAL_BOOKS[b];
        aac_fast_book(t, b + 1, book, &pool_used);
        int m = book->modulus;
        for (int index = 0; index < book->count && index < 289; index++) {
            int vals[4] = {};
            if (book->dimension == 4) {
                vals[0] = index / (m * m * m) - book->offset;
                vals[1] = index / (m * m) % m - book->offset;
                vals[2] = index / m % m - book->offset;
                vals[3] = index % m - book->offset;
            } else {
                vals[0] = index / m - book->offset;
                vals[1] = index % m - book->offset;
            }
            int nz = 0;
            for (int i = 0; i < 4; i++) {
                t->values[b][index][i] = (int8_t)vals[i];
                nz += vals[i] != 0;
            }
            t->nonzero[b][index] = (uint8_t)nz;
        }
    }
    aac_spec_build(t);
    for (int v = -16; v <= 16; v++) {
        float p = aac_shared_tables().pow43[v < 0 ? -v : v];
        t->pow43_signed[v + 16] = v < 0 ? -p : p;
    }
    for (int i = 0; i < AAC_SPEC_VALUES; i++)
        for (int k = 0; k < 4; k++) t->spec_powers[i][k] = t->pow43_signed[(int8_t)(t->spec_values[i] >> (8 * k)) + 16];
    for (int sf = 0; sf < 256; sf++) t->gain[sf] = (float)std::pow(2.0, (sf - 100) / 4.0);
    // The same values as the decoder's cosine and sine tables at k * (n / 2h).
    for (int n : {512, 64}) {
        float *re = n == 512 ? t->stage_re_512 : t->stage_re_64;
        float *im = n == 512 ? t->stage_im_512 : t->stage_im_64;
        for (int h = 4; h <= n / 2; h *= 2) {
            int step = n / (2 * h);
            for (int k = 0; k < h; k++) {
                int i = k * step;
                re[h - 4 + k] = (float)std::cos(2.0 * M_PI * i / n);
                im[h - 4 + k] = -(float)std::sin(2.0 * M_PI * i / n);
            }
        }
    }
}

// Built once, on first use, by whichever thread gets there first.
static const AacFastTables &aac_fast_tables() {
    static const AacFastTables *tables = [] {
        static AacFastTables t;
        aac_fast_build(&t);
        return &t;
    }();
    return *tables;
}

// One codeword from a fast table; -1 (with the error flag when the code runs
// past the end) when no codeword matches.
static inline int aac_fast_decode(AacBits *bits, const AacFastTables &t, int slot) {
    uint32_t next = aac_bits_next32(bits);
    AacFastEntry e = t.root[slot][next >> (32 - AAC_ROOT_BITS)];
    if (e.sub_bits) e = t.pool[e.value + ((next << AAC_ROOT_BITS) >> (32 - e.sub_bits))];
    if (!e.length) return -1;
    if (bits->pos >= bits->bit_len || bits->bit_len - bits->pos < e.length) {
        bits->error = 1;
        bits->pos = bits->bit_len;
        return -1;
    }
    bits->pos += e.length;
    return e.value;
}

// The standard's matching rule, codeword lengths in increasing order.
static int aac_huff_decode_slow(AacBits *bits, const AacHuffBook *book) {
    uint32_t code = 0;
    for (int len = 1; len <= book->max_length; len++) {
        code = (code << 1) | aac_bits_read(bits, 1);
        if (bits->error) return -1;
        int lo = book->first_at_length[len];
        int hi = book->first_at_length[len + 1] - 1;
        while (lo <= hi) {  // codes of one length are sorted
            int mid = (lo + hi) / 2;
            uint32_t c = book->codes[mid].code;
            if (c == code) return book->codes[mid].index;
            if (c < code) lo = mid + 1;
            else hi = mid - 1;
        }
    }
    return -1;
}

int aac_huff_decode(AacBits *bits, const AacHuffBook *book) {
    const AacFastTables &t = aac_fast_tables();
    if (t.ok) {
        if (book == &AAC_SF_BOOK) return aac_fast_decode(bits, t, 0);
        if (book >= AAC_SPECTRAL_BOOKS && book < AAC_SPECTRAL_BOOKS + 11)
            return aac_fast_decode(bits, t, 1 + (int)(book - AAC_SPECTRAL_BOOKS));
    }
    return aac_huff_decode_slow(bits, book);
}

// ---------------------------------------------------------------- side information

static int read_ics_info(AacDecoder *dec, AacBits *bits, AacChannel *ch) {
    aac_bits_read(bits, 1);  // reserved
    ch->window_sequence = (int)aac_bits_read(bits, 2);
    ch->window_shape = (int)aac_bits_read(bits, 1);
    int sf = dec->sampling_index;
    if (ch->window_sequence == AAC_EIGHT_SHORT) {
        ch->max_sfb = (int)aac_bits_read(bits, 4);
        uint32_t grouping = aac_bits_read(bits, 7);
        ch->num_groups = 1;
        ch->group_len[0] = 1;
        for (int i = 6; i >= 0; i--) {
            if (grouping & (1u << i)) {
                ch->group_len[ch->num_groups - 1]++;
            } else {
                ch->group_len[ch->num_groups] = 1;
                ch->num_groups++;
            }
        }
        ch->swb_offset = AAC_SWB_SHORT[sf];
        ch->num_swb = AAC_SWB_SHORT_COUNT[sf];
    } else {
        ch->max_sfb = (int)aac_bits_read(bits, 6);
        if (aac_bits_read(bits, 1)) return 0;  // Main-profile prediction
        ch->num_groups = 1;
        ch->group_len[0] = 1;
        ch->swb_offset = AAC_SWB_LONG[sf];
        ch->num_swb = AAC_SWB_LONG_COUNT[sf];
    }
    if (bits->error) return 0;
    return ch->max_sfb <= ch->num_swb;
}

static int read_section_data(AacBits *bits, AacChannel *ch) {
    int short_win = ch->window_sequence == AAC_EIGHT_SHORT;
    int len_bits = short_win ? 3 : 5;
    uint32_t esc = short_win ? 7u : 31u;
    for (int g = 0; g < ch->num_groups; g++) {
        int k = 0;
        while (k < ch->max_sfb) {
            int cb = (int)aac_bits_read(bits, 4);
            if (cb == 12) return 0;
            int len = 0;
            for (;;) {
                uint32_t piece = aac_bits_read(bits, len_bits);
                if (bits->error) return 0;
                len += (int)piece;
                if (piece != esc) break;
                if (len > ch->max_sfb) return 0;
            }
            if (k + len > ch->max_sfb) return 0;
            for (int b = k; b < k + len; b++) ch->codebook[g][b] = (uint8_t)cb;
            k += len;
            if (bits->error) return 0;
        }
        for (int b = ch->max_sfb; b < AAC_MAX_BANDS; b++) ch->codebook[g][b] = 0;
    }
    return 1;
}

static int read_scale_factors(AacBits *bits, AacChannel *ch, int global_gain) {
    int sf = global_gain;
    int is_pos = 0;
    int noise = global_gain - 90;
    int noise_first = 1;
    for (int g = 0; g < ch->num_groups; g++) {
        for (int b = 0; b < ch->max_sfb; b++) {
            int cb = ch->codebook[g][b];
            if (cb == 0) {
                ch->scalefactor[g][b] = 0;
            } else if (cb == 14 || cb == 15) {
                int d = aac_huff_decode(bits, &AAC_SF_BOOK);
                if (d < 0) return 0;
                is_pos += d - 60;
                ch->scalefactor[g][b] = is_pos;
            } else if (cb == 13) {
                if (noise_first) {
                    noise_first = 0;
                    noise += (int)aac_bits_read(bits, 9) - 256;
                } else {
                    int d = aac_huff_decode(bits, &AAC_SF_BOOK);
                    if (d < 0) return 0;
                    noise += d - 60;
                }
                ch->scalefactor[g][b] = noise;
            } else {
                int d = aac_huff_decode(bits, &AAC_SF_BOOK);
                if (d < 0) return 0;
                sf += d - 60;
                if (sf < 0 || sf > 255) return 0;
                ch->scalefactor[g][b] = sf;
            }
            if (bits->error) return 0;
        }
    }
    return 1;
}

static int read_pulse_data(AacBits *bits, AacChannel *ch) {
    ch->pulse_count = 0;
    if (!aac_bits_read(bits, 1)) return !bits->error;
    if (ch->window_sequence == AAC_EIGHT_SHORT) return 0;
    ch->pulse_count = (int)aac_bits_read(bits, 2) + 1;
    ch->pulse_start = (int)aac_bits_read(bits, 6);
    if (ch->pulse_start >= ch->num_swb) return 0;
    for (int i = 0; i < ch->pulse_count; i++) {
        ch->pulse_offset[i] = (int)aac_bits_read(bits, 5);
        ch->pulse_amp[i] = (int)aac_bits_read(bits, 4);
    }
    return !bits->error;
}

static int read_tns_data(AacBits *bits, AacChannel *ch) {
    ch->tns_present = (int)aac_bits_read(bits, 1);
    if (!ch->tns_present) return !bits->error;
    int short_win = ch->window_sequence == AAC_EIGHT_SHORT;
    int windows = short_win ? 8 : 1;
    for (int w = 0; w < windows; w++) {
        int n = (int)aac_bits_read(bits, short_win ? 1 : 2);
        ch->tns_filters[w] = n;
        if (!n) continue;
        int res = (int)aac_bits_read(bits, 1);
        ch->tns_coef_res[w] = res;
        for (int f = 0; f < n; f++) {
            ch->tns_length[w][f] = (int)aac_bits_read(bits, short_win ? 4 : 6);
            int order = (int)aac_bits_read(bits, short_win ? 3 : 5);
            if (order > 20) return 0;
            ch->tns_order[w][f] = order;
            if (!order) continue;
            ch->tns_direction[w][f] = (int)aac_bits_read(bits, 1);
            int compress = (int)aac_bits_read(bits, 1);
            ch->tns_compress[w][f] = compress;
            int width = (res ? 4 : 3) - compress;
            for (int i = 0; i < order; i++) {
                int c = (int)aac_bits_read(bits, width);
                if (c & (1 << (width - 1))) c -= 1 << width;  // sign-extend
                ch->tns_coef[w][f][i] = c;
            }
        }
    }
    return !bits->error;
}

// ---------------------------------------------------------------- spectral data

static inline float aac_band_gain(const AacFastTables &t, int sf) {
    return sf >= 0 && sf <= 255 ? t.gain[sf] : (float)std::pow(2.0, (sf - 100) / 4.0);
}

// The bit reader of the spectral data: up to 64 bits ahead of the read
// position, most significant first, so most codewords need no memory access
// but their table look-up.
struct AacSpecReader {
    uint64_t cache;  // bits from `pos` on, zero past the end of the frame
    int avail;       // how many of them were loaded
    size_t pos;
};

static inline void aac_spec_refill(const AacBits *bits, AacSpecReader *r) {
    size_t pos = r->pos;
    if (pos + 64 <= bits->bit_len) {
        const uint8_t *p = bits->data + (pos >> 3);
        uint64_t v = (uint64_t)p[0] << 56 | (uint64_t)p[1] << 48 | (uint64_t)p[2] << 40 | (uint64_t)p[3] << 32 |
                     (uint64_t)p[4] << 24 | (uint64_t)p[5] << 16 | (uint64_t)p[6] << 8 | (uint64_t)p[7];
        r->cache = v << (pos & 7);
        r->avail = 64 - (int)(pos & 7);
        return;
    }
    uint64_t v = 0;
    for (int i = 0; i < 64; i++, pos++) {
        uint64_t bit = 0;
        if (pos < bits->bit_len) bit = (bits->data[pos >> 3] >> (7 - (pos & 7))) & 1u;
        v = (v << 1) | bit;
    }
    r->cache = v;
    r->avail = 64;
}

// The codewords of one band of one window: `count` lines from q on, DIM at a
// time; ESC for book 11. Gives 0 on an unknown codeword or a read past the end.
// A quantised value dequantised: sign(v) |v|^(4/3) times the band's gain,
// the power from the table while it reaches.
// Book 11's escape: a value of +-16 is followed by an escape word. N starts
// at 4 and grows with each 1 bit, up to 24; then N bits w make the magnitude
// 2^N + w. Other values come back unchanged.
static inline int aac_read_escape(AacBits *bits, int v) {
    if (v != 16 && v != -16) return v;
    int n = 4;
    for (;;) {
        uint32_t bit = aac_bits_read(bits, 1);
        if (!bit || bits->error) break;
        n++;
        if (n >= 24) break;
    }
    int mag = (1 << n) + (int)aac_bits_read(bits, n);
    return v < 0 ? -mag : mag;
}

static inline float aac_dequant_line(const float *pow43, int32_t v, float gain) {
    uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    float p = mag < AAC_POW43_SIZE ? pow43[mag] : std::pow((float)mag, 4.0f / 3.0f);
    return (v < 0 ? -p : p) * gain;
}

template <int DIM, bool ESC>
static inline int aac_spec_band(AacBits *bits, AacSpecReader *r, const AacFastTables &t, int book, int32_t *q,
                                float *x, int count, float gain, const float *pow43) {
    const AacSpecEntry *root = t.spec_root[book];
    for (int k = 0; k < count; k += DIM) {
        if (r->avail < 32) aac_spec_refill(bits, r);
        uint64_t cache = r->cache;
        AacSpecEntry e = root[cache >> (64 - AAC_ROOT_BITS)];
        if (!e.length) {
            if (!e.info) return 0;
            e = t.spec_pool[e.sym + ((cache << AAC_ROOT_BITS) >> (64 - e.info))];
            if (!e.length) return 0;
        }
        int nz = e.info & 7;
        int used = e.length + nz;
        if (r->pos >= bits->bit_len || bits->bit_len - r->pos < (size_t)used) {
            bits->error = 1;
            bits->pos = bits->bit_len;
            return 0;
        }
        uint32_t s = (uint32_t)(((cache << e.length) >> 1) >> (63 - nz));
        uint32_t packed = t.spec_values[e.sym + s];
        r->cache = cache << used;
        r->avail -= used;
        r->pos += (size_t)used;
        if (DIM == 4) {
#ifdef AAC_SSE2
            __m128i v = _mm_cvtsi32_si128((int)packed);
            v = _mm_unpacklo_epi8(v, v);
            v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 24);
            _mm_storeu_si128((__m128i *)(q + k), v);
            _mm_storeu_ps(x + k, _mm_mul_ps(_mm_load_ps(t.spec_powers[e.sym + s]), _mm_set1_ps(gain)));
#else
            const float *pw = t.pow43_signed + 16;
            int v0 = (int8_t)packed, v1 = (int8_t)(packed >> 8);
            int v2 = (int8_t)(packed >> 16), v3 = (int8_t)(packed >> 24);
            q[k] = v0, q[k + 1] = v1, q[k + 2] = v2, q[k + 3] = v3;
            x[k] = pw[v0] * gain, x[k + 1] = pw[v1] * gain;
            x[k + 2] = pw[v2] * gain, x[k + 3] = pw[v3] * gain;
#endif
        } else {
            int v0 = (int8_t)packed, v1 = (int8_t)(packed >> 8);
            if (ESC && (e.info & 16)) {
                // The escape words are read from the plain bit reader.
                bits->pos = r->pos;
                int vals[2];
                vals[0] = aac_read_escape(bits, v0);
                vals[1] = aac_read_escape(bits, v1);
                if (bits->error) return 0;
                r->pos = bits->pos;
                r->avail = 0;
                q[k] = vals[0], q[k + 1] = vals[1];
                x[k] = aac_dequant_line(pow43, vals[0], gain);
                x[k + 1] = aac_dequant_line(pow43, vals[1], gain);
                continue;
            }
            q[k] = v0, q[k + 1] = v1;
            const float *f = t.spec_powers[e.sym + s];
            x[k] = f[0] * gain, x[k + 1] = f[1] * gain;
        }
    }
    return 1;
}

// The standard's codeword matching, for tables that could not be built.
static int read_spectral_slow(AacBits *bits, const AacFastTables &t, int cb, int32_t *q, float *x, int count,
                              float gain, const float *pow43) {
    const AacHuffBook *book = &AAC_SPECTRAL_BOOKS[cb - 1];
    const int dim = book->dimension;
    for (int k = 0; k < count; k += dim) {
        int index = aac_huff_decode_slow(bits, book);
        if (index < 0) return 0;
        const int8_t *v = t.values[cb - 1][index];
        int vals[4] = {v[0], v[1], v[2], v[3]};
        if (!book->is_signed) {
            for (int i = 0; i < dim; i++)
                if (vals[i] && aac_bits_read(bits, 1)) vals[i] = -vals[i];
            if (cb == 11) {
                vals[0] = aac_read_escape(bits, vals[0]);
                vals[1] = aac_read_escape(bits, vals[1]);
            }
        }
        if (bits->error) return 0;
        for (int i = 0; i < dim; i++) {
            q[k + i] = vals[i];
            x[k + i] = aac_dequant_line(pow43, vals[i], gain);
        }
    }
    return 1;
}

// Spectral data, dequantised as it is read: bands of codebooks 1 to 11 get
// their values, every other line stays 0 (noise bands are filled later, in
// the order of the noise generator).
static int read_spectral_data(AacBits *bits, AacChannel *ch, const float *pow43) {
    memset(ch->quant, 0, sizeof ch->quant);
    memset(ch->spectrum, 0, sizeof ch->spectrum);
    const AacFastTables &t = aac_fast_tables();
    AacSpecReader r = {0, 0, bits->pos};
    int win = 0;
    for (int g = 0; g < ch->num_groups; g++) {
        for (int b = 0; b < ch->max_sfb; b++) {
            int cb = ch->codebook[g][b];
            if (cb < 1 || cb > 11) continue;
            int start = ch->swb_offset[b];
            int count = ch->swb_offset[b + 1] - start;
            float gain = aac_band_gain(t, ch->scalefactor[g][b]);
            for (int w = 0; w < ch->group_len[g]; w++) {
                int32_t *q = ch->quant + (win + w) * 128 + start;
                float *x = ch->spectrum + (win + w) * 128 + start;
                int ok;
                if (!t.ok) {
                    bits->pos = r.pos;
                    ok = read_spectral_slow(bits, t, cb, q, x, count, gain, pow43);
                    r.pos = bits->pos;
                    r.avail = 0;
                } else if (cb <= 4) {
                    ok = aac_spec_band<4, false>(bits, &r, t, cb - 1, q, x, count, gain, pow43);
                } else if (cb < 11) {
                    ok = aac_spec_band<2, false>(bits, &r, t, cb - 1, q, x, count, gain, pow43);
                } else {
                    ok = aac_spec_band<2, true>(bits, &r, t, cb - 1, q, x, count, gain, pow43);
                }
                if (!ok) return 0;
            }
        }
        win += ch->group_len[g];
    }
    bits->pos = r.pos;
    if (ch->pulse_count) {
        int k = ch->swb_offset[ch->pulse_start];
        for (int i = 0; i < ch->pulse_count; i++) {
            k += ch->pulse_offset[i];
            if (k > 1023) return 0;
            if (ch->quant[k] > 0) ch->quant[k] += ch->pulse_amp[i];
            else ch->quant[k] -= ch->pulse_amp[i];
            // Dequantise the line again if its band carries values.
            int b = 0;
            while (b < ch->max_sfb && ch->swb_offset[b + 1] <= k) b++;
            int cb = b < ch->max_sfb ? ch->codebook[0][b] : 0;
            if (cb >= 1 && cb <= 11)
                ch->spectrum[k] = aac_dequant_line(pow43, ch->quant[k], aac_band_gain(t, ch->scalefactor[0][b]));
        }
    }
    return 1;
}

// One individual channel stream after the element header (and, for a common
// window, after the shared stream information).
static int read_channel_stream(AacDecoder *dec, AacBits *bits, AacChannel *ch, int common_window) {
    int global_gain = (int)aac_bits_read(bits, 8);
    if (!common_window && !read_ics_info(dec, bits, ch)) return 0;
    if (!read_section_data(bits, ch)) return 0;
    if (!read_scale_factors(bits, ch, global_gain)) return 0;
    if (!read_pulse_data(bits, ch)) return 0;
    if (!read_tns_data(bits, ch)) return 0;
    if (aac_bits_read(bits, 1)) return 0;  // gain control is not part of LC
    if (!read_spectral_data(bits, ch, dec->tables->pow43)) return 0;
    return !bits->error;
}

// ---------------------------------------------------------------- dequantisation

// Noise substitution: the bands of codebook 13, in group, band and window
// order, from the generator shared by all channels (the other bands were
// dequantised while they were read).
static void dequantise(AacDecoder *dec, AacChannel *ch) {
    int win = 0;
    for (int g = 0; g < ch->num_groups; g++) {
        for (int b = 0; b < ch->max_sfb; b++) {
            if (ch->codebook[g][b] != 13) continue;
            int start = ch->swb_offset[b];
            int end = ch->swb_offset[b + 1];
            for (int w = 0; w < ch->group_len[g]; w++) {
                float *x = ch->spectrum + (win + w) * 128;
                double energy = 0.0;
                for (int k = start; k < end; k++) {
                    dec->noise_state = dec->noise_state * 1664525u + 1013904223u;
                    x[k] = (float)(int32_t)dec->noise_state;
                    energy += (double)x[k] * x[k];
                }
                float scale = (float)(std::pow(2.0, ch->scalefactor[g][b] / 4.0) / std::sqrt(energy));
                for (int k = start; k < end; k++) x[k] *= scale;
            }
        }
        win += ch->group_len[g];
    }
}

// ---------------------------------------------------------------- stereo

static void apply_stereo(AacChannel *left, AacChannel *right, int ms_mode, const uint8_t ms_used[8][AAC_MAX_BANDS]) {
    int win = 0;
    for (int g = 0; g < right->num_groups; g++) {
        for (int b = 0; b < right->max_sfb; b++) {
            int lcb = left->codebook[g][b];
            int rcb = right->codebook[g][b];
            int ms = ms_mode == 2 || (ms_mode == 1 && ms_used[g][b]);
            int start = right->swb_offset[b];
            int end = right->swb_offset[b + 1];
            int noise_or_is = lcb >= 13 || rcb >= 13;
            for (int w = 0; w < right->group_len[g]; w++) {
                float *l = left->spectrum + (win + w) * 128;
                float *r = right->spectrum + (win + w) * 128;
                if (ms && !noise_or_is) {
                    for (int k = start; k < end; k++) {
                        float a = l[k];
                        float c = r[k];
                        l[k] = a + c;
                        r[k] = a - c;
                    }
                }
                if (rcb == 14 || rcb == 15) {
                    float scale = (float)std::pow(0.5, right->scalefactor[g][b] / 4.0);
                    if (rcb == 14) scale = -scale;
                    if (ms_mode == 1 && ms_used[g][b]) scale = -scale;
                    for (int k = start; k < end; k++) r[k] = l[k] * scale;
                }
            }
        }
        win += right->group_len[g];
    }
}

// ---------------------------------------------------------------- temporal noise shaping

static void apply_tns(const AacDecoder *dec, AacChannel *ch) {
    if (!ch->tns_present) return;
    int short_win = ch->window_sequence == AAC_EIGHT_SHORT;
    int windows = short_win ? 8 : 1;
    int max_bands = short_win ? AAC_TNS_MAX_BANDS_SHORT[dec->sampling_index]
                              : AAC_TNS_MAX_BANDS_LONG[dec->sampling_index];
    int limit = max_bands < ch->max_sfb ? max_bands : ch->max_sfb;
    if (limit > ch->num_swb) limit = ch->num_swb;
    for (int w = 0; w < windows; w++) {
        int bottom = ch->num_swb;
        for (int f = 0; f < ch->tns_filters[w]; f++) {
            int top = bottom;
            bottom = top - ch->tns_length[w][f];
            if (bottom < 0) bottom = 0;
            int order = ch->tns_order[w][f];
            if (!order) continue;
            // Reflection coefficients, then the step-up to direct form.
            int res_bits = ch->tns_coef_res[w] ? 4 : 3;
            double iq_pos = ((1 << (res_bits - 1)) - 0.5) / (M_PI / 2.0);
            double iq_neg = ((1 << (res_bits - 1)) + 0.5) / (M_PI / 2.0);
            float refl[32];
            for (int i = 0; i < order; i++) {
                int c = ch->tns_coef[w][f][i];
                refl[i] = (float)std::sin(c / (c >= 0 ? iq_pos : iq_neg));
            }
            float lpc[33];
            float tmp[33];
            lpc[0] = 1.0f;
            for (int m = 1; m <= order; m++) {
                for (int i = 1; i < m; i++) tmp[i] = lpc[i] + refl[m - 1] * lpc[m - i];
                for (int i = 1; i < m; i++) lpc[i] = tmp[i];
                lpc[m] = refl[m - 1];
            }
            int lo = bottom < limit ? bottom : limit;
            int hi = top < limit ? top : limit;
            int start = ch->swb_offset[lo];
            int end = ch->swb_offset[hi];
            int size = end - start;
            if (size <= 0) continue;
            float *x = ch->spectrum + w * 128;
            int pos = start;
            int inc = 1;
            if (ch->tns_direction[w][f]) {
                pos = end - 1;
                inc = -1;
            }
            float state[32] = {};
            for (int i = 0; i < size; i++, pos += inc) {
                float y = x[pos];
                for (int j = 0; j < order; j++) y -= lpc[j + 1] * state[j];
                for (int j = order - 1; j > 0; j--) state[j] = state[j - 1];
                state[0] = y;
                x[pos] = y;
            }
        }
    }
}

// ---------------------------------------------------------------- synthesis

#if defined(AAC_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define AAC_AVX2 1

// Stages of half-size 8 and up, eight butterflies at a time: the same
// products and sums as the four-wide and scalar forms.
// One radix-2 butterfly on eight lanes: a += w b, b = a - w b.
__attribute__((target("avx2"))) static inline void fft_butterfly8(__m256 &ra, __m256 &ia, __m256 &rb, __m256 &ib,
                                                                 __m256 wr, __m256 wi) {
    __m256 tr = _mm256_sub_ps(_mm256_mul_ps(rb, wr), _mm256_mul_ps(ib, wi));
    __m256 ti = _mm256_add_ps(_mm256_mul_ps(rb, wi), _mm256_mul_ps(ib, wr));
    rb = _mm256_sub_ps(ra, tr);
    ib = _mm256_sub_ps(ia, ti);
    ra = _mm256_add_ps(ra, tr);
    ia = _mm256_add_ps(ia, ti);
}

// Stages of half-size 8 and up, eight butterflies at a time: the same
// products and sums as the four-wide and scalar forms. Two stages at a time
// where they can: the four values a butterfly pair of one stage feeds into
// the next stay in registers.
__attribute__((target("avx2"))) static void fft_wide_stages_avx2(float *re, float *im, int n, int size,
                                                                  const float *stage_re, const float *stage_im) {
    for (; 2 * size <= n; size <<= 2) {
        int half = size / 2;
        const float *twr = stage_re + half - 4, *twi = stage_im + half - 4;
        const float *twr2 = stage_re + size - 4, *twi2 = stage_im + size - 4;
        for (int base = 0; base < n; base += 2 * size) {
            for (int k = 0; k < half; k += 8) {
                float *r = re + base + k, *i = im + base + k;
                __m256 r0 = _mm256_loadu_ps(r), i0 = _mm256_loadu_ps(i);
                __m256 r1 = _mm256_loadu_ps(r + half), i1 = _mm256_loadu_ps(i + half);
                __m256 r2 = _mm256_loadu_ps(r + size), i2 = _mm256_loadu_ps(i + size);
                __m256 r3 = _mm256_loadu_ps(r + size + half), i3 = _mm256_loadu_ps(i + size + half);
                __m256 wr = _mm256_loadu_ps(twr + k), wi = _mm256_loadu_ps(twi + k);
                fft_butterfly8(r0, i0, r1, i1, wr, wi);
                fft_butterfly8(r2, i2, r3, i3, wr, wi);
                fft_butterfly8(r0, i0, r2, i2, _mm256_loadu_ps(twr2 + k), _mm256_loadu_ps(twi2 + k));
                fft_butterfly8(r1, i1, r3, i3, _mm256_loadu_ps(twr2 + k + half), _mm256_loadu_ps(twi2 + k + half));
                _mm256_storeu_ps(r, r0), _mm256_storeu_ps(i, i0);
                _mm256_storeu_ps(r + half, r1), _mm256_storeu_ps(i + half, i1);
                _mm256_storeu_ps(r + size, r2), _mm256_storeu_ps(i + size, i2);
                _mm256_storeu_ps(r + size + half, r3), _mm256_storeu_ps(i + size + half, i3);
            }
        }
    }
    for (; size <= n; size <<= 1) {
        int half = size / 2;
        const float *twr = stage_re + half - 4, *twi = stage_im + half - 4;
        for (int base = 0; base < n; base += size) {
            for (int k = 0; k < half; k += 8) {
                float *r = re + base + k, *i = im + base + k;
                __m256 ra = _mm256_loadu_ps(r), ia = _mm256_loadu_ps(i);
                __m256 rb = _mm256_loadu_ps(r + half), ib = _mm256_loadu_ps(i + half);
                fft_butterfly8(ra, ia, rb, ib, _mm256_loadu_ps(twr + k), _mm256_loadu_ps(twi + k));
                _mm256_storeu_ps(r, ra), _mm256_storeu_ps(i, ia);
                _mm256_storeu_ps(r + half, rb), _mm256_storeu_ps(i + half, ib);
            }
        }
    }
}

static int aac_have_avx2() {
    static const int have = __builtin_cpu_supports("avx2") ? 1 : 0;
    return have && g_aac_wide_fft != 0;
}
#endif

#ifdef AAC_SSE2
static void fft_four_wide_stage(float *re, float *im, int n, int size, const float *stage_re, const float *stage_im);
#endif

#ifndef AAC_SSE2
// The first two radix-2 stages of an n-point FFT whose input already stands
// in bit-reversed order: butterflies (0, 1) and (2, 3) with w = exp(0), then
// (0, 2) with exp(0) and (1, 3) with exp(-i pi / 2), four values in registers,
// each exactly as the general loop computes it.
static void fft_first_two(const AacDecoder *dec, float *re, float *im, int n) {
    const float *ct = n == 512 ? dec->tables->fft_cos_512 : dec->tables->fft_cos_64;
    const float *st = n == 512 ? dec->tables->fft_sin_512 : dec->tables->fft_sin_64;
    const float w0r = ct[0], w0i = -st[0], w1r = ct[n / 4], w1i = -st[n / 4];
    int g = 0;
    for (; g < n; g += 4) {
        float r0 = re[g], r1 = re[g + 1], r2 = re[g + 2], r3 = re[g + 3];
        float i0 = im[g], i1 = im[g + 1], i2 = im[g + 2], i3 = im[g + 3];
        float tr = r1 * w0r - i1 * w0i, ti = r1 * w0i + i1 * w0r;
        r1 = r0 - tr, i1 = i0 - ti, r0 += tr, i0 += ti;
        tr = r3 * w0r - i3 * w0i, ti = r3 * w0i + i3 * w0r;
        r3 = r2 - tr, i3 = i2 - ti, r2 += tr, i2 += ti;
        tr = r2 * w0r - i2 * w0i, ti = r2 * w0i + i2 * w0r;
        re[g + 2] = r0 - tr, im[g + 2] = i0 - ti, re[g] = r0 + tr, im[g] = i0 + ti;
        tr = r3 * w1r - i3 * w1i, ti = r3 * w1i + i3 * w1r;
        re[g + 3] = r1 - tr, im[g + 3] = i1 - ti, re[g + 1] = r1 + tr, im[g + 1] = i1 + ti;
    }
}
#endif

// The radix-2 stages from size 8 on. Every butterfly computes the same
// products and sums in the same order whether it runs alone or several at a time.
static void fft_later_stages(const AacDecoder *dec, float *re, float *im, int n) {
    const float *ct = n == 512 ? dec->tables->fft_cos_512 : dec->tables->fft_cos_64;
    const float *st = n == 512 ? dec->tables->fft_sin_512 : dec->tables->fft_sin_64;
    int size = 8;
#ifdef AAC_SSE2
    const int scalar_until = 4;
#else
    const int scalar_until = n;
#endif
    for (; size <= n && size <= scalar_until; size <<= 1) {
        int half = size / 2;
        int step = n / size;
        for (int base = 0; base < n; base += size) {
            for (int k = 0; k < half; k++) {
                // forward transform: w = exp(-2 pi i k / size)
                float wr = ct[k * step];
                float wi = -st[k * step];
                int a = base + k;
                int b = a + half;
                float tr = re[b] * wr - im[b] * wi;
                float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
#ifdef AAC_SSE2
    const AacFastTables &t = aac_fast_tables();
    const float *stage_re = n == 512 ? t.stage_re_512 : t.stage_re_64;
    const float *stage_im = n == 512 ? t.stage_im_512 : t.stage_im_64;
#ifdef AAC_AVX2
    if (aac_have_avx2()) {
        // Half-size 4 four-wide, then the wide stages.
        for (; size <= n && size <= 8; size <<= 1) fft_four_wide_stage(re, im, n, size, stage_re, stage_im);
        fft_wide_stages_avx2(re, im, n, size, stage_re, stage_im);
        return;
    }
#endif
    for (; size <= n; size <<= 1) fft_four_wide_stage(re, im, n, size, stage_re, stage_im);
#endif
}

#ifdef AAC_SSE2
static void fft_four_wide_stage(float *re, float *im, int n, int size, const float *stage_re, const float *stage_im) {
    {
        int half = size / 2;
        const float *twr = stage_re + half - 4;
        const float *twi = stage_im + half - 4;
        for (int base = 0; base < n; base += size) {
            for (int k = 0; k < half; k += 4) {
                int a = base + k;
                int b = a + half;
                __m128 wr = _mm_loadu_ps(twr + k);
                __m128 wi = _mm_loadu_ps(twi + k);
                __m128 rb = _mm_loadu_ps(re + b);
                __m128 ib = _mm_loadu_ps(im + b);
                __m128 tr = _mm_sub_ps(_mm_mul_ps(rb, wr), _mm_mul_ps(ib, wi));
                __m128 ti = _mm_add_ps(_mm_mul_ps(rb, wi), _mm_mul_ps(ib, wr));
                __m128 ra = _mm_loadu_ps(re + a);
                __m128 ia = _mm_loadu_ps(im + a);
                _mm_storeu_ps(re + b, _mm_sub_ps(ra, tr));
                _mm_storeu_ps(im + b, _mm_sub_ps(ia, ti));
                _mm_storeu_ps(re + a, _mm_add_ps(ra, tr));
                _mm_storeu_ps(im + a, _mm_add_ps(ia, ti));
            }
        }
    }
}
#endif

// The DCT-IV of m = n/2 coefficients, scaled by 2/n, into u (m values): an
// m/2-point complex FFT between two rotations.
static void aac_dct4(const AacDecoder *dec, const float *coef, float *u, int n) {
    int m = n / 2;
    int l = m / 2;
    const float *rc = n == 2048 ? dec->tables->rot_cos_long : dec->tables->rot_cos_short;
    const float *rs = n == 2048 ? dec->tables->rot_sin_long : dec->tables->rot_sin_short;
    const uint16_t *rev = n == 2048 ? dec->tables->bitrev_512 : dec->tables->bitrev_64;
    float re[512];
    float im[512];
#ifdef AAC_SSE2
    // Pre-rotation four values at a time, fused with the first two FFT
    // stages. After bit reversal, the group of four places at 4G holds the
    // rotated values x[P], x[P + l/2], x[P + l/4], x[P + 3l/4] with
    // P = rev(4G), so four consecutive P give four groups whose places are
    // each one register; the groups go back to their places 4G = rev(P).
    {
        const float *ct = l == 512 ? dec->tables->fft_cos_512 : dec->tables->fft_cos_64;
        const float *st = l == 512 ? dec->tables->fft_sin_512 : dec->tables->fft_sin_64;
        const __m128 vw0r = _mm_set1_ps(ct[0]), vw0i = _mm_set1_ps(-st[0]);
        const __m128 vw1r = _mm_set1_ps(ct[l / 4]), vw1i = _mm_set1_ps(-st[l / 4]);
        const int quarter = l / 4;
        for (int base = 0; base < quarter; base += 4) {
            __m128 xr[4], xi[4];
            for (int t = 0; t < 4; t++) {
                // Places 0, 1, 2, 3 of a group take x from quarters 0, 2, 1, 3.
                int p = base + ((t & 1) * 2 + (t >> 1)) * quarter;
                __m128 x0 = _mm_loadu_ps(coef + 2 * p), x1 = _mm_loadu_ps(coef + 2 * p + 4);
                __m128 a = _mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0));
                __m128 y1 = _mm_loadu_ps(coef + m - 4 - 2 * p), y0 = _mm_loadu_ps(coef + m - 8 - 2 * p);
                __m128 b = _mm_shuffle_ps(y1, y0, _MM_SHUFFLE(1, 3, 1, 3));
                __m128 c = _mm_loadu_ps(rc + p), s = _mm_loadu_ps(rs + p);
                xr[t] = _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, s));
                xi[t] = _mm_add_ps(_mm_mul_ps(a, s), _mm_mul_ps(b, c));
            }
            __m128 r0 = xr[0], r1 = xr[1], r2 = xr[2], r3 = xr[3];
            __m128 i0 = xi[0], i1 = xi[1], i2 = xi[2], i3 = xi[3];
            __m128 tr = _mm_sub_ps(_mm_mul_ps(r1, vw0r), _mm_mul_ps(i1, vw0i));
            __m128 ti = _mm_add_ps(_mm_mul_ps(r1, vw0i), _mm_mul_ps(i1, vw0r));
            r1 = _mm_sub_ps(r0, tr), i1 = _mm_sub_ps(i0, ti), r0 = _mm_add_ps(r0, tr), i0 = _mm_add_ps(i0, ti);
            tr = _mm_sub_ps(_mm_mul_ps(r3, vw0r), _mm_mul_ps(i3, vw0i));
            ti = _mm_add_ps(_mm_mul_ps(r3, vw0i), _mm_mul_ps(i3, vw0r));
            r3 = _mm_sub_ps(r2, tr), i3 = _mm_sub_ps(i2, ti), r2 = _mm_add_ps(r2, tr), i2 = _mm_add_ps(i2, ti);
            tr = _mm_sub_ps(_mm_mul_ps(r2, vw0r), _mm_mul_ps(i2, vw0i));
            ti = _mm_add_ps(_mm_mul_ps(r2, vw0i), _mm_mul_ps(i2, vw0r));
            __m128 o0r = _mm_add_ps(r0, tr), o0i = _mm_add_ps(i0, ti);
            __m128 o2r = _mm_sub_ps(r0, tr), o2i = _mm_sub_ps(i0, ti);
            tr = _mm_sub_ps(_mm_mul_ps(r3, vw1r), _mm_mul_ps(i3, vw1i));
            ti = _mm_add_ps(_mm_mul_ps(r3, vw1i), _mm_mul_ps(i3, vw1r));
            __m128 o1r = _mm_add_ps(r1, tr), o1i = _mm_add_ps(i1, ti);
            __m128 o3r = _mm_sub_ps(r1, tr), o3i = _mm_sub_ps(i1, ti);
            _MM_TRANSPOSE4_PS(o0r, o1r, o2r, o3r);
            _MM_TRANSPOSE4_PS(o0i, o1i, o2i, o3i);
            _mm_storeu_ps(re + rev[base], o0r), _mm_storeu_ps(im + rev[base], o0i);
            _mm_storeu_ps(re + rev[base + 1], o1r), _mm_storeu_ps(im + rev[base + 1], o1i);
            _mm_storeu_ps(re + rev[base + 2], o2r), _mm_storeu_ps(im + rev[base + 2], o2i);
            _mm_storeu_ps(re + rev[base + 3], o3r), _mm_storeu_ps(im + rev[base + 3], o3i);
        }
    }
#else
    // Pre-rotation, each value written straight to its bit-reversed place.
    for (int p = 0; p < l; p++) {
        float c = rc[p];
        float s = rs[p];
        float a = coef[2 * p];
        float b = coef[m - 1 - 2 * p];
        int j = rev[p];
        re[j] = a * c - b * s;
        im[j] = a * s + b * c;
    }
    fft_first_two(dec, re, im, l);
#endif
    fft_later_stages(dec, re, im, l);
    // Post-rotation: u[2q] = wr, u[m - 1 - 2q] = -wi, scaled by 2/n.
    float scale = 2.0f / (float)n;
#ifdef AAC_SSE2
    // Four q at a time: wr of q = Q..Q+3 go to the even places 2Q..2Q+6, and
    // -wi of q = l-1-Q down to l-4-Q to the odd places between them.
    const __m128 sc = _mm_set1_ps(scale), sign = _mm_set1_ps(-0.0f);
    for (int q = 0; q < l; q += 4) {
        __m128 r = _mm_loadu_ps(re + q), i = _mm_loadu_ps(im + q);
        __m128 c = _mm_loadu_ps(rc + q), s = _mm_loadu_ps(rs + q);
        __m128 even = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(r, c), _mm_mul_ps(i, s)), sc);
        int p = l - 4 - q;
        r = _mm_loadu_ps(re + p), i = _mm_loadu_ps(im + p);
        c = _mm_loadu_ps(rc + p), s = _mm_loadu_ps(rs + p);
        __m128 odd = _mm_mul_ps(_mm_xor_ps(_mm_add_ps(_mm_mul_ps(r, s), _mm_mul_ps(i, c)), sign), sc);
        odd = _mm_shuffle_ps(odd, odd, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_ps(u + 2 * q, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(u + 2 * q + 4, _mm_unpackhi_ps(even, odd));
    }
#else
    for (int q = 0; q < l; q++) {
        float c = rc[q];
        float s = rs[q];
        float wr = re[q] * c - im[q] * s;
        float wi = re[q] * s + im[q] * c;
        u[2 * q] = wr * scale;
        u[m - 1 - 2 * q] = -wi * scale;
    }
#endif
}

void aac_imdct(const AacDecoder *dec, const float *coef, float *out, int n) {
    // The inverse MDCT is the DCT-IV u unfolded: u[j] lands at 3m/2 - 1 - j
    // negated, and at j - m/2 (j >= m/2) or negated at j + 3m/2 (j < m/2).
    float u[1024];
    aac_dct4(dec, coef, u, n);
    int m = n / 2, half_m = m / 2, three_half_m = 3 * m / 2;
    for (int j = 0; j < half_m; j++) out[j] = u[j + half_m];
    for (int j = 0; j < m; j++) out[three_half_m - 1 - j] = -u[j];
    for (int j = 0; j < half_m; j++) out[j + three_half_m] = -u[j];
}

#ifdef AAC_SSE2
static inline __m128 aac_reverse4(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// A long-only frame: the DCT-IV unfolded, windowed and overlapped in one
// pass, each value computed as the general path computes it.
static void synthesise_long_only(const AacDecoder *dec, AacChannel *ch, const float *prev, const float *cur) {
    float u[1024];
    aac_dct4(dec, ch->spectrum, u, 2048);
    const __m128 sign = _mm_set1_ps(-0.0f);
    float *out = ch->output, *ov = ch->overlap;
    // Rising half: the unfolded value at i is u[512 + i] below 512, then -u[1535 - i].
    for (int i = 0; i < 512; i += 4) {
        __m128 b = _mm_loadu_ps(u + 512 + i);
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(ov + i), _mm_mul_ps(b, _mm_loadu_ps(prev + i))));
    }
    for (int i = 512; i < 1024; i += 4) {
        __m128 b = _mm_xor_ps(aac_reverse4(_mm_loadu_ps(u + (1532 - i))), sign);
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(ov + i), _mm_mul_ps(b, _mm_loadu_ps(prev + i))));
    }
    // Falling half, at 1024 + i: -u[511 - i] below 512, then -u[i - 512];
    // the window runs backwards.
    for (int i = 0; i < 512; i += 4) {
        __m128 b = _mm_xor_ps(aac_reverse4(_mm_loadu_ps(u + (508 - i))), sign);
        _mm_storeu_ps(ov + i, _mm_mul_ps(b, aac_reverse4(_mm_loadu_ps(cur + (1020 - i)))));
    }
    for (int i = 512; i < 1024; i += 4) {
        __m128 b = _mm_xor_ps(_mm_loadu_ps(u + i - 512), sign);
        _mm_storeu_ps(ov + i, _mm_mul_ps(b, aac_reverse4(_mm_loadu_ps(cur + (1020 - i)))));
    }
}
#endif

static void synthesise(const AacDecoder *dec, AacChannel *ch) {
    const float *long_prev = ch->prev_window_shape ? dec->tables->kbd_long : dec->tables->sine_long;
    const float *long_cur = ch->window_shape ? dec->tables->kbd_long : dec->tables->sine_long;
    const float *short_prev = ch->prev_window_shape ? dec->tables->kbd_short : dec->tables->sine_short;
    const float *short_cur = ch->window_shape ? dec->tables->kbd_short : dec->tables->sine_short;
#ifdef AAC_SSE2
    if (ch->window_sequence == AAC_ONLY_LONG) {
        synthesise_long_only(dec, ch, long_prev, long_cur);
        ch->prev_window_shape = ch->window_shape;
        return;
    }
#endif
    float buf[2048];
    if (ch->window_sequence == AAC_EIGHT_SHORT) {
        float tmp[256];
        memset(buf, 0, sizeof buf);
        for (int w = 0; w < 8; w++) {
            aac_imdct(dec, ch->spectrum + w * 128, tmp, 256);
            const float *rise = w == 0 ? short_prev : short_cur;
            float *dst = buf + 448 + w * 128;
            for (int i = 0; i < 128; i++) {
                dst[i] += tmp[i] * rise[i];
                dst[128 + i] += tmp[128 + i] * short_cur[127 - i];
            }
        }
    } else {
        aac_imdct(dec, ch->spectrum, buf, 2048);
        if (ch->window_sequence == AAC_LONG_STOP) {
            for (int i = 0; i < 448; i++) buf[i] = 0.0f;
            for (int i = 0; i < 128; i++) buf[448 + i] *= short_prev[i];
        } else {
            for (int i = 0; i < 1024; i++) buf[i] *= long_prev[i];
        }
        if (ch->window_sequence == AAC_LONG_START) {
            for (int i = 0; i < 128; i++) buf[1472 + i] *= short_cur[127 - i];
            for (int i = 1600; i < 2048; i++) buf[i] = 0.0f;
        } else {
            for (int i = 0; i < 1024; i++) buf[1024 + i] *= long_cur[1023 - i];
        }
    }
    for (int i = 0; i < 1024; i++) {
        ch->output[i] = ch->overlap[i] + buf[i];
        ch->overlap[i] = buf[1024 + i];
    }
    ch->prev_window_shape = ch->window_shape;
}

// ---------------------------------------------------------------- elements

int aac_decode_single(AacDecoder *dec, AacBits *bits, int channel_index) {
    if (channel_index < 0 || channel_index > 1) return 0;
    AacChannel *ch = &dec->channel[channel_index];
    aac_bits_read(bits, 4);  // element tag
    if (!read_channel_stream(dec, bits, ch, 0)) return 0;
    dequantise(dec, ch);
    apply_tns(dec, ch);
    synthesise(dec, ch);
    return 1;
}

int aac_decode_pair(AacDecoder *dec, AacBits *bits, int first_channel_index) {
    if (first_channel_index != 0) return 0;
    AacChannel *left = &dec->channel[0];
    AacChannel *right = &dec->channel[1];
    aac_bits_read(bits, 4);  // element tag
    int common = (int)aac_bits_read(bits, 1);
    int ms_mode = 0;
    static_assert(AAC_MAX_GROUPS == 8, "mask rows per group");
    uint8_t ms_used[8][AAC_MAX_BANDS];
    memset(ms_used, 0, sizeof ms_used);
    if (common) {
        if (!read_ics_info(dec, bits, left)) return 0;
        // The right channel shares the stream information but keeps its own
        // window-shape history.
        int prev = right->prev_window_shape;
        right->window_sequence = left->window_sequence;
        right->window_shape = left->window_shape;
        right->max_sfb = left->max_sfb;
        right->num_groups = left->num_groups;
        memcpy(right->group_len, left->group_len, sizeof right->group_len);
        right->swb_offset = left->swb_offset;
        right->num_swb = left->num_swb;
        right->prev_window_shape = prev;
        ms_mode = (int)aac_bits_read(bits, 2);
        if (ms_mode == 3) return 0;
        if (ms_mode == 1) {
            for (int g = 0; g < left->num_groups; g++)
                for (int b = 0; b < left->max_sfb; b++) ms_used[g][b] = (uint8_t)aac_bits_read(bits, 1);
        }
        if (bits->error) return 0;
    }
    if (!read_channel_stream(dec, bits, left, common)) return 0;
    if (!read_channel_stream(dec, bits, right, common)) return 0;
    dequantise(dec, left);
    dequantise(dec, right);
    apply_stereo(left, right, ms_mode, ms_used);
    apply_tns(dec, left);
    apply_tns(dec, right);
    synthesise(dec, left);
    synthesise(dec, right);
    return 1;
}
