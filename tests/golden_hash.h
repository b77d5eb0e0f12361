// The hash that pins outputs in the golden tests (64-bit FNV-1a), and the way
// it is printed: as the C++ literal to paste when an output changes on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace goldenfx {

inline uint64_t golden_fnv(const uint8_t *p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

inline std::string golden_hex(uint64_t h) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%016llxull", (unsigned long long)h);
    return buf;
}

}  // namespace goldenfx
