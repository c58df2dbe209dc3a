// The rendering replay reader in process: header layouts, the colour map,
// the polygons handed to the rasterizer, damaged files and the fatal stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/reelsmith.hpp"
#include "replay_fixture.hpp"
#include "support/rndwriter.hpp"

using namespace replayfix;
using support::RndParams;
using support::RndWriter;
namespace rs = reelsmith;

namespace {

using Entry = std::array<uint8_t, 3>;

class ReplayReader : public ReplayState {
protected:
    // Every polygon POLYGET gives from FIRSTPOLY on, as the rasterizer pulls them.
    std::vector<rasta::SPOLYGON> polygons() {
        std::vector<rasta::SPOLYGON> out;
        rs::POLYREW();
        while (rasta::SPOLYGON* p = rs::POLYGET()) {
            out.push_back(*p);
            if (out.size() > 1000) break;
        }
        return out;
    }
    Entry rf_entry(int i) const {
        const uint8_t* e = rs::RFMAP.CT + i * 3;
        return {e[0], e[1], e[2]};
    }
};

// Device parameters that differ from every default and from each other.
RndParams odd_params() {
    RndParams p;
    p.TYPE = 0x81, p.LEVEL = 0x42, p.XDOTS = -640, p.YDOTS = 480, p.NCOLOUR = 16;
    p.MAXINTENS = 40000, p.NSHADES = 300, p.PIXHGT = 7, p.PIXWID = 9, p.BTEST = -2;
    return p;
}

TEST_F(ReplayReader, HeaderLayoutsPlaceParametersAndFirstRecord) {
    struct Case {
        bool long_form;
        size_t first_record;
    };
    for (Case c : {Case{false, 46}, Case{true, 128}}) {
        SCOPED_TRACE(c.long_form ? "long header" : "short header");
        RndWriter w;
        if (c.long_form) {
            w.long_header("TEAPOT", odd_params());
            std::fill(w.bytes.begin() + 28, w.bytes.begin() + 40, 0xEE);  // never read
        } else {
            w.short_header(odd_params());
        }
        ASSERT_EQ(w.size(), c.first_record);
        w.colour_map({{1, 2, 3}}).poly(0, {{1, 1}});
        play(w, 1);
        EXPECT_EQ(rs::IOERROR, 0);
        EXPECT_EQ(rs::RNDHDR.TYPE, 0x81);
        EXPECT_EQ(rs::RNDHDR.LEVEL, 0x42);
        EXPECT_EQ(rs::RNDHDR.XDOTS, -640);
        EXPECT_EQ(rs::RNDHDR.YDOTS, 480);
        EXPECT_EQ(rs::RNDHDR.NCOLOUR, 16);
        EXPECT_EQ(rs::RNDHDR.MAXINTENS, 40000);
        EXPECT_EQ(rs::RNDHDR.NSHADES, 300);
        EXPECT_EQ(rs::RNDHDR.PIXHGT, 7);  // height comes before width in the file
        EXPECT_EQ(rs::RNDHDR.PIXWID, 9);
        EXPECT_EQ(rs::RNDHDR.BTEST, -2);
        EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(c.first_record + 1 + 9 + 1));
        EXPECT_EQ(rf_entry(0), (Entry{1, 2, 3}));
        EXPECT_EQ(polygons().size(), 1u);
    }
}

TEST_F(ReplayReader, OnlyACapitalWSelectsTheLongHeader) {
    for (uint8_t layout : {uint8_t('w'), uint8_t(0), uint8_t(0xD7)}) {
        RndWriter w;
        w.short_header(odd_params(), layout).colour_map({{4, 5, 6}});
        play(w, 1);
        EXPECT_EQ(rs::IOERROR, 0) << int(layout);
        EXPECT_EQ(rs::RNDHDR.XDOTS, -640) << int(layout);
        EXPECT_EQ(rs::FIRSTPOLY, 46 + 11) << int(layout);
    }
}

