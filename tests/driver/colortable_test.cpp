// The combined colour table: gathering, growth, lookups and packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "driver/reelsmith.hpp"
#include "ecpack/ecpack.hpp"
#include "replay_fixture.hpp"

using namespace replayfix;
namespace rs = reelsmith;

namespace {

using Entry = std::array<uint8_t, 3>;

// A file's colour map as the reader leaves it in RFMAP.
struct FileMap {
    std::vector<uint8_t> ct;
    rs::MAP map{};
    // The bytes go in before MAP is built, because growing the vector can move them and leave a
    // stale pointer. MAP points into this object's own vector, so a plain copy of a FileMap would
    // still point at the bytes of the one it was copied from.
    explicit FileMap(const Colours& colours) {
        for (auto c : colours) ct.insert(ct.end(), c.begin(), c.end());
        map = rs::MAP{static_cast<int16_t>(colours.size()), ct.data()};
    }
    // The last argument picks what NEWCOLOR does: 1 adds the map's colours to the table, 0 returns
    // the index for one of them.
    void gather() { rs::NEWCOLOR(0, &map, 1); }
    int lookup(int colour) { return rs::NEWCOLOR(static_cast<int16_t>(colour), &map, 0); }
};

// The table under test is global (TABLE and TMAP), so its state comes from the fixture and not
// from an object each test makes.
class ColourTable : public ReplayState {
protected:
    Entry table_entry(int i) const {
        const uint8_t* e = rs::TABLE.CT + i * 3;
        return {e[0], e[1], e[2]};
    }
};

TEST_F(ColourTable, GatheringStoresEachColourOnceInFirstSeenOrder) {
    const Entry A{1, 2, 3}, B{4, 5, 6}, C{7, 8, 9}, D{0, 0, 0};
    FileMap first({A, B, A, C});
    FileMap second({C, D, B});
    first.gather();
    second.gather();
    // The seven entries hold four different colours: the first map adds A, B and C, and the second
    // adds only D.
    ASSERT_EQ(rs::TABLE.NSHADES, 4);
    EXPECT_EQ(table_entry(0), (Entry{1, 2, 3}));
    EXPECT_EQ(table_entry(1), (Entry{4, 5, 6}));
    EXPECT_EQ(table_entry(2), (Entry{7, 8, 9}));
    EXPECT_EQ(table_entry(3), (Entry{0, 0, 0}));
    // Every occurrence of a colour looks up the same index.
    struct Case {
        FileMap* map;
        int colour;
        int index;
    };
    for (Case c : {Case{&first, 0, 0}, Case{&first, 2, 0}, Case{&first, 1, 1}, Case{&second, 2, 1},
                   Case{&first, 3, 2}, Case{&second, 0, 2}, Case{&second, 1, 3}})
        EXPECT_EQ(c.map->lookup(c.colour), c.index) << c.colour;
}

TEST_F(ColourTable, TableGrowsByWholePalettesKeepingItsColours) {
    struct Case {
        int colours;
        int capacity;
    };
    // One entry always stays free, so a count that reaches a multiple of 256 already needs the
    // next palette: 255 colours fit in 256, while 256 colours take 512.
    for (Case c : {Case{1, 256}, Case{255, 256}, Case{256, 512}, Case{257, 512}, Case{511, 512},
                   Case{512, 768}, Case{800, 1024}}) {
        SCOPED_TRACE(c.colours);
        // The fixture runs again for each size, so that count and capacity come from this case
        // alone.
        TearDown();
        SetUp();
        auto colours = ramp(c.colours, 11);
        // Two files sharing their middle third: the second adds only what is new.
        const long n = c.colours;
        // With 800 colours the first file holds 0 to 532 and the second 266 to 799. With one
        // colour the first file is empty and the second brings it.
        FileMap first(Colours(colours.begin(), colours.begin() + 2 * n / 3));
        FileMap second(Colours(colours.begin() + n / 3, colours.end()));
        first.gather();
        second.gather();
        EXPECT_EQ(rs::TMAP, c.capacity);
        ASSERT_EQ(rs::TABLE.NSHADES, c.colours);
        for (int i = 0; i < c.colours; ++i)
            ASSERT_EQ(table_entry(i), colours[i]) << i;
    }
}

TEST_F(ColourTable, EntriesPastTheGatheredColoursKeepTheirStartingValues) {
    // Without this check, the comparison below could also pass between two tables of zeros.
    ASSERT_EQ(rs::BASECMAP[32 * 3], 63) << "BASECMAP not filled in";
    FileMap file(ramp(10, 40));
    file.gather();
    ASSERT_EQ(rs::TABLE.NSHADES, 10);
    // Ten colours fill bytes 0 to 29, and 256 entries end at byte 768.
    EXPECT_TRUE(std::equal(rs::TABLE.CT + 30, rs::TABLE.CT + 768, rs::BASECMAP.begin() + 30));
}

TEST_F(ColourTable, ColourNotInTheTableGetsTheClosestOfAllItsFirst256Entries) {
    FileMap file({{1, 1, 1}, {60, 60, 60}});
    file.gather();
    // Past the two gathered colours the table holds what it started with;
    // entry 200 is the only one near the colour looked up.
    for (int i = 2; i < 256; ++i) std::memcpy(rs::TABLE.CT + i * 3, Entry{0, 63, 0}.data(), 3);
    std::memcpy(rs::TABLE.CT + 200 * 3, Entry{50, 10, 40}.data(), 3);
    FileMap other({{50, 10, 41}, {58, 61, 60}, {60, 60, 60}});
    EXPECT_EQ(other.lookup(0), 200);
    // {58, 61, 60} is off by only 2, 1 and 0 from the gathered {60, 60, 60}, which is entry 1.
    EXPECT_EQ(other.lookup(1), 1);
    EXPECT_EQ(other.lookup(2), 1);
}

TEST_F(ColourTable, ColourTheFileNeverDefinedLooksUpBlack) {
    // Black is put second so that its index, 1, can't be confused with a default of 0.
    FileMap file({{9, 9, 9}, {0, 0, 0}, {5, 5, 5}});
    file.gather();
    for (int colour : {-1, -32768, 3, 100, 32767}) EXPECT_EQ(file.lookup(colour), 1) << colour;
    FileMap empty({});
    EXPECT_EQ(empty.lookup(0), 1);
    rs::MAP no_table{0, nullptr};
    EXPECT_EQ(rs::NEWCOLOR(4, &no_table, 0), 1);
}

TEST_F(ColourTable, TableStopsGrowingAtItsLargestSizeAndLookupsStillWork) {
    Colours colours = ramp(21800, 0);  // the largest map a file can hold
    FileMap file(colours);
    file.gather();
    EXPECT_EQ(rs::TMAP, 21760);
    // 21760 is 85 palettes of 256. With one entry kept free, colours 0 to 21758 are stored and the
    // last 41 are not.
    ASSERT_EQ(rs::TABLE.NSHADES, 21759);
    EXPECT_EQ(file.lookup(21758), 21758);
    int late = file.lookup(21790);  // never stored: the closest of the first 256
    EXPECT_GE(late, 0);
    EXPECT_LT(late, 256);
    const uint8_t* want = file.ct.data() + 21790 * 3;
    EXPECT_EQ(late, ecpack::CLOSESTC(want, rs::TABLE.CT, 256));
}

TEST_F(ColourTable, PackingLeavesExactly256OfTheGatheredColours) {
    auto colours = ramp(257, 5);
    FileMap file(colours);
    file.gather();
    ASSERT_EQ(rs::TABLE.NSHADES, 257);
    testing::internal::CaptureStderr();
    rs::COMPRESS_COLORS();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Total number of colors for all frames exceeds 256.\n"
              "Compressing the palette from 257 to 256 colors...\n");
    ASSERT_EQ(rs::TABLE.NSHADES, 256);
    EXPECT_EQ(rs::TMAP, 256);
    std::set<Entry> kept;
    for (int i = 0; i < 256; ++i) kept.insert(table_entry(i));
    // A set drops duplicates, so a size of 256 shows that all the packed entries differ.
    EXPECT_EQ(kept.size(), 256u);
    int left_out = 0;
    for (int c = 0; c < 257; ++c) {
        Entry e = colours[c];
        int index = file.lookup(c);
        // A colour that survived packing must be found exactly, though its index may have changed;
        // the one left out must get its nearest neighbour.
        if (kept.count(e)) {
            EXPECT_EQ(table_entry(index), e);
        } else {
            ++left_out;
            EXPECT_EQ(index, ecpack::CLOSESTC(e.data(), rs::TABLE.CT, 256));
        }
    }
    EXPECT_EQ(left_out, 1);
}

}  // namespace
