// Level maps, the help text and the package manifest of the demo APK.
#include "demo/demo_internal.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- maps

// Cell values of the map format: 1 power orb, 2 dot, 3..11 bonus items (kinds 5..13).
#define CELL_ORB 1
#define CELL_DOT 2

// Bonus cells each theme favours (values 3..11 = item kinds 5..13), and the rare star.
static const uint8_t STAGE_ITEMS[8][2] = {{3, 4}, {5, 6}, {9, 10}, {7, 8}, {6, 7}, {4, 5}, {3, 9}, {8, 10}};
#define CELL_STAR 11

static int tri(int v, int period) {
    int m = v % (2 * period);
    return m < period ? m : 2 * period - m;
}

// Shape templates: whether a dot sits at visual column vc (0 = left edge) in row r of R.
static int shape_cell(int shape, int vc, int r, int R) {
    float x = vc - 7.5f, y = r - (R - 1) / 2.0f;
    switch (shape) {
    case 0:  // two rails with rungs every fourth row
        return vc == 4 || vc == 11 || (r % 4 == 2 && vc > 4 && vc < 11 && (vc & 1));
    case 1:  // zigzag ribbon
        return std::abs(vc - (2 + tri(r, 11))) <= 1;
    case 2: {  // diamond outline
        float d = std::fabs(x) / 7.0f + std::fabs(y) / (R / 2.0f);
        return d > 0.78f && d < 1.02f;
    }
    case 3: {  // heart
        float hx = x / 6.5f, hy = -y / (R / 2.2f) + 0.2f;
        float v = (hx * hx + hy * hy - 1);
        return v * v * v - hx * hx * hy * hy * hy < 0 && (vc + r) % 2 == 0;
    }
    case 4: {  // rings
        float d = std::sqrt(x * x + y * y * 0.9f);
        return (std::fabs(d - 6.5f) < 0.7f) || (std::fabs(d - 3.0f) < 0.6f);
    }
    case 5:  // arrow pointing up
        return (r < R - 7 && (vc == 7 || vc == 8)) || (r >= R - 7 && std::abs(vc - 7.5f) < (R - r) - 0.5f &&
                                                            std::abs(vc - 7.5f) > (R - r) - 2.5f);
    case 6:  // stairs
        return (r / 2) % 8 == (r % 16 < 8 ? vc / 2 : 7 - vc / 2) || (r % 2 == 0 && vc / 2 == (r / 2) % 8);
    case 7:  // checker band
        return vc >= 4 && vc < 12 && (vc + r) % 2 == 0;
    case 8: {  // two waves
        float w1 = 7.5f + 5.5f * std::sin(r * 0.55f), w2 = 7.5f - 5.5f * std::sin(r * 0.55f);
        return std::fabs(vc - w1) < 0.6f || std::fabs(vc - w2) < 0.6f;
    }
    case 9:  // a cross with a spine
        return std::fabs(std::fabs(x) - std::fabs(y) * 14.0f / R) < 0.8f || ((vc == 7 || vc == 8) && r % 2 == 0);
    case 10:  // tower narrowing upward
        return std::fabs(x) < 7.0f - r * 6.0f / R && (r % 3 != 1);
    default: {  // spiral
        float a = std::atan2(y, x), d = std::sqrt(x * x + y * y);
        float k = std::fmod(d - a * 1.2f + 40.0f, 3.8f);
        return k < 0.9f && d < 8.5f;
    }
    }
}

