// Fuzz target: any bytes given as a compiled manifest are read or refused
// without a read outside them, and what is read is printable text.
#include "import/import_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check_text(const char *text, size_t cap) {
    size_t n = strnlen(text, cap);
    if (n == cap) abort();  // not terminated inside its field
    for (size_t i = 0; i < n; i++)
        if (text[i] < 0x20 || text[i] > 0x7E) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly the input's length, so that any read past it is seen.
    uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
    if (!copy) return 0;
    if (size) memcpy(copy, data, size);
    ApkIdentity id;
    int ok = axml_manifest_identity(copy, size, &id);
    check_text(id.package, sizeof id.package);
    check_text(id.version_name, sizeof id.version_name);
    check_text(id.split, sizeof id.split);
    if (ok && (!id.is_manifest || !id.package[0])) abort();
    if (id.version_code < -1 || id.version_code > 0xFFFFFFFFll) abort();
    free(copy);
    return 0;
}
