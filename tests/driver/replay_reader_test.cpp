// The rendering replay reader in process: header layouts, the color map,
// the polygons handed to the rasterizer, damaged files and the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/replay.hpp"
#include "platform/process.hpp"
#include "raster/rasterizer.hpp"
#include "replay_fixture.hpp"
#include "support/rndwriter.hpp"

using namespace replayfix;
using reelsmith::ReplayPass;
using support::RndParams;
using support::RndWriter;

namespace {

using Entry = std::array<uint8_t, 3>;

class ReplayReader : public ReplayState {
protected:
    // Every polygon the reader gives from its first polygon on, as the rasterizer pulls them.
    std::vector<raster::Polygon> polygons() {
        std::vector<raster::Polygon> out;
        reader.rewind();
        while (const raster::Polygon* p = reader.next_polygon()) {
            out.push_back(*p);
            if (out.size() > 1000) break;
        }
        return out;
    }
    // Entry I of the file's color map (the map's entries in use only).
    Entry map_entry(int i) const {
        const auto map = reader.color_map();
        if (static_cast<size_t>(i) * 3 + 3 > map.size()) {
            ADD_FAILURE() << "entry " << i << " is past the map's " << map.size() / 3 << " entries";
            return {};
        }
        return {map[i * 3], map[i * 3 + 1], map[i * 3 + 2]};
    }
};

// Device parameters that differ from every default and from each other.
RndParams odd_params() {
    RndParams p;
    p.type = 0x81, p.level = 0x42, p.x_dots = -640, p.y_dots = 480, p.colors = 16;
    p.max_intensity = 40000, p.shades = 300, p.pixel_height = 7, p.pixel_width = 9, p.byte_order_test = -2;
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
        w.color_map({{1, 2, 3}}).poly(0, {{1, 1}});
        render_pass(w);
        const reelsmith::ReplayHeader& h = reader.header();
        EXPECT_FALSE(reader.read_error());
        EXPECT_EQ(h.type, 0x81);
        EXPECT_EQ(h.level, 0x42);
        EXPECT_EQ(h.x_dots, -640);
        EXPECT_EQ(h.y_dots, 480);
        EXPECT_EQ(h.colors, 16);
        EXPECT_EQ(h.max_intensity, 40000);
        EXPECT_EQ(h.shades, 300);
        EXPECT_EQ(h.pixel_height, 7);  // height comes before width in the file
        EXPECT_EQ(h.pixel_width, 9);
        EXPECT_EQ(h.byte_order_test, -2);
        EXPECT_EQ(reader.first_polygon(), static_cast<long>(c.first_record + 1 + 9 + 1));
        EXPECT_EQ(map_entry(0), (Entry{1, 2, 3}));
        EXPECT_EQ(polygons().size(), 1u);
    }
}

TEST_F(ReplayReader, OnlyACapitalWSelectsTheLongHeader) {
    for (uint8_t layout : {uint8_t('w'), uint8_t(0), uint8_t(0xD7)}) {
        RndWriter w;
        w.short_header(odd_params(), layout).color_map({{4, 5, 6}});
        render_pass(w);
        EXPECT_FALSE(reader.read_error()) << int(layout);
        EXPECT_EQ(reader.header().x_dots, -640) << int(layout);
        EXPECT_EQ(reader.first_polygon(), 46 + 11) << int(layout);
    }
}

TEST_F(ReplayReader, DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne) {
    RndParams p;
    p.x_dots = 320, p.y_dots = 200, p.colors = 256, p.shades = 64, p.pixel_height = 3, p.pixel_width = 4;
    p.max_intensity = 65535;  // unsigned fields show as signed 16-bit values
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
    reelsmith::ReplayReader dumping(colors, true);
    EXPECT_FALSE(play_with(dumping, w, ReplayPass::kGather));
    EXPECT_EQ(take_texts(dumping).out, head);

    EXPECT_FALSE(play_with(dumping, w, ReplayPass::kRender));
    dumping.rewind();
    EXPECT_NE(dumping.next_polygon(), nullptr);
    EXPECT_EQ(dumping.next_polygon(), nullptr);
    const Texts t = take_texts(dumping);
    EXPECT_EQ(t.out, head + "RDCMAPE: End colour map\n"
                            "RDPOLY: polygon\n"
                            "flags=65535 colour=1 ecolor=-2 number of vertices=3\n"
                            "10,20 30,40 -5,0 \n");
    EXPECT_EQ(t.err, "");
}

