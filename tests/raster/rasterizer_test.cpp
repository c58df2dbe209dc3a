// The rasterizer: the polygons it reads from its source, the pixels it
// writes into the screen, and its broken checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/frame.hpp"
#include "raster/rasterizer.hpp"
#include "raster/spans.hpp"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kBackground = 0xEE;

// A stream of polygons that counts how many the rasterizer asked for.
class ListSource final : public raster::PolygonSource {
public:
    explicit ListSource(std::vector<raster::Polygon> polygons) : polygons_(std::move(polygons)) {}
    const raster::Polygon* next_polygon() override {
        ++fetches;
        if (next_ == polygons_.size()) return nullptr;
        // One record reused for every polygon, as a file reader would.
        current_ = polygons_[next_++];
        return &current_;
    }
    int fetches = 0;

private:
    std::vector<raster::Polygon> polygons_;
    size_t next_ = 0;
    raster::Polygon current_{};
};

raster::Polygon polygon(int16_t color, std::initializer_list<core::Point> points) {
    raster::Polygon p{};
    p.color = color;
    for (const core::Point& v : points) p.points[static_cast<size_t>(p.point_count++)] = v;
    raster::set_extent(p);
    return p;
}

// A screen with guard bytes before and after it, filled with the background.
struct GuardedScreen {
    GuardedScreen() {
        bytes.fill(kGuardByte);
        std::fill(screen().begin(), screen().end(), kBackground);
    }
    core::ScreenView screen() { return core::ScreenView(bytes.data() + kGuard, core::kScreenBytes); }
    bool all_background() const {
        return std::all_of(bytes.begin() + kGuard, bytes.end() - kGuard, [](uint8_t b) { return b == kBackground; });
    }
    uint8_t at(int x, int y) const { return bytes[kGuard + static_cast<size_t>(y) * core::kScreenWidth + x]; }
    bool guards_intact() const {
        return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == kGuardByte; }) &&
               std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == kGuardByte; });
    }
    std::array<uint8_t, core::kScreenBytes + 2 * kGuard> bytes;
};

struct Rendering {
    GuardedScreen screen;
    std::variant<raster::Ending, raster::Error> result;
    int fetches = 0;
};

Rendering render(std::vector<raster::Polygon> polygons) {
    Rendering r;
    ListSource source(std::move(polygons));
    raster::Rasterizer rasterizer;
    r.result = rasterizer.render(source, r.screen.screen());
    r.fetches = source.fetches;
    return r;
}

bool ended(const Rendering& r, raster::Ending how) {
    const auto* ending = std::get_if<raster::Ending>(&r.result);
    return ending != nullptr && *ending == how;
}

TEST(Rasterizer, PolygonsCoverEachOtherAndLeaveTheBackground) {
    const Rendering r = render({polygon(7, {{10, 20}, {30, 20}, {30, 40}, {10, 40}}),
                                polygon(9, {{20, 30}, {50, 30}, {35, 60}}), polygon(0x1203, {{100, 100}})});
    EXPECT_TRUE(ended(r, raster::Ending::kStreamEnded));
    EXPECT_EQ(r.fetches, 4);  // every polygon and the end
    struct Pixel {
        int x, y;
        uint8_t want;
    };
    for (const Pixel p : {Pixel{10, 20, 7}, Pixel{30, 20, 7}, Pixel{31, 20, kBackground}, Pixel{19, 30, 7},
                          Pixel{20, 30, 9}, Pixel{50, 30, 9}, Pixel{35, 60, 9}, Pixel{35, 61, kBackground},
                          Pixel{100, 100, 0x03}, Pixel{0, 0, kBackground}, Pixel{319, 199, kBackground}}) {
        EXPECT_EQ(r.screen.at(p.x, p.y), p.want) << p.x << "," << p.y;
    }
}

// A polygon without vertices ends the rendering: nothing is read after it,
// and what was drawn before it stays. An empty stream draws nothing.
TEST(Rasterizer, NoVerticesEndsTheRendering) {
    const Rendering r = render({polygon(3, {{1, 1}, {9, 1}, {5, 5}}), raster::Polygon{}, polygon(4, {{1, 1}, {2, 2}})});
    EXPECT_TRUE(ended(r, raster::Ending::kNoVertices));
    EXPECT_EQ(r.fetches, 2);
    EXPECT_EQ(r.screen.at(5, 1), 3);

    const Rendering empty = render({});
    EXPECT_TRUE(ended(empty, raster::Ending::kStreamEnded));
    EXPECT_TRUE(empty.screen.all_background());
}

