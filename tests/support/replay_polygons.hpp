// The polygons a replay file reader gives, for the tests of the reader and
// of the frame makers that use it. Header only: it needs the replay layer,
// which the test support's own library sits below.
#pragma once

#include <vector>

#include "raster/polygon.hpp"
#include "replay/reader.hpp"

namespace support {

// Every polygon READER gives from its first polygon on, as the rasterizer
// pulls them; at most 1001, so that a reader that never ends fails the test
// instead of hanging it.
inline std::vector<raster::Polygon> polygons_of(replay::Reader& reader) {
    std::vector<raster::Polygon> out;
    reader.rewind();
    while (const raster::Polygon* p = reader.next_polygon()) {
        out.push_back(*p);
        if (out.size() > 1000) break;
    }
    return out;
}

}  // namespace support
