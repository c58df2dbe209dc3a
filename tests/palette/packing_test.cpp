// Palette packing and the closest-colour search.
#include "palette/packing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using RGB = std::array<uint8_t, 3>;
using Colors = std::vector<RGB>;

std::vector<uint8_t> bytes_of(const Colors& c) {
    std::vector<uint8_t> b;
    for (const RGB& x : c) b.insert(b.end(), x.begin(), x.end());
    return b;
}

Colors colors_of(const std::vector<uint8_t>& b, size_t n) {
    Colors c(n);
    for (size_t i = 0; i < n; ++i) c[i] = {b[3 * i], b[3 * i + 1], b[3 * i + 2]};
    return c;
}

// Packs SOURCE into DEST_COUNT colours: DEST, which starts as 768 bytes of
// FILL, the entries filled and the thresholds tried.
struct Packed {
    std::vector<uint8_t> dest;
    int filled;
    std::vector<int> trials;
};

Packed pack(const Colors& source, int dest_count, uint8_t fill = 0xEE) {
    const std::vector<uint8_t> src = bytes_of(source);
    std::vector<uint8_t> dest(768, fill);
    packing::PackingResult r = packing::pack_palette_with_trials(src, dest, dest_count);
    // The plain packing does the same.
    std::vector<uint8_t> again(768, fill);
    EXPECT_EQ(packing::pack_palette(src, again, dest_count), r.filled);
    EXPECT_EQ(again, dest);
    return {dest, r.filled, r.trial_thresholds};
}

// A 5x5x5 grid of spacing 15 (neighbours 225 apart), in red-major order.
Colors grid15(size_t n) {
    Colors c;
    for (uint8_t r = 0; r <= 60; r += 15)
        for (uint8_t g = 0; g <= 60; g += 15)
            for (uint8_t b = 0; b <= 60; b += 15) c.push_back({r, g, b});
    c.resize(n);
    return c;
}

// 256 points of a face-centred cubic lattice in the 0..63 cube, neighbours 128 apart.
Colors fcc256() {
    Colors c;
    const RGB offsets[] = {{0, 0, 0}, {8, 8, 0}, {8, 0, 8}, {0, 8, 8}};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int d = 0; d < 4; ++d)
                for (const RGB& o : offsets)
                    c.push_back({static_cast<uint8_t>(16 * a + o[0]), static_cast<uint8_t>(16 * b + o[1]),
                                 static_cast<uint8_t>(16 * d + o[2])});
    return c;
}

// BASE followed by repeats of its entries, up to N entries.
Colors with_repeats(const Colors& base, size_t n) {
    Colors c = base;
    for (size_t i = 0; c.size() < n; ++i) c.push_back(base[i % base.size()]);
    return c;
}

TEST(ColorDistance, SquaredEuclidean) {
    struct Case {
        RGB a, b;
        int want;
    };
    for (const Case& c : {Case{{1, 2, 3}, {4, 6, 3}, 25}, Case{{0, 0, 0}, {63, 63, 63}, 11907},
                          Case{{9, 9, 9}, {9, 9, 9}, 0}, Case{{63, 0, 0}, {0, 0, 0}, 3969},
                          // Off the 0..63 scale as well.
                          Case{{0, 0, 0}, {255, 255, 255}, 195075}}) {
        EXPECT_EQ(packing::color_distance(c.a, c.b), c.want);
    }
}

