// The rendering replay reader in process: header layouts, the colour map,
// the polygons handed to the rasterizer, damaged files and the fatal stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/reelsmith.hpp"
#include "replay_fixture.hpp"

using namespace replayfix;
namespace rs = reelsmith;

namespace {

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
    std::array<uint8_t, 3> rf_entry(int i) const {
        const uint8_t* e = rs::RFMAP.CT + i * 3;
        return {e[0], e[1], e[2]};
    }
};

using Entry = std::array<uint8_t, 3>;

TEST_F(ReplayReader, HeaderLayoutsPlaceParametersAndFirstRecord) {
    struct Case {
        bool long_form;
        size_t first_record;
    };
    for (Case c : {Case{false, 46}, Case{true, 128}}) {
        SCOPED_TRACE(c.long_form ? "long header" : "short header");
        Header h;
        h.long_form = c.long_form;
        h.type = 0x81, h.level = 0x42, h.xdots = -640, h.ydots = 480, h.ncolour = 16;
        h.maxintens = 40000, h.nshades = 300, h.pixhgt = 7, h.pixwid = 9, h.btest = -2;
        Bytes b = header(h);
        ASSERT_EQ(b.size(), c.first_record);
        colour_map(b, {{1, 2, 3}});
        polygon(b, 0, {{1, 1}});
        play(b, 1);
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

TEST_F(ReplayReader, DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne) {
    Header h;
    h.long_form = true;
    h.maxintens = 65535;  // unsigned fields show as signed 16-bit values
    Bytes b = header(h);
    put8(b, rs::RDCLEAR);
    put8(b, rs::RDCMAPB);
    map_entry(b, 0, {1, 2, 3});
    map_entry(b, 1, {-1, 300, 63});
    put8(b, rs::RDCMAPE);
    polygon(b, 1, {{10, 20}, {30, 40}, {-5, 0}}, NVERT_OF_POINTS, 0xFFFF, -2);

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
    play(b, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), head);

    testing::internal::CaptureStdout();
    play(b, 1);
    EXPECT_EQ(polygons().size(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              head + "RDCMAPE: End colour map\n"
                     "RDPOLY: polygon\n"
                     "flags=65535 colour=1 ecolor=-2 number of vertices=3\n"
                     "10,20 30,40 -5,0 \n");
}

TEST_F(ReplayReader, DumpOfANameWithoutZeroByteStopsAtSeventyBytes) {
    Header h;
    h.long_form = true;
    h.name = std::string(70, 'N');
    Bytes b = header(h);
    rs::DUMPF = 1;
    testing::internal::CaptureStdout();
    play(b, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 71), std::string(70, 'N') + "\n");
    EXPECT_EQ(out.substr(71, 19), "Device parameters:\n");
}

TEST_F(ReplayReader, UnknownCodesBeforeTheMapAreReportedAndTheirPayloadReadAsCodes) {
    Bytes b = header();
    put8(b, rs::RDCLEAR);
    // A polygon before the end of the map is not one: its FLAGS bytes 06 00
    // are read as a clear record and an unknown code.
    put8(b, rs::RDPOLY);
    put16(b, rs::RDCLEAR);
    colour_map(b, {{9, 8, 7}});
    rs::DUMPF = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    play(b, 1);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "Some unknown code found.\nSome unknown code found.\n");
    EXPECT_NE(out.find("RDCLEAR: clear screen\nRDCLEAR: clear screen\nRDCMAPB: begin colour map\n"
                       "index=0 rgb=9,8,7\nRDCMAPE: End colour map\n"),
              std::string::npos);
    EXPECT_EQ(rs::IOERROR, 0);
    EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(b.size()));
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
        Bytes b = header();
        auto colours = ramp(c.entries, 3);
        colour_map(b, colours);
        play(b, 1);
        EXPECT_EQ(rs::MAPAL, c.capacity);
        ASSERT_EQ(rs::RFMAP.NSHADES, c.entries);
        for (int i = 0; i < c.entries; ++i) {
            Entry want{uint8_t(colours[i].r), uint8_t(colours[i].g), uint8_t(colours[i].b)};
            ASSERT_EQ(rf_entry(i), want) << "entry " << i;
        }
    }
}