TEST_F(ReplayReader, DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne) {
    RndParams p;
    p.XDOTS = 320, p.YDOTS = 200, p.NCOLOUR = 256, p.NSHADES = 64, p.PIXHGT = 3, p.PIXWID = 4;
    p.MAXINTENS = 65535;  // unsigned fields show as signed 16-bit values
    RndWriter w;
    w.long_header("TEAPOT", p).clear().cmap_begin().cmap(0, 1, 2, 3).cmap(1, -1, 300, 63).cmap_end();
    w.poly_raw(0xFFFF, 1, -2, 3, {{10, 20}, {30, 40}, {-5, 0}});

    const std::string head =
        "TEAPOT\n"
        "Device parameters:\n"
        "xdots,ydots=320,200 number of colours=256\n"
        "maxintensity=-1 number of shades=64 pixel height,width=3,4\n\n"
        "RDCLEAR: clear screen\n"
        "RDCMAPB: begin colour map\n"
        "index=0 rgb=1,2,3\n"
        "index=1 rgb=-1,300,63\n";
    rs::DUMPF = 1;
    testing::internal::CaptureStdout();
    play(w, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), head);

    testing::internal::CaptureStdout();
    play(w, 1);
    EXPECT_EQ(polygons().size(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              head + "RDCMAPE: End colour map\n"
                     "RDPOLY: polygon\n"
                     "flags=65535 colour=1 ecolor=-2 number of vertices=3\n"
                     "10,20 30,40 -5,0 \n");
}

TEST_F(ReplayReader, DumpOfANameWithoutZeroByteStopsAtSeventyBytes) {
    std::array<uint8_t, support::kNameBytes> name;
    name.fill('N');
    RndWriter w;
    w.long_header_raw_name(name);
    rs::DUMPF = 1;
    testing::internal::CaptureStdout();
    play(w, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 71), std::string(70, 'N') + "\n");
    EXPECT_EQ(out.substr(71, 19), "Device parameters:\n");
}

TEST_F(ReplayReader, UnknownCodesBeforeTheMapAreReportedAndTheirPayloadReadAsCodes) {
    RndWriter w;
    // A polygon before the end of the map is not one: its FLAGS bytes 06 00
    // are read as a clear record and an unknown code.
    w.short_header().clear().byte(support::kRecordPolygon).word(support::kRecordClear).colour_map({{9, 8, 7}});
    rs::DUMPF = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    play(w, 1);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "Some unknown code found.\nSome unknown code found.\n");
    EXPECT_NE(out.find("RDCLEAR: clear screen\nRDCLEAR: clear screen\nRDCMAPB: begin colour map\n"
                       "index=0 rgb=9,8,7\nRDCMAPE: End colour map\n"),
              std::string::npos);
    EXPECT_EQ(rs::IOERROR, 0);
    EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(w.size()));
    EXPECT_EQ(rf_entry(0), (Entry{9, 8, 7}));
}

TEST_F(ReplayReader, ColourMapGrowsByHundredsKeepingItsEntries) {
    struct Case {
        int entries;
        int capacity;
    };
    for (Case c : {Case{1, 100}, Case{99, 100}, Case{100, 200}, Case{150, 200}, Case{199, 200},
                   Case{200, 300}}) {
        SCOPED_TRACE(c.entries);
        Colours colours = ramp(c.entries, 3);
        RndWriter w;
        w.short_header().colour_map(colours);
        play(w, 1);
        EXPECT_EQ(rs::MAPAL, c.capacity);
        ASSERT_EQ(rs::RFMAP.NSHADES, c.entries);
        for (int i = 0; i < c.entries; ++i) ASSERT_EQ(rf_entry(i), colours[i]) << "entry " << i;
    }
}

TEST_F(ReplayReader, MapEntriesOutOfTheUsualOrder) {
    // Each case: the map records after the header, then what the map holds.
    struct Item {
        int index;  // BEGIN marks a begin-of-map record
        int r = 0, g = 0, b = 0;
    };
    const int BEGIN = -100000;
    struct Case {
        const char* what;
        std::vector<Item> records;
        int count;
        std::vector<std::pair<int, Entry>> holds;
    };
    std::vector<Case> cases = {
        {"entry before any begin record", {{0, 5, 6, 7}, {1, 8, 9, 10}}, 2, {{0, {5, 6, 7}}, {1, {8, 9, 10}}}},
        {"negative index stores nothing but counts",
         {{BEGIN}, {0, 1, 1, 1}, {-1, 2, 2, 2}, {1, 3, 3, 3}},
         3,
         {{0, {1, 1, 1}}, {1, {3, 3, 3}}, {2, {0, 0, 0}}}},
        {"index at the capacity stores nothing", {{BEGIN}, {0, 1, 1, 1}, {100, 2, 2, 2}}, 2,
         {{0, {1, 1, 1}}, {1, {0, 0, 0}}}},
        {"only the low bytes are kept", {{BEGIN}, {0, 0x1FF, 0x140, -1}}, 1, {{0, {0xFF, 0x40, 0xFF}}}},
        {"a second begin record starts a fresh map",
         {{BEGIN}, {0, 1, 1, 1}, {1, 2, 2, 2}, {BEGIN}, {0, 4, 4, 4}},
         1,
         {{0, {4, 4, 4}}, {1, {0, 0, 0}}}},
    };
    // A map grown past an entry its file skipped reads that entry as black.
    Case grown{"skipped entry across a growth", {{BEGIN}}, 150, {{120, {0, 0, 0}}, {149, {33, 34, 35}}}};
    for (int i = 0; i < 150; ++i) grown.records.push_back({i == 120 ? 5000 : i, 33, 34, 35});
    cases.push_back(grown);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RndWriter w;
        w.short_header();
        for (Item it : c.records) {
            if (it.index == BEGIN)
                w.cmap_begin();
            else
                w.cmap(int16_t(it.index), int16_t(it.r), int16_t(it.g), int16_t(it.b));
        }
        w.cmap_end();
        play(w, 1);
        EXPECT_EQ(rs::IOERROR, 0);
        EXPECT_EQ(rs::RFMAP.NSHADES, c.count);
        for (auto [index, want] : c.holds) EXPECT_EQ(rf_entry(index), want) << "entry " << index;
    }
}

