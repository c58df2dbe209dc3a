// Rendering replay files through the real program: the dump, the palette
// count and its packing, the stops, read errors, damaged files, and whole
// animations decoded by ffmpeg against frames drawn in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "driver/fixed_palettes.hpp"
#include "raster/rasterizer.hpp"
#include "replay_fixture.hpp"
#include "slide/reader.hpp"
#include "slide/slide_fixture.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/peers.hpp"
#include "support/rndwriter.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

using namespace replayfix;
using support::RndWriter;
using support::RunResult;
using support::ScratchDir;

namespace {

const std::string kBanner = "REELSMITH V1.0\n";

// The text is built from the byte range, so zero bytes inside the file are kept.
std::string text(const RndWriter& w) { return std::string(w.bytes.begin(), w.bytes.end()); }

// A valid file: short header, the map COLOURS, a band of triangles in them.
RndWriter replay(const Colors& colors) {
    RndWriter w;
    w.short_header().color_map(colors);
    // Each triangle has its own strip of ten lines, from y to y + 9. Twenty strips fill y 0 to
    // 199, so colors past the twentieth are in the map but in no polygon.
    for (int16_t i = 0; i < int16_t(colors.size()) && i < 20; ++i) {
        int16_t y = static_cast<int16_t>(i * 10);
        w.poly(i, {{0, y}, {319, y}, {160, int16_t(y + 9)}});
    }
    return w;
}

// The address and memory sanitizers name themselves in their reports, while the undefined behavior
// sanitizer writes "runtime error". A build without sanitizers passes here trivially.
bool sanitizer_quiet(const RunResult& r) {
    return r.err.find("Sanitizer") == std::string::npos && r.err.find("runtime error") == std::string::npos;
}

TEST(ReplayRun, DumpComesInBothPassesAroundTheProcessingLine) {
    ScratchDir dir;
    RndWriter w;
    w.short_header().clear().color_map({{1, 2, 3}, {4, 5, 6}}).poly(1, {{10, 10}, {20, 10}, {15, 30}});
    support::write_text(dir / "A.RND", text(w));
    // The list names the file in lower case, while the file on disk and the program's messages
    // have it in upper case.
    support::write_text(dir / "list", "a.rnd\n");
    RunResult r = support::run_reelsmith({"-d", "list", "out"}, dir.path());
    const std::string head =
        "Device parameters:\n"
        "xdots,ydots=320,200 number of colours=256\n"
        "maxintensity=63 number of shades=256 pixel height,width=1,1\n\n"
        "RDCLEAR: clear screen\n"
        "RDCMAPB: begin colour map\n"
        "index=0 rgb=1,2,3\n"
        "index=1 rgb=4,5,6\n";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The render pass reads the header and the map before the processing line is printed, so its
    // head and RDCMAPE come above that line and only the polygons below it.
    EXPECT_EQ(r.out, kBanner + head + "Palette contains 2 entries from 1 files.\n" + head +
                         "RDCMAPE: End colour map\n"
                         "Processing file A.RND...\n"
                         "RDPOLY: polygon\n"
                         "flags=0 colour=1 ecolor=0 number of vertices=3\n"
                         "10,10 20,10 15,30 \n");
    EXPECT_TRUE(std::filesystem::exists(dir / "out.fli"));
}

TEST(ReplayRun, PaletteCountWithAndWithoutPacking) {
    struct Case {
        int first, second, shared;  // colours of two files, and how many they share
        int distinct;
    };
    // The two middle cases stand on either side of the limit: 200 + 100 - 44 is 256 and needs no
    // packing, 200 + 100 - 43 is 257 and does.
    for (Case c : {Case{10, 10, 10, 10}, Case{200, 100, 44, 256}, Case{200, 100, 43, 257},
                   Case{300, 300, 0, 600}}) {
        SCOPED_TRACE(c.distinct);
        ScratchDir dir;
        // The ramp holds each distinct color once. The first file takes its beginning, and the
        // second starts SHARED entries before the first one's end and runs to the end of the ramp.
        // For 200, 100 and 44 these are entries 0 to 199 and 156 to 255.
        Colors colors = ramp(c.first + c.second - c.shared, 1);
        support::write_text(dir / "A.RND", text(replay({colors.begin(), colors.begin() + c.first})));
        support::write_text(dir / "B.RND", text(replay({colors.begin() + c.first - c.shared, colors.end()})));
        // The slide is never written, yet the run ends with status 0 and counts two files, so with
        // -c only the replay files matter.
        support::write_text(dir / "list", "a.rnd\nb.rnd\nc.sld\n");
        RunResult r = support::run_reelsmith({"-c", "list", "out"}, dir.path());
        EXPECT_EQ(r.status, 0);
        // The count is reported after packing and so stops at 256, while the message on standard
        // error gives the number before it.
        const int reported = std::min(c.distinct, 256);
        EXPECT_EQ(r.out, kBanner + "Palette contains " + std::to_string(reported) + " entries from 2 files.\n");
        if (c.distinct > 256) {
            EXPECT_EQ(r.err, "Total number of colors for all frames exceeds 256.\nCompressing the palette from " +
                                 std::to_string(c.distinct) + " to 256 colors...\n");
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Counting ends the run before any animation is written.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fli"));
    }
}

// The count of replay files read is a signed 16-bit number, as the old
// program kept it: past 32767 files it wraps, and the report shows it wrapped.
TEST(ReplayRun, TheFileCountWrapsAsASigned16BitNumber) {
    ScratchDir dir;
    support::write_text(dir / "A.RND", text(replay({{1, 2, 3}})));
    // The first count is the smallest that wraps, to -32768. The second goes once around all 65536
    // values and arrives at 1.
    for (const auto& [files, shown] : {std::pair{32768, -32768}, std::pair{65537, 1}}) {
        SCOPED_TRACE(files);
        std::string list;
        // The same file is listed over and over, so the count of files grows while the palette
        // keeps its single entry.
        for (int i = 0; i < files; ++i) list += "a.rnd\n";
        support::write_text(dir / "list", list);
        RunResult r = support::run_reelsmith({"-c", "list", "out"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kBanner + "Palette contains 1 entries from " + std::to_string(shown) + " files.\n");
    }
}

TEST(ReplayRun, StopsOfContinuousColorAndStrayRecords) {
    support::RndParams continuous;
    continuous.colors = 0;
    RndWriter none;
    none.short_header(continuous);
    RndWriter code12;
    code12.short_header().cmap_begin().byte(12);
    RndWriter code13;
    // The code stands directly after the header here, without a map begun, and must stop the
    // program just as it does inside the map.
    code13.short_header().byte(13);
    // The stray record follows a complete map and a polygon, so the color count succeeds and the
    // stop comes only while the frame is drawn.
    RndWriter stray = replay({{1, 1, 1}});
    stray.clear();
    const std::string both_lines = "Error.  This is a continuous colour\n        rendering file.\n";
    struct Case {
        const char* what;
        RndWriter file;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"no colours", none, 1, "Error.  This is a continuous colour rendering file.\n"},
        {"code 12", code12, 255, both_lines},
        {"code 13", code13, 255, both_lines},
        {"clear among polygons", stray, 3,
         "\nItem in file is not a colour mapped polygon.\nCode received = 2006\nAbnormal program termination\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        support::write_text(dir / "A.RND", text(c.file));
        support::write_text(dir / "list", "a.rnd\n");
        RunResult r = support::run_reelsmith({"list", "out"}, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ReplayRun, ReadErrorInOneFileLeavesTheNextCountedOnItsOwn) {
    ScratchDir dir;
    RndWriter bad = replay({{1, 1, 1}, {2, 2, 2}});
    // The header takes 46 bytes, the start of the map 1 and the first entry 9, so four bytes of
    // the second entry are left and the file is 60 bytes long.
    bad.cut(46 + 1 + 9 + 4);  // inside the second map entry
    support::write_text(dir / "BAD.RND", text(bad));
    support::write_text(dir / "GOOD.RND", text(replay({{3, 3, 3}, {4, 4, 4}, {5, 5, 5}})));
    support::write_text(dir / "list", "bad.rnd\ngood.rnd\n");
    RunResult c = support::run_reelsmith({"-c", "list", "out"}, dir.path());
    EXPECT_EQ(c.status, 0);
    // The damaged file adds neither its one complete color nor itself to the report. All three
    // entries belong to the good file.
    EXPECT_EQ(c.out, kBanner + "Palette contains 3 entries from 1 files.\n");
    EXPECT_EQ(c.err, "Error reading rendering replay file.\n");

    RunResult r = support::run_reelsmith({"list", "out"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "Palette contains 3 entries from 1 files.\nProcessing file BAD.RND...\n"
                              "Processing file GOOD.RND...\n");
    // The file is read once for the palette and once for its frame, and each reading reports the
    // error. With -c there is only the first.
    EXPECT_EQ(r.err, "Error reading rendering replay file.\nError reading rendering replay file.\n");
    flicheck::File f = flicheck::check_file(support::read_file((dir / "out.fli").string()));
    EXPECT_TRUE(f.errors.empty());
    // A file that failed in the palette count still gets its frame, so the animation keeps one
    // frame for each line of the list.
    ASSERT_EQ(f.frame_count, 2);
    // The damaged file gives a frame of colour 0.
    EXPECT_TRUE(std::all_of(f.pictures[0].pixels.begin(), f.pictures[0].pixels.end(), [](uint8_t p) { return p == 0; }));
}

// Every cut of a valid file converts or stops cleanly: never a crash, never
// a sanitizer report.
TEST(ReplayRun, TruncationAtEveryLength) {
    RndWriter full;
    // The records are chosen so that the cuts fall into each kind in turn: the name, a clear, the
    // map, and polygons with three, four and one vertices.
    full.long_header("CUT ME").clear().color_map({{10, 20, 30}, {40, 50, 60}, {63, 0, 0}});
    full.poly(0, {{10, 10}, {300, 20}, {150, 190}});
    // This polygon reaches past all four edges, so clipping is at work too wherever the cut leaves
    // it complete.
    full.poly_raw(1, 2, 1, 4, {{-20, 0}, {340, 0}, {340, 220}, {-20, 220}});
    full.poly(1, {{100, 100}});
    ScratchDir dir;
    // The whole file comes second, so the program must go on to good input after the damaged one.
    support::write_text(dir / "list", "cut.rnd\nfull.rnd\n");
    support::write_text(dir / "FULL.RND", text(full));
    // The bound includes the full size, so the last round converts an undamaged file.
    for (size_t len = 0; len <= full.size(); ++len) {
        SCOPED_TRACE(len);
        // Cutting shortens the writer itself, so each round starts from a fresh copy.
        RndWriter cut = full;
        cut.cut(len);
        support::write_text(dir / "CUT.RND", text(cut));
        RunResult r = support::run_reelsmith({"list", "out"}, dir.path());
        EXPECT_TRUE(sanitizer_quiet(r)) << r.err;
        EXPECT_EQ(r.signal, 0);
        // With fewer than 40 bytes the header cannot be read and the program stops. From 40 on
        // every cut, even one inside the name or the map, must still end with status 0.
        if (len < 40) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "Error reading rendering file header: CUT.RND.\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

TEST(ReplayRun, ColorsPastTheGatheredOnesComeFromTheStartingTable) {
    ScratchDir dir;
    Colors colors = ramp(10, 20);
    support::write_text(dir / "A.RND", text(replay(colors)));
    support::write_text(dir / "list", "a.rnd\n");
    RunResult r = support::run_reelsmith({"list", "out"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    flicheck::File f = flicheck::check_file(support::read_file((dir / "out.fli").string()));
    ASSERT_TRUE(f.errors.empty());
    ASSERT_FALSE(f.pictures.empty());
    const auto& palette = f.pictures[0].palette;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(std::equal(colors[i].begin(), colors[i].end(), palette.begin() + 3 * i)) << i;
    // Ten colors of three components fill the first 30 bytes of the palette. Entries 10 to 255
    // must still be those of the starting table, neither cleared nor shifted.
    EXPECT_TRUE(std::equal(palette.begin() + 30, palette.end(), reelsmith::kInitialColorTable.begin() + 30));
}

// ---- Whole animations against a real player --------------------------------

// A picture of 120 colours of its own and 60 polygons, some reaching past
// the frame's edges, from a seeded generator.
RndWriter scene(uint32_t seed) {
    // The ramps start 1000 apart for neighboring seeds, and the palette count expected further
    // down relies on scenes that share no color.
    Colors colors = ramp(120, static_cast<int>(seed) * 1000);
    RndWriter w;
    w.short_header().color_map(colors);
    // The generator is written out, so a seed gives the same picture with every standard library.
    // All its arithmetic is unsigned and may wrap.
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&](int span) {
        s = s * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the remainder is taken.
        return static_cast<int>((s >> 8) % static_cast<uint32_t>(span));
    };
    for (int p = 0; p < 60; ++p) {
        std::vector<support::RndVertex> v;
        const int n = 3 + next(5);
        // Centers lie from -20 to 339 across and from -20 to 219 down, and vertices up to 60 away
        // from them. A vertex may thus have an x from -80 to 398, which makes the rasterizer clip.
        const int cx = next(360) - 20, cy = next(240) - 20;
        // Braces evaluate their parts from left to right, so x is always drawn before y. In a
        // plain function call the order would be open, and with it the picture.
        for (int i = 0; i < n; ++i) v.push_back({int16_t(cx + next(120) - 60), int16_t(cy + next(120) - 60)});
        w.poly(static_cast<int16_t>(next(120)), v);
    }
    return w;
}

class ReplayEndToEnd : public ReplayState {};

TEST_F(ReplayEndToEnd, FfmpegShowsTheFramesTheRasterizerDrewInThePackedPalette) {
    if (!support::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // The second file stops at a polygon without vertices: its frame is the first's.
    RndWriter stop;
    // The triangle behind the empty polygon must never be seen, but the map's single color still
    // enters the palette.
    stop.short_header().color_map({{63, 63, 63}}).poly_raw(0, 0, 0, 0, {}).poly(0, {{0, 0}, {319, 0}, {160, 200}});
    const std::vector<RndWriter> files = {scene(1), stop, scene(2), scene(3)};

    ScratchDir dir;
    std::string list;
    for (size_t i = 0; i < files.size(); ++i) {
        support::write_text(dir / ("F" + std::to_string(i) + ".RND"), text(files[i]));
        list += "f" + std::to_string(i) + ".rnd\n";
    }
    support::write_text(dir / "list", list);
    RunResult r = support::run_reelsmith({"list", "out"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Total number of colors for all frames exceeds 256.\nCompressing the palette from 361 to 256 colors...\n");

    // The same conversion in process: gathering, packing, then each frame drawn.
    for (const RndWriter& f : files) gather(f);
    // Three scenes of 120 colors and the one color of the stopped file make 361.
    ASSERT_EQ(colors.count(), 361);
    // Packing has to wait until every file is gathered and has to come before the first render
    // pass, because it changes the indices the polygons are drawn with.
    colors.pack_to_256();
    screen.fill(0);  // the program's screen starts cleared
    std::vector<std::string> want;
    for (const RndWriter& f : files) {
        render_pass(f);
        EXPECT_FALSE(draw().error);
        want.push_back(support::shown_rgb(screen, colors.palette()));
    }
    // The screen is not cleared between files, so the stopped file shows the first scene again.
    // The next check makes sure that the scenes differ at all, without which this one would say
    // little.
    EXPECT_EQ(want[1], want[0]);
    EXPECT_NE(want[2], want[0]);

    const support::Decoded d = support::ffmpeg_frames(dir / "out.fli");
    ASSERT_EQ(d.frames.size(), files.size() + 1);  // the loop frame shows the first again
    ASSERT_EQ(d.trailing, 0u);
    for (size_t f = 0; f <= files.size(); ++f) {
        // The remainder leads the loop frame, number 4, back to the first picture.
        const std::string diff = support::frame_difference(d.frames[f], want[f % files.size()]);
        if (!diff.empty()) ADD_FAILURE() << "frame " << f << " " << diff;
    }
}

// The bundled example as scripts/run-example converts it: slides mixed with
// the rendering replay files of a turning prism, whose colours are packed.
class BundledExample : public ReplayState {};

TEST_F(BundledExample, HoldsTheSlidesAndThePrismAsDrawnInProcess) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    // The conversion runs on a copy, so the animation it writes does not land in the source tree.
    fs::copy(fs::path(REELSMITH_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
    struct Item {
        std::string file;   // as the list names it
        std::string entry;  // upper-cased, as the program shows it
        bool slide;
    };
    std::vector<Item> items;
    const std::string list = support::read_text(dir / "show.lst");
    for (size_t at = 0; at < list.size();) {
        // A last line without a newline gives npos, which is brought down to the text's length.
        // The step past END then finishes the loop.
        size_t end = std::min(list.find('\n', at), list.size());
        std::string e = list.substr(at, end - at);
        if (!e.empty() && e.back() == '\r') e.pop_back();
        std::string up = e;
        // The cast matters: toupper is undefined for a negative char, which bytes above 127 can
        // be.
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The length is tested first, because for a name shorter than four characters the
        // subtraction would wrap and substr would throw.
        items.push_back({e, up, up.size() > 4 && up.substr(up.size() - 4) == ".SLD"});
        at = end + 1;
    }
    const long replays = std::count_if(items.begin(), items.end(), [](const Item& i) { return !i.slide; });
    ASSERT_GE(replays, 2);

    // The dummy driver lets SDL start without a display. The 20 is the speed that the finished
    // file is checked for below.
    const RunResult r = support::run_reelsmith({"show.lst", "show.fli", "20"}, dir.path(), {"SDL_VIDEODRIVER=dummy"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The same conversion in process, in the example's directory.
    const fs::path home = fs::current_path();
    // The list's names are relative, so the directory is changed before they are opened here and
    // changed back once all frames are drawn.
    fs::current_path(dir.path());
    auto file_of = [](const Item& i) {
        RndWriter w;
        const std::string bytes = support::read_text(i.file);
        w.bytes.assign(bytes.begin(), bytes.end());
        return w;
    };
    // The palette is shared by the whole animation, so every replay file is gathered before the
    // first frame of either kind is drawn.
    for (const Item& i : items)
        if (!i.slide) gather(file_of(i));
    const int gathered = colors.count();
    ASSERT_GT(gathered, 256) << "the prism's colors should need packing";
    colors.pack_to_256();
    const std::string packing = "Total number of colors for all frames exceeds 256.\nCompressing the palette from " +
                                std::to_string(gathered) + " to 256 colors...\n";

    std::string out = kBanner + "Palette contains 256 entries from " + std::to_string(replays) + " files.\n";
    std::vector<flicheck::Picture> want;
    screen.fill(0);
    slide::SlideReader slides;
    for (const Item& i : items) {
        flicheck::Picture p;
        if (i.slide) {
            out += "Processing slide file " + i.entry + "...\n";
            // A slide is drawn on a cleared screen, whatever the frame before it left there.
            screen.fill(0);
            // Both the name and its lookup use at most the first 63 characters of the entry, while
            // the message above shows it in full.
            EXPECT_FALSE(slides.draw(i.entry.substr(0, 63), slidetest::located(i.entry.substr(0, 63)), screen)) << i.entry;
            p.palette.assign(reelsmith::kSlidePalette.begin(), reelsmith::kSlidePalette.end());
        } else {
            out += "Processing file " + i.entry + "...\n";
            render_pass(file_of(i));
            EXPECT_TRUE(draw().whole) << i.entry;
            EXPECT_FALSE(reader.read_error()) << i.entry;
            // Replay frames take the packed palette and slides their fixed one, so the palette may
            // change from one frame to the next and is kept with each picture.
            p.palette.assign(colors.palette().begin(), colors.palette().end());
        }
        p.pixels.assign(screen.begin(), screen.end());
        want.push_back(p);
    }
    fs::current_path(home);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, packing);

    const flicheck::File f = flicheck::check_file(support::read_file((dir / "show.fli").string()));
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    EXPECT_EQ(f.speed, 20);
    // The one picture more is the loop frame, which is compared with the first.
    ASSERT_EQ(f.pictures.size(), want.size() + 1);
    for (size_t i = 0; i <= want.size(); ++i) {
        EXPECT_TRUE(f.pictures[i].pixels == want[i % want.size()].pixels) << "pixels of frame " << i;
        EXPECT_TRUE(f.pictures[i].palette == want[i % want.size()].palette) << "palette of frame " << i;
    }
    // Without ffmpeg the test ends here as passed, not skipped, since the file has already been
    // checked picture by picture.
    if (!support::have_ffmpeg()) return;
    const support::Decoded d = support::ffmpeg_frames(dir / "show.fli");
    ASSERT_EQ(d.frames.size(), want.size() + 1);
    ASSERT_EQ(d.trailing, 0u);
    for (size_t i = 0; i <= want.size(); ++i) {
        const flicheck::Picture& p = want[i % want.size()];
        EXPECT_TRUE(d.frames[i] == support::shown_rgb(p.pixels, p.palette)) << "ffmpeg's frame " << i;
    }
}

}  // namespace
