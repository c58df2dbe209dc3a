#include "raster/rasterizer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/process.hpp"
#include "raster/spans.hpp"
#include "raster/checks.hpp"

namespace raster {

namespace {

// The bytes of a line in a color mode, the columns its spans may write, and
// in continuous color the bytes of one color plane.
struct LineLayout {
    int bytes_per_line;
    int columns;
    int plane_bytes;
};

// Nothing for a mode that is none of the three. A line whose bytes do not
// fit an int gets no columns (and is asked for with 0 bytes).
std::optional<LineLayout> line_layout(ColorMode mode, int width) {
    // A width below 1 leaves the sinks no column to write.
    const int columns = std::max(width, 0);
    switch (mode) {
        case ColorMode::kIndexed:
            return LineLayout{width, columns, 0};
        case ColorMode::kContinuous: {
            const int64_t bytes = int64_t{3} * width;
            if (bytes > std::numeric_limits<int>::max() || bytes < std::numeric_limits<int>::min()) {
                return LineLayout{0, 0, 0};
            }
            return LineLayout{static_cast<int>(bytes), columns, width};
        }
        case ColorMode::kMonochrome:
            return LineLayout{static_cast<int>((int64_t{width} + 7) / 8), columns, 0};
    }
    return std::nullopt;
}

process::Stop abnormal_end_with(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return process::abnormal_end(text);
}

// The bands of one rendering, once the source has granted LINES lines.
template <class Writer>
std::optional<process::Stop> render_bands(int height, int lines, PolygonSource& source, ScanConverter& scan,
                                       Writer& writer) {
    // A negative grant leaves no band, whatever HEIGHT is.
    const int64_t bands = lines > 0 ? (int64_t{lines} + height - 1) / lines : 0;
    if (!(bands > 0)) return check_failed(kBandCountCheck);
    // With one band the per-polygon band test is skipped: the scan conversion
    // keeps to the band anyway.
    const bool single_band = bands == 1;

    int top = 0;
    for (int64_t n = 0; n < bands; ++n) {
        source.rewind();
        const Band band = {top, top + std::min(lines, height - top)};
        writer.start_band(band.top, band.bottom - band.top);
        while (const Polygon* polygon = source.next_polygon()) {
            if (polygon->point_count == 0) {
                source.release_lines();
                return {};
            }
            if (single_band || (polygon->bottom >= band.top && polygon->top < band.bottom)) {
                writer.use_color(polygon->color);
                if (auto stop = scan.convert(*polygon, band, writer)) return stop;
            }
        }
        if (source.failed()) return {};
        for (int row = band.top; row < band.bottom; ++row) source.line_done(row, source.line(row - band.top));
        top = band.bottom;
    }
    source.release_lines();
    return {};
}

}  // namespace

void set_extent(Polygon& polygon) {
    polygon.top = 32767;
    polygon.bottom = -1;
    // Never read past the record, whatever count it claims.
    const int count = std::min<int>(polygon.point_count, static_cast<int>(polygon.points.size()));
    for (int i = 0; i < count; ++i) {
        polygon.top = std::min(polygon.top, polygon.points[i].y);
        polygon.bottom = std::max(polygon.bottom, polygon.points[i].y);
    }
}

std::optional<process::Stop> Rasterizer::render(int width, int height, ColorMode mode, PolygonSource& source) {
    const std::optional<LineLayout> layout = line_layout(mode, width);
    if (!layout) return abnormal_end_with(kInvalidModeMessage, static_cast<int>(mode));

    const int lines = source.grant_lines(height, layout->bytes_per_line);
    if (lines == 0) return process::abnormal_end(kNoLinesMessage);
    if (lines > height) return abnormal_end_with(kTooManyLinesMessage, lines);

    // A negative grant draws nothing (it leaves no band).
    line_cache_.resize(static_cast<size_t>(std::max(lines, 0)));
    if (mode == ColorMode::kIndexed) {
        IndexedSpanWriter writer(source, layout->columns, line_cache_);
        return render_bands(height, lines, source, scan_, writer);
    }
    if (mode == ColorMode::kContinuous) {
        ColorPlaneSpanWriter writer(source, layout->columns, line_cache_, layout->plane_bytes);
        return render_bands(height, lines, source, scan_, writer);
    }
    MonochromeSpanWriter writer(source, layout->columns, line_cache_);
    return render_bands(height, lines, source, scan_, writer);
}

}  // namespace raster
