#include "raster/scan.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "core/frame.hpp"
#include "raster/spans.hpp"
#include "raster/x87_rounding.hpp"

namespace raster {

ScanConverter::Monotone ScanConverter::monotone(const Polygon& polygon) {
    constexpr Monotone kOther = {-1, -1, -1, -1};
    const int count = polygon.point_count;
    const auto& points = polygon.points;
    const auto next = [count](int i) { return i + 1 == count ? 0 : i + 1; };
    // Bit I: edge I, from vertex I to the next, goes down the rows; goes along one.
    unsigned downs = 0;
    unsigned alongs = 0;
    for (int i = 0; i < count; ++i) {
        downs |= unsigned{points[next(i)].y > points[i].y} << i;
        alongs |= unsigned{points[next(i)].y == points[i].y} << i;
    }
    if (alongs == 0) {  // it turns where an edge goes the other way from the one before
        const unsigned downs_before = (downs << 1 | downs >> (count - 1)) & ((1u << count) - 1);
        const unsigned turns = downs ^ downs_before;
        if (std::popcount(turns) != 2) return kOther;
        const int bottom = std::countr_zero(turns & ~downs);
        const int top = std::countr_zero(turns & downs);
        return {bottom, top, bottom, top};
    }
    int16_t top = points[0].y;
    int16_t bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    if (top == bottom) return kOther;
    // Where the edges that change rows turn from going down to going up, and
    // back; the edges along a row must lie on the top or the bottom row.
    int last = count - 1;  // the last edge that changes rows
    while (points[next(last)].y == points[last].y) --last;
    bool down = points[next(last)].y > points[last].y;
    int end = next(last);  // where that edge ends
    Monotone outline = kOther;
    int turns = 0;
    for (int i = 0; i < count; ++i) {
        const int16_t y = points[i].y;
        const int16_t next_y = points[next(i)].y;
        if (next_y == y) {
            if (y != top && y != bottom) return kOther;
            continue;
        }
        const bool next_down = next_y > y;
        if (next_down != down) {
            if (++turns > 2) return kOther;
            if (down) {  // up from the bottom row
                outline.after_bottom = i;
                outline.before_bottom = end;
            } else {  // down from the top row
                outline.after_top = end;
                outline.before_top = i;
            }
        }
        down = next_down;
        end = next(i);
    }
    return turns == 2 ? outline : kOther;
}

bool ScanConverter::find_edges(const Polygon& polygon) {
    const int count = polygon.point_count;
    const auto& points = polygon.points;
    bool horizontal = false;
    edge_count_ = 0;
    // Every non-horizontal edge, the closing one included. Their slopes wait
    // until the rows reach them.
    for (int i = 0; i < count; ++i) {
        const int next = i + 1 == count ? 0 : i + 1;
        if (points[i].y == points[next].y) {
            horizontal = true;
            continue;
        }
        const core::Point& bottom = points[i].y > points[next].y ? points[i] : points[next];
        const core::Point& top = points[i].y > points[next].y ? points[next] : points[i];
        // Kept in order of their bottom rows, the largest first, for the rows
        // go from the bottom up; the order of the crossings a row gets does
        // not matter, as they are sorted.
        const Edge edge{bottom.y, top.y, bottom.x, top.x};
        int at = edge_count_++;
        for (; at > 0 && edges_[at - 1].bottom < edge.bottom; --at) edges_[at] = edges_[at - 1];
        edges_[at] = edge;
    }
    next_edge_ = 0;
    active_count_ = 0;
    return horizontal;
}

void ScanConverter::find_crossings(int row) {
    // The edges that reach down to this row join the active ones, unless
    // they end below it (outside the rows converted).
    for (; next_edge_ < edge_count_ && edges_[next_edge_].bottom >= row; ++next_edge_) {
        Edge& e = edges_[next_edge_];
        if (e.top > row) continue;
        const int height = e.bottom - e.top;
        walks_[static_cast<size_t>(next_edge_)].start(e.bottom_x, e.top_x, height, e.bottom - row,
                                                      slopes_.slope(e.top_x - e.bottom_x, height));
        active_[active_count_++] = next_edge_;
    }
    // An edge's end rows come straight from its vertices.
    for (int k = 0; k < active_count_; ++k) {
        const Edge& e = edges_[active_[k]];
        EdgeCrossings& walk = walks_[active_[k]];
        crossings_[k] = row == e.top ? e.top_x : walk.column();
        walk.step_up();
    }
    crossing_count_ = active_count_;
}

void ScanConverter::drop_finished_edges(int row) {
    int kept = 0;
    for (int k = 0; k < active_count_; ++k) {
        if (edges_[active_[k]].top != row) active_[kept++] = active_[k];
    }
    active_count_ = kept;
}

// Insertion sort: a row has at most ten crossings, mostly two. The active
// edges are put in the same order, so that the next row's crossings come
// nearly sorted (edges of an outline change places only where they cross).
void ScanConverter::sort_crossings() {
    for (int i = 1; i < crossing_count_; ++i) {
        const int16_t c = crossings_[i];
        if (crossings_[i - 1] <= c) continue;
        const int edge = active_[i];
        int j = i;
        for (; j > 0 && crossings_[j - 1] > c; --j) {
            crossings_[j] = crossings_[j - 1];
            active_[j] = active_[j - 1];
        }
        crossings_[j] = c;
        active_[j] = edge;
    }
}

void ScanConverter::remove_crossing(int at) {
    --crossing_count_;
    for (int i = at; i < crossing_count_; ++i) crossings_[i] = crossings_[i + 1];
}

// Two equal crossings at a vertex the outline passes through (not a strict
// top or bottom) count once. Equal crossings where no vertex lies both stay.
void ScanConverter::merge_crossings_through_vertices(const Polygon& polygon, int row) {
    const int count = polygon.point_count;
    const auto& points = polygon.points;
    for (int i = 0; i < crossing_count_ - 1; ++i) {
        if (crossings_[i] != crossings_[i + 1]) continue;
        int j = 0;
        while (j < count && !(points[j].y == row && points[j].x == crossings_[i])) ++j;
        if (j == count) continue;
        const int before = points[j == 0 ? count - 1 : j - 1].y;
        const int after = points[j + 1 == count ? 0 : j + 1].y;
        const int here = points[j].y;
        const bool extreme = (here > before && here > after) || (here < before && here < after);
        if (!extreme) remove_crossing(i + 1);
    }
}

// The two crossings at the ends of a horizontal edge on this row are thinned
// by where the outline goes on from them.
void ScanConverter::thin_crossings_of_horizontal_edges(const Polygon& polygon, int row) {
    const int count = polygon.point_count;
    const auto& points = polygon.points;
    for (int i = 0; i < count; ++i) {
        const int next = (i + 1) % count;
        if (points[i].y != row || points[next].y != row) continue;
        const int16_t near_x = points[i].x;
        const int16_t far_x = points[next].x;
        for (int k = 0; k < crossing_count_ - 1; ++k) {
            const bool match = (crossings_[k] == near_x && crossings_[k + 1] == far_x) ||
                               (crossings_[k] == far_x && crossings_[k + 1] == near_x);
            if (!match) continue;
            if (k % 2 == 1) {
                remove_crossing(k);
            } else {
                const int beyond_far = points[(i + 2) % count].y;
                const int before_near = points[(i + count - 1) % count].y;
                if ((beyond_far <= row && before_near >= row) || (beyond_far >= row && before_near <= row)) {
                    remove_crossing(k + 1);
                }
            }
        }
    }
}

namespace {

// Hands SINK the span from column FROM to column TO (FROM <= TO) on ROW: the
// screen's span writer fills it at once, any other sink takes it as a segment.
template <class Sink>
void hand_over(Sink& sink, int row, int16_t from, int16_t to) {
    if constexpr (requires { sink.fill(row, from, to); }) {
        sink.fill(row, from, to);
    } else {
        const auto y = static_cast<int16_t>(row);
        sink.take({{from, y}, {to, y}});
    }
}

// Hands SINK the spans between the edges A and B on the ROWS rows above
// ROW, one a row, going up. Kept out of line, so that the loop has the
// registers to itself.
template <class Sink>
[[gnu::noinline]] void walk_two_edges(EdgeCrossings& a, EdgeCrossings& b, int row, int rows, Sink& sink) {
    EdgeCrossings::walk_pair(a, b, rows, [&](int16_t ca, int16_t cb) {
        hand_over(sink, --row, std::min(ca, cb), std::max(ca, cb));
    });
}

// One side of a monotone outline, from the bottom row up to the top row: the
// crossings of its edges, one edge after the other, row by row.
class Side {
public:
    // The side that leaves the vertex BOTTOM, on the bottom row, towards the
    // vertex after it (DIRECTION 1) or before it (-1) and ends at the vertex
    // TOP, on the top row.
    Side(const Polygon& polygon, int bottom, int top, int direction)
        : points_(polygon.points.data()),
          count_(polygon.point_count),
          direction_(direction),
          top_vertex_(top),
          vertex_(bottom) {}

