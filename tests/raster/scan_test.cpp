// Scan conversion: which spans a polygon hands to the sink, line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "raster/scan.hpp"

namespace {

struct Span {
    int y, f, t;
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
    return os << "{y" << s.y << ": " << s.f << ".." << s.t << "}";
}

class Recorder final : public raster::SpanSink {
public:
    void take(const core::Segment& span) override {
        EXPECT_EQ(span.from.y, span.to.y);
        spans.push_back({span.from.y, span.from.x, span.to.x});
    }
    std::vector<Span> spans;
};

raster::Polygon polygon(std::initializer_list<core::Point> points) {
    raster::Polygon p{};
    for (const core::Point& v : points) p.points[static_cast<size_t>(p.point_count++)] = v;
    raster::set_extent(p);
    return p;
}

// The spans of one polygon on the rows TOP to BOTTOM - 1, in the order the
// sink receives them.
std::vector<Span> spans(const raster::Polygon& p, int top = -32768, int bottom = 32767) {
    Recorder recorder;
    raster::ScanConverter scan;
    EXPECT_EQ(scan.convert(p, {top, bottom}, recorder), std::nullopt);
    return recorder.spans;
}

// The spans of a single line.
std::vector<Span> line(const raster::Polygon& p, int y) { return spans(p, y, y + 1); }

// The same outline reflected left to right about column C.
raster::Polygon mirrored(const raster::Polygon& p, int c) {
    raster::Polygon m = p;
    for (int i = 0; i < p.point_count; ++i) {
        m.points[static_cast<size_t>(i)].x = static_cast<int16_t>(c - p.points[static_cast<size_t>(i)].x);
    }
    return m;
}

struct ScanCase {
    std::string name;
    raster::Polygon poly;
    int top, bottom;
    std::vector<Span> want;
};

TEST(Scan, SpansOfSmallPolygons) {
    const std::vector<ScanCase> cases = {
        {"one vertex in the rows", polygon({{5, 7}}), 0, 200, {{7, 5, 5}}},
        {"one vertex below the rows", polygon({{5, 7}}), 0, 7, {}},
        {"one vertex above the rows", polygon({{5, 7}}), 8, 200, {}},
        // The segment enters the edge table twice: a pixel a line, bottom up.
        {"two vertices on a diagonal", polygon({{0, 0}, {3, 3}}), 0, 200,
         {{3, 3, 3}, {2, 2, 2}, {1, 1, 1}, {0, 0, 0}}},
        {"two vertices on one line", polygon({{0, 4}, {9, 4}}), 0, 200, {}},
        {"zero-length polygon", polygon({{4, 4}, {4, 4}, {4, 4}}), 0, 200, {}},
        // Triangle: the apex line holds the apex alone; the base fills along the edge.
        {"triangle", polygon({{10, 0}, {20, 10}, {0, 10}}), 0, 200,
         {{10, 0, 20}, {9, 1, 19}, {8, 2, 18}, {7, 3, 17}, {6, 4, 16}, {5, 5, 15},
          {4, 6, 14}, {3, 7, 13}, {2, 8, 12}, {1, 9, 11}, {0, 10, 10}}},
        {"triangle cut by the rows", polygon({{10, 0}, {20, 10}, {0, 10}}), 3, 6,
         {{5, 5, 15}, {4, 6, 14}, {3, 7, 13}}},
        {"rectangle", polygon({{2, 1}, {8, 1}, {8, 3}, {2, 3}}), 0, 200,
         {{3, 2, 8}, {2, 2, 8}, {1, 2, 8}}},
        {"negative count", [] { auto p = polygon({{0, 0}, {5, 5}, {0, 5}}); p.point_count = -3; return p; }(),
         0, 200, {}},
    };
    for (const ScanCase& c : cases) {
        EXPECT_EQ(spans(c.poly, c.top, c.bottom), c.want) << c.name;
    }
}

// Lines where vertices and horizontal edges meet the line: the thinning keeps
// the pairing of crossings right.
struct LineCase {
    std::string name;
    raster::Polygon poly;
    int y;
    std::vector<Span> want;
};

TEST(Scan, VerticesAndHorizontalEdgesOnALine) {
    const auto step = polygon({{0, 0}, {10, 0}, {10, 5}, {20, 5}, {20, 10}, {0, 10}});
    const auto step_mirror = polygon({{10, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 5}, {10, 5}});
    const auto u = polygon({{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}});
    const auto diamond = polygon({{10, 0}, {20, 5}, {10, 10}, {0, 5}});
    const auto notch_left = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}});
    const auto v_bottom = polygon({{0, 0}, {10, 6}, {20, 0}, {20, 10}, {0, 10}});
    // A narrow notch about column 0: its two sides truncate to the same
    // column on line 5, where no vertex lies.
    const auto spike = polygon({{-10, 0}, {10, 0}, {10, 10}, {1, 10}, {0, 1}, {-1, 10}, {-10, 10}});
    const std::vector<LineCase> cases = {
        {"step", step, 5, {{5, 0, 20}}},
        {"step mirrored", step_mirror, 5, {{5, 0, 20}}},
        {"step reflected", mirrored(step, 20), 5, {{5, 0, 20}}},
        {"step line above", step, 4, {{4, 0, 10}}},
        {"step line below", step, 6, {{6, 0, 20}}},
        // The thinning leaves the notch's bottom line short of the right arm.
        {"U notch bottom", u, 5, {{5, 0, 20}}},
        {"U notch bottom reflected", mirrored(u, 30), 5, {{5, 0, 20}}},
        {"U arms", u, 6, {{6, 0, 10}, {6, 20, 30}}},
        {"U bar", u, 4, {{4, 0, 30}}},
        // Vertices the outline passes through count once.
        {"diamond waist", diamond, 5, {{5, 0, 20}}},
        {"notch through a vertex", notch_left, 5, {{5, 5, 10}}},
        {"notch reflected", mirrored(notch_left, 10), 5, {{5, 0, 5}}},
        // A strict local extreme keeps both crossings.
        {"V bottom vertex", v_bottom, 6, {{6, 0, 10}, {6, 10, 20}}},
        {"V sides", v_bottom, 5, {{5, 0, 8}, {5, 11, 20}}},
        {"equal crossings at no vertex", spike, 5, {{5, -10, 0}, {5, 0, 10}}},
        // Two horizontal edges on line 1: the first thins the crossings to
        // two, and the second still thins them, to one, so the line stays empty.
        {"horizontal pass decided once per line", polygon({{2, 1}, {3, 1}, {2, 3}, {2, 0}, {4, 1}}), 1, {}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(line(c.poly, c.y), c.want) << c.name;
    }
}