TEST_F(ReplayReader, ColourMapStopsGrowingAtItsLargestSize) {
    RndWriter w;
    w.short_header().cmap_begin();
    for (int i = 0; i < 21900; ++i) w.cmap(int16_t(i), int16_t(i & 63), int16_t((i >> 6) & 63), 1);
    w.cmap_end();
    play(w, 1);
    EXPECT_EQ(rs::IOERROR, 0);
    EXPECT_EQ(rs::MAPAL, 21800);
    EXPECT_EQ(rs::RFMAP.NSHADES, 21800);
    EXPECT_EQ(rf_entry(21799), (Entry{21799 & 63, (21799 >> 6) & 63, 1}));
}

TEST_F(ReplayReader, PolygonsAreFlippedIntoFrameRowsAndMappedIntoTheTable) {
    RndWriter w;
    w.short_header().colour_map({{10, 10, 10}, {20, 20, 20}, {30, 30, 30}});
    w.poly(2, {{0, 0}, {319, 200}, {-7, 250}, {300, -100}}).poly(0, {{5, 100}});
    play(w, 0);  // gathers the three colours
    ASSERT_EQ(rs::TABLE.NSHADES, 3);
    play(w, 1);
    auto p = polygons();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].PCOLOUR[0], 2);
    EXPECT_EQ(p[0].NPOINTS, 4);
    const misc::SPOINT want[] = {{0, 200}, {319, 0}, {-7, -50}, {300, 300}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[0].PT[i].X, want[i].X) << i;
        EXPECT_EQ(p[0].PT[i].Y, want[i].Y) << i;
    }
    EXPECT_EQ(p[0].PYMIN, -50);
    EXPECT_EQ(p[0].PYMAX, 300);
    EXPECT_EQ(p[1].PCOLOUR[0], 0);
    EXPECT_EQ(p[1].PT[0].Y, 100);
    EXPECT_EQ(p[1].PYMIN, 100);
    EXPECT_EQ(p[1].PYMAX, 100);
    EXPECT_EQ(rs::IOERROR, 0);
}

TEST_F(ReplayReader, VertexCountsOutsideTheRecordMarkTheFileDamaged) {
    struct Case {
        int16_t nvert;
        bool handed_on;
    };
    for (Case c : {Case{0, true}, Case{1, true}, Case{10, true}, Case{11, false}, Case{-1, false},
                   Case{-32768, false}, Case{32767, false}}) {
        SCOPED_TRACE(c.nvert);
        std::vector<support::RndVertex> pts;
        for (int i = 0; i < std::clamp<int>(c.nvert, 0, 12); ++i) pts.push_back({int16_t(i), int16_t(i)});
        RndWriter w;
        w.short_header().colour_map({{1, 1, 1}}).poly(0, {{1, 1}});
        w.poly_raw(0, 0, 0, c.nvert, pts).poly(0, {{2, 2}});
        play(w, 1);
        auto p = polygons();
        if (c.handed_on) {
            EXPECT_EQ(rs::IOERROR, 0);
            ASSERT_EQ(p.size(), 3u);
            EXPECT_EQ(p[1].NPOINTS, c.nvert);
        } else {
            EXPECT_EQ(rs::IOERROR, 1);
            EXPECT_EQ(p.size(), 1u);
        }
    }
}