    // Onto the edge that holds ROW, a row between the two ends, its
    // crossings started there.
    void enter(int row, SlopeCache& slopes) {
        int above = after(vertex_);
        for (; points_[above].y > row; above = after(above)) vertex_ = above;
        start(above, row, slopes);
    }

    // The column on ROW, then on to the row above. An edge's end rows come
    // straight from its vertices; at a vertex the side passes (not the top
    // one), the next edge goes on from the row above.
    int16_t column(int row, SlopeCache& slopes) {
        if (row != top_) {
            const int16_t column = crossings_.column();
            crossings_.step_up();
            return column;
        }
        const int16_t column = top_x_;
        if (above_ != top_vertex_) {
            vertex_ = above_;
            start(after(vertex_), row, slopes);
            crossings_.step_up();
        }
        return column;
    }

private:
    int after(int vertex) const {
        vertex += direction_;
        return vertex < 0 ? count_ - 1 : vertex == count_ ? 0 : vertex;
    }
    // The edge from the current vertex up to ABOVE, first on ROW.
    void start(int above, int row, SlopeCache& slopes) {
        const core::Point& bottom = points_[vertex_];
        const core::Point& top = points_[above];
        above_ = above;
        top_ = top.y;
        top_x_ = top.x;
        const int height = bottom.y - top.y;
        crossings_.start(bottom.x, top.x, height, bottom.y - row, slopes.slope(top.x - bottom.x, height));
    }