TEST_F(ReplayReader, MapEntriesOutOfTheUsualOrder) {
    // Each case: the records after the header, then what the map holds.
    struct Case {
        const char* what;
        std::vector<std::pair<int, RGB>> entries;  // index -1000 marks a begin-of-map record
        int count;
        std::vector<std::pair<int, Entry>> holds;
    };
    const int BEGIN = -1000;
    std::vector<Case> cases = {
        {"entry before any begin record", {{0, {5, 6, 7}}, {1, {8, 9, 10}}}, 2, {{0, {5, 6, 7}}, {1, {8, 9, 10}}}},
        {"negative index stores nothing but counts",
         {{BEGIN, {}}, {0, {1, 1, 1}}, {-1, {2, 2, 2}}, {1, {3, 3, 3}}},
         3,
         {{0, {1, 1, 1}}, {1, {3, 3, 3}}, {2, {0, 0, 0}}}},
        {"index at the capacity stores nothing",
         {{BEGIN, {}}, {0, {1, 1, 1}}, {100, {2, 2, 2}}},
         2,
         {{0, {1, 1, 1}}, {1, {0, 0, 0}}}},
        {"only the low bytes are kept", {{BEGIN, {}}, {0, {0x1FF, 0x140, -1}}}, 1, {{0, {0xFF, 0x40, 0xFF}}}},
        {"a second begin record starts a fresh map",
         {{BEGIN, {}}, {0, {1, 1, 1}}, {1, {2, 2, 2}}, {BEGIN, {}}, {0, {4, 4, 4}}},
         1,
         {{0, {4, 4, 4}}, {1, {0, 0, 0}}}},
    };
    // A map grown past an entry its file skipped reads that entry as black.
    Case grown{"skipped entry across a growth", {{BEGIN, {}}}, 150, {{120, {0, 0, 0}}, {149, {33, 34, 35}}}};
    for (int i = 0; i < 150; ++i) grown.entries.push_back({i == 120 ? 5000 : i, {33, 34, 35}});
    cases.push_back(grown);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = header();
        for (auto [index, rgb] : c.entries) {
            if (index == BEGIN)
                put8(b, rs::RDCMAPB);
            else
                map_entry(b, index, rgb);
        }
        put8(b, rs::RDCMAPE);
        play(b, 1);
        EXPECT_EQ(rs::IOERROR, 0);
        EXPECT_EQ(rs::RFMAP.NSHADES, c.count);
        for (auto [index, want] : c.holds) EXPECT_EQ(rf_entry(index), want) << "entry " << index;
    }
}

TEST_F(ReplayReader, ColourMapStopsGrowingAtItsLargestSize) {
    Bytes b = header();
    put8(b, rs::RDCMAPB);
    for (int i = 0; i < 21900; ++i) map_entry(b, i, {i & 63, (i >> 6) & 63, 1});
    put8(b, rs::RDCMAPE);
    play(b, 1);
    EXPECT_EQ(rs::IOERROR, 0);
    EXPECT_EQ(rs::MAPAL, 21800);
    EXPECT_EQ(rs::RFMAP.NSHADES, 21800);
    EXPECT_EQ(rf_entry(21799), (Entry{21799 & 63, (21799 >> 6) & 63, 1}));
}

