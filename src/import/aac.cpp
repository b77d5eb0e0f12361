// AAC Low Complexity decoding of single-channel and channel-pair elements:
// side information, Huffman-coded spectra, dequantisation, stereo tools,
// temporal noise shaping and the windowed inverse MDCT.
#include "import/aac_tables.h"
#include "import/import.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// ---------------------------------------------------------------- bit reader

uint32_t aac_bits_peek(const AacBits *bits, int count) {
    uint32_t v = 0;
    size_t pos = bits->pos;
    for (int i = 0; i < count; i++, pos++) {
        uint32_t bit = 0;
        if (pos < bits->bit_len) bit = (bits->data[pos >> 3] >> (7 - (pos & 7))) & 1u;
        v = (v << 1) | bit;
    }
    return v;
}

uint32_t aac_bits_read(AacBits *bits, int count) {
    if (count <= 0) return 0;
    if (bits->pos >= bits->bit_len || bits->bit_len - bits->pos < (size_t)count) {
        bits->error = 1;
        bits->pos = bits->bit_len;
        return 0;
    }
    uint32_t v = 0;
    size_t pos = bits->pos;
    int left = count;
    // Whole bytes when aligned, single bits otherwise.
    while (left > 0) {
        int in_byte = 8 - (int)(pos & 7);
        int take = left < in_byte ? left : in_byte;
        uint32_t byte = bits->data[pos >> 3];
        uint32_t chunk = (byte >> (in_byte - take)) & ((1u << take) - 1u);
        v = (uint32_t)(((uint64_t)v << take) | chunk);
        pos += (size_t)take;
        left -= take;
    }
    bits->pos = pos;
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

// The windows, the FFT and rotation tables and the 4/3-power table are the
// same for every stream, from sine_long to the end of pow43.
static void aac_fill_tables(AacDecoder *dec) {
    for (int n = 0; n < 1024; n++) dec->sine_long[n] = (float)std::sin(M_PI * (n + 0.5) / 2048.0);
    for (int n = 0; n < 128; n++) dec->sine_short[n] = (float)std::sin(M_PI * (n + 0.5) / 256.0);
    kbd_window(dec->kbd_long, 1024, 4.0);
    kbd_window(dec->kbd_short, 128, 6.0);
    fft_tables(dec->fft_cos_512, dec->fft_sin_512, dec->bitrev_512, 512);
    fft_tables(dec->fft_cos_64, dec->fft_sin_64, dec->bitrev_64, 64);
    for (int p = 0; p < 512; p++) {
        dec->rot_cos_long[p] = (float)std::cos(-M_PI * (p + 0.125) / 1024.0);
        dec->rot_sin_long[p] = (float)std::sin(-M_PI * (p + 0.125) / 1024.0);
    }
    for (int p = 0; p < 64; p++) {
        dec->rot_cos_short[p] = (float)std::cos(-M_PI * (p + 0.125) / 128.0);
        dec->rot_sin_short[p] = (float)std::sin(-M_PI * (p + 0.125) / 128.0);
    }
    for (int q = 0; q < AAC_POW43_SIZE; q++) dec->pow43[q] = (float)std::pow((double)q, 4.0 / 3.0);
}

static constexpr size_t AAC_TABLES_START = offsetof(AacDecoder, sine_long);
static constexpr size_t AAC_TABLES_END = offsetof(AacDecoder, pow43) + sizeof(AacDecoder::pow43);

// Computed once per process (the first caller fills them, on whichever
// thread; a function-local static is initialised exactly once) and copied into
// every decoder after that.
static const AacDecoder &aac_shared_tables() {
    static AacDecoder tables;
    static const bool filled = (aac_fill_tables(&tables), true);
    (void)filled;
    return tables;
}

void aac_init(AacDecoder *dec, int sampling_index, int channels) {
    dec->sampling_index = sampling_index;
    dec->channels = channels;
    dec->noise_state = 0x1F2E3D4Cu;
    dec->sbr_seen = 0;
    memcpy((char *)dec + AAC_TABLES_START, (const char *)&aac_shared_tables() + AAC_TABLES_START,
           AAC_TABLES_END - AAC_TABLES_START);
}

// ---------------------------------------------------------------- Huffman

int aac_huff_decode(AacBits *bits, const AacHuffBook *book) {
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

static int read_spectral_data(AacBits *bits, AacChannel *ch) {
    memset(ch->quant, 0, sizeof ch->quant);
    int win = 0;
    for (int g = 0; g < ch->num_groups; g++) {
        for (int b = 0; b < ch->max_sfb; b++) {
            int cb = ch->codebook[g][b];
            if (cb < 1 || cb > 11) continue;
            const AacHuffBook *book = &AAC_SPECTRAL_BOOKS[cb - 1];
            int start = ch->swb_offset[b];
            int end = ch->swb_offset[b + 1];
            for (int w = 0; w < ch->group_len[g]; w++) {
                int32_t *q = ch->quant + (win + w) * 128;
                for (int k = start; k < end; k += book->dimension) {
                    int index = aac_huff_decode(bits, book);
                    if (index < 0) return 0;
                    int vals[4];
                    int m = book->modulus;
                    if (book->dimension == 4) {
                        vals[0] = index / (m * m * m) - book->offset;
                        vals[1] = index / (m * m) % m - book->offset;
                        vals[2] = index / m % m - book->offset;
                        vals[3] = index % m - book->offset;
                    } else {
                        vals[0] = index / m - book->offset;
                        vals[1] = index % m - book->offset;
                    }
                    if (!book->is_signed) {
                        for (int i = 0; i < book->dimension; i++)
                            if (vals[i] && aac_bits_read(bits, 1)) vals[i] = -vals[i];
                        if (cb == 11) {
                            for (int i = 0; i < 2; i++) {
                                if (vals[i] != 16 && vals[i] != -16) continue;
                                int n = 4;
                                for (;;) {
                                    uint32_t bit = aac_bits_read(bits, 1);
                                    if (!bit || bits->error) break;
                                    n++;
                                    if (n >= 24) break;
                                }
                                int mag = (1 << n) + (int)aac_bits_read(bits, n);
                                vals[i] = vals[i] < 0 ? -mag : mag;
                            }
                        }
                    }
                    if (bits->error) return 0;
                    for (int i = 0; i < book->dimension; i++) q[k + i] = vals[i];
                }
            }
        }
        win += ch->group_len[g];
    }
    if (ch->pulse_count) {
        int k = ch->swb_offset[ch->pulse_start];
        for (int i = 0; i < ch->pulse_count; i++) {
            k += ch->pulse_offset[i];
            if (k > 1023) return 0;
            if (ch->quant[k] > 0) ch->quant[k] += ch->pulse_amp[i];
            else ch->quant[k] -= ch->pulse_amp[i];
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
    if (!read_spectral_data(bits, ch)) return 0;
    return !bits->error;
}

// ---------------------------------------------------------------- dequantisation

static void dequantise(AacDecoder *dec, AacChannel *ch) {
    memset(ch->spectrum, 0, sizeof ch->spectrum);
    int win = 0;
    for (int g = 0; g < ch->num_groups; g++) {
        for (int b = 0; b < ch->max_sfb; b++) {
            int cb = ch->codebook[g][b];
            if (cb == 0 || cb == 14 || cb == 15) continue;
            int start = ch->swb_offset[b];
            int end = ch->swb_offset[b + 1];
            for (int w = 0; w < ch->group_len[g]; w++) {
                float *x = ch->spectrum + (win + w) * 128;
                const int32_t *q = ch->quant + (win + w) * 128;
                if (cb == 13) {
                    double energy = 0.0;
                    for (int k = start; k < end; k++) {
                        dec->noise_state = dec->noise_state * 1664525u + 1013904223u;
                        x[k] = (float)(int32_t)dec->noise_state;
                        energy += (double)x[k] * x[k];
                    }
                    float scale = (float)(std::pow(2.0, ch->scalefactor[g][b] / 4.0) / std::sqrt(energy));
                    for (int k = start; k < end; k++) x[k] *= scale;
                    continue;
                }
                float gain = (float)std::pow(2.0, (ch->scalefactor[g][b] - 100) / 4.0);
                for (int k = start; k < end; k++) {
                    int32_t v = q[k];
                    uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                    float p = mag < AAC_POW43_SIZE ? dec->pow43[mag] : std::pow((float)mag, 4.0f / 3.0f);
                    x[k] = (v < 0 ? -p : p) * gain;
                }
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

static void fft(const AacDecoder *dec, float *re, float *im, int n) {
    const uint16_t *rev = n == 512 ? dec->bitrev_512 : dec->bitrev_64;
    const float *ct = n == 512 ? dec->fft_cos_512 : dec->fft_cos_64;
    const float *st = n == 512 ? dec->fft_sin_512 : dec->fft_sin_64;
    for (int i = 0; i < n; i++) {
        int j = rev[i];
        if (j > i) {
            float t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    for (int size = 2; size <= n; size <<= 1) {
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
}

void aac_imdct(const AacDecoder *dec, const float *coef, float *out, int n) {
    // The inverse MDCT is a DCT-IV of m = n/2 coefficients, unfolded; the
    // DCT-IV runs as an m/2-point complex FFT between two rotations.
    int m = n / 2;
    int l = m / 2;
    const float *rc = n == 2048 ? dec->rot_cos_long : dec->rot_cos_short;
    const float *rs = n == 2048 ? dec->rot_sin_long : dec->rot_sin_short;
    float re[512];
    float im[512];
    for (int p = 0; p < l; p++) {
        float c = rc[p];
        float s = rs[p];
        float a = coef[2 * p];
        float b = coef[m - 1 - 2 * p];
        re[p] = a * c - b * s;
        im[p] = a * s + b * c;
    }
    fft(dec, re, im, l);
    float u[1024];
    for (int q = 0; q < l; q++) {
        float c = rc[q];
        float s = rs[q];
        float wr = re[q] * c - im[q] * s;
        float wi = re[q] * s + im[q] * c;
        u[2 * q] = wr;
        u[m - 1 - 2 * q] = -wi;
    }
    float scale = 2.0f / (float)n;
    for (int i = 0; i < m / 2; i++) out[i] = u[i + m / 2] * scale;
    for (int i = m / 2; i < 3 * m / 2; i++) out[i] = -u[3 * m / 2 - 1 - i] * scale;
    for (int i = 3 * m / 2; i < n; i++) out[i] = -u[i - 3 * m / 2] * scale;
}

static void synthesise(const AacDecoder *dec, AacChannel *ch) {
    const float *long_prev = ch->prev_window_shape ? dec->kbd_long : dec->sine_long;
    const float *long_cur = ch->window_shape ? dec->kbd_long : dec->sine_long;
    const float *short_prev = ch->prev_window_shape ? dec->kbd_short : dec->sine_short;
    const float *short_cur = ch->window_shape ? dec->kbd_short : dec->sine_short;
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
