// Vector quantisation of a square ARGB4444 texture: every 2x2 block becomes one
// byte that picks one of 256 codebook blocks, trained by k-means.
#include "tools/tools.h"

#include <cstdlib>
#include <cstring>

namespace {

struct VqWork {
    float *vectors;   // one per block, row-major block order
    float *training;  // the vectors k-means learns from (may alias `vectors`)
    float *distance;  // remembered squared distance per training vector
    int *assign;      // nearest codeword per training vector
    double *sums;     // per codeword, VQ_DIM components
    int *counts;
    float codebook[VQ_CODEBOOK_ENTRIES][VQ_DIM];
    // The codebook transposed (component-major) and its squared lengths, so that
    // the search runs one multiply-add over all codewords per component.
    float columns[VQ_DIM][VQ_CODEBOOK_ENTRIES];
    float length[VQ_CODEBOOK_ENTRIES];
};

uint32_t vq_lcg_next(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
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

float vq_distance(const float *a, const float *b) {
    float d = 0;
    for (int j = 0; j < VQ_DIM; j++) d += (a[j] - b[j]) * (a[j] - b[j]);
    return d;
}

void vq_round(const VqWork *w, const int count, const float *training, int *assign, float *distance) {
    for (int i = 0; i < count; i++) {
        const float *v = training + (size_t)i * VQ_DIM;
        int k = vq_nearest(w, v);
        assign[i] = k;
        distance[i] = vq_distance(v, w->codebook[k]);
    }
}

void vq_update(VqWork *w, int count) {
    memset(w->sums, 0, sizeof(double) * VQ_CODEBOOK_ENTRIES * VQ_DIM);
    memset(w->counts, 0, sizeof(int) * VQ_CODEBOOK_ENTRIES);
    for (int i = 0; i < count; i++) {
        int k = w->assign[i];
        const float *v = w->training + (size_t)i * VQ_DIM;
        for (int j = 0; j < VQ_DIM; j++) w->sums[k * VQ_DIM + j] += v[j];
        w->counts[k]++;
    }
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        if (w->counts[k] > 0) {
            for (int j = 0; j < VQ_DIM; j++) w->codebook[k][j] = (float)(w->sums[k * VQ_DIM + j] / w->counts[k]);
            continue;
        }
        // An unused codeword moves to the worst-served vector; clearing that
        // vector's distance sends the next unused codeword elsewhere.
        int far = 0;
        for (int i = 1; i < count; i++)
            if (w->distance[i] > w->distance[far]) far = i;
        memcpy(w->codebook[k], w->training + (size_t)far * VQ_DIM, sizeof w->codebook[k]);
        w->distance[far] = 0;
    }
}

void vq_free(VqWork *w) {
    if (!w) return;
    if (w->training != w->vectors) free(w->training);
    free(w->vectors);
    free(w->distance);
    free(w->assign);
    free(w->sums);
    free(w->counts);
    free(w);
}

}  // namespace

