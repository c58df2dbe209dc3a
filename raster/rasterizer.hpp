// The banded polygon rasterizer.
//
// A rendering draws a stream of polygons into WIDTH by HEIGHT pixels without
// ever holding the whole image itself: it asks its source for line memory
// for the whole image, and when the source grants fewer lines the image is
// built in bands of that many lines, the polygons read once a band. Each
// polygon that touches the band is scan-converted and its spans written into
// the band's lines in the layout of the color mode; finished lines go back
// to the source in row order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/process.hpp"
#include "raster/polygon.hpp"
#include "raster/scan.hpp"

namespace raster {

class Rasterizer {
public:
    // Renders the polygons of SOURCE. Nothing when the rendering ran to its
    // end, or a polygon without vertices ended it, or the source stopped it
    // (see PolygonSource::failed). Otherwise the rasterizer's own abnormal
    // end: a mode that is none of the three, a grant of no lines or of more
    // than HEIGHT, a broken invariant; the source is then called no more (its
    // line memory is not released).
    std::optional<process::Stop> render(int width, int height, ColorMode mode, PolygonSource& source);

private:
    ScanConverter scan_;
    // The lines of the current band as the source gave them; kept from
    // rendering to rendering so that a rendering allocates nothing.
    std::vector<uint8_t*> line_cache_;
};

}  // namespace raster
