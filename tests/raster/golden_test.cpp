// Renderings pinned down byte for byte: many random polygons (small, large,
// crossing themselves, on a few shared rows, reaching across the 16-bit
// range) and a shaded surface with stars, rendered into the screen; and the
// spans of the scan conversion on ranges of rows. A hash of every row, with
// its number, must stay what it was when recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/frame.hpp"
#include "raster/rasterizer.hpp"
#include "raster/scan.hpp"

namespace {

// The FNV-1a hash of a rendered screen as the rows were recorded: each row's
// number, then its bytes, top row first, then an end marker.
uint64_t hash_of(core::ConstScreenView screen) {
    uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&hash](uint32_t v) { hash = (hash ^ v) * 0x100000001B3ull; };
    for (int row = 0; row < core::kScreenHeight; ++row) {
        mix(static_cast<uint32_t>(row));
        for (int x = 0; x < core::kScreenWidth; ++x) mix(screen[static_cast<size_t>(row) * core::kScreenWidth + x]);
    }
    mix(0xFFFFFFFF);
    return hash;
}

class ListSource final : public raster::PolygonSource {
public:
    explicit ListSource(const std::vector<raster::Polygon>& polygons) : polygons_(polygons) {}
    const raster::Polygon* next_polygon() override {
        if (next_ == polygons_.size()) return nullptr;
        current_ = polygons_[next_++];
        return &current_;
    }

private:
    const std::vector<raster::Polygon>& polygons_;
    size_t next_ = 0;
    raster::Polygon current_{};
};

// The hash of POLYGONS rendered on a background that differs from byte to
// byte, so that a pixel written or missed where it should not be shows.
uint64_t render_hash(const std::vector<raster::Polygon>& polygons) {
    std::array<uint8_t, core::kScreenBytes> screen;
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 13 + 5);
    ListSource source(polygons);
    raster::Rasterizer rasterizer;
    EXPECT_TRUE(std::holds_alternative<raster::Ending>(rasterizer.render(source, screen)));
    return hash_of(screen);
}

std::vector<raster::Polygon> random_polygons(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<raster::Polygon> out;
    for (int k = 0; k < count; ++k) {
        raster::Polygon p{};
        p.color = static_cast<int16_t>(any(-300, 300));
        any(0, 999);  // drawn as they were recorded
        any(0, 3);
        p.point_count = any(1, 10);
        const int kind = any(0, 4);
        const int rows[3] = {any(-5, 205), any(-5, 205), any(-5, 205)};
        const int cx = any(-40, 360), cy = any(-40, 240), r = any(1, 50);
        for (int i = 0; i < p.point_count; ++i) {
            core::Point& v = p.points[static_cast<size_t>(i)];
            switch (kind) {
                case 0:  // small, anywhere near the frame
                    v = {static_cast<int16_t>(cx + any(-r, r)), static_cast<int16_t>(cy + any(-r, r))};
                    break;
                case 1:  // on a few shared rows
                    v = {static_cast<int16_t>(any(-20, 340)), static_cast<int16_t>(rows[any(0, 2)])};
                    break;
                case 2:  // anywhere in the 16-bit range
                    v = {static_cast<int16_t>(any(-32768, 32767)), static_cast<int16_t>(any(-32768, 32767))};
                    break;
                case 3:  // far outside on one side only
                    v = {static_cast<int16_t>(i % 2 ? any(-30000, 30000) : any(0, 319)),
                         static_cast<int16_t>(i % 2 ? any(-30000, 30000) : any(0, 199))};
                    break;
                default:  // a grid of few columns and rows: many equal crossings
                    v = {static_cast<int16_t>(cx + 10 * any(0, 3)), static_cast<int16_t>(cy + 10 * any(0, 3))};
                    break;
            }
        }
        raster::set_extent(p);
        out.push_back(p);
    }
    return out;
}

// The polygons of SEED, only those near the frame, so that the background
// shows between them.
std::vector<raster::Polygon> near_polygons(uint32_t seed, int count) {
    std::vector<raster::Polygon> out = random_polygons(seed, count);
    std::erase_if(out, [](const raster::Polygon& p) {
        return std::any_of(p.points.begin(), p.points.begin() + p.point_count,
                           [](core::Point v) { return v.x < -60 || v.x > 380 || v.y < -60 || v.y > 260; });
    });
    return out;
}

TEST(RasterizerGolden, ScreensAreAsRecorded) {
    EXPECT_EQ(render_hash(random_polygons(42, 400)), 0xf3cf82099d806cadull);
    EXPECT_EQ(render_hash(near_polygons(9, 300)), 0x7f682128a0e1319eull);
}

