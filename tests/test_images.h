// Small writers of test inputs shared by tests and benchmarks: pack images
// and uncompressed RGBA PNG files. No test framework needed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testimg {

// Little-endian, low byte first, with v cut to 16 bits: 0x1234 becomes the bytes 34 12.
inline void put16(std::string &s, unsigned v) {
    s.push_back((char)(v & 0xFF));
    s.push_back((char)((v >> 8) & 0xFF));
}

// Little-endian, low byte first.
inline void put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// A pack laid out as the writer lays it: directory, then the data back to back.
inline std::string pack_image(const std::vector<std::pair<std::string, std::string>> &entries) {
    // The header is 12 bytes: the 8-byte magic plus a 4-byte count. Each directory entry takes 2
    // bytes of name length, the name, then a 4-byte offset and a 4-byte size. With one entry named
    // "a", the data starts at 23. Offsets count from the start of the image.
    size_t dir = 12;
    for (const auto &e : entries) dir += 2 + e.first.size() + 8;
    std::string s = "KBLPACK1";
    put32(s, (uint32_t)entries.size());
    uint32_t off = (uint32_t)dir;
    for (const auto &e : entries) {
        put16(s, (unsigned)e.first.size());
        s += e.first;
        put32(s, off);
        put32(s, (uint32_t)e.second.size());
        off += (uint32_t)e.second.size();
    }
    // The data goes in directory order, so each entry's offset matches where its bytes land.
    for (const auto &e : entries) s += e.second;
    return s;
}

// Big-endian, as PNG lengths and checksums require.
inline void put32be(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

// Bitwise CRC-32 with the reflected polynomial. 0u - (c & 1) is all ones when the low bit is set,
// and zero otherwise.
inline uint32_t crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The length counts only the data, while the CRC covers the type and the data but not the length.
inline void png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    put32be(out, (uint32_t)data.size());
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32be(out, crc32(body.data(), body.size()));
}

// An RGBA PNG (pixels 0xRRGGBBAA) with stored, uncompressed deflate blocks.
inline std::vector<uint8_t> png_encode(int w, int h, const std::vector<uint32_t> &rgba) {
    // rgba must hold w*h pixels. Each row starts with filter byte 0, then R, G, B, A taken from
    // the highest byte down.
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t p = rgba[(size_t)y * w + x];
            raw.push_back((uint8_t)(p >> 24));
            raw.push_back((uint8_t)(p >> 16));
            raw.push_back((uint8_t)(p >> 8));
            raw.push_back((uint8_t)p);
        }
    }
    // zlib header, then stored blocks of at most 65535 bytes. Each block has a final-flag byte,
    // then LEN and its one's complement, both little-endian. The do-while gives even an empty
    // image one final empty block.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back((uint8_t)n);
        z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n);
        z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, written big-endian after the blocks.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put32be(ihdr, (uint32_t)w);
    put32be(ihdr, (uint32_t)h);
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace all 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

}  // namespace testimg
