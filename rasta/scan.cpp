#include "rasta/scan.hpp"

#include <algorithm>

#include "rasta/extended.hpp"
#include "rasta/stops.hpp"

namespace rasta {

bool ScanConverter::find_edges(const Polygon& polygon) {
    const int count = polygon.point_count;
    const auto& points = polygon.points;
    bool horizontal = false;
    edge_count_ = 0;
    // Every non-horizontal edge, the closing one included, in the order of its
    // first vertex.
    for (int i = 0; i < count; ++i) {
        const int next = (i + 1) % count;
        if (points[i].y == points[next].y) {
            horizontal = true;
            continue;
        }
        const misc::Point& bottom = points[i].y > points[next].y ? points[i] : points[next];
        const misc::Point& top = points[i].y > points[next].y ? points[next] : points[i];
        edges_[edge_count_++] = {bottom.y, top.y, bottom.x, top.x, edge_slope(top.x - bottom.x, top.y - bottom.y)};
    }
    return horizontal;
}

void ScanConverter::find_crossings(int row) {
    crossing_count_ = 0;
    // An edge's end rows come straight from its vertices.
    for (int i = 0; i < edge_count_; ++i) {
        const Edge& e = edges_[i];
        if (row < e.top || row > e.bottom) continue;
        crossings_[crossing_count_++] = row == e.top ? e.top_x : column(crossing(e.bottom_x, e.slope, e.bottom - row));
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

std::optional<misc::Stop> ScanConverter::convert(const Polygon& polygon, Band band, SpanSink& sink) {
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
        if (crossing_count_ < 2) continue;
        std::sort(crossings_.begin(), crossings_.begin() + crossing_count_);
        if (crossing_count_ > 2) merge_crossings_through_vertices(polygon, row);
        if (horizontal && crossing_count_ > 2) thin_crossings_of_horizontal_edges(polygon, row);
        // Crossings pair up left to right; an odd last one is dropped.
        const auto y = static_cast<int16_t>(row);
        for (int i = 0; i < crossing_count_ - 1; i += 2) {
            if (auto stop = sink.take({{crossings_[i], y}, {crossings_[i + 1], y}})) return stop;
        }
    }
    return {};
}

}  // namespace rasta
