// Whole conversions through the real binary: the animation holds the frames
// the slide reader draws, in the slide palette, as the file checker and
// ffmpeg's decoder both read them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "driver/fixed_palettes.hpp"
#include "platform/preview_window.hpp"
#include "slide/reader.hpp"
#include "slide/slide_fixture.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

using support::RunResult;
using support::ScratchDir;
using Pixels = std::vector<uint8_t>;

const std::string kBanner = "REELSMITH V1.0\n";
const std::string kReportNone = "Palette contains 0 entries from 0 files.\n";
// The decoders must not try to open a window for the preview.
const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy"};

std::string processing(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& e : entries) out += "Processing slide file " + e + "...\n";
    return out;
}

// The frames the slide reader draws for ENTRIES, in list order and from the
// drawing colour a run starts with, each on a cleared frame.
std::vector<Pixels> render_slides(const fs::path& dir, const std::vector<std::string>& entries) {
    std::vector<Pixels> frames;
    Pixels frame(core::kScreenBytes);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    slide::SlideReader reader;
    for (const auto& entry : entries) {
        std::fill(frame.begin(), frame.end(), uint8_t{0});
        std::string name = entry.substr(0, 63);
        slide::upper_case(name);
        const auto failure = reader.draw(name, slidetest::located(name), core::ScreenView(frame.data(), frame.size()));
        EXPECT_FALSE(failure) << entry << ": " << (failure ? slidetest::describe(*failure) : "");
        frames.push_back(frame);
    }
    fs::current_path(home);
    return frames;
}

// A frame as a player shows it, in the slide palette.
std::string in_slide_colors(const Pixels& frame) { return support::shown_rgb(frame, reelsmith::kSlidePalette); }

// FLI holds exactly EXPECTED, every frame in the slide palette, then the loop
// frame back to the first: as the file checker decodes it and as ffmpeg does.
void expect_animation(const fs::path& fli, const std::vector<Pixels>& expected, int16_t speed) {
    const auto bytes = support::read_file(fli.string());
    const flicheck::File f = flicheck::check_file(bytes);
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    EXPECT_EQ(f.frame_count, expected.size());
    EXPECT_EQ(f.speed, speed);
    const std::vector<uint8_t> slide_palette(reelsmith::kSlidePalette.begin(), reelsmith::kSlidePalette.end());
    ASSERT_EQ(f.pictures.size(), expected.size() + 1);
    for (size_t i = 0; i <= expected.size(); ++i) {
        const Pixels& want = expected[i % expected.size()];
        EXPECT_TRUE(f.pictures[i].pixels == want) << "pixels of frame " << i;
        EXPECT_TRUE(f.pictures[i].palette == slide_palette) << "palette of frame " << i;
    }
    const support::Decoded d = support::ffmpeg_frames(fli);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(d.trailing, 0u);
    const auto& shown = d.frames;
    ASSERT_EQ(shown.size(), expected.size() + 1);
    for (size_t i = 0; i <= expected.size(); ++i)
        EXPECT_TRUE(shown[i] == in_slide_colors(expected[i % expected.size()])) << "ffmpeg's frame " << i;
}

// A few slides of every layout: a level 1 slide drawn dot for pixel, a
// level 2 slide stored high byte first in a finer coordinate space, and a
// library of a level 2 and a level 0 slide; the last has no colour record of
// its own and draws in the colour the slide before it left.
struct SlideSet {
    ScratchDir dir;
    SlideSet() {
        using namespace support;
        SlideLayout box;
        box.level = 1;
        box.records = {color(3), full_vector(10, 10, 309, 10), common_vector(0, 100), color(12),
                       full_vector(10, 10, 309, 189), offset_vector(5, 0, 5, 60)};
        write_file(dir / "box.sld", build_slide(box));

        SlideLayout wide;
        wide.x_dots = 640;
        wide.y_dots = 400;
        wide.ratio = 1.6;
        wide.order = ByteOrder::kMsbFirst;
        wide.records = {color(250), full_vector(0, 0, 639, 399), full_vector(320, 200, 600, 20), color(5),
                        common_vector(-100, 50), common_vector(-20, -120)};
        write_file(dir / "Wide.SLD", build_slide(wide));

        SlideLayout one;
        one.records = {color(66), full_vector(160, 100, 160, 199), offset_vector(-30, 0, 30, 0)};
        SlideLayout two;
        two.level = 0;
        two.records = {full_vector(0, 199, 319, 0), full_vector(100, 20, 220, 20)};
        write_file(dir / "shapes.slb", build_library({{"ONE", build_slide(one), std::nullopt},
                                                       {"TWO", build_slide(two), std::nullopt}}));
    }
};