TEST(Closest, NearestEntryLowestOnTies) {
    struct Case {
        std::string name;
        RGB rgb;
        Colors table;
        int want;
    };
    const std::vector<Case> cases = {
        {"exact match", {5, 6, 7}, {{0, 0, 0}, {5, 6, 7}, {5, 6, 8}}, 1},
        {"nearest", {5, 0, 0}, {{20, 0, 0}, {0, 10, 0}, {10, 0, 0}}, 2},
        {"tie goes to the lower index", {2, 0, 2}, {{9, 9, 9}, {0, 0, 4}, {4, 0, 0}}, 1},
        {"three-way tie", {0, 0, 0}, {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 0},
        {"a later equal duplicate loses", {1, 1, 1}, {{30, 30, 30}, {1, 1, 2}, {1, 1, 2}}, 1},
        {"one entry", {63, 63, 63}, {{0, 0, 0}}, 0},
        {"nothing near enough off the scale", {255, 255, 255}, {{0, 0, 0}, {1, 1, 1}}, 0},
    };
    for (const Case& c : cases) {
        const auto t = bytes_of(c.table);
        EXPECT_EQ(packing::closest_color(c.rgb, t), c.want) << c.name;
    }
}

TEST(SelectionPass, TakesOnlyColorsFartherThanTheThreshold) {
    std::vector<uint8_t> dest(768, 0xEE);
    const auto src = bytes_of({{0, 0, 0}, {3, 4, 0}, {3, 4, 1}, {3, 4, 2}, {40, 0, 0}});
    packing::Selection selection(src, dest);
    selection.start_over();
    // The first colour into an empty table is always added. (3,4,0) is
    // exactly 25 from black: not added. (3,4,2) is 1 from (3,4,1).
    EXPECT_EQ(selection.add_far_colors(10, 25), 3);
    EXPECT_EQ(selection.filled(), 3);
    EXPECT_EQ(colors_of(dest, 4), (Colors{{0, 0, 0}, {3, 4, 1}, {40, 0, 0}, {0xEE, 0xEE, 0xEE}}));
    // The source is used up: a pass adds nothing until it is rewound, and
    // then only what is far enough from what was kept.
    EXPECT_EQ(selection.add_far_colors(10, 0), 0);
    selection.rewind_source();
    EXPECT_EQ(selection.add_far_colors(10, 0), 2);
    EXPECT_EQ(colors_of(dest, 5), (Colors{{0, 0, 0}, {3, 4, 1}, {40, 0, 0}, {3, 4, 0}, {3, 4, 2}}));

    // WANTED bounds the pass, and the next pass goes on from where it stopped.
    selection.start_over();
    EXPECT_EQ(selection.add_far_colors(2, 0), 2);
    EXPECT_EQ(selection.add_far_colors(1, 0), 1);
    EXPECT_EQ(colors_of(dest, 3), (Colors{{0, 0, 0}, {3, 4, 0}, {3, 4, 1}}));
    // A high threshold keeps the first colour alone.
    selection.start_over();
    EXPECT_EQ(selection.add_far_colors(2, 11907), 1);

    // The destination's end stops a pass, whatever is wanted.
    std::vector<uint8_t> two(6, 0xEE);
    packing::Selection small(src, two);
    small.start_over();
    EXPECT_EQ(small.add_far_colors(10, 0), 2);
    EXPECT_EQ(colors_of(two, 2), (Colors{{0, 0, 0}, {3, 4, 0}}));
}

TEST(Pack, StraightCopyWhenTheSourceFits) {
    const Colors src = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}};
    for (int dest_count : {3, 4, 256}) {
        std::vector<uint8_t> want(768, 0xEE);
        const auto b = bytes_of(src);
        std::copy(b.begin(), b.end(), want.begin());
        const Packed p = pack(src, dest_count);
        EXPECT_EQ(p.dest, want) << dest_count;
        EXPECT_EQ(p.filled, 3) << dest_count;
        EXPECT_EQ(p.trials, std::vector<int>{}) << dest_count;
    }
    EXPECT_EQ(pack({}, 256).dest, std::vector<uint8_t>(768, 0xEE));
}

TEST(Pack, FarColorsFirstThenTheNearOnes) {
    const Colors corners = {{0, 0, 0}, {63, 63, 0}, {63, 0, 63}, {0, 63, 63}};
    Colors src = corners;
    for (const RGB& c : corners) {
        src.push_back({static_cast<uint8_t>(c[0] ^ 1), c[1], c[2]});
        src.push_back({c[0], static_cast<uint8_t>(c[1] ^ 1), c[2]});
    }
    const Packed p = pack(src, 6);
    EXPECT_EQ(p.filled, 6);
    EXPECT_EQ(colors_of(p.dest, 6), (Colors{corners[0], corners[1], corners[2], corners[3], src[4], src[5]}));
    EXPECT_EQ(std::vector<uint8_t>(p.dest.begin() + 18, p.dest.end()), std::vector<uint8_t>(750, 0));
}

TEST(Pack, FewColorsWantedSearchesTheWideRange) {
    // 100 grid colours, each 225 from its neighbours, then repeats (300 in all).
    // Every threshold below 225 takes all 100, so the search climbs out of
    // 0..100 to 225: the selection keeps every second grid point and the
    // filling brings in the rest in source order.
    const Colors base = grid15(100);
    const Packed p = pack(with_repeats(base, 300), 100);
    Colors want;
    for (int parity : {0, 1}) {
        for (const RGB& c : base) {
            if ((c[0] / 15 + c[1] / 15 + c[2] / 15) % 2 == parity) want.push_back(c);
        }
    }
    EXPECT_EQ(p.trials, (std::vector<int>{50, 2009, 1029, 539, 294, 172, 233, 202, 217, 225, 221, 223, 224}));
    EXPECT_EQ(colors_of(p.dest, 100), want);
    EXPECT_EQ(std::vector<uint8_t>(p.dest.begin() + 300, p.dest.end()), std::vector<uint8_t>(468, 0));
}

