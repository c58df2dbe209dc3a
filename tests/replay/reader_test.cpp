// The rendering replay reader alone: header layouts, the color map, the
// polygons it hands on, the records it reports, damaged files and its
// failures. Colors go through a lookup that keeps the file's own indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/frame.hpp"
#include "platform/path_lookup.hpp"
#include "raster/polygon.hpp"
#include "replay/reader.hpp"
#include "support/replay_polygons.hpp"
#include "support/rndwriter.hpp"
#include "support/slidewriter.hpp"

using support::RndParams;
using support::RndWriter;

namespace {

using Entry = std::array<uint8_t, 3>;
using Colors = std::vector<Entry>;

// N distinct colors, varied in all three channels, each channel 0 to 63.
Colors ramp(int n, int seed = 0) {
    Colors c;
    // K is split into base 64 digits, lowest first, so the first two channels alone tell 4096
    // colors apart, and the seed also shifts the third. With seed 3, entry 0 is {3, 0, 21} and
    // entry 61, where k is 64, is {0, 1, 21}.
    for (int i = 0; i < n; ++i) {
        int k = i + seed;
        c.push_back({uint8_t(k % 64), uint8_t((k / 64) % 64), uint8_t((k / 4096 + 7 * seed) % 64)});
    }
    return c;
}

// A lookup that keeps the file's color indices and the maps it was given.
class FileIndices final : public replay::ColorLookup {
public:
    // Appends a copy on every call, so a test can check both the bytes handed over and how many
    // times that happened.
    void use(std::span<const uint8_t> file_map) override { maps.emplace_back(file_map.begin(), file_map.end()); }
    // With the index passed through unchanged, a polygon's color can be compared directly with the
    // number written in the file.
    int index(int color) override { return color; }
    std::vector<std::vector<uint8_t>> maps;
};

// Every record reported, one line each.
class RecordLog final : public replay::RecordListener {
public:
    void name(std::string_view name) override { log.push_back("name " + std::string(name)); }
    void device_parameters(const replay::Header& h) override {
        log.push_back("parameters " + std::to_string(h.x_dots) + " " + std::to_string(h.colors));
    }
    void clear_screen() override { log.push_back("clear"); }
    void map_begin() override { log.push_back("map begin"); }
    void map_entry(int16_t index, int16_t red, int16_t green, int16_t blue) override {
        // Logged at full 16-bit width: an entry value of 300 shows as 300 here, although the color
        // map keeps its low byte only.
        log.push_back("entry " + std::to_string(index) + " " + std::to_string(red) + "," + std::to_string(green) + "," +
                      std::to_string(blue));
    }
    void map_end() override { log.push_back("map end"); }
    void polygon(uint16_t flags, int16_t color, int16_t edge_color, std::span<const core::Point> vertices) override {
        std::string line = "polygon " + std::to_string(flags) + " " + std::to_string(color) + " " +
                           std::to_string(edge_color) + ":";
        for (const core::Point& v : vertices) line += " " + std::to_string(v.x) + "," + std::to_string(v.y);
        log.push_back(line);
    }
    void unknown_code(uint8_t code) override { log.push_back("unknown " + std::to_string(code)); }
    std::vector<std::string> log;
};

// Runs the reader on files built in memory: play() saves one to a scratch directory and reads up
// to the polygons, then polygons() pulls those. One reader serves a whole test, so playing a
// second file also checks that no state of the first remains.
class ReplayReader : public ::testing::Test {
protected:
    // W saved and read in PASS up to its polygons; the error, if any.
    std::optional<replay::Error> play(const RndWriter& w, replay::Pass pass) {
        // Every call uses this one name, so a test plays the file it saved last.
        const std::string path = (dir / "FILE.RND").string();
        EXPECT_TRUE(w.save(path));
        // The header and map are read only from a file that opened; an error of either step
        // reaches the caller through the same optional.
        if (auto error = reader.open(path, {path})) return error;
        return reader.read_header_and_map(pass);
    }
    void gather(const RndWriter& w) { EXPECT_FALSE(play(w, replay::Pass::kGather)); }
    void render_pass(const RndWriter& w) { EXPECT_FALSE(play(w, replay::Pass::kRender)); }

