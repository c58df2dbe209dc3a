// Writes reels of rendering replay files that put the rasterizer through
// every kind of outline, for comparing the output of two builds of the
// program (scripts/cross-check-arm64): stars, self-crossing outlines,
// outlines on a few shared lines (vertices and horizontal edges on one
// line), slivers, long edges reaching far outside the frame, and vertices
// across the whole 16-bit range. Every file brings colours of its own, so
// that each reel's colour table goes beyond 256 colours and is packed.
//
//   make_reels DIRECTORY     (writes DIRECTORY/<reel>.lst and its files)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "rasta/rasta.hpp"
#include "support/rndwriter.hpp"

namespace {

namespace fs = std::filesystem;
using support::RndVertex;

std::mt19937 RNG;

int ANY(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(RNG); }

int16_t CLAMP16(long v) { return static_cast<int16_t>(std::max(-32768L, std::min(32767L, v))); }

// Vertices in the file's coordinates (y up from the frame's bottom row).
using Outline = std::vector<RndVertex>;

Outline STAR(int cx, int cy, int r) {
    Outline o;
    const int n = ANY(3, 10);
    const double turn = ANY(0, 359) * std::numbers::pi / 180;
    for (int i = 0; i < n; ++i) {
        const double a = turn + 2 * std::numbers::pi * i / n;
        const double radius = i % 2 == 0 ? r : r * ANY(20, 100) / 100.0;
        o.push_back({CLAMP16(std::lround(cx + radius * std::cos(a))), CLAMP16(std::lround(cy + radius * std::sin(a)))});
    }
    return o;
}

Outline SCATTER(int xlo, int xhi, int ylo, int yhi) {
    Outline o;
    for (int i = ANY(1, 10); i > 0; --i) {
        const int x = ANY(xlo, xhi);
        o.push_back({CLAMP16(x), CLAMP16(ANY(ylo, yhi))});
    }
    return o;
}

// Vertices on at most three lines: runs of horizontal edges, and vertices
// meeting on one line from above, from below and passing through.
Outline ON_FEW_LINES() {
    std::array<int, 3> lines{};
    for (int& y : lines) y = ANY(0, 200);
    Outline o;
    for (int i = ANY(3, 10); i > 0; --i) {
        const int x = ANY(-20, 340);
        o.push_back({CLAMP16(x), CLAMP16(lines[ANY(0, 2)])});
    }
    return o;
}

// A long thin wedge: two nearly parallel edges.
Outline SLIVER() {
    const int x0 = ANY(-50, 370), y0 = ANY(-50, 250);
    const int x1 = ANY(-50, 370), y1 = ANY(-50, 250);
    const int x2 = x1 + ANY(-2, 2), y2 = y1 + ANY(1, 3);
    return {{CLAMP16(x0), CLAMP16(y0)}, {CLAMP16(x1), CLAMP16(y1)}, {CLAMP16(x2), CLAMP16(y2)}};
}

// Edges that come from far outside the frame: gentle and steep slopes whose
// crossings are large numbers before they reach the frame's columns.
Outline FAR_REACHING() {
    const int reach = ANY(0, 3) == 0 ? 32768 : ANY(400, 20000);
    Outline o;
    for (int i = 0; i < 4; ++i) {
        const int r = i % 2 == 0 ? reach : 0;
        const int x = ANY(-r, 319 + r);
        o.push_back({CLAMP16(x), CLAMP16(ANY(-r, 199 + r))});
    }
    return o;
}

// Outlines that may cover much of the frame, drawn first so that the later,
// smaller ones stay visible over them.
Outline ANY_LARGE_OUTLINE() {
    switch (ANY(0, 2)) {
        case 0: return FAR_REACHING();
        case 1: return SCATTER(-32768, 32767, -32768, 32767);
        default: return SLIVER();
    }
}

Outline ANY_SMALL_OUTLINE() {
    switch (ANY(0, 6)) {
        case 0: case 1: case 2: {
            const int x = ANY(-20, 340), y = ANY(-20, 220), r = ANY(1, 60);
            return STAR(x, y, r);
        }
        case 3: {  // a small box of the frame
            const int x = ANY(-10, 310), y = ANY(-10, 190);
            return SCATTER(x, x + ANY(1, 40), y, y + ANY(1, 40));
        }
        case 4: return ON_FEW_LINES();
        case 5: return SLIVER();
        default: {  // a box of its own near the frame, crossing itself
            const int x = ANY(-40, 300), y = ANY(-40, 180);
            return SCATTER(x, x + 60, y, y + 60);
        }
    }
}

[[noreturn]] void CANNOT_WRITE(const fs::path& path) {
    std::fprintf(stderr, "make_reels: cannot write %s\n", path.string().c_str());
    std::exit(1);
}

void WRITE_TEXT(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) CANNOT_WRITE(path);
}