    const core::Point* points_;
    int count_;
    int direction_;
    int top_vertex_;
    int vertex_;         // the current edge's bottom end
    int above_ = 0;      // and its top end, on row top_ at column top_x_
    int top_ = 0;
    int16_t top_x_ = 0;
    EdgeCrossings crossings_;
};

// Hands SINK the span between two sides of POLYGON on each row from FIRST up
// to LAST. The sides run from the vertex AFTER[0] on with the vertices after
// it, up to AFTER[1], and from BEFORE[0] on with the vertices before it, up
// to BEFORE[1]. Out of line, for the registers; the sides are made here, as
// they are used.
template <class Sink>
[[gnu::noinline]] void walk_sides(const Polygon& polygon, std::array<int, 2> after, std::array<int, 2> before,
                                  int first, int last, SlopeCache& slopes, Sink& sink) {
    Side a(polygon, after[0], after[1], 1);
    Side b(polygon, before[0], before[1], -1);
    a.enter(first, slopes);
    b.enter(first, slopes);
    for (int row = first; row >= last; --row) {
        const int16_t ca = a.column(row, slopes);
        const int16_t cb = b.column(row, slopes);
        hand_over(sink, row, std::min(ca, cb), std::max(ca, cb));
    }
}

}  // namespace

template <class Sink>
void ScanConverter::convert_monotone(const Polygon& polygon, const Monotone& outline, int lowest, int highest,
                                     Sink& sink) {
    const int first = std::min<int>(lowest, polygon.points[static_cast<size_t>(outline.after_bottom)].y);
    const int last = std::max<int>(highest, polygon.points[static_cast<size_t>(outline.after_top)].y);
    if (first < last) return;
    walk_sides(polygon, {outline.after_bottom, outline.after_top}, {outline.before_bottom, outline.before_top}, first,
               last, slopes_, sink);
}

template <class Sink>
std::optional<Error> ScanConverter::convert_into(const Polygon& polygon, Rows rows, Sink& sink) {
    const int count = polygon.point_count;
    if (count > kMaxVertices) return Error{Check::kVertexCount, {}, count};
    if (count <= 0) return {};

    if (count == 1) {  // a single pixel
        const core::Point& p = polygon.points[0];
        if (p.y >= rows.top && p.y < rows.bottom) hand_over(sink, p.y, p.x, p.x);
        return {};
    }

    // Rows of the polygon inside ROWS, from the bottom one up.
    const int lowest = std::min<int>(polygon.bottom, rows.bottom - 1);
    const int highest = std::max<int>(polygon.top, rows.top);
    const Monotone outline = monotone(polygon);
    if (outline.after_bottom >= 0) {
        convert_monotone(polygon, outline, lowest, highest, sink);
        return {};
    }

    const bool horizontal = find_edges(polygon);
    for (int row = lowest; row >= highest; --row) {
        find_crossings(row);
        if (crossing_count_ == 2) {  // one span, nothing to thin
            const int16_t a = crossings_[0];
            const int16_t b = crossings_[1];
            hand_over(sink, row, std::min(a, b), std::max(a, b));
        } else if (crossing_count_ > 2) {
            sort_crossings();
            merge_crossings_through_vertices(polygon, row);
            if (horizontal && crossing_count_ > 2) thin_crossings_of_horizontal_edges(polygon, row);
            // Crossings pair up left to right; an odd last one is dropped.
            for (int i = 0; i < crossing_count_ - 1; i += 2) hand_over(sink, row, crossings_[i], crossings_[i + 1]);
        }
        drop_finished_edges(row);

        // The rows above where no edge ends or joins: no vertex lies on them,
        // so their crossings need no thinning, only sorting and pairing.
        int last = highest - 1;
        for (int k = 0; k < active_count_; ++k) last = std::max<int>(last, edges_[active_[k]].top);
        if (next_edge_ < edge_count_) last = std::max<int>(last, edges_[next_edge_].bottom);
        if (last >= row - 1) continue;
        if (active_count_ == 2) {  // two crossings a row, one span between them
            walk_two_edges(walks_[active_[0]], walks_[active_[1]], row, row - 1 - last, sink);
        } else {
            for (int y = row - 1; y > last; --y) {
                crossing_count_ = active_count_;
                for (int k = 0; k < active_count_; ++k) {
                    EdgeCrossings& walk = walks_[active_[k]];
                    crossings_[k] = walk.column();
                    walk.step_up();
                }
                sort_crossings();
                for (int i = 0; i < crossing_count_ - 1; i += 2) hand_over(sink, y, crossings_[i], crossings_[i + 1]);
            }
        }
        row = last + 1;  // the loop steps on to row LAST
    }
    return {};
}

std::optional<Error> ScanConverter::convert(const Polygon& polygon, Rows rows, SpanSink& sink) {
    return convert_into(polygon, rows, sink);
}
std::optional<Error> ScanConverter::convert(const Polygon& polygon, Rows rows, ScreenSpanWriter& sink) {
    return convert_into(polygon, rows, sink);
}

}  // namespace raster
