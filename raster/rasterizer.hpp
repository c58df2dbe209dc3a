// The polygon rasterizer: a stream of polygons drawn into a screen.
//
// Each polygon is scan-converted on the rows of the screen and its spans,
// cut to the screen's columns, filled with its colour; a later polygon
// covers an earlier one. The rasterizer never clears the screen: what the
// caller put there is the background.
#pragma once

#include <optional>
#include <variant>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "raster/polygon.hpp"
#include "raster/scan.hpp"

namespace raster {

// How a rendering that did not fail ended.
enum class Ending {
    kStreamEnded,     // the source had no polygon left
    kNoVertices,      // a polygon without vertices ended it
};

class Rasterizer {
public:
    // Draws the polygons of SOURCE into SCREEN until the source has no more
    // or a polygon without vertices ends the rendering. The error of a broken
    // check (a polygon of more than kMaxVertices vertices); the source is then
    // called no more and SCREEN holds the polygons drawn before it.
    std::variant<Ending, Error> render(PolygonSource& source, core::ScreenView screen);

private:
    ScanConverter scan_;
};

}  // namespace raster