    // Every polygon the reader gives from its first polygon on, as the rasterizer pulls them.
    std::vector<raster::Polygon> polygons() { return support::polygons_of(reader); }
    // Entry I of the file's color map (the map's entries in use only).
    Entry map_entry(int i) const {
        const auto map = reader.color_map();
        // The map is flat, three bytes to an entry, so entry 2 needs at least 9 bytes. An index
        // past the end fails the test and gives black instead of reading beyond the span.
        if (static_cast<size_t>(i) * 3 + 3 > map.size()) {
            ADD_FAILURE() << "entry " << i << " is past the map's " << map.size() / 3 << " entries";
            return {};
        }
        return {map[i * 3], map[i * 3 + 1], map[i * 3 + 2]};
    }

    support::ScratchDir dir;
    FileIndices colors;
    RecordLog records;
    // Has to stay below colors and records: members are initialized in declaration order, and the
    // reader is built from both.
    replay::Reader reader{colors, records};
};

// Device parameters that differ from every default and from each other.
RndParams odd_params() {
    RndParams p;
    // The values also expose a wrong width or sign: -640 and -2 must be read as signed, 40000 only
    // fits 16 bits when unsigned, and 300 does not fit one byte.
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
        // Checked before any record is added, while the size is still that of the header alone;
        // the polygon offset below is reckoned from it.
        ASSERT_EQ(w.size(), c.first_record);
        w.color_map({{1, 2, 3}}).poly(0, {{1, 1}});
        render_pass(w);
        const replay::Header& h = reader.header();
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
        // The map takes 1 byte to begin, 9 for its single entry (a code and four 16-bit values)
        // and 1 to end, so polygons start at 46 + 11 = 57 or 128 + 11 = 139.
        EXPECT_EQ(reader.first_polygon(), static_cast<long>(c.first_record + 1 + 9 + 1));
        EXPECT_EQ(map_entry(0), (Entry{1, 2, 3}));
        EXPECT_EQ(polygons().size(), 1u);
    }
}

TEST_F(ReplayReader, OnlyACapitalWSelectsTheLongHeader) {
    // 'w' is one bit away from 'W', and 0xD7 is 'W' with the top bit set, so a reader that ignored
    // case or masked the byte to seven bits would wrongly choose the long header.
    for (uint8_t layout : {uint8_t('w'), uint8_t(0), uint8_t(0xD7)}) {
        RndWriter w;
        w.short_header(odd_params(), layout).color_map({{4, 5, 6}});
        render_pass(w);
        EXPECT_FALSE(reader.read_error()) << int(layout);
        EXPECT_EQ(reader.header().x_dots, -640) << int(layout);
        EXPECT_EQ(reader.first_polygon(), 46 + 11) << int(layout);
    }
}