// Outlines that go down the rows to their bottom line and back up to their
// top line once, along a line only on those two: the same spans whichever
// vertex the outline starts from and whichever way round it runs.
TEST(Scan, OutlinesOfOneBottomAndOneTop) {
    const auto top_and_bottom_runs = polygon({{3, 0}, {8, 0}, {6, 0}, {10, 6}, {9, 9}, {1, 9}, {4, 9}, {0, 4}});
    const std::vector<ScanCase> cases = {
        {"both sides pass a vertex at one column", polygon({{5, 0}, {6, 5}, {5, 10}, {6, 5}}), -100, 100,
         {{10, 5, 5}, {9, 5, 5}, {8, 5, 5}, {7, 5, 5}, {6, 5, 5}, {5, 6, 6},
          {4, 5, 5}, {3, 5, 5}, {2, 5, 5}, {1, 5, 5}, {0, 5, 5}}},
        {"vertices on both sides of one line", polygon({{4, 0}, {8, 4}, {4, 8}, {0, 4}}), -100, 100,
         {{8, 4, 4}, {7, 3, 5}, {6, 2, 6}, {5, 1, 7}, {4, 0, 8}, {3, 1, 7}, {2, 2, 6}, {1, 3, 5}, {0, 4, 4}}},
        {"sides that cross", polygon({{5, 10}, {10, 7}, {-3, 3}, {5, 0}, {0, 5}}), -100, 100,
         {{10, 5, 5}, {9, 4, 6}, {8, 3, 8}, {7, 2, 10}, {6, 1, 6}, {5, 0, 3},
          {4, 0, 1}, {3, -3, 2}, {2, 0, 3}, {1, 2, 4}, {0, 5, 5}}},
        {"rows from a vertex's line", polygon({{0, 0}, {9, 3}, {7, 9}, {1, 6}}), 3, 7,
         {{6, 1, 7}, {5, 0, 8}, {4, 0, 8}, {3, 0, 9}}},
        {"rows up to a vertex's line", polygon({{0, 0}, {9, 3}, {7, 9}, {1, 6}}), 0, 4,
         {{3, 0, 9}, {2, 0, 6}, {1, 0, 3}, {0, 0, 0}}},
        // Along the top and the bottom line the span runs between where the
        // sides meet the line, whatever the edges along it do.
        {"runs along the top and bottom lines", top_and_bottom_runs, -100, 100,
         {{9, 4, 9}, {8, 3, 9}, {7, 2, 9}, {6, 1, 10}, {5, 0, 9},
          {4, 0, 8}, {3, 0, 8}, {2, 1, 7}, {1, 2, 6}, {0, 3, 6}}},
        {"a run along the top line, cut by the rows", top_and_bottom_runs, 0, 3, {{2, 1, 7}, {1, 2, 6}, {0, 3, 6}}},
        // An edge along a middle line: the outline is of the other kind.
        {"a step on a middle line", polygon({{0, 0}, {6, 0}, {6, 4}, {9, 4}, {9, 8}, {0, 8}}), -100, 100,
         {{8, 0, 9}, {7, 0, 9}, {6, 0, 9}, {5, 0, 9}, {4, 0, 9}, {3, 0, 6}, {2, 0, 6}, {1, 0, 6}, {0, 0, 6}}},
    };
    for (const ScanCase& c : cases) {
        for (bool reversed : {false, true}) {
            raster::Polygon p = c.poly;
            if (reversed) std::reverse(p.points.begin(), p.points.begin() + p.point_count);
            for (int turn = 0; turn < p.point_count; ++turn) {
                EXPECT_EQ(spans(p, c.top, c.bottom), c.want) << c.name << " from vertex " << turn
                                                                       << (reversed ? " reversed" : "");
                std::rotate(p.points.begin(), p.points.begin() + 1, p.points.begin() + p.point_count);
            }
        }
    }
}