int demo_map(int stage_digit, char map_class, int variant, DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    if (stage_digit < 1 || stage_digit > 9 || (map_class != 'm' && map_class != 'r') || variant < 1 || variant > 3)
        return 0;
    int stage = (stage_digit - 1) % 8;
    int opening = map_class == 'm';
    int R = opening ? 16 + 3 * variant : 9 + 2 * variant;  // 19..22 rows or 11..15 rows
    if (R > 24) R = 24;
    int shape = (stage * 5 + variant * 3 + (opening ? 0 : 7)) % 12;
    size_t n = (size_t)R * 16;
    uint8_t *cells = (uint8_t *)calloc(n, 1);
    if (!cells) return 0;
    DemoRng rng = {(uint32_t)(stage_digit * 131 + variant * 17 + map_class)};
    int items = 0;
    for (int r = 0; r < R; ++r)
        for (int vc = 0; vc < 16; ++vc) {
            if (!shape_cell(shape, vc, r, R)) continue;
            uint8_t v = CELL_DOT;
            uint32_t roll = demo_rng_next(&rng) % 100;
            if (roll < 6) {
                v = STAGE_ITEMS[stage][roll & 1];
                ++items;
            }
            // Row r counts from the bottom; column 0 is the rightmost cell.
            cells[(size_t)r * 16 + (size_t)(15 - vc)] = v;
        }
    // Every map rewards the top with a power orb, and most carry at least one bonus item;
    // the opening maps of the later variants hide the rare star.
    for (int r = R - 1; r >= 0; --r) {
        int placed = 0;
        for (int c = 0; c < 16; ++c)
            if (cells[(size_t)r * 16 + (size_t)((c * 7 + r) & 15)] == CELL_DOT) {
                cells[(size_t)r * 16 + (size_t)((c * 7 + r) & 15)] = CELL_ORB;
                placed = 1;
                break;
            }
        if (placed) break;
    }
    if (items == 0 || (opening && variant == 3)) {
        for (int r = R / 2; r < R; ++r) {
            int done = 0;
            for (int c = 0; c < 16 && !done; ++c)
                if (cells[(size_t)r * 16 + (size_t)c] == CELL_DOT) {
                    cells[(size_t)r * 16 + (size_t)c] = (opening && variant == 3) ? CELL_STAR : STAGE_ITEMS[stage][0];
                    done = 1;
                }
            if (done) break;
        }
    }
    out->data = cells;
    out->size = n;
    return 1;
}

// ---------------------------------------------------------------- help text

static const char LANGUAGE_TEXT[] =
    "# Kobble demo data: English texts\n"
    "Language\n"
    "English\n"
    "Title\n"
    "Kobble Jump (demo data)\n"
    "Notice\n"
    "This is demo data made by Kobble. Import your own APK to play the real game.\n"
    "\n"
    "Game Rules\n"
    "Tilt, or hold LEFT or RIGHT,\\nto steer the little climber.\\nIt bounces by itself on every\\nplatform it lands on.\n"
    "Bounce Higher\n"
    "Each landing throws you up again.\\nMiss every platform and drop off\\nthe bottom: the run is over.\\nYour score is the height you reach.\n"
    "Dots\n"
    "Glowing dots give a small lift\\nwhen you eat them. A chain of\\ndots carries you upward even\\nwhere no platform waits.\n"
    "Power Orbs\n"
    "A power orb turns the tables:\\nfor a while the creatures flee\\nand you can eat them for points.\\nThey flash when time runs out.\n"
    "Bonus Items\n"
    "Fruit, gems and trinkets are\\nworth extra points. Eat them\\nquickly one after another\\nto build up a combo.\n"
    "Lucky Star\n"
    "The smiling star is rare.\\nCatch it whenever it appears\\nfor a large bonus.\n"
    "Balloons and Hats\n"
    "A balloon or a propeller hat\\ncarries you up for a few seconds.\\nWhen it starts to wobble\\nit is about to give out.\n"
    "Candles\n"
    "Some towers are pitch dark.\\nA candle lights the way, and\\nits glow shrinks as it burns.\n"
    "Creatures\n"
    "Every theme has its own creatures\\nand hazards. Touching one ends\\nthe run unless you are powered up\\nor shielded. Have fun climbing!\n"
    "End\n";

const char *demo_language_text() { return LANGUAGE_TEXT; }

// ---------------------------------------------------------------- manifest

