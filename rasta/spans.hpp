// The span writers: a span of the scan conversion into the line memory of
// the current band, in the layout of one color mode (see ColorMode).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/misc.hpp"
#include "rasta/polygon.hpp"
#include "rasta/scan.hpp"
#include "rasta/stops.hpp"

namespace rasta {

class SpanWriter : public SpanSink {
public:
    // LINES gives the band's lines; a line holds COLUMNS columns. Spans are
    // cut to the columns 0 to COLUMNS - 1, so that no polygon, however far it
    // reaches, writes outside its line; a span that keeps no column asks
    // LINES for nothing.
    SpanWriter(PolygonSource& lines, int columns) : lines_(lines), columns_(columns) {}
    // The band whose first row is TOP: row TOP goes into line 0.
    void start_band(int top) { band_top_ = top; }
    void use_color(const std::array<int16_t, 3>& color) { color_ = color; }

protected:
    ~SpanWriter() = default;

    // Columns first to end - 1 of a line.
    struct Columns {
        int first;
        int end;
    };

    // The stop when SPAN is not on one row or runs right to left.
    static std::optional<misc::Stop> check(const misc::Segment& span, const SpanCheckTexts& texts);
    Columns clip(int first, int end) const;
    uint8_t* line_of(int row) { return lines_.line(row - band_top_); }

    std::array<int16_t, 3> color_ = {};

private:
    PolygonSource& lines_;
    int columns_;
    int band_top_ = 0;
};

// A byte a pixel: the low byte of color[0], the palette index.
class IndexedSpanWriter final : public SpanWriter {
public:
    using SpanWriter::SpanWriter;
    std::optional<misc::Stop> take(const misc::Segment& span) override;
};

// Three color planes of PLANE_BYTES bytes: the low bytes of color[0], [1]
// and [2] (red, green, blue) at the span's columns of each plane.
class ColorPlaneSpanWriter final : public SpanWriter {
public:
    ColorPlaneSpanWriter(PolygonSource& lines, int columns, int plane_bytes)
        : SpanWriter(lines, columns), plane_bytes_(plane_bytes) {}
    std::optional<misc::Stop> take(const misc::Segment& span) override;

private:
    int plane_bytes_;
};

// A bit a pixel, set when color[0] is not 0 and cleared when it is. The
// span's right end column is not written: a span whose ends are equal writes
// nothing.
class MonochromeSpanWriter final : public SpanWriter {
public:
    using SpanWriter::SpanWriter;
    std::optional<misc::Stop> take(const misc::Segment& span) override;
};

}  // namespace rasta
