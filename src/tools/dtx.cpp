// Console texture files: 16-bit ARGB4444 texels, the halving of large sheets,
// the twiddled block order and the "DTX1" / "DTX2" layouts.
#include "tools/tools_internal.h"

#include <cstdlib>
#include <cstring>

// Rounds v*15/255 to the nearest whole value, so 0 maps to 0 and 255 to 15; for example, 128 gives
// (1920+127)/255 = 8.
static uint16_t dtx_nibble(uint8_t v) { return (uint16_t)(((unsigned)v * 15 + 127) / 255); }

uint16_t dtx_texel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Alpha takes the top nibble, then red, green and blue, each scaled to 0..15.
    return (uint16_t)(dtx_nibble(a) << 12 | dtx_nibble(r) << 8 | dtx_nibble(g) << 4 | dtx_nibble(b));
}

// Interleaves the low 16 bits of each coordinate: bit k of y goes to bit 2k and bit k of x to bit
// 2k+1. For example, (1,0) gives 2, (0,1) gives 1, (1,1) gives 3 and (2,0) gives 8.
uint32_t dtx_twiddle(uint32_t x, uint32_t y) {
    uint32_t t = 0;
    for (int k = 0; k < 16; k++) {
        t |= ((y >> k) & 1u) << (2 * k);
        t |= ((x >> k) & 1u) << (2 * k + 1);
    }
    return t;
}

// The power-of-two test v & (v-1) only runs once the range test has already excluded 0 and
// negative values.
int dtx_side_ok(int v) { return v >= DTX_MIN_SIDE && v <= DTX_MAX_SIDE && (v & (v - 1)) == 0; }

void dtx_halve(const uint8_t *rgba, int width, int height, uint8_t *out) {
    // With odd sizes, the last column or row has no partner and is dropped.
    int ow = width / 2, oh = height / 2;
    size_t stride = (size_t)width * 4;
    for (int y = 0; y < oh; y++) {
        for (int x = 0; x < ow; x++) {
            const uint8_t *p[4] = {
                rgba + (size_t)(2 * y) * stride + (size_t)(2 * x) * 4,
                rgba + (size_t)(2 * y) * stride + (size_t)(2 * x + 1) * 4,
                rgba + (size_t)(2 * y + 1) * stride + (size_t)(2 * x) * 4,
                rgba + (size_t)(2 * y + 1) * stride + (size_t)(2 * x + 1) * 4,
            };
            // The largest sums are 4*255 for w and 4*255*255 for the colours, so unsigned
            // arithmetic cannot overflow.
            unsigned w = 0, r = 0, g = 0, b = 0;
            for (const uint8_t *q : p) {
                w += q[3];
                r += (unsigned)q[0] * q[3];
                g += (unsigned)q[1] * q[3];
                b += (unsigned)q[2] * q[3];
            }
            uint8_t *o = out + ((size_t)y * ow + x) * 4;
            if (w == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
            } else {
                // Colour weighted by coverage, so transparent pixels do not
                // darken the edges of sprites.
                o[0] = (uint8_t)(r / w);
                o[1] = (uint8_t)(g / w);
                o[2] = (uint8_t)(b / w);
                // If the alphas are 255, 255, 0 and 0, alpha becomes 510/4 = 127, and the colour
                // comes only from the two opaque pixels.
                o[3] = (uint8_t)(w / 4);
            }
        }
    }
}

uint16_t *dtx_reduce(const uint8_t *rgba, int width, int height, int *out_width, int *out_height) {
    // Only the width decides, but both sides are halved: 512x64 becomes 256x32.
    int halve = width >= DTX_HALVE_WIDTH;
    int w = halve ? width / 2 : width;
    int h = halve ? height / 2 : height;
    *out_width = w;
    *out_height = h;
    size_t count = (size_t)w * (size_t)h;
    // An empty image still allocates one byte, so null always means out of memory.
    uint16_t *texels = (uint16_t *)malloc(count ? count * 2 : 1);
    if (!texels) return nullptr;
    const uint8_t *src = rgba;
    uint8_t *halved = nullptr;
    if (halve && count) {
        halved = (uint8_t *)malloc(count * 4);
        if (!halved) {
            free(texels);
            return nullptr;
        }
        dtx_halve(rgba, width, height, halved);
        src = halved;
    }
    for (size_t i = 0; i < count; i++)
        texels[i] = dtx_texel(src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3]);
    free(halved);
    return texels;
}

static void dtx_put_u16(uint8_t *p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void dtx_header(uint8_t *file, const char magic[4], int width, int height) {
    memcpy(file, magic, 4);
    dtx_put_u16(file + 4, (unsigned)width);
    dtx_put_u16(file + 6, (unsigned)height);
}

uint8_t *dtx_raw_file(const uint16_t *texels, int width, int height, size_t *out_size) {
    size_t count = (size_t)width * (size_t)height;
    // A 64x32 texture takes 8 + 2048*2 = 4104 bytes.
    size_t size = DTX_HEADER_SIZE + count * 2;
    uint8_t *file = (uint8_t *)malloc(size);
    if (!file) return nullptr;
    dtx_header(file, "DTX1", width, height);
    for (size_t i = 0; i < count; i++) dtx_put_u16(file + DTX_HEADER_SIZE + i * 2, texels[i]);
    *out_size = size;
    return file;
}

size_t dtx_vq_size(int side) {
    // Each 2x2 block takes one byte, so side 256 gives 8 + 2048 + 128*128 = 18440 bytes.
    size_t g = (size_t)(side / 2);
    return DTX_HEADER_SIZE + VQ_CODEBOOK_BYTES + g * g;
}
