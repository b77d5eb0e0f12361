// Test-only helpers for the AAC tests: a bit writer, hand-made raw data
// blocks and a small MP4/3GP box builder.
#pragma once

#include "import/aac_internal.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace aac_fixtures {

using Bytes = std::vector<uint8_t>;

struct BitWriter {
    Bytes bytes;
    size_t bits = 0;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
            bits++;
        }
    }
    // The codeword of `index` in `book`.
    void code(const AacHuffBook &book, int index) {
        for (int i = 0; i < book.count; i++) {
            if (book.codes[i].index == index) {
                put(book.codes[i].code, book.codes[i].length);
                return;
            }
        }
        put(0, 32);  // not in the book: garbage
    }
    AacBits reader() const { return AacBits{bytes.data(), bits, 0, 0}; }
};

// ics_info for a long-only frame with `max_sfb` bands.
inline void put_long_info(BitWriter &w, int max_sfb, int shape = 0) {
    w.put(0, 1);  // reserved
    w.put(AAC_ONLY_LONG, 2);
    w.put((uint32_t)shape, 1);
    w.put((uint32_t)max_sfb, 6);
    w.put(0, 1);  // predictor
}

// A silent individual channel stream (no bands) after the element header.
inline void put_silent_stream(BitWriter &w, bool with_info = true) {
    w.put(100, 8);  // global gain
    if (with_info) put_long_info(w, 0);
    w.put(0, 1);  // pulse
    w.put(0, 1);  // tns
    w.put(0, 1);  // gain control
}

// A whole raw data block: silence for 1 or 2 channels, then END.
inline Bytes silent_block(int channels, bool sbr_fill = false) {
    BitWriter w;
    if (channels == 1) {
        w.put(0, 3);
        w.put(0, 4);
        put_silent_stream(w);
    } else {
        w.put(1, 3);
        w.put(0, 4);
        w.put(0, 1);  // no common window
        put_silent_stream(w);
        put_silent_stream(w);
    }
    if (sbr_fill) {
        w.put(6, 3);
        w.put(1, 4);   // one byte
        w.put(13, 4);  // spectral band replication data
        w.put(0, 4);
    }
    w.put(7, 3);
    return w.bytes;
}

// ---------------------------------------------------------------- boxes

inline void be32(Bytes &b, uint32_t v) {
    for (int i = 3; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
}
inline Bytes box(const char *type, const Bytes &payload) {
    Bytes b;
    be32(b, (uint32_t)(payload.size() + 8));
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)type[i]);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TrackSpec {
    int object_type = 2;
    int sampling_index = 4;
    int channels = 2;
    const char *entry_type = "mp4a";
    int sample_count = 3;
    uint32_t sample_size = 0;       // 0: a size table
    int stsz_count_override = -1;
    std::vector<std::pair<uint32_t, uint32_t>> stsc = {};  // empty: all samples in chunk 1
    std::vector<uint32_t> chunk_offsets = {};              // filled by the file builder when empty
};

inline Bytes esds_box(int object_type, int sampling_index, int channels) {
    Bytes dsi = {(uint8_t)((object_type << 3) | (sampling_index >> 1)),
                 (uint8_t)(((sampling_index & 1) << 7) | (channels << 3))};
    Bytes dcd = {0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 13 bytes
    dcd.push_back(5);
    dcd.push_back((uint8_t)dsi.size());
    dcd.insert(dcd.end(), dsi.begin(), dsi.end());
    Bytes es = {0, 1, 0};  // ES id, flags
    es.push_back(4);
    es.push_back((uint8_t)dcd.size());  // 13 bytes, then the tag-5 descriptor
    es.insert(es.end(), dcd.begin(), dcd.end());
    Bytes payload = {0, 0, 0, 0};
    payload.push_back(3);
    payload.push_back((uint8_t)es.size());
    payload.insert(payload.end(), es.begin(), es.end());
    return box("esds", payload);
}

inline Bytes stbl_box(const TrackSpec &t, const std::vector<uint32_t> &sizes, const std::vector<uint32_t> &offsets) {
    Bytes entry;
    entry.insert(entry.end(), 6, 0);          // reserved
    entry.push_back(0), entry.push_back(1);   // data reference index
    entry.insert(entry.end(), 8, 0);          // reserved
    entry.push_back(0), entry.push_back((uint8_t)t.channels);
    entry.push_back(0), entry.push_back(16);  // sample size
    entry.insert(entry.end(), 4, 0);
    be32(entry, 44100u << 16);
    Bytes sample_entry = box(t.entry_type, cat({entry, esds_box(t.object_type, t.sampling_index, t.channels)}));
    Bytes stsd = {0, 0, 0, 0};
    be32(stsd, 1);
    stsd.insert(stsd.end(), sample_entry.begin(), sample_entry.end());

    Bytes stsz = {0, 0, 0, 0};
    be32(stsz, t.sample_size);
    be32(stsz, t.stsz_count_override >= 0 ? (uint32_t)t.stsz_count_override : (uint32_t)sizes.size());
    if (!t.sample_size)
        for (uint32_t s : sizes) be32(stsz, s);

    Bytes stsc = {0, 0, 0, 0};
    std::vector<std::pair<uint32_t, uint32_t>> runs = t.stsc;
    if (runs.empty()) runs.push_back({1, (uint32_t)sizes.size()});
    be32(stsc, (uint32_t)runs.size());
    for (auto &r : runs) {
        be32(stsc, r.first);
        be32(stsc, r.second);
        be32(stsc, 1);
    }
    Bytes stco = {0, 0, 0, 0};
    be32(stco, (uint32_t)offsets.size());
    for (uint32_t o : offsets) be32(stco, o);
    return box("stbl", cat({box("stsd", stsd), box("stsz", stsz), box("stsc", stsc), box("stco", stco)}));
}

inline Bytes trak_box(const Bytes &stbl) { return box("trak", box("mdia", box("minf", stbl))); }

// A 3GP image: "ftyp", then "moov" and "mdat" in the asked order, the
// given blocks back to back in "mdat" as one chunk (or as the given chunk table).
inline Bytes mp4_build(const TrackSpec &t, const std::vector<Bytes> &blocks, bool moov_first,
                       const Bytes &extra_trak = Bytes()) {
    std::vector<uint32_t> sizes;
    Bytes media;
    for (const Bytes &b : blocks) {
        sizes.push_back((uint32_t)b.size());
        media.insert(media.end(), b.begin(), b.end());
    }
    Bytes ftyp = box("ftyp", {'3', 'g', 'p', '4', 0, 0, 0, 0});
    // Two passes: the moov size does not depend on the offsets' values.
    std::vector<uint32_t> offsets = t.chunk_offsets.empty() ? std::vector<uint32_t>{0} : t.chunk_offsets;
    Bytes moov = box("moov", cat({extra_trak, trak_box(stbl_box(t, sizes, offsets))}));
    uint32_t mdat_start = (uint32_t)(ftyp.size() + (moov_first ? moov.size() : 0) + 8);
    if (t.chunk_offsets.empty()) offsets = {mdat_start};
    else
        for (uint32_t &o : offsets) o += mdat_start;
    moov = box("moov", cat({extra_trak, trak_box(stbl_box(t, sizes, offsets))}));
    Bytes mdat = box("mdat", media);
    return moov_first ? cat({ftyp, moov, mdat}) : cat({ftyp, mdat, moov});
}

inline uint32_t le32_at(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint32_t le16_at(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8; }

}  // namespace aac_fixtures
