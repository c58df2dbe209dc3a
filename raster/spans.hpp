// The span writers: a span of the scan conversion into the line memory of
// the current band, in the layout of one color mode (see ColorMode).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/frame.hpp"
#include "platform/process.hpp"
#include "raster/polygon.hpp"
#include "raster/scan.hpp"
#include "raster/checks.hpp"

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

class SpanWriter : public SpanSink {
public:
    // LINES gives the band's lines; a line holds COLUMNS columns. Spans are
    // cut to the columns 0 to COLUMNS - 1, so that no polygon, however far it
    // reaches, writes outside its line; a span that keeps no column asks
    // LINES for nothing. Each line is asked for once a band and kept in
    // CACHE, which has room for every line granted.
    SpanWriter(PolygonSource& lines, int columns, std::span<uint8_t*> cache)
        : lines_(lines), columns_(columns), cache_(cache) {}
    // The band whose first row is TOP and which has LINES lines: row TOP
    // goes into line 0.
    void start_band(int top, int lines) {
        band_top_ = top;
        std::fill_n(cache_.begin(), std::min<size_t>(static_cast<size_t>(std::max(lines, 0)), cache_.size()), nullptr);
    }
    void use_color(const std::array<int16_t, 3>& color) { color_ = color; }

protected:
    ~SpanWriter() = default;

    // Columns first to end - 1 of a line.
    struct Columns {
        int first;
        int end;
    };

    // The stop when SPAN is not on one row or runs right to left.
    static std::optional<process::Stop> check(const core::Segment& span, const SpanCheckTexts& texts) {
        if (!(span.from.y == span.to.y)) return check_failed(texts.one_row);
        if (!(span.from.x <= span.to.x)) return check_failed(texts.left_to_right);
        return {};
    }
    Columns clip(int first, int end) const { return {std::max(first, 0), std::min(end, columns_)}; }
    uint8_t* line_of(int row) {
        const auto index = static_cast<size_t>(row - band_top_);
        uint8_t*& line = cache_[index];
        if (line == nullptr) line = lines_.line(static_cast<int>(index));
        return line;
    }

    std::array<int16_t, 3> color_ = {};

private:
    PolygonSource& lines_;
    int columns_;
    std::span<uint8_t*> cache_;
    int band_top_ = 0;
};

// Each writer's fill(ROW, FROM, TO) is its take of the span from (FROM, ROW)
// to (TO, ROW) without the checks, FROM <= TO: the scan conversion's own
// spans always pass them.

// A byte a pixel: the low byte of color[0], the palette index.
class IndexedSpanWriter final : public SpanWriter {
public:
    using SpanWriter::SpanWriter;
    std::optional<process::Stop> take(const core::Segment& span) override {
        if (auto stop = check(span, kIndexedSpanChecks)) return stop;
        fill(span.from.y, span.from.x, span.to.x);
        return {};
    }
    void fill(int row, int from, int to) {
        const Columns c = clip(from, to + 1);
        if (c.first >= c.end) return;
        fill_bytes(line_of(row) + c.first, static_cast<size_t>(c.end - c.first), static_cast<uint8_t>(color_[0]));
    }
};

// Three color planes of PLANE_BYTES bytes: the low bytes of color[0], [1]
// and [2] (red, green, blue) at the span's columns of each plane.
class ColorPlaneSpanWriter final : public SpanWriter {
public:
    ColorPlaneSpanWriter(PolygonSource& lines, int columns, std::span<uint8_t*> cache, int plane_bytes)
        : SpanWriter(lines, columns, cache), plane_bytes_(plane_bytes) {}
    std::optional<process::Stop> take(const core::Segment& span) override;
    void fill(int row, int from, int to);

private:
    int plane_bytes_;
};

// A bit a pixel, set when color[0] is not 0 and cleared when it is. The
// span's right end column is not written: a span whose ends are equal writes
// nothing.
class MonochromeSpanWriter final : public SpanWriter {
public:
    using SpanWriter::SpanWriter;
    std::optional<process::Stop> take(const core::Segment& span) override;
    void fill(int row, int from, int to);
};

}  // namespace raster