TEST(Rasterizer, NegativeCountDrawsNothing) {
    auto odd = polygon(5, {{0, 0}, {50, 0}, {50, 50}});
    odd.point_count = -3;
    const Rendering r = render({odd, polygon(6, {{2, 2}})});
    EXPECT_TRUE(ended(r, raster::Ending::kStreamEnded));
    for (int y = 0; y < core::kScreenHeight; ++y)
        for (int x = 0; x < core::kScreenWidth; ++x)
            ASSERT_EQ(r.screen.at(x, y), (y == 2 && x == 2) ? 6 : kBackground) << y << "," << x;
}

// Outlines reaching far outside the screen: the pixels on it are written,
// nothing before or after it.
TEST(Rasterizer, SpansAreCutToTheScreen) {
    const std::vector<raster::Polygon> polygons = {
        polygon(1, {{-32768, 3}, {32767, 3}, {32767, 5}, {-32768, 5}}),
        polygon(1, {{-32768, -32768}, {32767, 32767}, {-32768, 32767}}),
        polygon(1, {{32767, -5}, {-32768, 0}, {32767, 9}}),
        polygon(1, {{-100, 7}, {-1, 7}, {-50, 8}}),   // wholly left of column 0
        polygon(1, {{320, 7}, {400, 7}, {350, 8}}),   // wholly right of the last column
        polygon(1, {{10, -30}, {20, -30}, {15, -1}}),  // wholly above row 0
        polygon(1, {{10, 200}, {20, 200}, {15, 900}}),  // wholly below the last row
    };
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Rendering r = render({polygons[i]});
        EXPECT_TRUE(r.screen.guards_intact()) << i;
    }
    const Rendering wide = render({polygons[0]});
    for (int y = 2; y <= 6; ++y)
        for (int x = 0; x < core::kScreenWidth; ++x)
            ASSERT_EQ(wide.screen.at(x, y), (y >= 3 && y <= 5) ? 1 : kBackground) << y << "," << x;
    for (size_t i = 3; i < polygons.size(); ++i) {
        const Rendering r = render({polygons[i]});
        EXPECT_TRUE(r.screen.all_background()) << i;
    }
}

// Every length a span can have, at every offset within a word: exactly
// those bytes take the value, and none around them.
TEST(Rasterizer, FillBytesOfEveryLength) {
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t count = 0; count <= 80; ++count) {
            std::vector<uint8_t> bytes(offset + count + 24, 0x5A);
            raster::fill_bytes(bytes.data() + 8 + offset, count, 0xC3);
            for (size_t i = 0; i < bytes.size(); ++i) {
                const bool inside = i >= 8 + offset && i < 8 + offset + count;
                ASSERT_EQ(bytes[i], inside ? 0xC3 : 0x5A)
                    << "offset " << offset << ", count " << count << ", byte " << i;
            }
        }
}

// More than ten vertices is a broken check: the rendering fails with the
// vertex count, and the source is read no more. Ten is still drawn.
TEST(Rasterizer, ElevenVerticesFail) {
    raster::Polygon p{};
    p.color = 8;
    p.point_count = 11;
    for (int i = 0; i < 11; ++i)
        p.points[static_cast<size_t>(i)] = {static_cast<int16_t>(i), static_cast<int16_t>(i * i % 7)};
    raster::set_extent(p);
    const Rendering r = render({polygon(1, {{1, 1}}), p, polygon(2, {{3, 3}})});
    const auto* error = std::get_if<raster::Error>(&r.result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, raster::Check::kVertexCount);
    EXPECT_EQ(error->number, 11);
    EXPECT_EQ(r.fetches, 2);
    EXPECT_EQ(r.screen.at(1, 1), 1);  // drawn before the failure
    EXPECT_EQ(r.screen.at(3, 3), kBackground);

    p.point_count = 10;
    raster::set_extent(p);
    const Rendering ten = render({p});
    EXPECT_TRUE(ended(ten, raster::Ending::kStreamEnded));
    EXPECT_EQ(ten.screen.at(0, 0), 8);
}

}  // namespace