TEST_F(ReplayReader, ColorMapGrowsByHundredsKeepingItsEntries) {
    struct Case {
        int entries;
        int capacity;
    };
    // Growth comes with the entry that fills the map, not with the one after it: 99 entries leave
    // the capacity at 100, the 100th raises it to 200 and the 200th to 300.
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
    // Lies outside the 16-bit range that indices are written in, so it cannot collide with an
    // index under test such as -1.
    const int kBegin = -100000;
    struct Case {
        const char* what;
        std::vector<Item> records;
        // Entry records read since the last begin record, if any, whether stored or not. The map's
        // size follows this count and not the highest index.
        int count;
        // Index and expected color. Only indices below count can be listed: after the second begin
        // record, entries 1 and 2 are sent but the count is 2, so entry 2 is out of reach and
        // entry 0 is black.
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
    // Record 120 carries index 5000, past the capacity of 200 reached by then, so it counts
    // without being stored. Entry 120 lies in the part added by the growth at 100 entries, which
    // therefore has to be zeroed.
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
    // Sends 100 entries more than the map can hold. The surplus is dropped without a read error,
    // and unlike a skipped index at a smaller size it does not add to the count.
    for (int i = 0; i < 21900; ++i) w.cmap(int16_t(i), int16_t(i & 63), int16_t((i >> 6) & 63), 1);
    w.cmap_end();
    render_pass(w);
    EXPECT_FALSE(reader.read_error());
    EXPECT_EQ(reader.color_map_capacity(), 21800);
    EXPECT_EQ(reader.color_map().size(), 3u * 21800);
    // The last entry that fits: 21799 is 340 * 64 + 39, and 340 & 63 is 20, so the color is {39,
    // 20, 1}.
    EXPECT_EQ(map_entry(21799), (Entry{21799 & 63, (21799 >> 6) & 63, 1}));
}

// The colors go through the lookup, which gets the file's map once, at the
// first polygon.
TEST_F(ReplayReader, PolygonsAreFlippedIntoFrameRowsAndTheirColorsLookedUp) {
    RndWriter w;
    w.short_header().color_map({{10, 10, 10}, {20, 20, 20}, {30, 30, 30}});
    w.poly(2, {{0, 0}, {319, 200}, {-7, 250}, {300, -100}}).poly(0, {{5, 100}});
    render_pass(w);
    // Reading the header and map must not call the lookup yet; this has to be checked before
    // polygons() pulls the first polygon.
    EXPECT_TRUE(colors.maps.empty());
    auto p = polygons();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(colors.maps, (std::vector<std::vector<uint8_t>>{{10, 10, 10, 20, 20, 20, 30, 30, 30}}));
    EXPECT_EQ(p[0].color, 2);
    EXPECT_EQ(p[0].point_count, 4);
    // Each y becomes 200 - y while x is kept: 250 gives -50 and -100 gives 300. Points off the
    // screen are handed on unclipped.
    const core::Point want[] = {{0, 200}, {319, 0}, {-7, -50}, {300, 300}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[0].points[i].x, want[i].x) << i;
        EXPECT_EQ(p[0].points[i].y, want[i].y) << i;
    }
    // Top and bottom are the smallest and largest flipped y, so they too may lie outside the
    // frame.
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
    // A record has room for 10 vertices, which makes 10 the last good count and 11 the first bad
    // one. Zero is accepted as a polygon without points; negative counts are damage.
    for (Case c : {Case{0, true}, Case{1, true}, Case{10, true}, Case{11, false}, Case{-1, false},
                   Case{-32768, false}, Case{32767, false}}) {
        SCOPED_TRACE(c.vertex_count);
        std::vector<support::RndVertex> pts;
        // The clamp keeps the list short for a count like 32767 and empty for a negative one; the
        // count written to the record is still the unclamped value.
        for (int i = 0; i < std::clamp<int>(c.vertex_count, 0, 12); ++i) pts.push_back({int16_t(i), int16_t(i)});
        RndWriter w;
        w.short_header().color_map({{1, 1, 1}}).poly(0, {{1, 1}});
        w.poly_raw(0, 0, 0, c.vertex_count, pts).poly(0, {{2, 2}});
        render_pass(w);
        auto p = polygons();
        if (c.handed_on) {
            EXPECT_FALSE(reader.read_error());
            // The polygons before and after the tested one arrive as well, which shows that its
            // record was consumed at the right length.
            ASSERT_EQ(p.size(), 3u);
            EXPECT_EQ(p[1].point_count, c.vertex_count);
        } else {
            EXPECT_TRUE(reader.read_error());
            // Reading ends at the bad record: the polygon before it was already given, the one
            // after it is not reached.
            EXPECT_EQ(p.size(), 1u);
        }
    }
}

