// Rendering replay files read as the frame makers read them: the texts of
// the records dumped, the colors looked up in the combined table, the frames
// drawn, and the texts, streams and statuses the failures end with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "raster/rasterizer.hpp"
#include "replay/reader.hpp"
#include "replay_fixture.hpp"
#include "support/replay_polygons.hpp"
#include "support/rndwriter.hpp"

using namespace replayfix;
using replay::Pass;
using support::RndParams;
using support::RndWriter;

namespace {

using Entry = std::array<uint8_t, 3>;

// polygons() takes what follows the map of the file last played, so a test calls render_pass
// first. Without that pass the reader has no map to look the colors up in.
class ReplayReading : public ReplayState {
protected:
    // Every polygon the reader gives from its first polygon on, as the rasterizer pulls them.
    std::vector<raster::Polygon> polygons() { return support::polygons_of(reader); }
};

// The gather pass needs only the map, so its dump ends with the last index line. The render pass
// repeats the same head and then adds the end of the map and the polygons.
TEST_F(ReplayReading, DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne) {
    RndParams p;
    p.x_dots = 320, p.y_dots = 200, p.colors = 256, p.shades = 64, p.pixel_height = 3, p.pixel_width = 4;
    p.max_intensity = 65535;  // unsigned fields show as signed 16-bit values
    RndWriter w;
    w.long_header("TEAPOT", p).clear().cmap_begin().cmap(0, 1, 2, 3).cmap(1, -1, 300, 63).cmap_end();
    // The flags 0xFFFF are dumped as 65535, while the same bits in the header's maximum intensity
    // come out as -1. The two fields are printed with different signedness, and ecolor -2 keeps
    // its sign.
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
    DriverReader dumping(colors, true);
    EXPECT_FALSE(play_with(dumping, w, Pass::kGather));
    // These texts are taken before the next pass. The later comparison expects the head once, so
    // nothing of the gather pass may still be waiting there.
    EXPECT_EQ(take_texts(dumping).out, head);

    EXPECT_FALSE(play_with(dumping, w, Pass::kRender));
    // The pass leaves off after the map. As in the other direct uses of the reader, rewind comes
    // before the first next_polygon.
    dumping.reader.rewind();
    EXPECT_NE(dumping.reader.next_polygon(), nullptr);
    EXPECT_EQ(dumping.reader.next_polygon(), nullptr);
    const Texts t = take_texts(dumping);
    EXPECT_EQ(t.out, head + "RDCMAPE: End colour map\n"
                            "RDPOLY: polygon\n"
                            "flags=65535 colour=1 ecolor=-2 number of vertices=3\n"
                            "10,20 30,40 -5,0 \n");
    EXPECT_EQ(t.err, "");
}

TEST_F(ReplayReading, DumpOfANameWithoutZeroByteStopsAtSeventyBytes) {
    std::array<uint8_t, support::kNameBytes> name;
    // Filling the whole field leaves no zero byte to end the name, so only the printing limit can
    // stop it.
    name.fill('N');
    RndWriter w;
    w.long_header_raw_name(name);
    DriverReader dumping(colors, true);
    EXPECT_FALSE(play_with(dumping, w, Pass::kGather));
    const std::string out = take_texts(dumping).out;
    // The 70 letters and their newline take positions 0 to 70, so the next line must begin at 71.
    // Its 19 characters are "Device parameters:" and a newline, which shows that no further N
    // slipped in between.
    EXPECT_EQ(out.substr(0, 71), std::string(70, 'N') + "\n");
    EXPECT_EQ(out.substr(71, 19), "Device parameters:\n");
}

TEST_F(ReplayReading, UnknownCodesBeforeTheMapAreReportedAndTheirPayloadReadAsCodes) {
    RndWriter w;
    // A polygon before the end of the map is not one: its FLAGS bytes 06 00
    // are read as a clear record and an unknown code.
    w.short_header().clear().byte(support::kRecordPolygon).word(support::kRecordClear).color_map({{9, 8, 7}});
    DriverReader dumping(colors, true);
    EXPECT_FALSE(play_with(dumping, w, Pass::kRender));
    // The notes on standard error stand between the dump's lines where they
    // were met.
    using program_exit::Stream;
    // Traced through the bytes, the clear record gives its line, the polygon code a note, 06 a
    // second clear line and 00 a second note, after which the map is read as usual. The order
    // across both streams matters, so the transcript is compared rather than each stream's text
    // alone.
    const std::vector<std::pair<Stream, std::string>> want = {
        {Stream::kStandardOutput,
         "Device parameters:\nxdots,ydots=320,200 number of colours=256\nmaxintensity=63 number of shades=256 "
         "pixel height,width=1,1\n\nRDCLEAR: clear screen\n"},
        {Stream::kStandardError, "Some unknown code found.\n"},
        {Stream::kStandardOutput, "RDCLEAR: clear screen\n"},
        {Stream::kStandardError, "Some unknown code found.\n"},
        {Stream::kStandardOutput, "RDCMAPB: begin colour map\nindex=0 rgb=9,8,7\nRDCMAPE: End colour map\n"},
    };
    EXPECT_EQ(dumping.texts.transcript().texts(), want);
    // Not dumping, the notes are all there is.
    EXPECT_FALSE(play(w, Pass::kRender));
    // With no dump lines between them the two notes stand in a single entry, because neighboring
    // texts for the same stream are joined.
    EXPECT_EQ(driver_reader.texts.transcript().texts(),
              (std::vector<std::pair<Stream, std::string>>{
                  {Stream::kStandardError, "Some unknown code found.\nSome unknown code found.\n"}}));
    EXPECT_FALSE(dumping.reader.read_error());
    // The file ends with its map, so the place where polygons would begin is the file's very end.
    // Reaching it without a read error shows that the stray bytes did not shift the reading of the
    // map.
    EXPECT_EQ(dumping.reader.first_polygon(), static_cast<long>(w.size()));
    // The map is a flat run of components, three to a color, so one entry has size 3.
    ASSERT_EQ(dumping.reader.color_map().size(), 3u);
    const auto map = dumping.reader.color_map();
    EXPECT_TRUE(std::equal(map.begin(), map.end(), Entry{9, 8, 7}.begin()));
}






TEST_F(ReplayReading, SameColorsInTwoFilesLookUpTheSameIndices) {
    RndWriter a;
    a.short_header().color_map({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
    // One vertex is enough here, since only the color of each polygon is looked at.
    for (int16_t c = 0; c < 3; ++c) a.poly(c, {{c, c}});
    RndWriter b;
    b.short_header().color_map({{0, 0, 3}, {1, 0, 0}, {0, 2, 0}, {1, 0, 0}});  // reordered, one repeated
    for (int16_t c = 0; c < 4; ++c) b.poly(c, {{c, c}});
    gather(a);
    gather(b);
    // The second file brings four entries but no new color, so the table stays at the three of the
    // first.
    ASSERT_EQ(colors.count(), 3);

    std::vector<int> ia, ib;
    render_pass(a);
    for (auto& p : polygons()) ia.push_back(p.color);
    render_pass(b);
    for (auto& p : polygons()) ib.push_back(p.color);
    // The first file fills the table in its own order: red 0, green 1, blue 2. The second file's
    // map lists blue, red, green, red, so its polygons 0 to 3 must give 2, 0, 1, 0.
    EXPECT_EQ(ia, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ib, (std::vector<int>{2, 0, 1, 0}));
}

// The indices of a map's colors are kept from file to file only while the
// table stays as it was: packed since, the same file's colors are looked up
// in the table as it is.
TEST_F(ReplayReading, AMapMetBeforeIsLookedUpAfreshInATableChangedSince) {
    RndWriter a;
    a.short_header().color_map(ramp(300, 4));
    // The steps of 13 give 0, 13 and so on up to 299, the last entry of the map. The two added
    // below lie just outside it on either side and must be looked up as the table itself does it.
    std::vector<int16_t> used;
    for (int16_t c = 0; c < 300; c += 13) used.push_back(c);
    used.push_back(-5);   // outside the map
    used.push_back(300);
    for (int16_t c : used) a.poly(c, {{c, c}});
    gather(a);
    // Each call plays the render pass again and compares the reader's colors with direct lookups
    // in the table as it stands at that moment. An index kept too long therefore fails inside the
    // call, whatever the caller compares.
    const auto indices = [&] {
        render_pass(a);
        std::vector<int> got, want;
        for (auto& p : polygons()) got.push_back(p.color);
        for (int16_t c : used) want.push_back(colors.lookup(reader.color_map(), c));
        EXPECT_EQ(got, want);
        return got;
    };
    const std::vector<int> gathered = indices();
    // The table is unchanged between these two calls, so indices kept from the first one must
    // still hold.
    EXPECT_EQ(indices(), gathered);
    colors.pack_to_256();
    // Without this check the test could pass on a packing that moved nothing, where old and fresh
    // indices agree.
    EXPECT_NE(indices(), gathered) << "packing moves some of the colors";
}


// The rasterizer driven by the reader: rows flipped, color 0 behind the
// polygons, and a polygon without vertices leaving the previous frame.
class ReplayFrame : public ReplayReading {
protected:
    // Gathering comes first, because the render pass looks colors up in a table that must already
    // hold them. The result tells whether the rasterizer finished the frame. False is no error
    // here but the sign of a polygon without vertices.
    bool render(const RndWriter& w) {
        gather(w);
        render_pass(w);
        const Drawn drawn = draw();
        EXPECT_FALSE(drawn.error);
        EXPECT_FALSE(reader.failure());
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
    // A file y lands on row 200 - y: 200 becomes row 0, 191 row 9 and 1 row 199. Every pixel is
    // checked, so one drawn outside the two shapes fails as well.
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
    // The polygon that follows would cover the frame, so any drawing beyond the empty one would
    // show.
    w.poly_raw(0, 1, 0, 0, {}).poly(1, {{0, 0}, {319, 0}, {319, 200}, {0, 200}});
    EXPECT_FALSE(render(w));
    EXPECT_FALSE(reader.read_error());
    // The value 0xAA is what the screen held before drawing, so not even the color 0 background
    // was written.
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0xAA; }));
}

TEST_F(ReplayFrame, PolygonsEndingMidVertexGiveTheFrameSoFar) {
    RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 0, 0}});
    w.poly(1, {{0, 200}, {319, 200}, {319, 101}, {0, 101}});  // rows 0 to 99
    w.poly(1, {{0, 100}, {319, 100}, {319, 0}});
    // A vertex is two 16-bit numbers, so cutting three bytes leaves only the first byte of the
    // last one.
    w.cut(w.size() - 3);  // inside the last vertex
    // A file that runs out still counts as a whole frame. Only read_error tells it apart from a
    // file that ended properly.
    EXPECT_TRUE(render(w));
    EXPECT_TRUE(reader.read_error());
    for (int y : {0, 99}) EXPECT_EQ(screen[y * 320 + 5], 1) << y;
    // The column 318 lies inside the cut triangle on all three rows. On row 199, which is y 1, its
    // slanted edge has reached about x 316. Color 0 there proves that the triangle was dropped and
    // not drawn from the vertices at hand.
    for (int y : {100, 150, 199}) EXPECT_EQ(screen[y * 320 + 318], 0) << y;
}