TEST_F(ReplayReader, DumpOfANameWithoutZeroByteStopsAtSeventyBytes) {
    std::array<uint8_t, support::kNameBytes> name;
    name.fill('N');
    RndWriter w;
    w.long_header_raw_name(name);
    reelsmith::ReplayReader dumping(colors, true);
    EXPECT_FALSE(play_with(dumping, w, ReplayPass::kGather));
    const std::string out = take_texts(dumping).out;
    EXPECT_EQ(out.substr(0, 71), std::string(70, 'N') + "\n");
    EXPECT_EQ(out.substr(71, 19), "Device parameters:\n");
}

TEST_F(ReplayReader, UnknownCodesBeforeTheMapAreReportedAndTheirPayloadReadAsCodes) {
    RndWriter w;
    // A polygon before the end of the map is not one: its FLAGS bytes 06 00
    // are read as a clear record and an unknown code.
    w.short_header().clear().byte(support::kRecordPolygon).word(support::kRecordClear).color_map({{9, 8, 7}});
    reelsmith::ReplayReader dumping(colors, true);
    EXPECT_FALSE(play_with(dumping, w, ReplayPass::kRender));
    // The notes on standard error stand between the dump's lines where they
    // were met.
    using process::Stream;
    const std::vector<std::pair<Stream, std::string>> want = {
        {Stream::kStandardOutput,
         "Device parameters:\nxdots,ydots=320,200 number of colours=256\nmaxintensity=63 number of shades=256 "
         "pixel height,width=1,1\n\nRDCLEAR: clear screen\n"},
        {Stream::kStandardError, "Some unknown code found.\n"},
        {Stream::kStandardOutput, "RDCLEAR: clear screen\n"},
        {Stream::kStandardError, "Some unknown code found.\n"},
        {Stream::kStandardOutput, "RDCMAPB: begin colour map\nindex=0 rgb=9,8,7\nRDCMAPE: End colour map\n"},
    };
    EXPECT_EQ(dumping.transcript().texts(), want);
    // Not dumping, the notes are all there is.
    EXPECT_FALSE(play(w, ReplayPass::kRender));
    EXPECT_EQ(reader.transcript().texts(),
              (std::vector<std::pair<Stream, std::string>>{
                  {Stream::kStandardError, "Some unknown code found.\nSome unknown code found.\n"}}));
    EXPECT_FALSE(dumping.read_error());
    EXPECT_EQ(dumping.first_polygon(), static_cast<long>(w.size()));
    ASSERT_EQ(dumping.color_map().size(), 3u);
    EXPECT_TRUE(std::equal(dumping.color_map().begin(), dumping.color_map().end(), Entry{9, 8, 7}.begin()));
}

TEST_F(ReplayReader, ColorMapGrowsByHundredsKeepingItsEntries) {
    struct Case {
        int entries;
        int capacity;
    };
    for (Case c : {Case{1, 100}, Case{99, 100}, Case{100, 200}, Case{150, 200}, Case{199, 200},
                   Case{200, 300}}) {
        SCOPED_TRACE(c.entries);
        Colors colors = ramp(c.entries, 3);
        RndWriter w;
        w.short_header().color_map(colors);
        render_pass(w);
        EXPECT_EQ(reader.color_map_capacity(), c.capacity);
        ASSERT_EQ(reader.color_map().size(), 3u * c.entries);
        for (int i = 0; i < c.entries; ++i) ASSERT_EQ(map_entry(i), colors[i]) << "entry " << i;
    }
}