TEST_F(ReplayReader, SameColoursInTwoFilesLookUpTheSameIndices) {
    RndWriter a;
    a.short_header().colour_map({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
    for (int16_t c = 0; c < 3; ++c) a.poly(c, {{c, c}});
    RndWriter b;
    b.short_header().colour_map({{0, 0, 3}, {1, 0, 0}, {0, 2, 0}, {1, 0, 0}});  // reordered, one repeated
    for (int16_t c = 0; c < 4; ++c) b.poly(c, {{c, c}});
    play(a, 0);
    play(b, 0);
    ASSERT_EQ(rs::TABLE.NSHADES, 3);

    std::vector<int> ia, ib;
    play(a, 1);
    for (auto& p : polygons()) ia.push_back(p.PCOLOUR[0]);
    play(b, 1);
    for (auto& p : polygons()) ib.push_back(p.PCOLOUR[0]);
    EXPECT_EQ(ia, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ib, (std::vector<int>{2, 0, 1, 0}));
}

// Every cut of a valid file: no read outside a buffer, a read error exactly
// when the cut falls inside a field, and only the polygons read whole.
TEST_F(ReplayReader, TruncationAtEveryLength) {
    RndWriter full;
    full.long_header("CUT ME");
    std::vector<size_t> boundaries{full.size()};
    full.clear();
    boundaries.push_back(full.size());
    full.cmap_begin();
    boundaries.push_back(full.size());
    for (int16_t i = 0; i < 3; ++i) {
        full.cmap(i, int16_t(i * 20), int16_t(63 - i), 7);
        boundaries.push_back(full.size());
    }
    full.cmap_end();
    const size_t map_end = full.size();
    boundaries.push_back(map_end);
    std::vector<size_t> poly_ends;
    full.poly(0, {{10, 10}, {100, 20}, {50, 150}});
    poly_ends.push_back(full.size());
    full.poly(2, {{0, 0}});
    poly_ends.push_back(full.size());
    full.poly(1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}});
    poly_ends.push_back(full.size());
    boundaries.insert(boundaries.end(), poly_ends.begin(), poly_ends.end());

    for (size_t len = 40; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        RndWriter cut = full;
        cut.cut(len);
        const bool at_boundary = std::find(boundaries.begin(), boundaries.end(), len) != boundaries.end();
        play(cut, 0);
        if (len <= map_end) {
            EXPECT_EQ(rs::IOERROR, at_boundary ? 0 : 1);
        }
        play(cut, 1);
        auto p = polygons();
        const size_t whole = std::count_if(poly_ends.begin(), poly_ends.end(), [&](size_t e) { return e <= len; });
        EXPECT_EQ(rs::IOERROR, at_boundary ? 0 : 1);
        if (len < map_end) {
            EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(len));  // no polygons: a frame of colour 0
            EXPECT_TRUE(p.empty());
        } else {
            EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(map_end));
            EXPECT_EQ(p.size(), whole);
        }
    }
}

TEST_F(ReplayReader, CallbacksHandLinesToTheFrameBuffer) {
    RndWriter w;
    w.short_header().colour_map({{1, 1, 1}}).poly(0, {{1, 1}});
    play(w, 1);
    ASSERT_EQ(rs::MEMALL(200, 320), 200);
    EXPECT_EQ(rs::NLINES, 200);
    EXPECT_EQ(rs::LINELEN, 320);
    for (int16_t i = 0; i < 200; ++i) std::memset(rs::MEMLINE(i), 0x55, 320);
    ASSERT_NE(rs::POLYGET(), nullptr);
    rs::POLYREW();  // clears every line and goes back to the first polygon
    for (int16_t i = 0; i < 200; ++i)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(rs::MEMLINE(i)[x], 0) << i;
    ASSERT_NE(rs::POLYGET(), nullptr);
    EXPECT_EQ(rs::POLYGET(), nullptr);

    uint8_t* line = rs::MEMLINE(7);
    for (int x = 0; x < 320; ++x) line[x] = static_cast<uint8_t>(x);
    rs::LINERET(199, line);
    rs::LINERET(0, line);
    for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(frame[199 * 320 + x], static_cast<uint8_t>(x));
        ASSERT_EQ(frame[x], static_cast<uint8_t>(x));
    }
    EXPECT_EQ(frame[320], 0xAA);  // other rows untouched
    EXPECT_EQ(frame[198 * 320 + 319], 0xAA);
    rs::MEMFREE();
    EXPECT_EQ(rs::LINES, nullptr);
}

