/*
 * Fills horizontal spans into line buffers of two layouts: three byte planes, or one bit a pixel
 * with the leftmost column in the high bit. In both writers, take runs its checks and returns a
 * stop before anything is drawn; otherwise fill clips the columns and writes.
 */
#include "core/frame.hpp"
#include "platform/process.hpp"
#include "raster/spans.hpp"

#include <algorithm>

namespace raster {

namespace {

uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

std::optional<process::Stop> ColorPlaneSpanWriter::take(const core::Segment& span) {
    if (auto stop = check(span, kColorPlaneSpanChecks)) return stop;
    fill(span.from.y, span.from.x, span.to.x);
    return {};
}

void ColorPlaneSpanWriter::fill(int row, int from, int to) {
    const Columns c = clip(from, to + 1);
    if (c.first >= c.end) return;
    uint8_t* line = line_of(row);
    for (int plane = 0; plane < 3; ++plane) {
        // A row holds its three planes one after another, so the same columns recur plane_bytes_
        // further on.
        uint8_t* bytes = line + plane * plane_bytes_;
        std::fill(bytes + c.first, bytes + c.end, low_byte(color_[plane]));
    }
}

std::optional<process::Stop> MonochromeSpanWriter::take(const core::Segment& span) {
    if (auto stop = check(span, kMonochromeSpanChecks)) return stop;
    fill(span.from.y, span.from.x, span.to.x);
    return {};
}

void MonochromeSpanWriter::fill(int row, int from, int to) {
    const Columns c = clip(from, to);
    if (c.first >= c.end) return;
    const bool on = color_[0] != 0;
    // Sets the bits of MASK in BYTE to the color.
    const auto set = [on](uint8_t& byte, unsigned mask) {
        byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
    };
    uint8_t* byte = line_of(row) + c.first / 8;
    const int right_bits = c.end % 8;  // the columns of the last byte, when not all
    // Columns 3 up to but not including 21 give right_bits 5 and count 3: mask 0x1F, one whole
    // byte, then mask 0xF8.
    int count = c.end / 8 - c.first / 8 + 1;
    if (c.first % 8 != 0) {  // the span starts inside a byte
        unsigned mask = 0xFFu >> (c.first % 8);
        if (count == 1) mask &= (0xFFu << (8 - right_bits)) & 0xFFu;
        set(*byte++, mask);
        --count;
    }
    if (count <= 0) return;
    for (; count > 1; --count) *byte++ = on ? 0xFF : 0x00;
    // With right_bits 0 the span ended on a byte boundary, and this byte, already beyond it, must
    // stay untouched.
    if (right_bits > 0) set(*byte, (0xFFu << (8 - right_bits)) & 0xFFu);
}

}  // namespace raster