TEST_F(ReplayReader, MapEntriesOutOfTheUsualOrder) {
    // Each case: the map records after the header, then what the map holds.
    struct Item {
        int index;  // kBegin marks a begin-of-map record
        int r = 0, g = 0, b = 0;
    };
    const int kBegin = -100000;
    struct Case {
        const char* what;
        std::vector<Item> records;
        int count;
        std::vector<std::pair<int, Entry>> holds;
    };
    std::vector<Case> cases = {
        {"entry before any begin record", {{0, 5, 6, 7}, {1, 8, 9, 10}}, 2, {{0, {5, 6, 7}}, {1, {8, 9, 10}}}},
        {"negative index stores nothing but counts",
         {{kBegin}, {0, 1, 1, 1}, {-1, 2, 2, 2}, {1, 3, 3, 3}},
         3,
         {{0, {1, 1, 1}}, {1, {3, 3, 3}}, {2, {0, 0, 0}}}},
        {"index at the capacity stores nothing", {{kBegin}, {0, 1, 1, 1}, {100, 2, 2, 2}}, 2,
         {{0, {1, 1, 1}}, {1, {0, 0, 0}}}},
        {"only the low bytes are kept", {{kBegin}, {0, 0x1FF, 0x140, -1}}, 1, {{0, {0xFF, 0x40, 0xFF}}}},
        {"a second begin record starts a fresh map",
         {{kBegin}, {0, 1, 1, 1}, {1, 2, 2, 2}, {kBegin}, {1, 4, 4, 4}, {2, 5, 5, 5}},
         2,
         {{0, {0, 0, 0}}, {1, {4, 4, 4}}}},
    };
    // A map grown past an entry its file skipped reads that entry as black.
    Case grown{"skipped entry across a growth", {{kBegin}}, 150, {{120, {0, 0, 0}}, {149, {33, 34, 35}}}};
    for (int i = 0; i < 150; ++i) grown.records.push_back({i == 120 ? 5000 : i, 33, 34, 35});
    cases.push_back(grown);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RndWriter w;
        w.short_header();
        for (Item it : c.records) {
            if (it.index == kBegin)
                w.cmap_begin();
            else
                w.cmap(int16_t(it.index), int16_t(it.r), int16_t(it.g), int16_t(it.b));
        }
        w.cmap_end();
        render_pass(w);
        EXPECT_FALSE(reader.read_error());
        EXPECT_EQ(reader.color_map().size(), 3u * c.count);
        for (auto [index, want] : c.holds) EXPECT_EQ(map_entry(index), want) << "entry " << index;
    }
}

TEST_F(ReplayReader, ColorMapStopsGrowingAtItsLargestSize) {
    RndWriter w;
    w.short_header().cmap_begin();
    for (int i = 0; i < 21900; ++i) w.cmap(int16_t(i), int16_t(i & 63), int16_t((i >> 6) & 63), 1);
    w.cmap_end();
    render_pass(w);
    EXPECT_FALSE(reader.read_error());
    EXPECT_EQ(reader.color_map_capacity(), 21800);
    EXPECT_EQ(reader.color_map().size(), 3u * 21800);
    EXPECT_EQ(map_entry(21799), (Entry{21799 & 63, (21799 >> 6) & 63, 1}));
}

TEST_F(ReplayReader, PolygonsAreFlippedIntoFrameRowsAndMappedIntoTheTable) {
    RndWriter w;
    w.short_header().color_map({{10, 10, 10}, {20, 20, 20}, {30, 30, 30}});
    w.poly(2, {{0, 0}, {319, 200}, {-7, 250}, {300, -100}}).poly(0, {{5, 100}});
    gather(w);  // the three colors
    ASSERT_EQ(colors.count(), 3);
    render_pass(w);
    auto p = polygons();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].color, 2);
    EXPECT_EQ(p[0].point_count, 4);
    const core::Point want[] = {{0, 200}, {319, 0}, {-7, -50}, {300, 300}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[0].points[i].x, want[i].x) << i;
        EXPECT_EQ(p[0].points[i].y, want[i].y) << i;
    }
    EXPECT_EQ(p[0].top, -50);
    EXPECT_EQ(p[0].bottom, 300);
    EXPECT_EQ(p[1].color, 0);
    EXPECT_EQ(p[1].points[0].y, 100);
    EXPECT_EQ(p[1].top, 100);
    EXPECT_EQ(p[1].bottom, 100);
    EXPECT_FALSE(reader.read_error());
}

TEST_F(ReplayReader, VertexCountsOutsideTheRecordMarkTheFileDamaged) {
    struct Case {
        int16_t vertex_count;
        bool handed_on;
    };
    for (Case c : {Case{0, true}, Case{1, true}, Case{10, true}, Case{11, false}, Case{-1, false},
                   Case{-32768, false}, Case{32767, false}}) {
        SCOPED_TRACE(c.vertex_count);
        std::vector<support::RndVertex> pts;
        for (int i = 0; i < std::clamp<int>(c.vertex_count, 0, 12); ++i) pts.push_back({int16_t(i), int16_t(i)});
        RndWriter w;
        w.short_header().color_map({{1, 1, 1}}).poly(0, {{1, 1}});
        w.poly_raw(0, 0, 0, c.vertex_count, pts).poly(0, {{2, 2}});
        render_pass(w);
        auto p = polygons();
        if (c.handed_on) {
            EXPECT_FALSE(reader.read_error());
            ASSERT_EQ(p.size(), 3u);
            EXPECT_EQ(p[1].point_count, c.vertex_count);
        } else {
            EXPECT_TRUE(reader.read_error());
            EXPECT_EQ(p.size(), 1u);
        }
    }
}

