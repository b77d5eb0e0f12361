// Fuzz target for the jingle's AAC-LC element decoder: raw data blocks
// straight into it, with the sampling index and channel count taken from the
// first byte. (The 3GP container has its own target, fuzz_3gp.)
#include "import/aac_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One decoder record, started afresh for every input so that runs do not
// depend on one another; its constant tables are the process's shared copy.
AacDecoder *g_work;

AacDecoder *fresh_decoder(int sampling_index, int channels) {
    if (!g_work) g_work = (AacDecoder *)malloc(sizeof(AacDecoder));
    if (!g_work) abort();
    memset(g_work, 0, sizeof(AacDecoder));
    aac_init(g_work, sampling_index, channels);
    return g_work;
}

void check_output(const AacDecoder *dec) {
    for (int c = 0; c < dec->channels; c++)
        for (int i = 0; i < AAC_FRAME; i++) (void)aac_sample_to_s16(dec->channel[c].output[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int sampling_index = (data[0] & 0x7F) % 12;
    int channels = (data[0] & 0x80) ? 2 : 1;
    AacDecoder *dec = fresh_decoder(sampling_index, channels);
    // The rest is a run of blocks of up to 768 bytes each, decoded in turn
    // so that overlap, window shapes and noise state carry between frames.
    size_t pos = 1;
    while (pos < size) {
        size_t n = size - pos;
        if (n > 768) n = 768;
        AacBits bits = {data + pos, n * 8, 0, 0};
        pos += n;
        int decoded = 0;
        while (bits.bit_len - bits.pos >= 3 && !bits.error) {
            uint32_t id = aac_bits_read(&bits, 3);
            int ok = 0;
            if ((id == 0 || id == 3) && decoded < channels) {
                ok = aac_decode_single(dec, &bits, decoded);
                decoded++;
            } else if (id == 1 && decoded == 0 && channels == 2) {
                ok = aac_decode_pair(dec, &bits, 0);
                decoded = 2;
            }
            if (!ok) break;
            if (bits.pos > bits.bit_len) abort();
            check_output(dec);
        }
    }
    return 0;
}