int vq_compress(const uint16_t *texels, int width, int height, uint8_t *out) {
    if (!texels || !out || width != height || width < 2 || (width & (width - 1)) != 0 || width > 32768) return 0;
    const int grid = width / 2;
    const int blocks = grid * grid;
    const int train_count = blocks <= VQ_MAX_TRAINING ? blocks : VQ_MAX_TRAINING;
    const int assigned = blocks > train_count ? blocks : train_count;

    VqWork *w = (VqWork *)calloc(1, sizeof(VqWork));
    if (!w) return 0;
    w->vectors = (float *)malloc((size_t)blocks * VQ_DIM * sizeof(float));
    w->distance = (float *)malloc((size_t)train_count * sizeof(float));
    w->assign = (int *)malloc((size_t)assigned * sizeof(int));
    w->sums = (double *)malloc(sizeof(double) * VQ_CODEBOOK_ENTRIES * VQ_DIM);
    w->counts = (int *)malloc(sizeof(int) * VQ_CODEBOOK_ENTRIES);
    if (!w->vectors || !w->distance || !w->assign || !w->sums || !w->counts) {
        vq_free(w);
        return 0;
    }

    // 1. Block vectors: upper-left, lower-left, upper-right, lower-right texel,
    // each as alpha, red, green, blue.
    for (int by = 0; by < grid; by++) {
        for (int bx = 0; bx < grid; bx++) {
            float *v = w->vectors + ((size_t)by * grid + bx) * VQ_DIM;
            const int xs[4] = {2 * bx, 2 * bx, 2 * bx + 1, 2 * bx + 1};
            const int ys[4] = {2 * by, 2 * by + 1, 2 * by, 2 * by + 1};
            for (int t = 0; t < 4; t++) {
                uint16_t texel = texels[(size_t)ys[t] * width + xs[t]];
                v[t * 4 + 0] = (float)(texel >> 12);
                v[t * 4 + 1] = (float)((texel >> 8) & 15);
                v[t * 4 + 2] = (float)((texel >> 4) & 15);
                v[t * 4 + 3] = (float)(texel & 15);
            }
        }
    }

    // 2. Training set: every block, or a fixed pseudo-random sample of large textures.
    uint32_t state = 12345;
    if (blocks <= VQ_MAX_TRAINING) {
        w->training = w->vectors;
    } else {
        w->training = (float *)malloc((size_t)train_count * VQ_DIM * sizeof(float));
        if (!w->training) {
            vq_free(w);
            return 0;
        }
        for (int i = 0; i < train_count; i++) {
            uint32_t pick = (vq_lcg_next(&state) >> 8) % (uint32_t)blocks;
            memcpy(w->training + (size_t)i * VQ_DIM, w->vectors + (size_t)pick * VQ_DIM, VQ_DIM * sizeof(float));
        }
    }

    // 3. Initial codebook from the same generator.
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        uint32_t pick = (vq_lcg_next(&state) >> 8) % (uint32_t)train_count;
        memcpy(w->codebook[k], w->training + (size_t)pick * VQ_DIM, sizeof w->codebook[k]);
    }

    // 4. k-means rounds.
    for (int round = 0; round < VQ_ROUNDS; round++) {
        vq_prepare_search(w);
        vq_round(w, train_count, w->training, w->assign, w->distance);
        vq_update(w, train_count);
    }

    // 5. Components to whole 4-bit values.
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        for (int j = 0; j < VQ_DIM; j++) {
            float c = w->codebook[k][j];
            w->codebook[k][j] = c < 0 ? 0.0f : c > 15 ? 15.0f : (float)(int)(c + 0.5f);
        }
    }

    // 6. Every block against the final codebook.
    vq_prepare_search(w);
    for (int i = 0; i < blocks; i++) w->assign[i] = vq_nearest(w, w->vectors + (size_t)i * VQ_DIM);

    // 7. Codebook texels, then the indices in twiddled order.
    for (int k = 0; k < VQ_CODEBOOK_ENTRIES; k++) {
        for (int t = 0; t < 4; t++) {
            const float *c = &w->codebook[k][t * 4];
            unsigned texel = (unsigned)c[0] << 12 | (unsigned)c[1] << 8 | (unsigned)c[2] << 4 | (unsigned)c[3];
            out[(k * 4 + t) * 2] = (uint8_t)texel;
            out[(k * 4 + t) * 2 + 1] = (uint8_t)(texel >> 8);
        }
    }
    uint8_t *indices = out + VQ_CODEBOOK_BYTES;
    for (int by = 0; by < grid; by++)
        for (int bx = 0; bx < grid; bx++)
            indices[dtx_twiddle((uint32_t)bx, (uint32_t)by)] = (uint8_t)w->assign[(size_t)by * grid + bx];

    vq_free(w);
    return 1;
}
