// Renderings pinned down byte for byte: many random polygons (small, large,
// crossing themselves, on a few shared rows, reaching across the 16-bit
// range) in every colour mode, in one band and in bands of 64, 7 and 1
// lines, on a line wider and narrower than the polygons. A hash of every
// line handed back, with its row, must stay what it was when recorded.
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
#include <vector>

#include "core/frame.hpp"
#include "platform/process.hpp"
#include "raster/rasterizer.hpp"
#include "raster/scan.hpp"

namespace {

using raster::ColorMode;

class HashingSource final : public raster::PolygonSource {
public:
    HashingSource(int grant, const std::vector<raster::Polygon>& polygons) : grant_(grant), polygons_(polygons) {}

    int grant_lines(int height, int bytes_per_line) override {
        bytes_ = bytes_per_line;
        memory_.assign(static_cast<size_t>(std::min(grant_, height)) * bytes_per_line, 0);
        return std::min(grant_, height);
    }
    uint8_t* line(int index) override { return memory_.data() + static_cast<size_t>(index) * bytes_; }
    void release_lines() override { mix(0xFFFFFFFF); }
    void rewind() override {
        for (size_t i = 0; i < memory_.size(); ++i) memory_[i] = static_cast<uint8_t>(i * 13 + 5);
        next_ = 0;
    }
    const raster::Polygon* next_polygon() override {
        if (next_ == polygons_.size()) return nullptr;
        current_ = polygons_[next_++];
        return &current_;
    }
    void line_done(int row, uint8_t* line) override {
        mix(static_cast<uint32_t>(row));
        for (int i = 0; i < bytes_; ++i) mix(line[i]);
    }
    bool failed() const override { return false; }
    uint64_t hash() const { return hash_; }

private:
    void mix(uint32_t v) { hash_ = (hash_ ^ v) * 0x100000001B3ull; }

    int grant_;
    const std::vector<raster::Polygon>& polygons_;
    std::vector<uint8_t> memory_;
    int bytes_ = 0;
    size_t next_ = 0;
    raster::Polygon current_{};
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

std::vector<raster::Polygon> random_polygons(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    const auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<raster::Polygon> out;
    for (int k = 0; k < count; ++k) {
        raster::Polygon p{};
        p.color = {static_cast<int16_t>(any(-300, 300)), static_cast<int16_t>(any(0, 999)),
                   static_cast<int16_t>(any(0, 3) == 0 ? 0 : 1)};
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

TEST(RasterizerGolden, LinesAreAsRecordedInEveryModeAndBanding) {
    const std::vector<raster::Polygon> everywhere = random_polygons(42, 400);
    const std::vector<raster::Polygon> near = near_polygons(9, 300);
    struct Case {
        const std::vector<raster::Polygon>& polygons;
        ColorMode mode;
        int width;
        int grant;
        uint64_t want;
    };
    const Case cases[] = {
        {everywhere, ColorMode::kIndexed, 320, 200, 0xf3cf82099d806cadull},    {everywhere, ColorMode::kIndexed, 320, 64, 0xf3cf82099d806cadull},
        {everywhere, ColorMode::kIndexed, 320, 7, 0xf3cf82099d806cadull},      {everywhere, ColorMode::kIndexed, 100, 1, 0xb91411ce5ba5b75eull},
        {everywhere, ColorMode::kContinuous, 320, 200, 0xcb10fda4be7d709cull}, {everywhere, ColorMode::kContinuous, 77, 64, 0x70282affeb332b5bull},
        {everywhere, ColorMode::kMonochrome, 320, 200, 0x4776b9160c3a3aa6ull}, {everywhere, ColorMode::kMonochrome, 101, 7, 0x128c2b82a272380aull},
        {near, ColorMode::kIndexed, 320, 200, 0x7f682128a0e1319eull},          {near, ColorMode::kIndexed, 320, 13, 0x1295c454083cd3deull},
        {near, ColorMode::kContinuous, 320, 200, 0x4b14b07b322d39aeull},       {near, ColorMode::kMonochrome, 320, 3, 0x505fd6d77cdf108dull},
    };
    for (const Case& c : cases) {
        HashingSource source(c.grant, c.polygons);
        raster::Rasterizer rasterizer;
        EXPECT_FALSE(rasterizer.render(c.width, 200, c.mode, source));
        EXPECT_EQ(source.hash(), c.want) << static_cast<int>(c.mode) << " " << c.width << " " << c.grant;
    }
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
        p.color = {static_cast<int16_t>(color), static_cast<int16_t>(color * 7), static_cast<int16_t>(color % 3)};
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
        p.color = {static_cast<int16_t>(any(0, 255)), static_cast<int16_t>(any(0, 255)), static_cast<int16_t>(any(0, 1))};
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
    const std::vector<raster::Polygon> frames[] = {mesh_and_stars(0), mesh_and_stars(1), mesh_and_stars(4)};
    struct Case {
        int frame;
        ColorMode mode;
        int width;
        int grant;
        uint64_t want;
    };
    const Case cases[] = {
        {0, ColorMode::kIndexed, 320, 200, 0x803987ce41ab8c0dull},    {1, ColorMode::kIndexed, 320, 200, 0x25276d260e15e29dull},
        {2, ColorMode::kIndexed, 320, 200, 0x11116c85e3b6f2ecull},    {0, ColorMode::kIndexed, 320, 9, 0x803987ce41ab8c0dull},
        {1, ColorMode::kIndexed, 250, 1, 0x8d96d1aca8280f9dull},      {0, ColorMode::kContinuous, 320, 200, 0x174f6aec05857916ull},
        {2, ColorMode::kContinuous, 320, 33, 0xc13810cbbbbc88d4ull},  {1, ColorMode::kMonochrome, 320, 200, 0xecd2919c6b07f23dull},
        {2, ColorMode::kMonochrome, 317, 5, 0xa37b7be26a2a8d15ull},
    };
    for (const Case& c : cases) {
        HashingSource source(c.grant, frames[c.frame]);
        raster::Rasterizer rasterizer;
        EXPECT_FALSE(rasterizer.render(c.width, 200, c.mode, source));
        EXPECT_EQ(source.hash(), c.want) << c.frame << " " << static_cast<int>(c.mode) << " " << c.width << " " << c.grant;
    }
}

// The spans themselves, before any clipping, in the order the scan conversion
// hands them over: every row, both ends, for whole frames and for bands.
class HashingSink final : public raster::SpanSink {
public:
    std::optional<process::Stop> take(const core::Segment& span) override {
        for (int v : {span.from.x, span.from.y, span.to.x, span.to.y}) hash_ = (hash_ ^ static_cast<uint32_t>(v)) * 0x100000001B3ull;
        return std::nullopt;
    }
    uint64_t hash() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

TEST(ScanGolden, SpansAreAsRecorded) {
    struct Case {
        std::vector<raster::Polygon> polygons;
        int band_lines;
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
            for (int top = -40; top < 240; top += c.band_lines) EXPECT_FALSE(scan.convert(p, {top, top + c.band_lines}, sink));
        EXPECT_EQ(sink.hash(), c.want) << c.band_lines;
    }
}

}  // namespace
