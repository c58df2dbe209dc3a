#include "core/frame.hpp"
#include "slide/format.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

// The scale factors must come out the same on every build: IEEE binary64
// arithmetic with no wider intermediates.
static_assert(std::numeric_limits<double>::is_iec559, "doubles must be IEEE binary64");
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated without wider intermediates");

namespace slide {

namespace {

// The frame's width and height in pixels, with 16 fraction bits.
constexpr int32_t kFrameWidthFixed = core::kScreenWidth * 65536;
constexpr int32_t kFrameHeightFixed = core::kScreenHeight * 65536;

uint16_t low_byte_first16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

uint32_t low_byte_first32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

int16_t swap_bytes(int16_t word) {
    const auto bits = static_cast<uint16_t>(word);
    return static_cast<int16_t>((bits >> 8) | (bits << 8));
}

// A double truncated toward zero into 32 bits, held at the ends of the range
// (and 0 for a NaN) so that no ratio can make the conversion undefined.
int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace

SlideHeader parse_header(std::span<const uint8_t, kHeaderReadBytes> bytes) {
    const uint8_t* b = bytes.data();
    SlideHeader header{};
    std::copy_n(b, header.identification.size(), header.identification.begin());
    header.type = b[17];
    header.level = b[18];
    header.x_dots = static_cast<int16_t>(low_byte_first16(b + 19));
    header.y_dots = static_cast<int16_t>(low_byte_first16(b + 21));
    if (header.level > 1) {
        const auto stored_ratio = static_cast<int32_t>(low_byte_first32(b + 23));  // never swapped
        header.aspect_ratio = stored_ratio / kAspectRatioUnits;
        header.hardware_fill = static_cast<int16_t>(low_byte_first16(b + 27));
        header.filler = 0;
        header.high_byte_first = low_byte_first16(b + 29) != kByteOrderTestWord;
        if (header.high_byte_first) {
            header.x_dots = swap_bytes(header.x_dots);
            header.y_dots = swap_bytes(header.y_dots);
            header.hardware_fill = swap_bytes(header.hardware_fill);
        }
    } else {
        header.aspect_ratio =
            std::bit_cast<double>(uint64_t{low_byte_first32(b + 23)} | (uint64_t{low_byte_first32(b + 27)} << 32));
        header.hardware_fill = static_cast<int16_t>(low_byte_first16(b + 31));
        header.filler = b[33];
        header.high_byte_first = false;
    }
    return header;
}

std::optional<Scaling> choose_scaling(const SlideHeader& header) {
    Scaling scaling;
    scaling.rescale = !(header.x_dots == core::kScreenWidth && header.y_dots == core::kScreenHeight &&
                        header.aspect_ratio == kFrameAspectRatio);
    if (!scaling.rescale) return scaling;
    if (header.x_dots == 0 || header.y_dots == 0) return std::nullopt;
    // Minus infinity would make the width's factor infinite; plus infinity
    // makes the height's 0, which flattens the slide onto the bottom row.
    if (std::isnan(header.aspect_ratio) || header.aspect_ratio == -std::numeric_limits<double>::infinity())
        return std::nullopt;
    scaling.x_factor = kFrameWidthFixed / header.x_dots;
    scaling.y_factor = kFrameHeightFixed / header.y_dots;
    // A slide relatively wider than the frame fills its width; else its height.
    if (kFrameAspectRatio < header.aspect_ratio)
        scaling.y_factor = truncate_to_int32(scaling.y_factor * kFrameAspectRatio / header.aspect_ratio);
    else
        scaling.x_factor = truncate_to_int32(scaling.x_factor * header.aspect_ratio / kFrameAspectRatio);
    return scaling;
}

}  // namespace slide
