// The slide palette and the initial combined colour table, checked against
// colours worked out by hand from their rules.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

#include "driver/fixed_palettes.hpp"

namespace {

using Rgb = std::array<int, 3>;

Rgb entry(const std::array<uint8_t, 768>& map, int i) {
    return {map[static_cast<size_t>(3 * i)], map[static_cast<size_t>(3 * i + 1)], map[static_cast<size_t>(3 * i + 2)]};
}

struct Entry {
    int index;
    Rgb rgb;
};

TEST(SlidePalette, KnownEntries) {
    const Entry cases[] = {
        // The ten drawing colours.
        {0, {0, 0, 0}}, {1, {63, 0, 0}}, {2, {63, 63, 0}}, {3, {0, 63, 0}}, {4, {0, 63, 63}},
        {5, {0, 0, 63}}, {6, {63, 0, 63}}, {7, {63, 63, 63}}, {8, {63, 63, 63}}, {9, {63, 63, 63}},
        // Hue groups: red, its pale, its darkest pale; then towards yellow.
        {10, {63, 0, 0}}, {11, {63, 31, 31}}, {19, {9, 4, 4}}, {21, {63, 39, 31}}, {41, {63, 55, 31}},
        // One hue of every sextant: (1,1,0), (0,1,1/4), (0,1/2,1), (3/4,0,1), (1,0,1/4).
        {50, {63, 63, 0}}, {100, {0, 63, 15}}, {150, {0, 31, 63}}, {200, {47, 0, 63}}, {240, {63, 0, 15}},
        {241, {63, 31, 39}}, {248, {9, 0, 2}}, {249, {9, 4, 5}},
        // The closing greys.
        {250, {20, 20, 20}}, {251, {29, 29, 29}}, {252, {37, 37, 37}}, {253, {46, 46, 46}},
        {254, {54, 54, 54}}, {255, {63, 63, 63}},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(reelsmith::kSlidePalette, c.index), c.rgb) << "entry " << c.index;
}

// Every value of the level table: 63 x intensity x fraction, rounded down.
TEST(SlidePalette, LevelTable) {
    // Columns: f = 0, 1/4, 1/2, 5/8, 3/4, 7/8, 1.
    constexpr int kLevels[5][7] = {{0, 15, 31, 39, 47, 55, 63},
                             {0, 10, 20, 25, 30, 35, 40},
                             {0, 7, 15, 19, 23, 27, 31},
                             {0, 4, 9, 11, 14, 16, 18},
                             {0, 2, 4, 5, 7, 8, 9}};
    enum { kNone, kQuarter, kHalf, kFiveEighths, kThreeQuarters, kSevenEighths, kWhole };
    for (int m = 0; m < 5; ++m) {
        // Hues 1, 2 and 3 are red with a quarter, a half and three quarters of
        // green; between their full and pale colours they use every column.
        EXPECT_EQ(entry(reelsmith::kSlidePalette, 20 + 2 * m), (Rgb{kLevels[m][kWhole], kLevels[m][kQuarter], kLevels[m][kNone]})) << m;
        EXPECT_EQ(entry(reelsmith::kSlidePalette, 21 + 2 * m), (Rgb{kLevels[m][kWhole], kLevels[m][kFiveEighths], kLevels[m][kHalf]})) << m;
        EXPECT_EQ(entry(reelsmith::kSlidePalette, 30 + 2 * m), (Rgb{kLevels[m][kWhole], kLevels[m][kHalf], kLevels[m][kNone]})) << m;
        EXPECT_EQ(entry(reelsmith::kSlidePalette, 31 + 2 * m), (Rgb{kLevels[m][kWhole], kLevels[m][kThreeQuarters], kLevels[m][kHalf]})) << m;
        EXPECT_EQ(entry(reelsmith::kSlidePalette, 40 + 2 * m), (Rgb{kLevels[m][kWhole], kLevels[m][kThreeQuarters], kLevels[m][kNone]})) << m;
        EXPECT_EQ(entry(reelsmith::kSlidePalette, 41 + 2 * m), (Rgb{kLevels[m][kWhole], kLevels[m][kSevenEighths], kLevels[m][kHalf]})) << m;
    }
}

// The 24 bright hues go once around the colour wheel: each has a channel at
// full and one at zero, and no two are alike.
TEST(SlidePalette, BrightHuesAreDistinctWheelColors) {
    std::set<Rgb> seen;
    for (int h = 0; h < 24; ++h) {
        const Rgb c = entry(reelsmith::kSlidePalette, 10 + 10 * h);
        EXPECT_EQ(std::max({c[0], c[1], c[2]}), 63) << h;
        EXPECT_EQ(std::min({c[0], c[1], c[2]}), 0) << h;
        EXPECT_TRUE(seen.insert(c).second) << h;
    }
}

TEST(InitialColorTable, KnownEntries) {
    const Entry cases[] = {
        {32, {63, 51, 51}}, {37, {63, 51, 63}}, {92, {63, 3, 15}}, {93, {63, 3, 3}},
        {121, {63, 3, 27}}, {176, {15, 3, 3}},
        {242, {3, 3, 3}},   {243, {15, 15, 15}}, {244, {27, 27, 27}}, {245, {39, 39, 39}},
        {246, {51, 51, 51}}, {247, {63, 63, 63}},
        {248, {63, 22, 3}}, {249, {39, 7, 5}},  {250, {36, 36, 63}}, {251, {0, 0, 0}},
        {252, {22, 22, 22}}, {253, {38, 38, 38}}, {254, {52, 52, 52}}, {255, {63, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(reelsmith::kInitialColorTable, c.index), c.rgb) << "entry " << c.index;
}

TEST(InitialColorTable, GreyRamp) {
    const int expected[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                              33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(entry(reelsmith::kInitialColorTable, i), (Rgb{expected[i], expected[i], expected[i]})) << i;
}

// Each ring, where the table says it lies: its entries sit on its levels with
// one channel high and one low, are all different, and walk one step of 12 in
// one channel at a time, around and back to the start.
TEST(InitialColorTable, Rings) {
    struct Ring {
        int high, low, first, count;
        bool last_first;
    };
    const Ring rings[] = {
        {63, 51, 32, 6, false},  {63, 39, 38, 12, false},  {63, 27, 50, 18, false}, {63, 15, 68, 24, false},
        {63, 3, 92, 30, true},   {51, 3, 122, 24, true},   {39, 3, 146, 18, true},  {27, 3, 164, 12, true},
        {15, 3, 176, 6, false},  {27, 15, 182, 6, false},  {39, 15, 188, 12, false}, {51, 15, 200, 18, false},
        {51, 27, 218, 12, false}, {51, 39, 230, 6, false}, {39, 27, 236, 6, false},
    };
    for (const auto& r : rings) {
        SCOPED_TRACE(testing::Message() << "ring (" << r.high << ", " << r.low << ")");
        // The walk in its own order: a moved last entry goes back to the end.
        std::vector<Rgb> walk;
        for (int k = 0; k < r.count; ++k) walk.push_back(entry(reelsmith::kInitialColorTable, r.first + k));
        if (r.last_first) {
            EXPECT_EQ(walk.front(), (Rgb{r.high, r.low, r.low + 12}));
            std::rotate(walk.begin(), walk.begin() + 1, walk.end());
        }
        EXPECT_EQ(walk.front(), (Rgb{r.high, r.low, r.low}));
        std::set<Rgb> seen;
        for (int k = 0; k < r.count; ++k) {
            const Rgb& c = walk[static_cast<size_t>(k)];
            EXPECT_TRUE(seen.insert(c).second) << k;
            for (int v : c) EXPECT_TRUE(v >= r.low && v <= r.high && (v - r.low) % 12 == 0) << k;
            EXPECT_EQ(std::max({c[0], c[1], c[2]}), r.high) << k;
            EXPECT_EQ(std::min({c[0], c[1], c[2]}), r.low) << k;
            const Rgb& n = walk[static_cast<size_t>((k + 1) % r.count)];
            EXPECT_EQ(std::abs(n[0] - c[0]) + std::abs(n[1] - c[1]) + std::abs(n[2] - c[2]), 12) << k;
        }
        // Green rises first.
        EXPECT_EQ(walk[1], (Rgb{r.high, r.low + 12, r.low}));
    }
}

}  // namespace