TEST_F(ReplayReading, ContinuousColorFilesStop) {
    RndParams continuous;
    continuous.colors = 0;
    struct Case {
        RndWriter file;
        int status;
        const char* text;
    };
    std::vector<Case> cases;
    // Zero colors in the header and a continuous color record further on are separate stops, with
    // different statuses and differently broken texts.
    cases.push_back({RndWriter().short_header(continuous), 1, "Error.  This is a continuous colour rendering file.\n"});
    for (uint8_t code : {12, 13})
        cases.push_back({RndWriter().short_header().cmap_begin().byte(code), 255,
                         "Error.  This is a continuous colour\n        rendering file.\n"});
    for (const Case& c : cases) {
        // Either pass may be the first to meet such a file, so both must stop alike.
        for (Pass pass : {Pass::kGather, Pass::kRender}) {
            const auto stop = play(c.file, pass);
            ASSERT_TRUE(stop) << c.text;
            EXPECT_EQ(stop->status, c.status);
            EXPECT_EQ(stop->stream, program_exit::Stream::kStandardError);
            EXPECT_EQ(stop->text, c.text);
            EXPECT_FALSE(stop->abnormal);
        }
    }
}

TEST_F(ReplayReading, FilesThatCannotBeReadOrAreNoReplayFilesStop) {
    RndWriter bad_magic;
    bad_magic.short_header();
    // Only the first byte changes and the length stays, so the file gets past the header's length
    // check and fails on its signature.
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
        // NONE.RND is never written, so opening it must fail.
        if (c.name != std::string("NONE.RND")) RndWriter{c.bytes}.save((dir / c.name).string());
        const auto error = reader.open(c.name, path_lookup::Directories().locate(c.name, dir.path().string()));  // found in the list's directory
        ASSERT_TRUE(error) << c.name;
        const program_exit::Stop stop = messages::replay_failed(*error);
        EXPECT_EQ(stop.status, 255);
        EXPECT_EQ(stop.stream, program_exit::Stream::kStandardError);
        EXPECT_EQ(stop.text, c.text);
        EXPECT_FALSE(stop.abnormal);
    }
}