TEST(Convert, SlidesAndLibrarySlidesBecomeTheirFrames) {
    SlideSet set;
    support::write_text(set.dir / "list", "box.sld\r\nwide.sld\nSHAPES(one).sld\nshapes(Two).SLD\nbox.sld");
    const std::vector<std::string> entries = {"BOX.SLD", "WIDE.SLD", "SHAPES(ONE).SLD", "SHAPES(TWO).SLD", "BOX.SLD"};

    const RunResult r = support::run_reelsmith({"list", "show"}, set.dir.path(), kHeadless);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kBanner + kReportNone + processing(entries));
    expect_animation(set.dir / "show.fli", render_slides(set.dir.path(), entries), 4);
}

// The slides of the bundled example, in the order its list gives them (the
// whole list, with its rendering replay files, is converted in replay_run_test).
TEST(Convert, BundledExample) {
    ScratchDir dir;
    fs::copy(fs::path(REELSMITH_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
    std::vector<std::string> entries;
    std::string slides;
    {
        std::string list = support::read_text(dir / "show.lst");
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find('\n', at);
            if (end == std::string::npos) end = list.size();
            std::string e = list.substr(at, end - at);
            if (!e.empty() && e.back() == '\r') e.pop_back();
            for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (e.size() > 4 && e.substr(e.size() - 4) == ".SLD") {
                entries.push_back(e);
                slides += e + "\n";
            }
            at = end + 1;
        }
    }
    ASSERT_GE(entries.size(), 10u);
    support::write_text(dir / "slides.lst", slides);

    const RunResult r = support::run_reelsmith({"slides.lst", "show.fli", "20"}, dir.path(), kHeadless);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kBanner + kReportNone + processing(entries));
    expect_animation(dir / "show.fli", render_slides(dir.path(), entries), 20);
}

#ifdef REELSMITH_MAKE_EXAMPLE
// The example's files are what its generator writes today.
TEST(Convert, BundledExampleIsCurrent) {
    ScratchDir dir;
    const RunResult r = support::run_program(REELSMITH_MAKE_EXAMPLE, {dir.path().string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path examples = fs::path(REELSMITH_SOURCE_DIR) / "examples";
    for (const auto& made : fs::directory_iterator(dir.path())) {
        const auto name = made.path().filename();
        EXPECT_TRUE(support::read_text(made.path()) == support::read_text(examples / name)) << name << " is stale";
    }
}
#endif

// A one-slide list and its slide.
void write_one_slide(const ScratchDir& dir) {
    support::write_text(dir / "list", "a.sld\n");
    support::SlideLayout s;
    s.records = {support::color(2), support::full_vector(0, 0, 100, 100)};
    support::write_file(dir / "a.sld", support::build_slide(s));
}

// The words after the frame list: the animation's name and the speed.
TEST(Convert, NamesAndSpeeds) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        int16_t speed;
    };
    const std::string long_name(40, 'n');
    const Case cases[] = {
        {{"list", "out", "12"}, "out.fli", 12},
        {{"list", "Out"}, "Out.fli", 4},  // the name keeps its case
        {{"list", "out.a"}, "out.a", 4},
        {{"list", "a.b.c"}, "a.b.c", 4},
        {{"list", "-out"}, "-out.fli", 4},  // the word after the list is the name
        {{"list", long_name}, long_name + ".fli", 4},
        {{"list", "out", "abc"}, "out.fli", 0},
        {{"list", "out", "70000"}, "out.fli", 4464},
        {{"list", "out", "-5"}, "out.fli", -5},
        {{"list", "out", " 7x"}, "out.fli", 7},
        {{"list", "out", "+9"}, "out.fli", 9},
        {{"list", "out", "99999999999999999999"}, "out.fli", -1},  // its low 16 bits
        {{"list", "out", "6", "more", "words"}, "out.fli", 6},
        {{"list", "out", "5", "-v"}, "out.fli", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.speed));
        ScratchDir dir;
        write_one_slide(dir);
        const RunResult r = support::run_reelsmith(c.args, dir.path(), kHeadless);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kBanner + kReportNone + processing({"A.SLD"}));
        const auto bytes = support::read_file((dir / c.file).string());
        ASSERT_FALSE(bytes.empty());
        const flicheck::File f = flicheck::check_file(bytes);
        EXPECT_TRUE(f.errors.empty());
        EXPECT_EQ(f.speed, c.speed);
        EXPECT_EQ(f.frame_count, 1);
    }
}

// A list with no entries makes an animation of no frames.
TEST(Convert, EmptyList) {
    ScratchDir dir;
    support::write_text(dir / "list", "");
    const RunResult r = support::run_reelsmith({"list", "out"}, dir.path(), kHeadless);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + kReportNone);
    const flicheck::File f = flicheck::check_file(support::read_file((dir / "out.fli").string()));
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    EXPECT_EQ(f.frame_count, 0);
}