TEST_F(ReplayReader, SameColorsInTwoFilesLookUpTheSameIndices) {
    RndWriter a;
    a.short_header().color_map({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
    for (int16_t c = 0; c < 3; ++c) a.poly(c, {{c, c}});
    RndWriter b;
    b.short_header().color_map({{0, 0, 3}, {1, 0, 0}, {0, 2, 0}, {1, 0, 0}});  // reordered, one repeated
    for (int16_t c = 0; c < 4; ++c) b.poly(c, {{c, c}});
    gather(a);
    gather(b);
    ASSERT_EQ(colors.count(), 3);

    std::vector<int> ia, ib;
    render_pass(a);
    for (auto& p : polygons()) ia.push_back(p.color);
    render_pass(b);
    for (auto& p : polygons()) ib.push_back(p.color);
    EXPECT_EQ(ia, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ib, (std::vector<int>{2, 0, 1, 0}));
}

// The indices of a map's colors are kept from file to file only while the
// table stays as it was: packed since, the same file's colors are looked up
// in the table as it is.
TEST_F(ReplayReader, AMapMetBeforeIsLookedUpAfreshInATableChangedSince) {
    RndWriter a;
    a.short_header().color_map(ramp(300, 4));
    std::vector<int16_t> used;
    for (int16_t c = 0; c < 300; c += 13) used.push_back(c);
    used.push_back(-5);   // outside the map
    used.push_back(300);
    for (int16_t c : used) a.poly(c, {{c, c}});
    gather(a);
    const auto indices = [&] {
        render_pass(a);
        std::vector<int> got, want;
        for (auto& p : polygons()) got.push_back(p.color);
        for (int16_t c : used) want.push_back(colors.lookup(reader.color_map(), c));
        EXPECT_EQ(got, want);
        return got;
    };
    const std::vector<int> gathered = indices();
    EXPECT_EQ(indices(), gathered);
    colors.pack_to_256();
    EXPECT_NE(indices(), gathered) << "packing moves some of the colors";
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
        gather(cut);
        if (len <= map_end) {
            EXPECT_EQ(reader.read_error(), !at_boundary);
            EXPECT_EQ(reader.map_complete(), len == map_end);
        }
        render_pass(cut);
        auto p = polygons();
        const size_t whole = std::count_if(poly_ends.begin(), poly_ends.end(), [&](size_t e) { return e <= len; });
        EXPECT_EQ(reader.read_error(), !at_boundary);
        if (len < map_end) {
            EXPECT_EQ(reader.first_polygon(), static_cast<long>(len));  // no polygons: a frame of color 0
            EXPECT_TRUE(p.empty());
        } else {
            EXPECT_EQ(reader.first_polygon(), static_cast<long>(map_end));
            EXPECT_EQ(p.size(), whole);
        }
    }
}

// The rasterizer driven by the reader: rows flipped, color 0 behind the
// polygons, and a polygon without vertices leaving the previous frame.
class ReplayFrame : public ReplayReader {
protected:
    bool render(const RndWriter& w) {
        gather(w);
        render_pass(w);
        const Drawn drawn = draw();
        EXPECT_FALSE(drawn.error);
        EXPECT_FALSE(reader.failed());
        return drawn.whole;
    }
};

TEST_F(ReplayFrame, PolygonsLandOnFlippedRowsOverColorZero) {
    RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 0, 0}, {0, 63, 0}});
    w.poly(1, {{10, 200}, {19, 200}, {19, 191}, {10, 191}});  // top-left corner of the frame
    w.poly(2, {{300, 1}, {309, 1}, {309, 0}});                // bottom rows; file y 0 is row 200, off the frame
    EXPECT_TRUE(render(w));
    EXPECT_FALSE(reader.read_error());
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            int want = 0;
            if (y <= 9 && x >= 10 && x <= 19) want = 1;
            if (y == 199 && x >= 300 && x <= 309) want = 2;
            ASSERT_EQ(screen[y * 320 + x], want) << x << "," << y;
        }
    }
}

