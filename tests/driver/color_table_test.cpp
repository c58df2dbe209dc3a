// The combined color table: gathering, growth, lookups and packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "driver/color_table.hpp"
#include "driver/fixed_palettes.hpp"
#include "palette/packing.hpp"
#include "replay_fixture.hpp"

using replayfix::Colors;
using replayfix::ramp;
using reelsmith::ColorTable;

namespace {

using Entry = std::array<uint8_t, 3>;

// A file's color map as the reader holds it: three bytes an entry.
std::vector<uint8_t> file_map(const Colors& colors) {
    std::vector<uint8_t> map;
    for (const Entry& c : colors) map.insert(map.end(), c.begin(), c.end());
    return map;
}

Entry table_entry(const ColorTable& table, int i) {
    const auto palette = table.palette();
    return {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
}

TEST(ColorTable, GatheringStoresEachColorOnceInFirstSeenOrder) {
    const Entry a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9}, d{0, 0, 0};
    const auto first = file_map({a, b, a, c});
    const auto second = file_map({c, d, b});
    ColorTable table;
    table.gather(first);
    table.gather(second);
    ASSERT_EQ(table.count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table_entry(table, i), (std::array{a, b, c, d}[i])) << i;
    // Every occurrence of a color looks up the same index.
    struct Case {
        const std::vector<uint8_t>* map;
        int color;
        int index;
    };
    for (Case c : {Case{&first, 0, 0}, Case{&first, 2, 0}, Case{&first, 1, 1}, Case{&second, 2, 1},
                   Case{&first, 3, 2}, Case{&second, 0, 2}, Case{&second, 1, 3}})
        EXPECT_EQ(table.lookup(*c.map, c.color), c.index) << c.color;
}

TEST(ColorTable, TableGrowsByWholePalettesKeepingItsColors) {
    struct Case {
        int colors;
        int capacity;
    };
    for (Case c : {Case{1, 256}, Case{255, 256}, Case{256, 512}, Case{257, 512}, Case{511, 512},
                   Case{512, 768}, Case{800, 1024}}) {
        SCOPED_TRACE(c.colors);
        const Colors colors = ramp(c.colors, 11);
        // Two files sharing their middle third: the second adds only what is new.
        const long n = c.colors;
        ColorTable table;
        table.gather(file_map(Colors(colors.begin(), colors.begin() + 2 * n / 3)));
        const auto whole = file_map(Colors(colors.begin() + n / 3, colors.end()));
        table.gather(whole);
        EXPECT_EQ(table.capacity(), c.capacity);
        ASSERT_EQ(table.count(), c.colors);
        // Every color is kept where it was appended.
        const auto all = file_map(colors);
        for (int i = 0; i < c.colors; ++i) ASSERT_EQ(table.lookup(all, i), i) << i;
    }
}

TEST(ColorTable, EntriesPastTheGatheredColorsKeepTheirStartingValues) {
    ASSERT_EQ(reelsmith::kInitialColorTable[32 * 3], 63) << "the initial table is not filled in";
    ColorTable table;
    table.gather(file_map(ramp(10, 40)));
    ASSERT_EQ(table.count(), 10);
    const auto palette = table.palette();
    EXPECT_TRUE(std::equal(palette.begin() + 30, palette.end(), reelsmith::kInitialColorTable.begin() + 30));
    EXPECT_EQ(table_entry(table, 9), ramp(10, 40)[9]);
}

TEST(ColorTable, ColorNotInTheTableGetsTheClosestOfAllItsFirst256Entries) {
    ColorTable table;
    table.gather(file_map({{1, 1, 1}, {60, 60, 60}}));
    // Past the two gathered colors the table holds the initial table; the
    // color looked up is nearest to one of those entries, not to a gathered one.
    const Entry wanted{50, 10, 40};
    const auto palette = table.palette();
    const int closest = packing::closest_color(wanted, palette);
    ASSERT_GE(closest, 2);
    const auto other = file_map({wanted, {58, 61, 60}, {60, 60, 60}});
    EXPECT_EQ(table.lookup(other, 0), closest);
    EXPECT_EQ(table.lookup(other, 1), packing::closest_color(Entry{58, 61, 60}, palette));
    EXPECT_EQ(table.lookup(other, 2), 1);
}

TEST(ColorTable, ColorTheFileNeverDefinedLooksUpBlack) {
    ColorTable table;
    const auto map = file_map({{9, 9, 9}, {0, 0, 0}, {5, 5, 5}});
    table.gather(map);
    for (int color : {-1, -32768, 3, 100, 32767}) EXPECT_EQ(table.lookup(map, color), 1) << color;
    EXPECT_EQ(table.lookup({}, 0), 1);
}

TEST(ColorTable, TableStopsGrowingAtItsLargestSizeAndLookupsStillWork) {
    const auto map = file_map(ramp(21800, 0));  // the largest map a file can hold
    ColorTable table;
    table.gather(map);
    EXPECT_EQ(table.capacity(), 21760);
    ASSERT_EQ(table.count(), 21759);
    EXPECT_EQ(table.lookup(map, 21758), 21758);
    // Never stored: the closest of the first 256.
    EXPECT_EQ(table.lookup(map, 21790), packing::closest_color(std::span<const uint8_t, 3>(&map[21790 * 3], 3),
                                                              table.palette()));
}

TEST(ColorTable, PackingLeavesExactly256OfTheGatheredColors) {
    const Colors colors = ramp(257, 5);
    const auto map = file_map(colors);
    ColorTable table;
    table.gather(map);
    ASSERT_EQ(table.count(), 257);
    table.pack_to_256();
    ASSERT_EQ(table.count(), 256);
    EXPECT_EQ(table.capacity(), 256);
    std::set<Entry> kept;
    for (int i = 0; i < 256; ++i) kept.insert(table_entry(table, i));
    EXPECT_EQ(kept.size(), 256u);
    int left_out = 0;
    for (int c = 0; c < 257; ++c) {
        const Entry e = colors[c];
        const int index = table.lookup(map, c);
        if (kept.count(e)) {
            EXPECT_EQ(table_entry(table, index), e);
        } else {
            ++left_out;
            EXPECT_EQ(index, packing::closest_color(e, table.palette()));
        }
    }
    EXPECT_EQ(left_out, 1);
}

}  // namespace