// However many rows are asked for, the line buffers and their row pointers
// all fit the blocks they were given; past what one block of row pointers
// holds, the rasterizer gets fewer buffers and works in bands.
TEST_F(ReplayReader, LineBuffersFitTheirBlocksForAnyRowCount) {
    const struct {
        int16_t rows;
        int16_t made;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {200, 200}, {8191, 8191}, {8192, 8191}, {32767, 8191}};
    for (const auto& c : cases) {
        EXPECT_EQ(rs::MEMALL(c.rows, 2), c.made) << c.rows;
        EXPECT_EQ(rs::NLINES, c.made) << c.rows;
        for (int16_t i = 0; i < rs::NLINES; ++i) std::memset(rs::MEMLINE(i), i & 0xFF, 2);
        rs::MEMFREE();
    }
}

// The rasterizer driven by the reader: rows flipped, colour 0 behind the
// polygons, and a polygon without vertices leaving the previous frame.
class ReplayFrame : public ReplayReader {
protected:
    void render(const RndWriter& w) {
        play(w, 0);
        play(w, 1);
        rasta::RASTA(320, 200, 256, rs::MEMALL, rs::MEMLINE, rs::MEMFREE, rs::POLYREW, rs::POLYGET, rs::LINERET);
    }
};

TEST_F(ReplayFrame, PolygonsLandOnFlippedRowsOverColourZero) {
    RndWriter w;
    w.short_header().colour_map({{0, 0, 0}, {63, 0, 0}, {0, 63, 0}});
    w.poly(1, {{10, 200}, {19, 200}, {19, 191}, {10, 191}});  // top-left corner of the frame
    w.poly(2, {{300, 1}, {309, 1}, {309, 0}});                // bottom rows; file y 0 is row 200, off the frame
    render(w);
    EXPECT_EQ(rs::IOERROR, 0);
    EXPECT_EQ(rs::LINES, nullptr);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            int want = 0;
            if (y <= 9 && x >= 10 && x <= 19) want = 1;
            if (y == 199 && x >= 300 && x <= 309) want = 2;
            ASSERT_EQ(frame[y * 320 + x], want) << x << "," << y;
        }
    }
}

TEST_F(ReplayFrame, PolygonWithoutVerticesLeavesThePreviousFrame) {
    RndWriter w;
    w.short_header().colour_map({{0, 0, 0}, {63, 0, 0}});
    w.poly_raw(0, 1, 0, 0, {}).poly(1, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    render(w);
    EXPECT_EQ(rs::IOERROR, 0);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t p) { return p == 0xAA; }));
    EXPECT_EQ(rs::LINES, nullptr);
}

TEST_F(ReplayFrame, PolygonsEndingMidVertexGiveTheFrameSoFar) {
    RndWriter w;
    w.short_header().colour_map({{0, 0, 0}, {63, 0, 0}});
    w.poly(1, {{0, 200}, {319, 200}, {319, 101}, {0, 101}});  // rows 0 to 99
    w.poly(1, {{0, 100}, {319, 100}, {319, 0}});
    w.cut(w.size() - 3);  // inside the last vertex
    render(w);
    EXPECT_EQ(rs::IOERROR, 1);
    for (int y : {0, 99}) EXPECT_EQ(frame[y * 320 + 5], 1) << y;
    for (int y : {100, 150, 199}) EXPECT_EQ(frame[y * 320 + 318], 0) << y;
}

using ReplayReaderDeathTest = ReplayReader;

TEST_F(ReplayReaderDeathTest, ContinuousColourFilesStop) {
    RndParams continuous;
    continuous.NCOLOUR = 0;
    RndWriter w;
    w.short_header(continuous);
    EXPECT_EXIT(play(w, 0), testing::ExitedWithCode(1), "^Error\\.  This is a continuous colour rendering file\\.\n$");
    for (uint8_t code : {12, 13}) {
        RndWriter c;
        c.short_header().cmap_begin().byte(code);
        EXPECT_EXIT(play(c, 0), testing::ExitedWithCode(255),
                    "^Error\\.  This is a continuous colour\n        rendering file\\.\n$");
    }
}

TEST_F(ReplayReaderDeathTest, RecordOtherThanPolygonAmongPolygonsEndsAbnormally) {
    struct Case {
        uint8_t code;
        const char* shown;
    };
    for (Case c : {Case{support::kRecordClear, "2006"}, Case{support::kRecordMapEnd, "2009"}, Case{0, "2000"},
                   Case{255, "2255"}}) {
        RndWriter w;
        w.short_header().colour_map({{1, 1, 1}}).poly(0, {{1, 1}}).byte(c.code);
        play(w, 1);
        EXPECT_EXIT(polygons(), testing::ExitedWithCode(3),
                    std::string("^\nItem in file is not a colour mapped polygon\\.\nCode received = ") + c.shown +
                        "\nAbnormal program termination\r\n$");
    }
}

}  // namespace