TEST_F(ReplayReading, RecordOtherThanPolygonAmongPolygonsEndsTheRenderingAbnormally) {
    struct Case {
        uint8_t code;
        const char* shown;
    };
    // The code is shown as 2000 plus its value: 6 gives 2006 and 255 gives 2255.
    for (Case c : {Case{support::kRecordClear, "2006"}, Case{support::kRecordMapEnd, "2009"}, Case{0, "2000"},
                   Case{255, "2255"}}) {
        RndWriter w;
        // A good polygon stands on each side of the stray byte. The first must not reach the
        // screen although it was read without trouble.
        w.short_header().color_map({{1, 1, 1}}).poly(0, {{1, 1}, {300, 1}, {150, 150}}).byte(c.code).poly(0, {{1, 1}});
        gather(w);
        render_pass(w);
        // The rasterizer ends at once and the stop is the source's.
        EXPECT_FALSE(draw().error);
        // To the rasterizer the failure looks like the end of the polygons. It has to be asked of
        // the reader after drawing, or the stop would be missed.
        ASSERT_TRUE(reader.failure());
        const program_exit::Stop stop = messages::replay_failed(*reader.failure());
        EXPECT_EQ(stop.status, 3);
        EXPECT_EQ(stop.stream, program_exit::Stream::kStandardError);
        EXPECT_TRUE(stop.abnormal);
        EXPECT_EQ(stop.text, std::string("\nItem in file is not a colour mapped polygon.\nCode received = ") +
                                             c.shown + "\nAbnormal program termination\r\n");
        // Nothing reached the screen.
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0xAA; }));
    }
}

}  // namespace
