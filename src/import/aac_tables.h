// Constant tables of the AAC-LC decoder (generated into aac_tables.cpp by
// scripts/gen-aac-tables.py).
#pragma once

#ifndef KBL_LAYER_IMPORT
#error "import/aac_tables.h: this library may not use src/import/ (the layer rules are in CMakeLists.txt)"
#endif

#include <cstdint>

#define AAC_HUFF_MAX_LENGTH 19

// One codeword: `code` is its `length` bits read most significant first;
// `index` is the book's symbol.
struct AacHuffCode {
    uint32_t code;
    uint8_t length;
    uint16_t index;
};

// Codes sorted by length, then by code; the codes of length L are
// codes[first_at_length[L]] .. codes[first_at_length[L + 1] - 1].
struct AacHuffBook {
    const AacHuffCode *codes;
    uint16_t count;
    uint8_t min_length;
    uint8_t max_length;
    uint8_t dimension;  // 4 (quadruples) or 2 (pairs); 1 for the scale factor book
    uint8_t is_signed;
    uint8_t lav;
    uint8_t modulus;
    uint8_t offset;
    uint16_t first_at_length[AAC_HUFF_MAX_LENGTH + 2];
};

extern const AacHuffBook AAC_SF_BOOK;
extern const AacHuffBook AAC_SPECTRAL_BOOKS[11];  // books 1..11 at 0..10

extern const uint8_t AAC_SWB_LONG_COUNT[12];
extern const uint16_t AAC_SWB_LONG[12][52];
extern const uint8_t AAC_SWB_SHORT_COUNT[12];
extern const uint16_t AAC_SWB_SHORT[12][16];
extern const uint8_t AAC_TNS_MAX_BANDS_LONG[12];
extern const uint8_t AAC_TNS_MAX_BANDS_SHORT[12];
extern const int AAC_SAMPLE_RATES[12];