// Every cut of a valid file: no read outside a buffer, a read error exactly
// when the cut falls inside a field, and only the polygons read whole.
TEST_F(ReplayReader, TruncationAtEveryLength) {
    RndWriter full;
    full.long_header("CUT ME");
    // Offsets at which a field or record has just ended. A file cut there merely stops early,
    // while a cut at any other length leaves something half read.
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

    // Starts at 40 because a file of 39 bytes is refused by open() as a cut header, and gather()
    // expects no failure.
    for (size_t len = 40; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        RndWriter cut = full;
        cut.cut(len);
        const bool at_boundary = std::find(boundaries.begin(), boundaries.end(), len) != boundaries.end();
        gather(cut);
        // Gathering stops at the end of the map, so for longer cuts this pass says nothing about
        // damage among the polygons.
        if (len <= map_end) {
            EXPECT_EQ(reader.read_error(), !at_boundary);
            // A cut between two map records is no read error, so only map_complete() tells that
            // the end record is absent.
            EXPECT_EQ(reader.map_complete(), len == map_end);
        }
        render_pass(cut);
        auto p = polygons();
        const size_t whole = std::count_if(poly_ends.begin(), poly_ends.end(), [&](size_t e) { return e <= len; });
        // Checked after polygons() because a cut inside a polygon comes to light only when that
        // polygon is pulled.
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


// Every record is reported as it is read, in file order; gathering stops at
// the end of the map, rendering goes on to the polygons.
TEST_F(ReplayReader, RecordsAreReportedInFileOrder) {
    RndParams p;
    p.x_dots = 640, p.colors = 16;
    RndWriter w;
    // Code 77 stands between known records to show that an unknown code is reported and reading
    // goes on with the next byte.
    w.long_header("TEAPOT", p).clear().byte(77).cmap_begin().cmap(0, 1, 2, 3).cmap(1, -1, 300, 63).cmap_end();
    w.poly_raw(0xFFFF, 1, -2, 3, {{10, 20}, {30, 40}, {-5, 0}}).poly_raw(0, 0, 0, 0, {});
    const std::vector<std::string> head = {"name TEAPOT", "parameters 640 16", "clear", "unknown 77", "map begin",
                                           "entry 0 1,2,3", "entry 1 -1,300,63", "map end"};
    gather(w);
    EXPECT_EQ(records.log, head);
    // The second pass reads the file from its start and reports the head again, so the log must be
    // emptied first.
    records.log.clear();
    render_pass(w);
    EXPECT_EQ(polygons().size(), 2u);
    std::vector<std::string> want = head;
    want.push_back("polygon 65535 1 -2: 10,20 30,40 -5,0");  // the file's own rows
    want.push_back("polygon 0 0 0:");
    EXPECT_EQ(records.log, want);
}

// Each failure is a value: what failed, the entry it is about, the code of a
// record that is no polygon. A file opened after a failure starts afresh.
TEST_F(ReplayReader, FailuresNameWhatFailed) {
    using replay::Failure;
    RndWriter bad_magic;
    bad_magic.short_header();
    bad_magic.bytes[0] = 'l';
    for (const auto& [name, bytes, kind] : {std::tuple{"SHORT.RND", std::vector<uint8_t>(39, 'L'), Failure::kHeaderCut},
                                            std::tuple{"MAGIC.RND", bad_magic.bytes, Failure::kNotAReplayFile}}) {
        ASSERT_TRUE(RndWriter{bytes}.save((dir / name).string()));
        // The name and the located path are passed separately, and the error's subject must be the
        // name as asked for, not the path.
        const auto error = reader.open(name, path_lookup::Directories().locate(name, dir.path().string()));  // found in the list's directory
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->kind, kind) << name;
        EXPECT_EQ(error->subject, name);
    }
    const auto none = reader.open("NONE.RND", path_lookup::Directories().locate("NONE.RND", dir.path().string()));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, Failure::kCannotOpen);
    EXPECT_EQ(none->subject, "NONE.RND");

    RndParams continuous;
    continuous.colors = 0;
    for (replay::Pass pass : {replay::Pass::kGather, replay::Pass::kRender}) {
        EXPECT_EQ(play(RndWriter().short_header(continuous), pass)->kind, Failure::kContinuousColorFile);
        // These codes are refused inside the map even though the header itself declares no
        // continuous color.
        for (uint8_t code : {12, 13})
            EXPECT_EQ(play(RndWriter().short_header().cmap_begin().byte(code), pass)->kind,
                      Failure::kContinuousColorRecord);
    }

    // A clear record is fine before the map but not among the polygons, where it is treated like
    // an unknown code.
    for (uint8_t code : {uint8_t{support::kRecordClear}, uint8_t{0}, uint8_t{255}}) {
        RndWriter w;
        w.short_header().color_map({{1, 1, 1}}).poly(0, {{1, 1}}).byte(code).poly(0, {{2, 2}});
        render_pass(w);
        EXPECT_EQ(polygons().size(), 1u);  // nothing after the stray record
        // The stray code is met while polygons are pulled, after render_pass() has succeeded, so
        // it is reported through failure(). The file is not cut, hence no read error.
        ASSERT_TRUE(reader.failure());
        EXPECT_EQ(reader.failure()->kind, Failure::kNotAPolygon);
        EXPECT_EQ(reader.failure()->number, code);
        EXPECT_FALSE(reader.read_error());
        render_pass(RndWriter().short_header().color_map({{1, 1, 1}}));
        EXPECT_FALSE(reader.failure());
    }
}

}  // namespace
