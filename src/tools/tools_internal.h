// What only the tools library's own files share: the console texture format
// (reduction, ARGB4444 texels, the twiddled order, "DTX1"/"DTX2" files) and
// the vector-quantisation compressor, which the tests drive directly. Every
// function here works on the buffers it is given and touches no shared state,
// so the export's worker threads call them freely.
#pragma once
#if !defined(KBL_INSIDE_TOOLS) && !defined(KBL_INSIDE_TESTS)
#error "tools/tools_internal.h: other libraries may not use src/tools/ internal headers"
#endif

#include "tools/tools.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- console textures

#define DTX_HEADER_SIZE 8
#define DTX_MIN_SIDE 8
#define DTX_MAX_SIDE 1024
#define DTX_HALVE_WIDTH 512  // sheets at least this wide are halved

#define VQ_CODEBOOK_ENTRIES 256
#define VQ_CODEBOOK_BYTES 2048  // 256 entries of four 16-bit texels
#define VQ_DIM 16               // a 2x2 block as alpha, red, green, blue per texel
#define VQ_MAX_TRAINING 16384
#define VQ_ROUNDS 14

// 8-bit RGBA to one ARGB4444 texel.
uint16_t dtx_texel(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Position of the 2x2 block (x, y) in the twiddled index order of a VQ texture.
uint32_t dtx_twiddle(uint32_t x, uint32_t y);
// 1 when v is a power of two between DTX_MIN_SIDE and DTX_MAX_SIDE.
int dtx_side_ok(int v);

// Halves an RGBA image (width and height rounded down), each 2x2 block averaged
// with alpha weights, into `out` ((w/2)*(h/2)*4 bytes).
void dtx_halve(const uint8_t *rgba, int width, int height, uint8_t *out);
// Reduces an RGBA sheet (halved when at least DTX_HALVE_WIDTH wide) and converts
// it to ARGB4444. Returns a malloc'ed texel array and the reduced size, or null
// when memory runs out (the size is set in every case; it may be 0).
uint16_t *dtx_reduce(const uint8_t *rgba, int width, int height, int *out_width, int *out_height);

// "DTX1" file: header and the texels row by row. Malloc'ed, or null.
uint8_t *dtx_raw_file(const uint16_t *texels, int width, int height, size_t *out_size);
// Writes the 8-byte header ("DTX1" or "DTX2", width, height).
void dtx_header(uint8_t *file, const char magic[4], int width, int height);
// Size of the "DTX2" file of an S x S texture: header, codebook, one byte per block.
size_t dtx_vq_size(int side);

// Fills `out` (2048 + (S/2)^2 bytes) with the codebook and the twiddled block
// indices of an S x S texture. 0 when the texture is not square with a
// power-of-two side of at least 2, or when memory runs out.
int vq_compress(const uint16_t *texels, int width, int height, uint8_t *out);
// Test hook. -1 (default): the codeword search uses AVX2 where the processor
// has it; 0: it never does (lets the tests compare both forms, which agree bit
// for bit).
extern int g_vq_wide_search;
