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
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "raster/x87_rounding.hpp"
#include "support/rndwriter.hpp"

namespace {

namespace fs = std::filesystem;
using support::RndVertex;

int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp(v, -32768L, 32767L)); }

// Vertices in the file's coordinates (y up from the frame's bottom row).
using Outline = std::vector<RndVertex>;

// The outlines and colours of the reels, drawn from one seeded generator so
// that every run writes the same files.
class ReelMaker {
public:
    explicit ReelMaker(uint32_t seed) : rng_(seed) {}

    // One reel: FRAMES replay files of POLYGONS outlines each, then its list.
    bool reel(const fs::path& dir, const std::string& name, int frames, int polygons, bool long_header);

private:
    int any(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Outline star(int cx, int cy, int r) {
        Outline o;
        const int n = any(3, 10);
        const double turn = any(0, 359) * std::numbers::pi / 180;
        for (int i = 0; i < n; ++i) {
            const double a = turn + 2 * std::numbers::pi * i / n;
            const double radius = i % 2 == 0 ? r : r * any(20, 100) / 100.0;
            o.push_back({clamp16(std::lround(cx + radius * std::cos(a))), clamp16(std::lround(cy + radius * std::sin(a)))});
        }
        return o;
    }

    Outline scatter(int xlo, int xhi, int ylo, int yhi) {
        Outline o;
        for (int i = any(1, 10); i > 0; --i) {
            const int x = any(xlo, xhi);
            o.push_back({clamp16(x), clamp16(any(ylo, yhi))});
        }
        return o;
    }

    // Vertices on at most three lines: runs of horizontal edges, and vertices
    // meeting on one line from above, from below and passing through.
    Outline on_few_lines() {
        std::array<int, 3> lines{};
        for (int& y : lines) y = any(0, 200);
        Outline o;
        for (int i = any(3, 10); i > 0; --i) {
            const int x = any(-20, 340);
            o.push_back({clamp16(x), clamp16(lines[static_cast<size_t>(any(0, 2))])});
        }
        return o;
    }

    // A long thin wedge: two nearly parallel edges.
    Outline sliver() {
        const int x0 = any(-50, 370), y0 = any(-50, 250);
        const int x1 = any(-50, 370), y1 = any(-50, 250);
        const int x2 = x1 + any(-2, 2), y2 = y1 + any(1, 3);
        return {{clamp16(x0), clamp16(y0)}, {clamp16(x1), clamp16(y1)}, {clamp16(x2), clamp16(y2)}};
    }

    // Edges that come from far outside the frame: gentle and steep slopes whose
    // crossings are large numbers before they reach the frame's columns.
    Outline far_reaching() {
        const int reach = any(0, 3) == 0 ? 32768 : any(400, 20000);
        Outline o;
        for (int i = 0; i < 4; ++i) {
            const int r = i % 2 == 0 ? reach : 0;
            const int x = any(-r, 319 + r);
            o.push_back({clamp16(x), clamp16(any(-r, 199 + r))});
        }
        return o;
    }

    // Outlines that may cover much of the frame, drawn first so that the later,
    // smaller ones stay visible over them.
    Outline any_large_outline() {
        switch (any(0, 2)) {
            case 0: return far_reaching();
            case 1: return scatter(-32768, 32767, -32768, 32767);
            default: return sliver();
        }
    }

    Outline any_small_outline() {
        switch (any(0, 6)) {
            case 0: case 1: case 2: {
                const int x = any(-20, 340), y = any(-20, 220), r = any(1, 60);
                return star(x, y, r);
            }
            case 3: {  // a small box of the frame
                const int x = any(-10, 310), y = any(-10, 190);
                return scatter(x, x + any(1, 40), y, y + any(1, 40));
            }
            case 4: return on_few_lines();
            case 5: return sliver();
            default: {  // a box of its own near the frame, crossing itself
                const int x = any(-40, 300), y = any(-40, 180);
                return scatter(x, x + 60, y, y + 60);
            }
        }
    }

    std::mt19937 rng_;
};

bool cannot_write(const fs::path& path) {
    std::fprintf(stderr, "make_reels: cannot write %s\n", path.string().c_str());
    return false;
}

bool write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out ? true : cannot_write(path);
}

bool save(const support::RndWriter& w, const fs::path& path) {
    return w.save(path.string()) ? true : cannot_write(path);
}

bool ReelMaker::reel(const fs::path& dir, const std::string& name, int frames, int polygons, bool long_header) {
    std::string list;
    for (int f = 0; f < frames; ++f) {
        // A colour map of its own: 256 colours, most of them unlike any other file's.
        std::vector<std::array<uint8_t, 3>> map;
        for (int c = 0; c < 256; ++c) {
            std::array<uint8_t, 3> rgb{};
            for (uint8_t& v : rgb) v = static_cast<uint8_t>(any(0, 63));
            map.push_back(rgb);
        }
        support::RndWriter w;
        if (long_header) {
            w.long_header(name + " frame " + std::to_string(f));
        } else {
            w.short_header();
        }
        w.color_map(map);
        for (int p = 0; p < polygons; ++p) {
            const auto color = static_cast<int16_t>(any(0, 255));
            w.poly(color, p < polygons / 8 ? any_large_outline() : any_small_outline());
        }
        const std::string file = name + std::to_string(f) + ".rnd";
        if (!save(w, dir / file)) return false;
        list += file + "\n";
    }
    return write_text(dir / (name + ".lst"), list);
}

// One frame of segments, one for each line. Each is an edge whose slope,
// rounded to 64 bits and then to a double, is not the double nearest to the
// quotient but its neighbour on the other side, and whose crossing on its
// line is a whole column in exact arithmetic. Which side of that column the
// crossing falls on, and so which pixel is set, shows which slope was formed.
bool rounding_reel(const fs::path& dir) {
    support::RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 63, 63}, {63, 20, 0}});
    int row = 0;
    for (int dy = 2051; dy < 32000 && row < 200; ++dy) {
        for (int dx = 1; dx < 150 && row < 200; ++dx) {
            if (raster::edge_slope(dx, -dy) == static_cast<double>(dx) / -dy) continue;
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
    return save(w, dir / "rounding.rnd") && write_text(dir / "rounding.lst", "rounding.rnd\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_reels <directory>\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    ReelMaker maker(20240611);
    const bool written = maker.reel(dir, "outlines", 16, 400, false) && maker.reel(dir, "layers", 6, 1500, true) &&
                         maker.reel(dir, "sparse", 24, 16, false) && rounding_reel(dir);
    return written ? 0 : 1;
}
