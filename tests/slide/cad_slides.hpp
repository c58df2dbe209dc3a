// CAD-like slides for tests and benchmarks: a few hundred vectors, many of
// them horizontal or vertical, chained through offset and common-endpoint
// vectors, with a color record now and then; about 1.7 KB as a file. The
// same seed always gives the same slide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/slidewriter.hpp"

namespace slidetest {

class CadRandom {
public:
    explicit CadRandom(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    uint32_t state_;
};

// The records of a CAD-like drawing of VECTORS vectors in a coordinate space
// of X_DOTS by Y_DOTS.
inline std::vector<support::SlideRecord> cad_records(uint32_t seed, int vectors, int x_dots, int y_dots) {
    using namespace support;
    CadRandom random(seed);
    std::vector<SlideRecord> records;
    auto coordinate = [&](int dots) { return static_cast<int16_t>(random.below(dots)); };
    auto small = [&] { return static_cast<int8_t>(random.between(-40, 40)); };
    for (int i = 0; i < vectors; ++i) {
        if (random.below(40) == 0) records.push_back(color(static_cast<uint8_t>(random.between(1, 15))));
        const int kind = random.below(10);
        if (kind < 5 || i == 0) {
            const int16_t fx = coordinate(x_dots), fy = coordinate(y_dots);
            int16_t tx = coordinate(x_dots), ty = coordinate(y_dots);
            if (kind < 2) ty = fy;       // horizontal
            else if (kind < 4) tx = fx;  // vertical
            records.push_back(full_vector(fx, fy, tx, ty));
        } else if (kind < 8) {
            const int8_t dx1 = small(), dy1 = small();
            records.push_back(random.below(2) ? offset_vector(dx1, dy1, dx1, small()) : offset_vector(dx1, dy1, small(), dy1));
        } else {
            records.push_back(common_vector(small(), small()));
        }
    }
    return records;
}

// A CAD-like slide file: level 2, 640 by 400 dots, aspect ratio 1.6.
inline std::vector<uint8_t> cad_slide(uint32_t seed, int vectors = 300) {
    support::SlideLayout layout;
    layout.level = 2;
    layout.x_dots = 640;
    layout.y_dots = 400;
    layout.ratio_e7 = 16000000;
    layout.records = cad_records(seed, vectors, 640, 400);
    return support::build_slide(layout);
}

// A library of COUNT CAD-like slides named S0, S1, ...
inline std::vector<uint8_t> cad_library(int count, int vectors = 300) {
    std::vector<support::LibraryEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.emplace_back("S" + std::to_string(i), cad_slide(static_cast<uint32_t>(1000 + i), vectors));
    return support::build_library(entries);
}

}  // namespace slidetest
