// Vector quantisation of a square ARGB4444 texture: every 2x2 block becomes one
// byte that picks one of 256 codebook blocks, trained by k-means.
//
// Sprite sheets repeat blocks a great deal (a few thousand distinct blocks in
// tens of thousands), and the nearest codeword depends on the vector alone, so
// the search runs once per distinct vector and the means are built from
// counts: sums of 4-bit values in double are exact in any order. The result is
// bit for bit the one of plain k-means over every training vector in order.
// This file is compiled without floating-point contraction, and the search
// sums the 16 products of a dot product in component order, so the winners do
// not depend on the compiler or the machine.
#include "tools/tools_internal.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VQ_SSE2 1
#endif

namespace {

struct VqWork {
    float codebook[VQ_CODEBOOK_ENTRIES][VQ_DIM];
    // The codebook transposed (component-major) and its squared lengths, so that
    // the search runs one multiply-add over several codewords per component.
    alignas(16) float columns[VQ_DIM][VQ_CODEBOOK_ENTRIES];
    alignas(16) float length[VQ_CODEBOOK_ENTRIES];
    double sums[VQ_CODEBOOK_ENTRIES][VQ_DIM];
    int counts[VQ_CODEBOOK_ENTRIES];
};

// Distinct vectors of a list of block keys, in order of first appearance.
struct VqDistinct {
    int count;
    uint64_t *keys;    // per distinct vector
    float *vectors;    // per distinct vector, VQ_DIM floats
    int *of_item;      // distinct id of every item of the list
    int *weight;       // items per distinct vector
    int *first;        // offsets into `items`, count + 1 of them
    int *items;        // item indices grouped by distinct vector, ascending within a group
};

uint32_t vq_lcg_next(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

// A 2x2 block as one key: upper-left, lower-left, upper-right, lower-right texel.
uint64_t vq_block_key(const uint16_t *texels, int width, int bx, int by) {
    const uint16_t *top = texels + (size_t)(2 * by) * width + 2 * bx;
    const uint16_t *bottom = top + width;
    return (uint64_t)top[0] | (uint64_t)bottom[0] << 16 | (uint64_t)top[1] << 32 | (uint64_t)bottom[1] << 48;
}

// The block's 16 components: per texel alpha, red, green, blue.
void vq_key_vector(uint64_t key, float *v) {
    for (int t = 0; t < 4; t++) {
        unsigned texel = (unsigned)(key >> (16 * t)) & 0xFFFFu;
        v[t * 4 + 0] = (float)(texel >> 12);
        v[t * 4 + 1] = (float)((texel >> 8) & 15);
        v[t * 4 + 2] = (float)((texel >> 4) & 15);
        v[t * 4 + 3] = (float)(texel & 15);
    }
}

void vq_distinct_free(VqDistinct *d) {
    free(d->keys);
    free(d->vectors);
    free(d->of_item);
    free(d->weight);
    free(d->first);
    free(d->items);
    memset(d, 0, sizeof *d);
}

// Groups `n` keys by value with an open-addressing table. 0 when memory runs out.
int vq_distinct_build(const uint64_t *keys, int n, VqDistinct *d) {
    memset(d, 0, sizeof *d);
    size_t slots = 1024;
    while (slots < (size_t)n * 2) slots *= 2;
    int *table = (int *)malloc(slots * sizeof(int));  // distinct id + 1, 0 for free
    d->keys = (uint64_t *)malloc((size_t)n * sizeof(uint64_t));
    d->of_item = (int *)malloc((size_t)n * sizeof(int));
    d->weight = (int *)calloc((size_t)n, sizeof(int));
    d->first = (int *)malloc(((size_t)n + 1) * sizeof(int));
    d->items = (int *)malloc((size_t)n * sizeof(int));
    if (!table || !d->keys || !d->of_item || !d->weight || !d->first || !d->items) {
        free(table);
        vq_distinct_free(d);
        return 0;
    }
    memset(table, 0, slots * sizeof(int));
    for (int i = 0; i < n; i++) {
        uint64_t key = keys[i];
        size_t h = (size_t)((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
        while (table[h] && d->keys[table[h] - 1] != key) h = (h + 1) & (slots - 1);
        if (!table[h]) {
            d->keys[d->count] = key;
            table[h] = ++d->count;
        }
        int id = table[h] - 1;
        d->of_item[i] = id;
        d->weight[id]++;
    }
    free(table);
    d->first[0] = 0;
    for (int id = 0; id < d->count; id++) d->first[id + 1] = d->first[id] + d->weight[id];
    int *fill = (int *)malloc((size_t)(d->count ? d->count : 1) * sizeof(int));
    d->vectors = (float *)malloc((size_t)(d->count ? d->count : 1) * VQ_DIM * sizeof(float));
    if (!fill || !d->vectors) {
        free(fill);
        vq_distinct_free(d);
        return 0;
    }
    memcpy(fill, d->first, (size_t)d->count * sizeof(int));
    for (int i = 0; i < n; i++) d->items[fill[d->of_item[i]]++] = i;
    free(fill);
    for (int id = 0; id < d->count; id++) vq_key_vector(d->keys[id], d->vectors + (size_t)id * VQ_DIM);
    return 1;
}

void vq_prepare_search(VqWork *w) {
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        float len = 0;
        for (int j = 0; j < VQ_DIM; j++) {
            len += w->codebook[k][j] * w->codebook[k][j];
            w->columns[j][k] = w->codebook[k][j];
        }
        w->length[k] = len;
    }
}

// The codeword with the smallest |c|^2 - 2 c.v; the lower index wins a tie.
// Each value is the dot product summed in component order, as one lane.
#ifdef VQ_SSE2

// Four vectors against all codewords, eight codewords at a time.
void vq_nearest4(const VqWork *w, const float *const v[4], int best_out[4]) {
    __m128 best_value[4][2];
    __m128i best_index[4][2];
    const __m128i step = _mm_set1_epi32(8);
    __m128i index_lo = _mm_setr_epi32(0, 1, 2, 3), index_hi = _mm_setr_epi32(4, 5, 6, 7);
    for (int q = 0; q < 4; q++)
        for (int h = 0; h < 2; h++) {
            best_value[q][h] = _mm_set1_ps(3.0e38f);
            best_index[q][h] = _mm_setzero_si128();
        }
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k += 8) {
        __m128 dot[4][2];
        for (int q = 0; q < 4; q++) dot[q][0] = dot[q][1] = _mm_setzero_ps();
        for (int j = 0; j < VQ_DIM; j++) {
            __m128 c0 = _mm_load_ps(&w->columns[j][k]);
            __m128 c1 = _mm_load_ps(&w->columns[j][k + 4]);
            for (int q = 0; q < 4; q++) {
                __m128 x = _mm_set1_ps(v[q][j]);
                dot[q][0] = _mm_add_ps(dot[q][0], _mm_mul_ps(c0, x));
                dot[q][1] = _mm_add_ps(dot[q][1], _mm_mul_ps(c1, x));
            }
        }
        __m128 len0 = _mm_load_ps(&w->length[k]);
        __m128 len1 = _mm_load_ps(&w->length[k + 4]);
        for (int q = 0; q < 4; q++) {
            __m128 value0 = _mm_sub_ps(len0, _mm_add_ps(dot[q][0], dot[q][0]));
            __m128 value1 = _mm_sub_ps(len1, _mm_add_ps(dot[q][1], dot[q][1]));
            __m128 less0 = _mm_cmplt_ps(value0, best_value[q][0]);
            __m128 less1 = _mm_cmplt_ps(value1, best_value[q][1]);
            best_value[q][0] = _mm_or_ps(_mm_and_ps(less0, value0), _mm_andnot_ps(less0, best_value[q][0]));
            best_value[q][1] = _mm_or_ps(_mm_and_ps(less1, value1), _mm_andnot_ps(less1, best_value[q][1]));
            __m128i m0 = _mm_castps_si128(less0), m1 = _mm_castps_si128(less1);
            best_index[q][0] = _mm_or_si128(_mm_and_si128(m0, index_lo), _mm_andnot_si128(m0, best_index[q][0]));
            best_index[q][1] = _mm_or_si128(_mm_and_si128(m1, index_hi), _mm_andnot_si128(m1, best_index[q][1]));
        }
        index_lo = _mm_add_epi32(index_lo, step);
        index_hi = _mm_add_epi32(index_hi, step);
    }
    // Lane by lane: the smallest value, and the lowest index among equals.
    for (int q = 0; q < 4; q++) {
        alignas(16) float values[8];
        alignas(16) int indices[8];
        _mm_store_ps(values, best_value[q][0]);
        _mm_store_ps(values + 4, best_value[q][1]);
        _mm_store_si128((__m128i *)indices, best_index[q][0]);
        _mm_store_si128((__m128i *)(indices + 4), best_index[q][1]);
        int best = 0;
        for (int l = 1; l < 8; l++)
            if (values[l] < values[best] || (values[l] == values[best] && indices[l] < indices[best])) best = l;
        best_out[q] = indices[best];
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VQ_AVX2 1

// The same search sixteen codewords at a time, on processors that have AVX2.
// Only separate multiplies and adds: the arithmetic of every lane is unchanged.
__attribute__((target("avx2"))) void vq_nearest4_avx2(const VqWork *w, const float *const v[4], int best_out[4]) {
    __m256 best_value[4][2];
    __m256i best_index[4][2];
    const __m256i step = _mm256_set1_epi32(16);
    __m256i index_lo = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i index_hi = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
    for (int q = 0; q < 4; q++)
        for (int h = 0; h < 2; h++) {
            best_value[q][h] = _mm256_set1_ps(3.0e38f);
            best_index[q][h] = _mm256_setzero_si256();
        }
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k += 16) {
        __m256 dot[4][2];
        for (int q = 0; q < 4; q++) dot[q][0] = dot[q][1] = _mm256_setzero_ps();
        for (int j = 0; j < VQ_DIM; j++) {
            __m256 c0 = _mm256_loadu_ps(&w->columns[j][k]);
            __m256 c1 = _mm256_loadu_ps(&w->columns[j][k + 8]);
            for (int q = 0; q < 4; q++) {
                __m256 x = _mm256_set1_ps(v[q][j]);
                dot[q][0] = _mm256_add_ps(dot[q][0], _mm256_mul_ps(c0, x));
                dot[q][1] = _mm256_add_ps(dot[q][1], _mm256_mul_ps(c1, x));
            }
        }
        __m256 len0 = _mm256_loadu_ps(&w->length[k]);
        __m256 len1 = _mm256_loadu_ps(&w->length[k + 8]);
        for (int q = 0; q < 4; q++) {
            __m256 value0 = _mm256_sub_ps(len0, _mm256_add_ps(dot[q][0], dot[q][0]));
            __m256 value1 = _mm256_sub_ps(len1, _mm256_add_ps(dot[q][1], dot[q][1]));
            __m256 less0 = _mm256_cmp_ps(value0, best_value[q][0], _CMP_LT_OQ);
            __m256 less1 = _mm256_cmp_ps(value1, best_value[q][1], _CMP_LT_OQ);
            best_value[q][0] = _mm256_blendv_ps(best_value[q][0], value0, less0);
            best_value[q][1] = _mm256_blendv_ps(best_value[q][1], value1, less1);
            best_index[q][0] = _mm256_blendv_epi8(best_index[q][0], index_lo, _mm256_castps_si256(less0));
            best_index[q][1] = _mm256_blendv_epi8(best_index[q][1], index_hi, _mm256_castps_si256(less1));
        }
        index_lo = _mm256_add_epi32(index_lo, step);
        index_hi = _mm256_add_epi32(index_hi, step);
    }
    for (int q = 0; q < 4; q++) {
        alignas(32) float values[16];
        alignas(32) int indices[16];
        _mm256_store_ps(values, best_value[q][0]);
        _mm256_store_ps(values + 8, best_value[q][1]);
        _mm256_store_si256((__m256i *)indices, best_index[q][0]);
        _mm256_store_si256((__m256i *)(indices + 8), best_index[q][1]);
        int best = 0;
        for (int l = 1; l < 16; l++)
            if (values[l] < values[best] || (values[l] == values[best] && indices[l] < indices[best])) best = l;
        best_out[q] = indices[best];
    }
}

int vq_have_avx2() {
    static const int have = __builtin_cpu_supports("avx2") ? 1 : 0;
    return have;
}
#endif

#endif

int vq_nearest(const VqWork *w, const float *v) {
    float dot[VQ_CODEBOOK_ENTRIES];
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) dot[k] = 0;
    for (int j = 0; j < VQ_DIM; j++) {
        float c = v[j];
        const float *col = w->columns[j];
        for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) dot[k] += col[k] * c;
    }
    int best = 0;
    float best_value = w->length[0] - 2 * dot[0];
    for (int k = 1; k < VQ_CODEBOOK_ENTRIES; k++) {
        float value = w->length[k] - 2 * dot[k];
        if (value < best_value) {
            best_value = value;
            best = k;
        }
    }
    return best;
}

// Nearest codeword of each of `count` vectors.
void vq_assign(const VqWork *w, const float *vectors, int count, int *assign) {
    int i = 0;
#ifdef VQ_SSE2
#ifdef VQ_AVX2
    const int wide = g_vq_wide_search != 0 && vq_have_avx2();
#else
    const int wide = 0;
#endif
    for (; i + 4 <= count; i += 4) {
        const float *v[4] = {vectors + (size_t)i * VQ_DIM, vectors + (size_t)(i + 1) * VQ_DIM,
                             vectors + (size_t)(i + 2) * VQ_DIM, vectors + (size_t)(i + 3) * VQ_DIM};
#ifdef VQ_AVX2
        if (wide) {
            vq_nearest4_avx2(w, v, assign + i);
            continue;
        }
#endif
        (void)wide;
        vq_nearest4(w, v, assign + i);
    }
#endif
    for (; i < count; i++) assign[i] = vq_nearest(w, vectors + (size_t)i * VQ_DIM);
}

float vq_distance(const float *a, const float *b) {
    float d = 0;
    for (int j = 0; j < VQ_DIM; j++) d += (a[j] - b[j]) * (a[j] - b[j]);
    return d;
}

// One k-means update over the distinct training vectors. `distance` holds each
// distinct vector's distance to its codeword; `used` counts, per distinct
// vector, how many of its copies an empty codeword already took (their
// distance counts as 0 from then on).
void vq_update(VqWork *w, const VqDistinct *d, const int *assign, const float *distance, int *used) {
    memset(w->sums, 0, sizeof w->sums);
    memset(w->counts, 0, sizeof w->counts);
    for (int id = 0; id < d->count; id++) {
        int k = assign[id];
        const float *v = d->vectors + (size_t)id * VQ_DIM;
        double n = (double)d->weight[id];
        for (int j = 0; j < VQ_DIM; j++) w->sums[k][j] += n * v[j];
        w->counts[k] += d->weight[id];
    }
    memset(used, 0, (size_t)d->count * sizeof(int));
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        if (w->counts[k] > 0) {
            for (int j = 0; j < VQ_DIM; j++) w->codebook[k][j] = (float)(w->sums[k][j] / w->counts[k]);
            continue;
        }
        // An unused codeword moves to the worst-served training vector (the
        // first in training order on a tie); clearing that vector's distance
        // sends the next unused codeword elsewhere. A copy of a vector stands
        // in the training order at its own place, so among equal distances the
        // group whose next untaken copy comes first wins.
        int far = -1;
        for (int id = 0; id < d->count; id++) {
            if (used[id] == d->weight[id] || !(distance[id] > 0)) continue;
            if (far < 0 || distance[id] > distance[far] ||
                (distance[id] == distance[far] && d->items[d->first[id] + used[id]] < d->items[d->first[far] + used[far]]))
                far = id;
        }
        int source;
        if (far < 0) {
            source = d->of_item[0];  // every distance is 0: the first training vector
        } else {
            source = far;
            used[far]++;
        }
        memcpy(w->codebook[k], d->vectors + (size_t)source * VQ_DIM, sizeof w->codebook[k]);
    }
}

}  // namespace