void SAVE(const support::RndWriter& w, const fs::path& path) {
    if (!w.save(path.string())) CANNOT_WRITE(path);
}

// One reel: FRAMES replay files of POLYGONS outlines each, then its list.
void REEL(const fs::path& dir, const std::string& name, int frames, int polygons, bool long_header) {
    std::string list;
    for (int f = 0; f < frames; ++f) {
        // A colour map of its own: 256 colours, most of them unlike any other file's.
        std::vector<std::array<uint8_t, 3>> map;
        for (int c = 0; c < 256; ++c) {
            std::array<uint8_t, 3> rgb{};
            for (uint8_t& v : rgb) v = static_cast<uint8_t>(ANY(0, 63));
            map.push_back(rgb);
        }
        support::RndWriter w;
        if (long_header) {
            w.long_header(name + " frame " + std::to_string(f));
        } else {
            w.short_header();
        }
        w.colour_map(map);
        for (int p = 0; p < polygons; ++p) {
            const auto colour = static_cast<int16_t>(ANY(0, 255));
            w.poly(colour, p < polygons / 8 ? ANY_LARGE_OUTLINE() : ANY_SMALL_OUTLINE());
        }
        const std::string file = name + std::to_string(f) + ".rnd";
        SAVE(w, dir / file);
        list += file + "\n";
    }
    WRITE_TEXT(dir / (name + ".lst"), list);
}

// One frame of segments, one for each line. Each is an edge whose slope,
// rounded to 64 bits and then to a double, is not the double nearest to the
// quotient but its neighbour on the other side, and whose crossing on its
// line is a whole column in exact arithmetic. Which side of that column the
// crossing falls on, and so which pixel is set, shows which slope was formed.
void ROUNDING_REEL(const fs::path& dir) {
    support::RndWriter w;
    w.short_header().colour_map({{0, 0, 0}, {63, 63, 63}, {63, 20, 0}});
    int row = 0;
    for (int32_t dy = 2051; dy < 32000 && row < 200; ++dy) {
        for (int32_t dx = 1; dx < 150 && row < 200; ++dx) {
            if (rasta::EDGE_SLOPE(dx, -dy) == static_cast<double>(dx) / -dy) continue;
            // The edge (dx, -dy) doubled, its ends DY lines either side of
            // ROW: there the exact crossing is the column X + DX. Every other
            // one leans the other way.
            const int sign = row % 2 == 0 ? 1 : -1;
            const int x = sign > 0 ? 20 : 300;
            const auto file_y = [](int frame_row) { return static_cast<int16_t>(200 - frame_row); };
            w.poly(static_cast<int16_t>(1 + row % 2), {{static_cast<int16_t>(x), file_y(row + dy)},
                                                      {static_cast<int16_t>(x + sign * 2 * dx), file_y(row - dy)}});
            ++row;
        }
    }
    SAVE(w, dir / "rounding.rnd");
    WRITE_TEXT(dir / "rounding.lst", "rounding.rnd\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_reels <directory>\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    RNG.seed(20240611);
    REEL(dir, "outlines", 16, 400, false);
    REEL(dir, "layers", 6, 1500, true);
    REEL(dir, "sparse", 24, 16, false);
    ROUNDING_REEL(dir);
    return 0;
}
