// The 3GP/MP4 demuxer of the jingle: finds the AAC track, lays out its
// samples from the sample tables and runs each raw data block through the
// AAC-LC decoder into a PCM WAV image. Reads memory only.
#include "import/aac_internal.h"
#include "import/import_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MP4_SSE2 1
#endif

void (*g_aac_progress)(int frames_done, int frame_count) = nullptr;

#define MP4_MAX_SAMPLES 100000

namespace {

struct Range {
    uint64_t start;  // payload start
    uint64_t end;    // payload end (exclusive)
};

uint32_t be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint64_t be64(const uint8_t *p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }

void le16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void le32(uint8_t *p, uint32_t v) {
    le16(p, v);
    le16(p + 2, v >> 16);
}

// The first box of `type` inside `parent`; a malformed box ends the search.
int box_find(const uint8_t *base, Range parent, const char *type, Range *out) {
    uint64_t pos = parent.start;
    while (parent.end - pos >= 8 && pos < parent.end) {
        uint64_t size = be32(base + pos);
        uint64_t header = 8;
        if (size == 1) {
            if (parent.end - pos < 16) return 0;
            size = be64(base + pos + 8);
            header = 16;
            if (size < 16) return 0;
        } else if (size == 0) {
            size = parent.end - pos;
        } else if (size < 8) {
            return 0;
        }
        if (size > parent.end - pos) return 0;
        if (memcmp(base + pos + 4, type, 4) == 0) {
            out->start = pos + header;
            out->end = pos + size;
            return 1;
        }
        pos += size;
    }
    return 0;
}

// Nested search along a path of box types.
int box_path(const uint8_t *base, Range parent, const char *const *types, int count, Range *out) {
    Range r = parent;
    for (int i = 0; i < count; i++)
        if (!box_find(base, r, types[i], &r)) return 0;
    *out = r;
    return 1;
}

struct AudioTrack {
    Range stbl;
    int object_type;
    int sampling_index;
    int channels;
};

// MPEG-4 expandable length: 7 bits a byte, high bit on all but the last.
int descriptor_length(const uint8_t *base, uint64_t *pos, uint64_t end, uint64_t *len) {
    uint64_t v = 0;
    for (int i = 0; i < 4; i++) {
        if (*pos >= end) return 0;
        uint8_t b = base[(*pos)++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *len = v;
            return 1;
        }
    }
    return 0;
}

// The two-byte audio configuration out of an "esds" payload.
int esds_audio_config(const uint8_t *base, Range esds, uint8_t config[2]) {
    if (esds.end - esds.start <= 5) return 0;
    uint64_t pos = esds.start + 4;
    while (esds.end - pos >= 2) {
        uint8_t tag = base[pos++];
        uint64_t len = 0;
        if (!descriptor_length(base, &pos, esds.end, &len)) return 0;
        if (tag == 3) {
            if (esds.end - pos < 3) return 0;
            pos += 3;
        } else if (tag == 4) {
            if (esds.end - pos < 13) return 0;
            pos += 13;
        } else if (tag == 5) {
            if (len < 2 || len > esds.end - pos) return 0;
            config[0] = base[pos];
            config[1] = base[pos + 1];
            return 1;
        } else {
            if (len > esds.end - pos) return 0;
            pos += len;
        }
    }
    return 0;
}

int find_audio_track(const uint8_t *base, size_t length, AudioTrack *track) {
    Range file = {0, length};
    Range moov;
    if (!box_find(base, file, "moov", &moov)) return 0;
    uint64_t pos = moov.start;
    // Walk moov's children in order, trying each "trak".
    while (moov.end - pos >= 8 && pos < moov.end) {
        Range rest = {pos, moov.end};
        Range trak;
        if (!box_find(base, rest, "trak", &trak)) return 0;
        pos = trak.end;
        static const char *const path[] = {"mdia", "minf", "stbl"};
        Range stbl, stsd;
        if (!box_path(base, trak, path, 3, &stbl)) continue;
        if (!box_find(base, stbl, "stsd", &stsd)) continue;
        if (stsd.end - stsd.start <= 16) continue;
        if (memcmp(base + stsd.start + 12, "mp4a", 4) != 0) continue;
        // The audio track: its first sample entry must hold an "esds".
        uint64_t entry_size = be32(base + stsd.start + 8);
        if (entry_size < 36 || entry_size > stsd.end - (stsd.start + 8)) return 0;
        Range children = {stsd.start + 8 + 36, stsd.start + 8 + entry_size};
        Range esds;
        if (!box_find(base, children, "esds", &esds)) return 0;
        uint8_t config[2];
        if (!esds_audio_config(base, esds, config)) return 0;
        track->stbl = stbl;
        track->object_type = config[0] >> 3;
        track->sampling_index = ((config[0] & 7) << 1) | (config[1] >> 7);
        track->channels = (config[1] >> 3) & 15;
        int frame_length_flag = (config[1] >> 2) & 1;
        if (track->object_type != 2 || track->sampling_index > 11) return 0;
        if (track->channels < 1 || track->channels > 2 || frame_length_flag) return 0;
        return 1;
    }
    return 0;
}

struct StscEntry {
    uint32_t first_chunk;
    uint32_t index;  // table position: the later entry wins
    uint32_t samples;
};

int stsc_compare(const void *a, const void *b) {
    const StscEntry *x = (const StscEntry *)a;
    const StscEntry *y = (const StscEntry *)b;
    if (x->first_chunk != y->first_chunk) return x->first_chunk < y->first_chunk ? -1 : 1;
    return x->index < y->index ? -1 : x->index > y->index;
}

// Offsets and sizes of every sample; 0 when the tables are missing or bad.
int layout_samples(const uint8_t *base, Range stbl, uint64_t **out_offsets, uint32_t **out_sizes, int *out_count) {
    Range stsz, stsc, stco;
    if (!box_find(base, stbl, "stsz", &stsz)) return 0;
    if (stsz.end - stsz.start < 12) return 0;
    uint32_t constant = be32(base + stsz.start + 4);
    uint32_t count = be32(base + stsz.start + 8);
    if (count < 1 || count > MP4_MAX_SAMPLES) return 0;
    if (constant == 0 && (uint64_t)count * 4 > stsz.end - stsz.start - 12) return 0;
    int wide = 0;
    if (!box_find(base, stbl, "stco", &stco)) {
        if (!box_find(base, stbl, "co64", &stco)) return 0;
        wide = 1;
    }
    if (!box_find(base, stbl, "stsc", &stsc)) return 0;
    if (stsc.end - stsc.start < 8 || stco.end - stco.start < 8) return 0;
    uint64_t stsc_count = be32(base + stsc.start + 4);
    uint64_t chunk_count = be32(base + stco.start + 4);
    if (stsc_count == 0 || chunk_count == 0) return 0;
    if (stsc_count * 12 > stsc.end - stsc.start - 8) return 0;
    if (chunk_count * (wide ? 8 : 4) > stco.end - stco.start - 8) return 0;

    StscEntry *runs = (StscEntry *)malloc(stsc_count * sizeof(StscEntry));
    uint64_t *offsets = (uint64_t *)malloc(count * sizeof(uint64_t));
    uint32_t *sizes = (uint32_t *)malloc(count * sizeof(uint32_t));
    if (!runs || !offsets || !sizes) {
        free(runs);
        free(offsets);
        free(sizes);
        return 0;
    }
    for (uint64_t i = 0; i < stsc_count; i++) {
        const uint8_t *e = base + stsc.start + 8 + i * 12;
        runs[i].first_chunk = be32(e);
        runs[i].samples = be32(e + 4);
        runs[i].index = (uint32_t)i;
    }
    // A chunk takes the samples-per-chunk of the last entry in table order
    // whose first chunk is not above it: sweep the entries by first chunk.
    qsort(runs, stsc_count, sizeof(StscEntry), stsc_compare);
    uint64_t next_run = 0;
    int64_t best = -1;  // table position of the entry in force
    uint32_t best_samples = 0;
    uint32_t done = 0;
    for (uint64_t chunk = 1; chunk <= chunk_count && done < count; chunk++) {
        while (next_run < stsc_count && runs[next_run].first_chunk <= chunk) {
            if ((int64_t)runs[next_run].index > best) {
                best = runs[next_run].index;
                best_samples = runs[next_run].samples;
            }
            next_run++;
        }
        const uint8_t *e = base + stco.start + 8 + (chunk - 1) * (wide ? 8 : 4);
        uint64_t off = wide ? be64(e) : be32(e);
        uint32_t n = best >= 0 ? best_samples : 0;
        for (uint32_t s = 0; s < n && done < count; s++, done++) {
            uint32_t size = constant ? constant : be32(base + stsz.start + 12 + (uint64_t)done * 4);
            offsets[done] = off;
            sizes[done] = size;
            off = off > UINT64_MAX - size ? UINT64_MAX : off + size;
        }
    }
    free(runs);
    if (done < count) {
        free(offsets);
        free(sizes);
        return 0;
    }
    *out_offsets = offsets;
    *out_sizes = sizes;
    *out_count = (int)count;
    return 1;
}

// One raw data block: the syntax elements up to END. Gives the channels
// decoded, or -1.
int decode_block(AacDecoder *dec, AacBits *bits) {
    int decoded = 0;
    while (bits->bit_len - bits->pos >= 3) {
        int id = (int)aac_bits_read(bits, 3);
        switch (id) {
        case 0:  // single channel
        case 3:  // low-frequency effects
            if (decoded >= dec->channels) return -1;
            if (!aac_decode_single(dec, bits, decoded) || bits->error) return -1;
            decoded++;
            break;
        case 1:  // channel pair
            if (decoded + 2 > dec->channels) return -1;
            if (!aac_decode_pair(dec, bits, decoded) || bits->error) return -1;
            decoded += 2;
            break;
        case 4: {  // data stream
            aac_bits_read(bits, 4);
            int align = (int)aac_bits_read(bits, 1);
            size_t count = aac_bits_read(bits, 8);
            if (count == 255) count += aac_bits_read(bits, 8);
            if (align && (bits->pos & 7)) aac_bits_skip(bits, 8 - (bits->pos & 7));
            aac_bits_skip(bits, count * 8);
            if (bits->error) return -1;
            break;
        }
        case 6: {  // fill
            // 15 announces an escape byte adding its value minus one, so an
            // escape of 0 means 14 bytes: add before subtracting.
            size_t count = aac_bits_read(bits, 4);
            if (count == 15) count = count + aac_bits_read(bits, 8) - 1;
            if (bits->error) return -1;
            if (count > 0) {
                uint32_t ext = aac_bits_peek(bits, 4);
                if (ext == 13 || ext == 14) dec->sbr_seen = 1;
            }
            aac_bits_skip(bits, count * 8);
            if (bits->error) return -1;
            break;
        }
        case 7:
            return decoded;
        default:  // coupling channel, program configuration
            return -1;
        }
    }
    return -1;
}

// One frame's samples, interleaved, as little-endian 16-bit values: rounded
// to the nearest (ties to even) and clamped, NaN giving 0.
void frame_to_s16(const AacDecoder *dec, int channels, uint8_t *dst) {
#ifdef MP4_SSE2
    const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
    const float *left = dec->channel[0].output;
    const float *right = dec->channel[channels > 1 ? 1 : 0].output;
    for (int n = 0; n < AAC_FRAME; n += 8) {
        __m128i out[2];
        for (int h = 0; h < 2; h++) {
            __m128 a = _mm_loadu_ps(left + n + 4 * h);
            __m128 b = _mm_loadu_ps(right + n + 4 * h);
            a = _mm_and_ps(a, _mm_cmpord_ps(a, a));  // NaN to 0
            b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
            __m128i ia = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(a, hi), lo));
            __m128i ib = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(b, hi), lo));
            out[h] = _mm_packs_epi32(ia, ib);  // a0..a3, b0..b3
        }
        if (channels == 1) {
            __m128i both = _mm_unpacklo_epi64(out[0], out[1]);
            _mm_storeu_si128((__m128i *)(dst + 2 * n), both);
        } else {
            // Interleave left and right: a0 b0 a1 b1 ...
            for (int h = 0; h < 2; h++) {
                __m128i lr = _mm_unpacklo_epi16(out[h], _mm_unpackhi_epi64(out[h], out[h]));
                _mm_storeu_si128((__m128i *)(dst + 4 * (n + 4 * h)), lr);
            }
        }
    }
