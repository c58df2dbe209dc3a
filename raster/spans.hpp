// The span writer: the spans of the scan conversion filled into a screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/frame.hpp"

namespace raster {

// COUNT bytes of VALUE from BYTES on. A polygon's spans are mostly a few
// dozen bytes: they are stored here in a few overlapping words, without a
// call; longer ones go to memset.
inline void fill_bytes(uint8_t* bytes, size_t count, uint8_t value) {
    if (count > 32) {
        std::memset(bytes, value, count);
    } else if (count >= 8) {
        const uint64_t word = uint64_t{0x0101010101010101} * value;
        std::memcpy(bytes, &word, 8);
        if (count > 16) {
            std::memcpy(bytes + 8, &word, 8);
            std::memcpy(bytes + count - 16, &word, 8);
        }
        std::memcpy(bytes + count - 8, &word, 8);
    } else if (count >= 2) {
        const uint32_t word = uint32_t{0x01010101} * value;
        if (count >= 4) {
            std::memcpy(bytes, &word, 4);
            std::memcpy(bytes + count - 4, &word, 4);
        } else {
            std::memcpy(bytes, &word, 2);
            std::memcpy(bytes + count - 2, &word, 2);
        }
    } else if (count == 1) {
        *bytes = value;
    }
}

// Fills spans of one colour, a byte a pixel (the colour's low byte), into a
// screen. The scan conversion calls fill directly, on rows of the screen only.
class ScreenSpanWriter {
public:
    explicit ScreenSpanWriter(core::ScreenView screen) : screen_(screen) {}

    void use_color(int16_t color) { color_ = static_cast<uint8_t>(color); }

    // Columns FROM to TO, both included, of row ROW (0 to kScreenHeight - 1).
    // The span is cut to the screen's columns, so that no polygon, however
    // far it reaches, writes outside its row.
    void fill(int row, int from, int to) {
        const int first = std::max(from, 0);
        const int end = std::min(to + 1, core::kScreenWidth);
        if (first >= end) return;
        fill_bytes(screen_.data() + static_cast<size_t>(row) * core::kScreenWidth + first,
                   static_cast<size_t>(end - first), color_);
    }

private:
    core::ScreenView screen_;
    uint8_t color_ = 0;
};

}  // namespace raster
