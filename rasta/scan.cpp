#include "rasta/scan.hpp"

#include <algorithm>

#include "rasta/extended.hpp"
#include "rasta/spans.hpp"
#include "rasta/stops.hpp"

namespace rasta {

bool ScanConverter::find_edges(const Polygon& polygon) {
    const int count = polygon.point_count;
    const auto& points = polygon.points;
    bool horizontal = false;
    edge_count_ = 0;
    // Every non-horizontal edge, the closing one included. Their slopes wait
    // until a row of the band reaches them.
    for (int i = 0; i < count; ++i) {
        const int next = (i + 1) % count;
        if (points[i].y == points[next].y) {
            horizontal = true;
            continue;
        }
        const misc::Point& bottom = points[i].y > points[next].y ? points[i] : points[next];
        const misc::Point& top = points[i].y > points[next].y ? points[next] : points[i];
        // Kept in order of their bottom rows, the largest first, for the rows
        // go from the bottom up; the order of the crossings a row gets does
        // not matter, as they are sorted.
        Edge edge{bottom.y, top.y, bottom.x, top.x, {}};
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
    // they end below it (outside the band).
    for (; next_edge_ < edge_count_ && edges_[next_edge_].bottom >= row; ++next_edge_) {
        Edge& e = edges_[next_edge_];
        if (e.top > row) continue;
        e.crossings.start(e.bottom_x, e.top_x, e.bottom - e.top, e.bottom - row);
        active_[active_count_++] = next_edge_;
    }
    crossing_count_ = 0;
    // An edge's end rows come straight from its vertices; an edge above its
    // top row leaves the active ones.
    for (int k = 0; k < active_count_;) {
        Edge& e = edges_[active_[k]];
        if (row < e.top) {
            std::copy(active_.begin() + k + 1, active_.begin() + active_count_, active_.begin() + k);
            --active_count_;
            continue;
        }
        crossings_[crossing_count_++] = row == e.top ? e.top_x : e.crossings.column();
        e.crossings.step_up();
        ++k;
    }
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
    std::copy(crossings_.begin() + at + 1, crossings_.begin() + crossing_count_, crossings_.begin() + at);
    --crossing_count_;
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
        const int after = points[(j + 1) % count].y;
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

template <class Sink>
std::optional<misc::Stop> ScanConverter::convert_into(const Polygon& polygon, Band band, Sink& sink) {
    const int count = polygon.point_count;
    if (!(count <= kMaxVertices)) return check_failed(kVertexCountCheck);
    if (count <= 0) return {};

    if (count == 1) {  // a single pixel
        const misc::Point& p = polygon.points[0];
        if (p.y >= band.top && p.y < band.bottom) return sink.take({p, p});
        return {};
    }

    const bool horizontal = find_edges(polygon);
    // Rows of the polygon inside the band, from the bottom one up.
    const int lowest = std::min<int>(polygon.bottom, band.bottom - 1);
    const int highest = std::max<int>(polygon.top, band.top);
    for (int row = lowest; row >= highest; --row) {
        if (!(row < band.bottom)) return check_failed(kRowInBandCheck);
        find_crossings(row);
        if (crossing_count_ >= 2) {
            sort_crossings();
            if (crossing_count_ > 2) merge_crossings_through_vertices(polygon, row);
            if (horizontal && crossing_count_ > 2) thin_crossings_of_horizontal_edges(polygon, row);
            // Crossings pair up left to right; an odd last one is dropped.
            const auto y = static_cast<int16_t>(row);
            for (int i = 0; i < crossing_count_ - 1; i += 2) {
                if (auto stop = sink.take({{crossings_[i], y}, {crossings_[i + 1], y}})) return stop;
            }
        }
        if (active_count_ != 2) continue;
        // Two edges and the rows above where neither ends nor another joins:
        // two crossings a row, one span between them, and nothing to thin.
        Edge& a = edges_[active_[0]];
        Edge& b = edges_[active_[1]];
        int last = std::max<int>({a.top, b.top, highest - 1});
        if (next_edge_ < edge_count_) last = std::max<int>(last, edges_[next_edge_].bottom);
        for (--row; row > last; --row) {
            const int16_t ca = a.crossings.column();
            const int16_t cb = b.crossings.column();
            a.crossings.step_up();
            b.crossings.step_up();
            const auto y = static_cast<int16_t>(row);
            if (auto stop = sink.take({{std::min(ca, cb), y}, {std::max(ca, cb), y}})) return stop;
        }
        ++row;  // the loop steps on to row LAST
    }
    return {};
}

std::optional<misc::Stop> ScanConverter::convert(const Polygon& polygon, Band band, SpanSink& sink) {
    return convert_into(polygon, band, sink);
}
std::optional<misc::Stop> ScanConverter::convert(const Polygon& polygon, Band band, IndexedSpanWriter& sink) {
    return convert_into(polygon, band, sink);
}
std::optional<misc::Stop> ScanConverter::convert(const Polygon& polygon, Band band, ColorPlaneSpanWriter& sink) {
    return convert_into(polygon, band, sink);
}
std::optional<misc::Stop> ScanConverter::convert(const Polygon& polygon, Band band, MonochromeSpanWriter& sink) {
    return convert_into(polygon, band, sink);
}

}  // namespace rasta
