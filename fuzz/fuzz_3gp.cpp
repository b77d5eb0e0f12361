// Fuzz target for the jingle's container: the whole 3GP demuxer and frame
// loop on any input, with the WAV image it returns checked for its layout.
#include "import/aac_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t len = 0;
    uint8_t *wav = decode_3gp_aac(data, size, &len);
    if (wav) {
        if (len < 44 || memcmp(wav, "RIFF", 4) != 0 || (len - 44) % 2048 != 0) abort();
        free(wav);
    }
    return 0;
}