// Where this build can open no window, -v says so once on standard error;
// everything else a run writes there is compared as it stands.
std::string without_preview_notice(const std::string& err) {
    if (preview_window::window_supported()) return err;
    const std::string notice = "Preview window not available: ";
    const size_t at = err.find(notice);
    if (at == std::string::npos) return err;
    const size_t end = err.find('\n', at);
    return err.substr(0, at) + (end == std::string::npos ? "" : err.substr(end + 1));
}

// The preview draws straight into the display, prints no progress lines and
// leaves the animation byte for byte as it is without it.
TEST(Convert, PreviewOptions) {
    SlideSet set;
    support::write_text(set.dir / "list", "box.sld\nwide.sld\nshapes(one).sld\nshapes(two).sld\n");
    const RunResult plain = support::run_reelsmith({"list", "plain"}, set.dir.path(), kHeadless);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string reference = support::read_text(set.dir / "plain.fli");
    struct Case {
        std::vector<std::string> args;
        bool preview;
    };
    const Case cases[] = {
        {{"-v", "list", "out"}, true},       {{"-V", "list", "out"}, true},
        {{"-vx", "list", "out"}, true},      {{"-x", "-", "-v", "list", "out"}, true},
        {{"-x", "-", "list", "out"}, false}, {{"list", "out", "4", "-v"}, false},
    };
    for (const auto& c : cases) {
        const std::string shown = support::shown_words(c.args);
        fs::remove(set.dir / "out.fli");
        const RunResult r = support::run_reelsmith(c.args, set.dir.path(), kHeadless);
        EXPECT_EQ(r.status, 0) << shown << r.err;
        EXPECT_EQ(without_preview_notice(r.err), "") << shown;
        const std::string progress =
            c.preview ? "" : processing({"BOX.SLD", "WIDE.SLD", "SHAPES(ONE).SLD", "SHAPES(TWO).SLD"});
        EXPECT_EQ(r.out, kBanner + kReportNone + progress) << shown;
        EXPECT_TRUE(support::read_text(set.dir / "out.fli") == reference) << shown;
    }
}

// The stops of the second pass: a slide that fails names itself on standard
// output; a file the writer cannot make or fill is reported on standard error.
TEST(Convert, StopsWhileConverting) {
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> args;
        std::string out_tail;  // after the banner and the report
        std::string err;
    };
    const Case cases[] = {
        {"missing slide file", "box.sld\nnothere.sld\n", {"list", "out"},
         processing({"BOX.SLD", "NOTHERE.SLD"}) + "Error reading slide file: NOTHERE.SLD.\n", ""},
        {"missing slide file, preview on", "box.sld\nnothere.sld\n", {"-v", "list", "out"},
         "Error reading slide file: NOTHERE.SLD.\n", ""},
        {"slide not in the library", "shapes(three).sld\n", {"list", "out"},
         processing({"SHAPES(THREE).SLD"}) + "Slide THREE not found in library SHAPES.\n", ""},
        {"missing library", "films(one).sld\n", {"list", "out"},
         processing({"FILMS(ONE).SLD"}) + "Error reading slide file: FILMS.\n", ""},
        {"a slide file taken for a library", "box(one).sld\n", {"list", "out"},
         processing({"BOX(ONE).SLD"}) + "Slide library invalid.\n", ""},
        {"animation in a missing directory", "box.sld\n", {"list", "nodir/out"}, "",
         "Cannot create FLI file: nodir/out.fli\n"},
    };
    for (const auto& c : cases) {
        SlideSet set;
        fs::copy_file(set.dir / "box.sld", set.dir / "box.slb");
        support::write_text(set.dir / "list", c.list);
        const std::string list_before = support::read_text(set.dir / "list");
        const RunResult r = support::run_reelsmith(c.args, set.dir.path(), kHeadless);
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.out, kBanner + kReportNone + c.out_tail) << c.what;
        EXPECT_EQ(without_preview_notice(r.err), c.err) << c.what;
        EXPECT_EQ(support::read_text(set.dir / "list"), list_before) << c.what;
    }
}

// A disk that fills up under a frame: the writer gives up and the run stops.
TEST(Convert, FrameThatCannotBeWritten) {
    SlideSet set;
    support::write_text(set.dir / "list", "box.sld\nwide.sld\n");
    // 512 bytes of file at most: the header fits, the first frame does not.
    const RunResult r = support::run_program(
        "/bin/sh", {"-c", std::string("ulimit -f 1; trap '' XFSZ; exec '") + REELSMITH_BIN + "' list out"},
        set.dir.path(), kHeadless);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + kReportNone + processing({"BOX.SLD"}));
    EXPECT_EQ(r.err, "Error creating next frame.\n");
}

}  // namespace