TEST(Scan, CrossingsUseExtendedPrecision) {
    // Slope -1/3 stored as a double just short of a third: 10 + 3 * |slope|
    // stays below 11 with a 64-bit significand (plain double rounds to 11).
    const auto edge = polygon({{10, 9}, {13, 0}});
    EXPECT_EQ(line(edge, 6), (std::vector<Span>{{6, 10, 10}}));
    EXPECT_EQ(line(edge, 3), (std::vector<Span>{{3, 11, 11}}));
    const auto reflected = mirrored(edge, 0);  // truncation toward zero on the left
    EXPECT_EQ(line(reflected, 6), (std::vector<Span>{{6, -10, -10}}));
}

TEST(Scan, RowRangesPieceTogether) {
    const std::vector<raster::Polygon> polys = {
        polygon({{3, -20}, {70, 5}, {40, 90}, {-5, 60}}),
        polygon({{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}),
        polygon({{10, 9}, {13, 0}}),
        polygon({{50, 63}, {60, 64}, {55, 70}, {45, 65}}),
    };
    for (const auto& p : polys) {
        // The whole range gives the lines bottom up; ranges of 7 rows come range by range.
        std::vector<Span> whole = spans(p, 0, 100);
        std::vector<Span> pieced;
        for (int top = 0; top < 100; top += 7) {
            auto part = spans(p, top, std::min(top + 7, 100));
            for (const Span& s : part) {
                EXPECT_GE(s.y, top);
                EXPECT_LT(s.y, top + 7);
            }
            pieced.insert(pieced.begin(), part.begin(), part.end());
        }
        EXPECT_EQ(pieced, whole);
    }
}

TEST(Scan, WildCoordinatesStayDefined) {
    // Extreme outlines: huge slopes and crossings far off the line. The spans
    // must be well-formed and only on the rows asked for.
    const std::vector<raster::Polygon> polys = {
        polygon({{-32768, -32768}, {32767, 32767}, {-32768, 32767}}),
        polygon({{32767, 0}, {-32768, 1}, {32767, 2}}),
        polygon({{-32768, 5}, {32767, 6}}),
        polygon({{0, -32768}, {1, 32767}, {-1, 0}, {32767, -1}, {-32768, 3}, {7, 7},
                 {32767, 32767}, {-32768, -32768}, {0, 0}, {12, -9}}),
    };
    for (const auto& p : polys) {
        for (const Span& s : spans(p, -3, 10)) {
            EXPECT_LE(s.f, s.t);
            EXPECT_GE(s.y, -3);
            EXPECT_LT(s.y, 10);
        }
    }
    // A steep, very long edge still lands on the right columns.
    EXPECT_EQ(line(polygon({{-32768, 0}, {32767, 1}}), 0), (std::vector<Span>{{0, -32768, -32768}}));
    EXPECT_EQ(line(polygon({{-32768, 0}, {32767, 2}}), 1), (std::vector<Span>{{1, 0, 0}}));
}

struct ExtentCase {
    std::string name;
    int point_count;
    std::vector<core::Point> points;
    int16_t top, bottom;
};

TEST(Scan, Extent) {
    const std::vector<ExtentCase> cases = {
        {"no vertex", 0, {}, 32767, -1},
        {"negative count", -4, {{0, 5}}, 32767, -1},
        {"one vertex", 1, {{3, 9}}, 9, 9},
        {"several", 3, {{0, 4}, {0, -2}, {0, 7}}, -2, 7},
        {"all above line -1", 2, {{0, -5}, {0, -9}}, -9, -1},
        {"only the first count", 2, {{0, 4}, {0, 6}, {0, 100}}, 4, 6},
        // A count past the record's 11 vertices reads the record only.
        {"count past the record", 30, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6},
                                       {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}}, 1, 11},
    };
    for (const ExtentCase& c : cases) {
        raster::Polygon p{};
        std::copy(c.points.begin(), c.points.end(), p.points.begin());
        p.point_count = c.point_count;
        raster::set_extent(p);
        EXPECT_EQ(p.top, c.top) << c.name;
        EXPECT_EQ(p.bottom, c.bottom) << c.name;
    }
}

}  // namespace