// A shaded surface as a renderer draws it: a grid of small adjacent
// quadrilaterals over the frame, its inner vertices moved by a wave, the
// cells of one row cut into two triangles each; then stars, whose outlines
// turn in and out, so that rows cross four edges and more.
std::vector<raster::Polygon> mesh_and_stars(int phase) {
    constexpr int kCols = 20, kRows = 14;
    std::array<std::array<core::Point, kCols + 1>, kRows + 1> v{};
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kCols; ++c) {
            const double x = 16.0 * c, y = 200.0 * r / kRows;
            const double h = 9 * std::sin(0.045 * x + 0.03 * y + phase) + 5 * std::cos(0.06 * y - 0.02 * x + 2 * phase);
            const bool edge = c == 0 || c == kCols || r == 0 || r == kRows;
            v[r][c] = {static_cast<int16_t>(std::lround(edge ? x : x + 0.35 * h)),
                       static_cast<int16_t>(std::lround(edge ? y : y + 0.6 * h))};
        }
    std::vector<raster::Polygon> out;
    const auto add = [&](std::initializer_list<core::Point> points, int color) {
        raster::Polygon p{};
        p.color = static_cast<int16_t>(color);
        for (const core::Point& point : points) p.points[static_cast<size_t>(p.point_count++)] = point;
        raster::set_extent(p);
        out.push_back(p);
    };
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const core::Point a = v[r][c], b = v[r][c + 1], d = v[r + 1][c + 1], e = v[r + 1][c];
            const int color = (r * kCols + c) % 251 + 1;
            if (r != kRows / 2) {
                add({a, b, d, e}, color);
            } else {
                add({a, b, d}, color);
                add({a, d, e}, color + 3);
            }
        }
    std::mt19937 rng(static_cast<uint32_t>(phase) + 11);
    const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int k = 0; k < 60; ++k) {
        raster::Polygon p{};
        p.color = static_cast<int16_t>(any(0, 255));
        any(0, 255);  // drawn as they were recorded
        any(0, 1);
        p.point_count = any(3, 10);
        const int cx = any(-20, 340), cy = any(-20, 220), radius = k % 8 == 0 ? any(60, 200) : any(2, 30);
        const double turn = any(0, 359) * std::numbers::pi / 180;
        for (int i = 0; i < p.point_count; ++i) {
            const double a = turn + 2 * std::numbers::pi * i / p.point_count;
            const double r = i % 2 == 0 ? radius : radius * any(30, 100) / 100.0;
            p.points[static_cast<size_t>(i)] = {static_cast<int16_t>(std::lround(cx + r * std::cos(a))),
                                                static_cast<int16_t>(std::lround(cy + r * std::sin(a)))};
        }
        raster::set_extent(p);
        out.push_back(p);
    }
    return out;
}

TEST(RasterizerGolden, SurfaceAndStarsAreAsRecorded) {
    EXPECT_EQ(render_hash(mesh_and_stars(0)), 0x803987ce41ab8c0dull);
    EXPECT_EQ(render_hash(mesh_and_stars(1)), 0x25276d260e15e29dull);
    EXPECT_EQ(render_hash(mesh_and_stars(4)), 0x11116c85e3b6f2ecull);
}

// The spans themselves, before any clipping, in the order the scan conversion
// hands them over: every row, both ends, for whole frames and for ranges of rows.
class HashingSink final : public raster::SpanSink {
public:
    void take(const core::Segment& span) override {
        for (int v : {span.from.x, span.from.y, span.to.x, span.to.y}) hash_ = (hash_ ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
    }
    uint64_t hash() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

TEST(ScanGolden, SpansAreAsRecorded) {
    struct Case {
        std::vector<raster::Polygon> polygons;
        int rows;
        uint64_t want;
    };
    const Case cases[] = {
        {mesh_and_stars(2), 200, 0x8a2040c755efd086ull},          {mesh_and_stars(2), 6, 0x2d805e01db6d9a34ull},
        {random_polygons(42, 400), 200, 0xfc615ef623b7809eull},   {random_polygons(42, 400), 1, 0x2b32ca7a5e243f1eull},
        {random_polygons(5, 400), 17, 0x4c6584e2db9ab9d3ull},
    };
    for (const Case& c : cases) {
        HashingSink sink;
        raster::ScanConverter scan;
        for (const raster::Polygon& p : c.polygons)
            for (int top = -40; top < 240; top += c.rows) EXPECT_FALSE(scan.convert(p, {top, top + c.rows}, sink));
        EXPECT_EQ(sink.hash(), c.want) << c.rows;
    }
}

}  // namespace