// The compiled manifest as the build tools write it: the string pool (UTF-8),
// the resource map of the two version attributes, the android namespace and
// <manifest android:versionCode=".." android:versionName=".." package=".."
// [split=".."]> with one <application/> inside.
int demo_manifest_for(const DemoManifest *m, DemoBlob *out) {
    out->data = nullptr;
    out->size = 0;
    enum { S_VCODE, S_VNAME, S_PACKAGE, S_SPLIT, S_ANDROID, S_URI, S_MANIFEST, S_APPLICATION, S_VNAME_VALUE,
           S_PACKAGE_VALUE, S_SPLIT_VALUE, S_COUNT };
    const char *strings[S_COUNT] = {"versionCode", "versionName", "package",  "split",
                                    "android",     "http://schemas.android.com/apk/res/android",
                                    "manifest",    "application", m->version_name, m->package,
                                    m->split ? m->split : ""};
    const int count = m->split ? S_COUNT : S_COUNT - 1;
    std::vector<uint8_t> pool;
    uint32_t offs[S_COUNT];
    for (int i = 0; i < count; ++i) {
        size_t len = strlen(strings[i]);
        if (len > 127) return 0;  // one length byte each keeps the writer short
        offs[i] = (uint32_t)pool.size();
        pool.push_back((uint8_t)len);  // characters
        pool.push_back((uint8_t)len);  // bytes
        pool.insert(pool.end(), strings[i], strings[i] + len);
        pool.push_back(0);
    }
    while (pool.size() & 3) pool.push_back(0);
    std::vector<uint8_t> p;
    auto w16 = [&](uint32_t v) {
        p.push_back((uint8_t)v);
        p.push_back((uint8_t)(v >> 8));
    };
    auto w32 = [&](uint32_t v) {
        w16(v & 0xFFFF);
        w16(v >> 16);
    };
    const uint32_t NONE = 0xFFFFFFFFu;
    w16(0x0003);  // XML document
    w16(8);
    w32(0);  // total, set at the end
    // string pool
    w16(0x0001);
    w16(28);
    w32(28 + 4 * (uint32_t)count + (uint32_t)pool.size());
    w32((uint32_t)count);
    w32(0);
    w32(0x100);  // UTF-8
    w32(28 + 4 * (uint32_t)count);
    w32(0);
    for (int i = 0; i < count; ++i) w32(offs[i]);
    p.insert(p.end(), pool.begin(), pool.end());
    // resource ids of strings 0 and 1
    w16(0x0180);
    w16(8);
    w32(16);
    w32(0x0101021Bu);
    w32(0x0101021Cu);
    // the android namespace opens (0x0100) and closes (0x0101) around the tree
    auto namespace_node = [&](uint32_t type) {
        w16(type);
        w16(16);
        w32(24);
        w32(1);
        w32(NONE);
        w32(S_ANDROID);
        w32(S_URI);
    };
    namespace_node(0x0100);
    // <manifest ...>
    const uint32_t attrs = m->split ? 4 : 3;
    w16(0x0102);
    w16(16);
    w32(36 + 20 * attrs);
    w32(1);
    w32(NONE);
    w32(NONE);
    w32(S_MANIFEST);
    w16(20);
    w16(20);
    w16((uint16_t)attrs);
    w16(0);
    w16(0);
    w16(0);
    auto attr = [&](uint32_t ns, uint32_t name, uint32_t raw, uint8_t type, uint32_t data) {
        w32(ns);
        w32(name);
        w32(raw);
        w16(8);
        p.push_back(0);
        p.push_back(type);
        w32(data);
    };
    attr(S_URI, S_VCODE, NONE, 0x10, (uint32_t)m->version_code);
    attr(S_URI, S_VNAME, S_VNAME_VALUE, 0x03, S_VNAME_VALUE);
    attr(NONE, S_PACKAGE, S_PACKAGE_VALUE, 0x03, S_PACKAGE_VALUE);
    if (m->split) attr(NONE, S_SPLIT, S_SPLIT_VALUE, 0x03, S_SPLIT_VALUE);
    // <application/>
    for (uint16_t type : {0x0102, 0x0103}) {
        w16(type);
        w16(16);
        w32(type == 0x0102 ? 36 : 24);
        w32(2);
        w32(NONE);
        w32(NONE);
        w32(S_APPLICATION);
        if (type == 0x0102) {
            w16(20);
            w16(20);
            w32(0);
            w32(0);
        }
    }
    // </manifest>, end namespace
    w16(0x0103);
    w16(16);
    w32(24);
    w32(1);
    w32(NONE);
    w32(NONE);
    w32(S_MANIFEST);
    namespace_node(0x0101);
    uint32_t total = (uint32_t)p.size();
    for (int k = 0; k < 4; ++k) p[4 + k] = (uint8_t)(total >> (8 * k));
    out->data = (uint8_t *)malloc(p.size());
    if (!out->data) return 0;
    memcpy(out->data, p.data(), p.size());
    out->size = p.size();
    return 1;
}

int demo_manifest(DemoBlob *out) {
    DemoManifest m = {DEMO_PACKAGE, DEMO_VERSION_NAME, DEMO_VERSION_CODE, nullptr};
    return demo_manifest_for(&m, out);
}
