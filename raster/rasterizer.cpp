/*
 * Pulls polygons from the source one at a time and converts each over the full screen height in a
 * single pass, so the stream is read just once.
 */
#include "raster/rasterizer.hpp"

#include <algorithm>

#include "raster/spans.hpp"

namespace raster {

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

std::variant<Ending, Error> Rasterizer::render(PolygonSource& source, core::ScreenView screen) {
    constexpr Rows kScreenRows = {0, core::kScreenHeight};
    ScreenSpanWriter writer(screen);
    while (const Polygon* polygon = source.next_polygon()) {
        // Tested before conversion: what earlier polygons drew stays, and the source is not asked
        // again.
        if (polygon->point_count == 0) return Ending::kNoVertices;
        writer.use_color(polygon->color);
        if (auto error = scan_.convert(*polygon, kScreenRows, writer)) return *error;
    }
    // A source that could not go on also lands here, so this ending alone doesn't prove the
    // drawing complete.
    return Ending::kStreamEnded;
}

}  // namespace raster