TEST_F(ReplayReader, PolygonsAreFlippedIntoFrameRowsAndMappedIntoTheTable) {
    Bytes b = header();
    colour_map(b, {{10, 10, 10}, {20, 20, 20}, {30, 30, 30}});
    polygon(b, 2, {{0, 0}, {319, 200}, {-7, 250}, {300, -100}});
    polygon(b, 0, {{5, 100}});
    play(b, 0);  // gathers the three colours
    ASSERT_EQ(rs::TABLE.NSHADES, 3);
    close_file();
    play(b, 1);
    auto p = polygons();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].PCOLOUR[0], 2);
    EXPECT_EQ(p[0].NPOINTS, 4);
    struct Want {
        int x, y;
    };
    const Want want[] = {{0, 200}, {319, 0}, {-7, -50}, {300, 300}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[0].PT[i].X, want[i].x) << i;
        EXPECT_EQ(p[0].PT[i].Y, want[i].y) << i;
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
        int nvert;
        bool handed_on;
    };
    for (Case c : {Case{0, true}, Case{1, true}, Case{10, true}, Case{11, false}, Case{-1, false},
                   Case{-32768, false}, Case{32767, false}}) {
        SCOPED_TRACE(c.nvert);
        Bytes b = header();
        colour_map(b, {{1, 1, 1}});
        polygon(b, 0, {{1, 1}});
        Points pts;
        for (int i = 0; i < std::max(0, std::min(c.nvert, 12)); ++i) pts.push_back({i, i});
        polygon(b, 0, pts, c.nvert);
        polygon(b, 0, {{2, 2}});
        play(b, 1);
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
    Bytes a = header();
    colour_map(a, {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
    for (int c = 0; c < 3; ++c) polygon(a, c, {{c, c}});
    Bytes b = header();
    colour_map(b, {{0, 0, 3}, {1, 0, 0}, {0, 2, 0}, {1, 0, 0}});  // reordered, one repeated
    for (int c = 0; c < 4; ++c) polygon(b, c, {{c, c}});
    play(a, 0);
    play(b, 0);
    ASSERT_EQ(rs::TABLE.NSHADES, 3);

    play(a, 1);
    std::vector<int> ia;
    for (auto& p : polygons()) ia.push_back(p.PCOLOUR[0]);
    play(b, 1);
    std::vector<int> ib;
    for (auto& p : polygons()) ib.push_back(p.PCOLOUR[0]);
    EXPECT_EQ(ia, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ib, (std::vector<int>{2, 0, 1, 0}));
}

// Every cut of a valid file: no read outside a buffer, a read error exactly
// when the cut falls inside a field, and only the polygons read whole.
TEST_F(ReplayReader, TruncationAtEveryLength) {
    Header h;
    h.long_form = true;
    Bytes full = header(h);
    std::vector<size_t> boundaries{full.size()};
    put8(full, rs::RDCLEAR);
    boundaries.push_back(full.size());
    put8(full, rs::RDCMAPB);
    boundaries.push_back(full.size());
    for (int i = 0; i < 3; ++i) {
        map_entry(full, i, {i * 20, 63 - i, 7});
        boundaries.push_back(full.size());
    }
    put8(full, rs::RDCMAPE);
    const size_t map_end = full.size();
    boundaries.push_back(map_end);
    std::vector<size_t> poly_ends;
    polygon(full, 0, {{10, 10}, {100, 20}, {50, 150}});
    poly_ends.push_back(full.size());
    polygon(full, 2, {{0, 0}});
    poly_ends.push_back(full.size());
    polygon(full, 1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}});
    poly_ends.push_back(full.size());
    boundaries.insert(boundaries.end(), poly_ends.begin(), poly_ends.end());

    for (size_t len = 40; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
        bool at_boundary = std::find(boundaries.begin(), boundaries.end(), len) != boundaries.end();
        play(cut, 0);
        if (len <= map_end) {
            EXPECT_EQ(rs::IOERROR, at_boundary ? 0 : 1);
        }
        play(cut, 1);
        auto p = polygons();
        size_t whole = std::count_if(poly_ends.begin(), poly_ends.end(), [&](size_t e) { return e <= len; });
        EXPECT_EQ(rs::IOERROR, at_boundary ? 0 : 1);
        if (len < map_end) {
            EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(len));
            EXPECT_TRUE(p.empty());
        } else {
            EXPECT_EQ(rs::FIRSTPOLY, static_cast<int32_t>(map_end));
            EXPECT_EQ(p.size(), whole);
        }
    }
}

TEST_F(ReplayReader, CallbacksHandLinesToTheFrameBuffer) {
    Bytes b = header();
    colour_map(b, {{1, 1, 1}});
    polygon(b, 0, {{1, 1}});
    play(b, 1);
    ASSERT_EQ(rs::MEMALL(200, 320), 200);
    EXPECT_EQ(rs::NLINES, 200);
    EXPECT_EQ(rs::LINELEN, 320);
    for (int i = 0; i < 200; ++i) std::memset(rs::MEMLINE(static_cast<int16_t>(i)), 0x55, 320);
    ASSERT_NE(rs::POLYGET(), nullptr);
    rs::POLYREW();  // clears every line and goes back to the first polygon
    for (int i = 0; i < 200; ++i)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(rs::MEMLINE(static_cast<int16_t>(i))[x], 0) << i;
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

using ReplayReaderDeathTest = ReplayReader;

TEST_F(ReplayReaderDeathTest, ContinuousColourFilesStop) {
    Header h;
    h.ncolour = 0;
    EXPECT_EXIT(play(header(h), 0), testing::ExitedWithCode(1),
                "^Error\\.  This is a continuous colour rendering file\\.\n$");
    for (int code : {12, 13}) {
        Bytes b = header();
        put8(b, rs::RDCMAPB);
        put8(b, code);
        EXPECT_EXIT(play(b, 0), testing::ExitedWithCode(255),
                    "^Error\\.  This is a continuous colour\n        rendering file\\.\n$");
    }
}

TEST_F(ReplayReaderDeathTest, RecordOtherThanPolygonAmongPolygonsEndsAbnormally) {
    struct Case {
        int code;
        const char* shown;
    };
    for (Case c : {Case{rs::RDCLEAR, "2006"}, Case{rs::RDCMAPE, "2009"}, Case{0, "2000"}, Case{255, "2255"}}) {
        Bytes b = header();
        colour_map(b, {{1, 1, 1}});
        polygon(b, 0, {{1, 1}});
        put8(b, c.code);
        play(b, 1);
        EXPECT_EXIT(polygons(), testing::ExitedWithCode(3),
                    std::string("^\nItem in file is not a colour mapped polygon\\.\nCode received = ") + c.shown +
                        "\nAbnormal program termination\r\n$");
    }
}

}  // namespace
