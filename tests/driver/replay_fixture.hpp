// Byte-level builders of rendering replay files, and a fixture that gives
// every test a fresh colour table and reader state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/reelsmith.hpp"

namespace replayfix {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, int v) { b.push_back(static_cast<uint8_t>(v)); }
inline void put16(Bytes& b, int v) {
    put8(b, v & 0xFF);
    put8(b, (v >> 8) & 0xFF);
}

inline const std::string MAGIC = "Lumivelle Rendering Slide\r\n";

struct Header {
    bool long_form = false;
    std::string name = "TEAPOT";  // long form only; padded with zero bytes to 70
    int type = 1, level = 2, xdots = 320, ydots = 200, ncolour = 256;
    int maxintens = 63, nshades = 64, pixhgt = 3, pixwid = 4, btest = 5;
};

// The header up to the first record: 46 bytes, or 128 in the long form.
inline Bytes header(const Header& h = {}) {
    Bytes b(MAGIC.begin(), MAGIC.end());
    put8(b, h.long_form ? 'W' : 'S');
    if (h.long_form) {
        for (int i = 28; i < 40; ++i) put8(b, 0xEE);  // never read
        Bytes name(70, 0);
        std::memcpy(name.data(), h.name.data(), std::min<size_t>(h.name.size(), 70));
        b.insert(b.end(), name.begin(), name.end());
    }
    put8(b, h.type);
    put8(b, h.level);
    for (int v : {h.xdots, h.ydots, h.ncolour, h.maxintens, h.nshades, h.pixhgt, h.pixwid, h.btest})
        put16(b, v);
    return b;
}

struct RGB {
    int r, g, b;
};

inline void map_entry(Bytes& b, int index, RGB c) {
    put8(b, reelsmith::RDCMAP);
    for (int v : {index, c.r, c.g, c.b}) put16(b, v);
}

// A complete colour map: begin, entries 0, 1, 2 ..., end.
inline void colour_map(Bytes& b, const std::vector<RGB>& colours) {
    put8(b, reelsmith::RDCMAPB);
    for (size_t i = 0; i < colours.size(); ++i) map_entry(b, static_cast<int>(i), colours[i]);
    put8(b, reelsmith::RDCMAPE);
}

using Points = std::vector<std::pair<int, int>>;

constexpr int NVERT_OF_POINTS = INT32_MIN;

// A polygon record; NVERT is the number of points unless given.
inline void polygon(Bytes& b, int colour, const Points& pts, int nvert = NVERT_OF_POINTS, int flags = 0,
                    int ecolour = 0) {
    put8(b, reelsmith::RDPOLY);
    put16(b, flags);
    put16(b, colour);
    put16(b, ecolour);
    put16(b, nvert == NVERT_OF_POINTS ? static_cast<int>(pts.size()) : nvert);
    for (auto [x, y] : pts) {
        put16(b, x);
        put16(b, y);
    }
}

// A ramp of N distinct colours, varied in all three channels.
inline std::vector<RGB> ramp(int n, int seed = 0) {
    std::vector<RGB> c;
    for (int i = 0; i < n; ++i) {
        int k = i + seed;
        c.push_back({k % 64, (k / 64) % 64, (k / 4096 + 7 * seed) % 64});
    }
    return c;
}

inline bool write_file(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Fresh reader and colour-table state for every test, as the driver sets it
// up at start-up: TABLE holds a copy of BASECMAP and no colours.
class ReplayState : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace reelsmith;
        TABLE.CT = static_cast<uint8_t*>(std::malloc(768));
        std::memcpy(TABLE.CT, BASECMAP.data(), 768);
        TABLE.NSHADES = 0;
        TMAP = 256;
        RFMAP = MAP{0, nullptr};
        IOERROR = 0;
        FIRSTPOLY = 0;
        DUMPF = 0;
        frame.fill(0xAA);
        SCRBUF = frame.data();
    }
    void TearDown() override {
        using namespace reelsmith;
        close_file();
        std::free(TABLE.CT);
        TABLE = MAP{0, nullptr};
        SCRBUF = nullptr;
        DUMPF = 0;
    }
    // Opens B as RNDFILE and reads its first 40 bytes, as the driver does.
    void open_file(const Bytes& b) {
        close_file();
        reelsmith::RNDFILE = std::tmpfile();
        ASSERT_NE(reelsmith::RNDFILE, nullptr);
        std::fwrite(b.data(), 1, b.size(), reelsmith::RNDFILE);
        std::rewind(reelsmith::RNDFILE);
        prs.fill(0);
        ASSERT_EQ(std::fread(prs.data(), 1, 40, reelsmith::RNDFILE), 40u);
        reelsmith::IOERROR = 0;
    }
    // The driver's reading of one file in PASS, up to the polygons.
    void play(const Bytes& b, int pass) {
        open_file(b);
        reelsmith::PLAY_NEW_RND(prs.data(), static_cast<int16_t>(pass));
    }
    // Releases the file's map and closes it, as the driver does after a file.
    void close_file() {
        using namespace reelsmith;
        std::free(RFMAP.CT);
        RFMAP = MAP{0, nullptr};
        if (RNDFILE != nullptr) std::fclose(RNDFILE);
        RNDFILE = nullptr;
    }
    std::array<uint8_t, 40> prs{};
    std::array<uint8_t, 64000> frame{};
};

}  // namespace replayfix
