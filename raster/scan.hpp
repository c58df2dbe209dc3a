// Scan conversion: one polygon into closed horizontal spans.
//
// Every span includes both of its end columns, so the outline's pixels
// belong to the fill. The crossings of the edges with a row are sorted and
// paired left to right (even-odd rule); crossings at vertices and along
// horizontal edges are thinned first so that the pairing stays right.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "raster/polygon.hpp"
#include "raster/x87_rounding.hpp"

namespace raster {

// The rasterizer's checks, each of an invariant its tables rely on.
enum class Check {
    // A polygon of more vertices than kMaxVertices; the error's number is
    // the polygon's vertex count.
    kVertexCount,
};
using Error = core::Error<Check>;

// Takes the spans of a scan conversion: SPAN runs from its left end FROM to
// its right end TO on one row.
class SpanSink {
public:
    virtual void take(const core::Segment& span) = 0;

protected:
    ~SpanSink() = default;
};

class ScreenSpanWriter;

// The rows top to bottom - 1 that spans are made for.
struct Rows {
    int top;
    int bottom;
};

class ScanConverter {
public:
    // Hands SINK the spans of POLYGON on ROWS: rows from the polygon's
    // bottom (or the last of ROWS) up to its top (or the first of ROWS), each
    // row's spans left to right. Columns are not cut. POLYGON's extent must
    // be set. More than kMaxVertices vertices is a broken check, returned as
    // an error. Nothing is allocated: the tables are the converter's own,
    // reused from polygon to polygon. The screen's span writer (see
    // spans.hpp) has a conversion of its own that calls it directly; any
    // other sink is called through SpanSink.
    std::optional<Error> convert(const Polygon& polygon, Rows rows, SpanSink& sink);
    std::optional<Error> convert(const Polygon& polygon, Rows rows, ScreenSpanWriter& sink);

private:
    template <class Sink>
    std::optional<Error> convert_into(const Polygon& polygon, Rows rows, Sink& sink);

    // A non-horizontal edge: its end on the larger row (bottom) and its end
    // on the smaller row (top).
    struct Edge {
        int16_t bottom;
        int16_t top;
        int16_t bottom_x;
        int16_t top_x;
    };

    // An outline that runs down the rows to its bottom row and back up to
    // its top row once, along a row only on those two: every other row it
    // crosses twice, once on each side, meeting a vertex only where a side
    // passes, and its bottom and top rows each get two crossings, one from
    // each side. So every row has one span, between the two sides.
    struct Monotone {
        // The side that leaves the bottom row with the vertex after its
        // first vertex and reaches the top row at its last one, and the side
        // that does so with the vertex before: the vertices' indices. -1 for
        // an outline of another kind.
        int after_bottom;
        int after_top;
        int before_bottom;
        int before_top;
    };
    static Monotone monotone(const Polygon& polygon);
    template <class Sink>
    void convert_monotone(const Polygon& polygon, const Monotone& outline, int lowest, int highest, Sink& sink);

    // Fills the edge table from the outline, no edge active yet; true when it
    // has a horizontal edge.
    bool find_edges(const Polygon& polygon);
    // The crossings of the active edges on ROW, edges that reach down to it
    // joining them first; each edge steps on to the row above.
    void find_crossings(int row);
    // The edges whose top row is ROW leave the active ones.
    void drop_finished_edges(int row);
    void sort_crossings();
    void remove_crossing(int at);
    void merge_crossings_through_vertices(const Polygon& polygon, int row);
    void thin_crossings_of_horizontal_edges(const Polygon& polygon, int row);

    // Scratch of the polygon being converted, kept between polygons only to
    // be reused.
    std::array<Edge, kMaxVertices> edges_ = {};  // by bottom row, the largest first
    // The crossings of the rows between each edge's ends, started when the
    // rows reach the edge: apart from the edges, which are sorted.
    std::array<EdgeCrossings, kMaxVertices> walks_ = {};
    int edge_count_ = 0;
    int next_edge_ = 0;  // the first edge not yet reached by the rows
    std::array<int, kMaxVertices> active_ = {};  // the edges crossing the current row
    int active_count_ = 0;
    std::array<int16_t, kMaxVertices> crossings_ = {};  // of the current row
    int crossing_count_ = 0;
    SlopeCache slopes_;
};

}  // namespace raster
