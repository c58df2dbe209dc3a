// The polygons the rasterizer draws, and the stream it reads them from.
#pragma once

#include <array>
#include <cstdint>

#include "core/frame.hpp"

namespace raster {

// The most vertices the scan conversion draws, the most a replay file's
// polygon record may hold: a polygon of more fails the rendering's check
// (pinned by Rasterizer.ElevenVerticesFail), a record of more marks the file
// damaged (ReplayReader.VertexCountsOutsideTheRecordMarkTheFileDamaged). The
// record holds one vertex more.
inline constexpr int kMaxVertices = 10;

// One polygon: its outline runs through points[0 .. point_count - 1] and
// closes from the last vertex back to the first. Row y counts the screen's
// rows from the top (row 0), column x its pixels from the left.
struct Polygon {
    // The palette index it is filled with; only the low 8 bits reach the screen.
    int16_t color = 0;
    // 1 to 10 are drawn; 0 ends the rendering; a negative count draws nothing;
    // more than 10 is a broken check (the rendering fails).
    int point_count = 0;
    // The smallest and the largest row of the vertices, set by set_extent.
    int16_t top = 0;
    int16_t bottom = 0;
    std::array<core::Point, kMaxVertices + 1> points = {};
};

// Sets TOP and BOTTOM from the vertices. The scan starts from 32767 and -1,
// so a polygon without vertices gets those two, and BOTTOM is never below -1
// (pinned by Scan.Extent): a polygon wholly above the screen still has row
// -1 as its bottom.
// Call it once the vertices are filled and before the polygon reaches the
// rasterizer, which relies on both fields.
void set_extent(Polygon& polygon);

// The polygons of one rendering, in drawing order.
class PolygonSource {
public:
    // The next polygon, extent set; null at the end of the stream (and when
    // the source cannot go on: its owner then knows why). The record need
    // only stay valid until the next call.
    virtual const Polygon* next_polygon() = 0;

protected:
    ~PolygonSource() = default;
};

}  // namespace raster