int g_vq_wide_search = -1;

int vq_compress(const uint16_t *texels, int width, int height, uint8_t *out) {
    if (!texels || !out || width != height || width < 2 || (width & (width - 1)) != 0 || width > 32768) return 0;
    const int grid = width / 2;
    const int blocks = grid * grid;
    const int train_count = blocks <= VQ_MAX_TRAINING ? blocks : VQ_MAX_TRAINING;

    VqWork *w = (VqWork *)calloc(1, sizeof(VqWork));
    uint64_t *block_keys = (uint64_t *)malloc((size_t)blocks * sizeof(uint64_t));
    uint64_t *train_keys = blocks > train_count ? (uint64_t *)malloc((size_t)train_count * sizeof(uint64_t)) : block_keys;
    VqDistinct train = {}, all = {};
    int *assign = nullptr, *used = nullptr;
    float *distance = nullptr;
    int ok = 0;
    if (!w || !block_keys || !train_keys) goto done;

    // 1. Block vectors in row-major block order, kept as keys.
    for (int by = 0; by < grid; by++)
        for (int bx = 0; bx < grid; bx++) block_keys[(size_t)by * grid + bx] = vq_block_key(texels, width, bx, by);

    {
        // 2. Training set: every block, or a fixed pseudo-random sample of large textures.
        uint32_t state = 12345;
        if (train_keys != block_keys)
            for (int i = 0; i < train_count; i++) train_keys[i] = block_keys[(vq_lcg_next(&state) >> 8) % (uint32_t)blocks];

        // 3. Initial codebook from the same generator.
        for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++)
            vq_key_vector(train_keys[(vq_lcg_next(&state) >> 8) % (uint32_t)train_count], w->codebook[k]);
    }

    if (!vq_distinct_build(train_keys, train_count, &train)) goto done;
    assign = (int *)malloc((size_t)train.count * sizeof(int));
    distance = (float *)malloc((size_t)train.count * sizeof(float));
    used = (int *)malloc((size_t)train.count * sizeof(int));
    if (!assign || !distance || !used) goto done;

    // 4. k-means rounds; once an update leaves the codebook as it was, every
    // later round would repeat it.
    for (int round = 0; round < VQ_ROUNDS; round++) {
        vq_prepare_search(w);
        vq_assign(w, train.vectors, train.count, assign);
        for (int id = 0; id < train.count; id++)
            distance[id] = vq_distance(train.vectors + (size_t)id * VQ_DIM, w->codebook[assign[id]]);
        float before[VQ_CODEBOOK_ENTRIES][VQ_DIM];
        memcpy(before, w->codebook, sizeof before);
        vq_update(w, &train, assign, distance, used);
        if (memcmp(before, w->codebook, sizeof before) == 0) break;
    }

    // 5. Components to whole 4-bit values.
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        for (int j = 0; j < VQ_DIM; j++) {
            float c = w->codebook[k][j];
            w->codebook[k][j] = c < 0 ? 0.0f : c > 15 ? 15.0f : (float)(int)(c + 0.5f);
        }
    }

    // 6. Every block against the final codebook, once per distinct block.
    free(assign);
    assign = nullptr;
    if (train_keys == block_keys) {
        all = train;
        train = {};
    } else if (!vq_distinct_build(block_keys, blocks, &all)) {
        goto done;
    }
    assign = (int *)malloc((size_t)all.count * sizeof(int));
    if (!assign) goto done;
    vq_prepare_search(w);
    vq_assign(w, all.vectors, all.count, assign);

    // 7. Codebook texels, then the indices in twiddled order.
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        for (int t = 0; t < 4; t++) {
            const float *c = &w->codebook[k][t * 4];
            unsigned texel = (unsigned)c[0] << 12 | (unsigned)c[1] << 8 | (unsigned)c[2] << 4 | (unsigned)c[3];
            out[(k * 4 + t) * 2] = (uint8_t)texel;
            out[(k * 4 + t) * 2 + 1] = (uint8_t)(texel >> 8);
        }
    }
    {
        uint8_t *indices = out + VQ_CODEBOOK_BYTES;
        for (int by = 0; by < grid; by++)
            for (int bx = 0; bx < grid; bx++) {
                size_t b = (size_t)by * grid + bx;
                indices[dtx_twiddle((uint32_t)bx, (uint32_t)by)] = (uint8_t)assign[all.of_item[b]];
            }
    }
    ok = 1;

done:
    vq_distinct_free(&train);
    vq_distinct_free(&all);
    free(assign);
    free(distance);
    free(used);
    if (train_keys != block_keys) free(train_keys);
    free(block_keys);
    free(w);
    return ok;
}
