// The rasterizer's polygons and the caller's side of a rendering.
#pragma once

#include <array>
#include <cstdint>

#include "core/frame.hpp"

namespace raster {

// The most vertices the scan conversion draws; the record holds one more.
inline constexpr int kMaxVertices = 10;

// One polygon: its outline runs through points[0 .. point_count - 1] and
// closes from the last vertex back to the first. Row y counts the lines as
// the source numbers the lines it gets back (row 0 is the first), column x
// the pixels of a line.
struct Polygon {
    // Indexed: [0] is the palette index. Continuous: red, green, blue.
    // Monochrome: [0] non-zero sets pixels, 0 clears them. Only the low 8 bits
    // of an element reach the line.
    std::array<int16_t, 3> color = {};
    // 1 to 10 are drawn; 0 ends the rendering; a negative count draws nothing;
    // more than 10 is a broken invariant (the rendering ends abnormally).
    int point_count = 0;
    // The smallest and the largest row of the vertices, set by set_extent.
    int16_t top = 0;
    int16_t bottom = 0;
    std::array<core::Point, kMaxVertices + 1> points = {};
};

// Sets TOP and BOTTOM from the vertices. The scan starts from 32767 and -1,
// so a polygon without vertices gets those two, and BOTTOM is never below -1.
// Call it once the vertices are filled and before the polygon reaches the
// rasterizer, which relies on both fields.
void set_extent(Polygon& polygon);

// The line memory a rendering is drawn into, 256 colours: a byte a pixel, the
// palette index. Continuous colour: three planes of WIDTH bytes, red for the
// columns 0 to WIDTH - 1, then green, then blue. Monochrome: a bit a pixel,
// eight columns a byte, the leftmost in the most significant bit.
enum class ColorMode { kIndexed = 256, kContinuous = 0, kMonochrome = 1 };

// The caller's side of a rendering: the polygons to draw and the line memory
// they are drawn into. The rasterizer calls, in this order: grant_lines once;
// then for every band rewind, next_polygon until it gives null, and
// line_done for each of the band's rows in increasing order; release_lines
// once at the end. A polygon with no vertices ends the rendering: the
// rasterizer calls release_lines and nothing more.
class PolygonSource {
public:
    // Makes line memory of (at most) HEIGHT lines of BYTES_PER_LINE bytes each
    // and says how many lines it made, 1 to HEIGHT; fewer than HEIGHT make the
    // rendering go band by band, reading the polygons once a band.
    virtual int grant_lines(int height, int bytes_per_line) = 0;
    // Line INDEX (0 to the count granted - 1) of the line memory.
    virtual uint8_t* line(int index) = 0;
    virtual void release_lines() = 0;
    // Back to the first polygon, at the start of every band. The rasterizer
    // never clears line memory: this is where the lines get their background.
    virtual void rewind() = 0;
    // The next polygon, extent set; null at the end. The record need only
    // stay valid until the next call.
    virtual const Polygon* next_polygon() = 0;
    // Row ROW of the image is finished; LINE holds its bytes until the line
    // memory is used for the next band.
    virtual void line_done(int row, uint8_t* line) = 0;
    // A source that cannot go on (a record that is no polygon) answers true
    // here once its next_polygon has returned null: the rasterizer then
    // returns at once, calling nothing more, and the source's owner takes the
    // stop from the source.
    virtual bool failed() const = 0;

protected:
    ~PolygonSource() = default;
};

}  // namespace raster