TEST(Pack, ManyColorsWantedSearchesUpTo100) {
    // The lattice's colours are 128 apart: every trial threshold up to 100
    // takes them all, so the selection at 100 keeps the source order.
    const Colors lattice = fcc256();
    const Packed p = pack(with_repeats(lattice, 300), 256);
    EXPECT_EQ(colors_of(p.dest, 256), lattice);
    EXPECT_EQ(p.trials, (std::vector<int>{50, 75, 87, 93, 96, 98, 99}));

    // The two ranges meet between 127 and 128 colours wanted.
    const Colors first128(lattice.begin(), lattice.begin() + 128);
    EXPECT_EQ(colors_of(pack(with_repeats(first128, 300), 128).dest, 128), first128);
    const Colors first127(lattice.begin(), lattice.begin() + 127);
    const Packed wide = pack(with_repeats(first127, 300), 127);
    const Colors got = colors_of(wide.dest, 127);
    EXPECT_NE(got, first127);
    EXPECT_EQ(std::set<RGB>(got.begin(), got.end()), std::set<RGB>(first127.begin(), first127.end()));
    EXPECT_EQ(wide.trials, (std::vector<int>{50, 2009, 1029, 539, 294, 172, 111, 141, 126, 133, 129, 127, 128}));
}

TEST(Pack, ExactlyOneOfTooManyIsLeftOut) {
    // A colour 3 from the first one is the one that goes.
    Colors src = fcc256();
    src.insert(src.begin() + 100, RGB{1, 1, 1});
    const Packed lattice = pack(src, 256);
    EXPECT_EQ(colors_of(lattice.dest, 256), fcc256());
    EXPECT_EQ(lattice.filled, 256);

    // Arbitrary distinct colours: 256 distinct source colours, the first one first.
    Colors any;
    std::set<RGB> seen;
    uint32_t x = 12345;
    while (any.size() < 257) {
        x = x * 1103515245u + 12345u;
        const RGB c = {static_cast<uint8_t>((x >> 8) & 63), static_cast<uint8_t>((x >> 14) & 63),
                       static_cast<uint8_t>((x >> 20) & 63)};
        if (seen.insert(c).second) any.push_back(c);
    }
    const Colors got = colors_of(pack(any, 256).dest, 256);
    EXPECT_EQ(got[0], any[0]);
    const std::set<RGB> kept(got.begin(), got.end());
    EXPECT_EQ(kept.size(), 256u);
    for (const RGB& c : kept) EXPECT_EQ(seen.count(c), 1u);
}

TEST(Pack, RepeatedColorsGiveAShortResult) {
    struct Case {
        std::string name;
        Colors distinct;
    };
    for (const Case& c : {Case{"far apart", {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}}},
                          Case{"one apart", {{5, 5, 5}, {6, 5, 5}}}}) {
        const Packed p = pack(with_repeats(c.distinct, 300), 256);
        EXPECT_EQ(p.trials, (std::vector<int>{50, 25, 12, 6, 3, 1})) << c.name;
        // Each distinct colour once, in order of first appearance; the rest stays 0.
        EXPECT_EQ(colors_of(p.dest, c.distinct.size()), c.distinct) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(p.dest.begin() + 3 * c.distinct.size(), p.dest.end()),
                  std::vector<uint8_t>(768 - 3 * c.distinct.size(), 0)) << c.name;
        EXPECT_EQ(p.filled, static_cast<int>(c.distinct.size())) << c.name;
    }
}

// A destination shorter than the colours wanted, or than the 768 bytes the
// packing clears, is written only within its bounds.
TEST(Pack, ShortDestinationStaysInBounds) {
    const Colors src = grid15(100);
    for (size_t entries : {0u, 1u, 7u, 200u}) {
        std::vector<uint8_t> dest(3 * entries + 16, 0xEE);
        const auto bytes = bytes_of(src);
        const int filled = packing::pack_palette(bytes, std::span(dest).first(3 * entries), 256);
        EXPECT_EQ(filled, static_cast<int>(std::min<size_t>(entries, 100))) << entries;
        EXPECT_EQ(std::vector<uint8_t>(dest.end() - 16, dest.end()), std::vector<uint8_t>(16, 0xEE)) << entries;
        // As many as it holds, chosen as for a destination of that size.
        if (entries > 0 && entries < 100) {
            EXPECT_EQ(colors_of(dest, entries), colors_of(pack(src, static_cast<int>(entries)).dest, entries))
                << entries;
        }
    }
}

}  // namespace