TEST_F(ReplayFrame, PolygonWithoutVerticesLeavesThePreviousFrame) {
    RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 0, 0}});
    w.poly_raw(0, 1, 0, 0, {}).poly(1, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    EXPECT_FALSE(render(w));
    EXPECT_FALSE(reader.read_error());
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0xAA; }));
}

TEST_F(ReplayFrame, PolygonsEndingMidVertexGiveTheFrameSoFar) {
    RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 0, 0}});
    w.poly(1, {{0, 200}, {319, 200}, {319, 101}, {0, 101}});  // rows 0 to 99
    w.poly(1, {{0, 100}, {319, 100}, {319, 0}});
    w.cut(w.size() - 3);  // inside the last vertex
    EXPECT_TRUE(render(w));
    EXPECT_TRUE(reader.read_error());
    for (int y : {0, 99}) EXPECT_EQ(screen[y * 320 + 5], 1) << y;
    for (int y : {100, 150, 199}) EXPECT_EQ(screen[y * 320 + 318], 0) << y;
}

TEST_F(ReplayReader, ContinuousColorFilesStop) {
    RndParams continuous;
    continuous.colors = 0;
    struct Case {
        RndWriter file;
        int status;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({RndWriter().short_header(continuous), 1, "Error.  This is a continuous colour rendering file.\n"});
    for (uint8_t code : {12, 13})
        cases.push_back({RndWriter().short_header().cmap_begin().byte(code), 255,
                         "Error.  This is a continuous colour\n        rendering file.\n"});
    for (const Case& c : cases) {
        for (ReplayPass pass : {ReplayPass::kGather, ReplayPass::kRender}) {
            const auto stop = play(c.file, pass);
            ASSERT_TRUE(stop) << c.text;
            EXPECT_EQ(stop->status, c.status);
            EXPECT_EQ(stop->stream, process::Stream::kStandardError);
            EXPECT_EQ(stop->text, c.text);
            EXPECT_FALSE(stop->abnormal);
        }
    }
}

TEST_F(ReplayReader, FilesThatCannotBeReadOrAreNoReplayFilesStop) {
    RndWriter bad_magic;
    bad_magic.short_header();
    bad_magic.bytes[0] = 'l';
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"SHORT.RND", std::vector<uint8_t>(39, 'L'), "Error reading rendering file header: SHORT.RND.\n"},
        {"MAGIC.RND", bad_magic.bytes, "Old, incompatible, or bad rendering file: MAGIC.RND.\n"},
        {"NONE.RND", {}, "Cannot open rendering replay file: NONE.RND\n"},
    };
    for (const auto& c : cases) {
        if (c.name != std::string("NONE.RND")) RndWriter{c.bytes}.save((dir / c.name).string());
        const auto stop = reader.open(c.name, dir.path().string());  // found in the list's directory
        ASSERT_TRUE(stop) << c.name;
        EXPECT_EQ(stop->status, 255);
        EXPECT_EQ(stop->text, c.text);
        EXPECT_FALSE(stop->abnormal);
    }
}

TEST_F(ReplayReader, RecordOtherThanPolygonAmongPolygonsEndsTheRenderingAbnormally) {
    struct Case {
        uint8_t code;
        const char* shown;
    };
    for (Case c : {Case{support::kRecordClear, "2006"}, Case{support::kRecordMapEnd, "2009"}, Case{0, "2000"},
                   Case{255, "2255"}}) {
        RndWriter w;
        w.short_header().color_map({{1, 1, 1}}).poly(0, {{1, 1}, {300, 1}, {150, 150}}).byte(c.code).poly(0, {{1, 1}});
        gather(w);
        render_pass(w);
        // The rasterizer ends at once and the stop is the source's.
        EXPECT_FALSE(draw().error);
        ASSERT_TRUE(reader.failed());
        EXPECT_EQ(reader.failure().status, 3);
        EXPECT_TRUE(reader.failure().abnormal);
        EXPECT_EQ(reader.failure().text, std::string("\nItem in file is not a colour mapped polygon.\nCode received = ") +
                                             c.shown + "\nAbnormal program termination\r\n");
        // Nothing reached the screen.
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0xAA; }));
    }
}

}  // namespace