namespace {

using reelsmith::MapLookups;

// Every color of MAP, and colors it does not define, looked up through the
// memo as the table looks them up itself.
void expect_table_results(MapLookups& memo, const ColorTable& table, const std::vector<uint8_t>& map) {
    memo.use(map);
    const int count = static_cast<int>(map.size() / 3);
    // Out of order, each color twice, the ones outside the map among them.
    std::vector<int> colors = {-1, count, 32767, -32768, count + 1};
    for (int c = count - 1; c >= 0; --c) colors.push_back(c);
    for (int c = 0; c < count; c += 7) colors.push_back(c);
    for (int c : colors) ASSERT_EQ(memo.index(c), table.lookup(map, c)) << "color " << c << " of a map of " << count;
}

TEST(MapLookups, AMapMetAgainAfterOthersGivesTheTablesOwnIndices) {
    ColorTable table;
    table.gather(file_map(ramp(300, 5)));
    table.pack_to_256();  // some of the colors now look up the closest
    const auto base = file_map(ramp(300, 5));
    auto one_differs = base;
    one_differs[17 * 3 + 1] ^= 0x15;
    auto last_differs = base;
    last_differs.back() ^= 0x01;
    const auto shorter = std::vector<uint8_t>(base.begin(), base.begin() + 200 * 3);
    auto longer = base;
    for (const Entry& e : ramp(5, 999)) longer.insert(longer.end(), e.begin(), e.end());
    const auto other = file_map(ramp(100, 77));
    const std::vector<uint8_t> empty;
    struct Met {
        const std::vector<uint8_t>* map;
        bool seen_before;
    };
    const Met sequence[] = {
        {&base, false},    {&one_differs, false}, {&base, true},         {&shorter, false}, {&longer, false},
        {&base, true},     {&last_differs, false}, {&other, false},      {&empty, false},   {&shorter, true},
        {&one_differs, true}, {&empty, true},     {&longer, true},       {&base, true},
    };
    MapLookups memo(table);
    uint64_t missed = 0;
    for (const Met& met : sequence) {
        SCOPED_TRACE(met.map->size() / 3);
        expect_table_results(memo, table, *met.map);
        if (!met.seen_before) ++missed;
        EXPECT_EQ(memo.maps_missed(), missed) << "a map met before is found; one met first is not";
    }
    EXPECT_EQ(memo.maps_kept(), 7u);
}

TEST(MapLookups, MapsUsedLongestAgoAreDroppedAndLookedUpAgain) {
    ColorTable table;
    table.gather(file_map(ramp(40, 1)));
    std::vector<std::vector<uint8_t>> maps;
    for (size_t k = 0; k < MapLookups::kMostMaps + 4; ++k) maps.push_back(file_map(ramp(30, static_cast<int>(k))));
    MapLookups memo(table);
    for (const auto& map : maps) expect_table_results(memo, table, map);
    EXPECT_EQ(memo.maps_kept(), MapLookups::kMostMaps);
    const uint64_t missed = memo.maps_missed();
    expect_table_results(memo, table, maps.back());  // still kept
    EXPECT_EQ(memo.maps_missed(), missed);
    expect_table_results(memo, table, maps.front());  // evicted long ago
    EXPECT_EQ(memo.maps_missed(), missed + 1);
    // The largest maps fill the bytes kept before the count does.
    const size_t largest_bytes = 21800 * (3 + sizeof(int16_t));
    for (int k = 0; k < 12; ++k) {
        const auto largest = file_map(ramp(21800, k));
        memo.use(largest);
        for (int c : {0, 21799, 21800, 12345}) ASSERT_EQ(memo.index(c), table.lookup(largest, c)) << c;
    }
    EXPECT_LE(memo.maps_kept() * largest_bytes, MapLookups::kMostBytes);
    EXPECT_GE(memo.maps_kept(), 1u);
}

// What was looked up in a table that has changed since is not used again.
TEST(MapLookups, AChangedTableIsLookedUpAfresh) {
    const auto map = file_map({{1, 2, 3}, {40, 50, 60}, {7, 8, 9}});
    ColorTable table;
    table.gather(file_map({{7, 8, 9}}));
    MapLookups memo(table);
    expect_table_results(memo, table, map);
    EXPECT_EQ(memo.index(2), 0);
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"colors gathered", [&] { table.gather(map); }},
        {"the table packed", [&] { table.pack_to_256(); }},
        {"more colors gathered", [&] { table.gather(file_map(ramp(300, 9))); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const uint64_t before = table.generation();
        c.change();
        EXPECT_NE(table.generation(), before);
        expect_table_results(memo, table, map);
    }
    // Gathering what the table already holds changes nothing.
    const uint64_t before = table.generation();
    table.gather(map);
    EXPECT_EQ(table.generation(), before);
}

}  // namespace