#else
    for (int n = 0; n < AAC_FRAME; n++) {
        for (int c = 0; c < channels; c++) {
            le16(dst, (uint16_t)aac_sample_to_s16(dec->channel[c].output[n]));
            dst += 2;
        }
    }
#endif
}

}  // namespace

int16_t aac_sample_to_s16(float value) {
    if (!(value == value)) return 0;  // NaN from a broken stream
    if (value >= 32767.0f) return 32767;
    if (value <= -32768.0f) return -32768;
    return (int16_t)std::nearbyint(value);
}

void wav_header_write(uint8_t *out, int channels, int sample_rate, uint32_t data_size) {
    memcpy(out, "RIFF", 4);
    le32(out + 4, data_size + 36);
    memcpy(out + 8, "WAVE", 4);
    memcpy(out + 12, "fmt ", 4);
    le32(out + 16, 16);
    le16(out + 20, 1);
    le16(out + 22, (uint32_t)channels);
    le32(out + 24, (uint32_t)sample_rate);
    le32(out + 28, (uint32_t)(sample_rate * channels * 2));
    le16(out + 32, (uint32_t)(channels * 2));
    le16(out + 34, 16);
    memcpy(out + 36, "data", 4);
    le32(out + 40, data_size);
}

uint8_t *decode_3gp_aac(const uint8_t *bytes, size_t length, size_t *out_length) {
    *out_length = 0;
    if (!bytes) return nullptr;
    AudioTrack track;
    if (!find_audio_track(bytes, length, &track)) return nullptr;
    uint64_t *offsets = nullptr;
    uint32_t *sizes = nullptr;
    int count = 0;
    if (!layout_samples(bytes, track.stbl, &offsets, &sizes, &count)) return nullptr;

    size_t frame_bytes = (size_t)track.channels * 2 * AAC_FRAME;
    size_t data_size = (size_t)count * frame_bytes;
    // The same cap as every other converter: sample tables can name one
    // small frame many thousand times, which would decode to hundreds of
    // megabytes of sound that the pack stores and every start loads.
    if (44 + (uint64_t)data_size > JINGLE_WAV_MAX) {
        free(offsets);
        free(sizes);
        return nullptr;
    }
    AacDecoder *dec = (AacDecoder *)calloc(1, sizeof(AacDecoder));
    uint8_t *wav = (uint8_t *)malloc(44 + data_size);
    int ok = dec && wav;
    if (ok) aac_init(dec, track.sampling_index, track.channels);
    for (int i = 0; ok && i < count; i++) {
        if (g_aac_progress && i % 32 == 0) g_aac_progress(i, count);
        if (offsets[i] > length || sizes[i] > length - offsets[i]) {
            ok = 0;
            break;
        }
        AacBits bits = {bytes + offsets[i], (size_t)sizes[i] * 8, 0, 0};
        int decoded = decode_block(dec, &bits);
        if (decoded != track.channels || dec->sbr_seen) {
            ok = 0;
            break;
        }
        frame_to_s16(dec, track.channels, wav + 44 + (size_t)i * frame_bytes);
    }
    free(dec);
    free(offsets);
    free(sizes);
    if (!ok) {
        free(wav);
        return nullptr;
    }
    wav_header_write(wav, track.channels, AAC_SAMPLE_RATES[track.sampling_index], (uint32_t)data_size);
    *out_length = 44 + data_size;
    return wav;
}
