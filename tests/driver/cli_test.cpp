// The program's command line, frame list reading and stops, through the real binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace {

using support::RunResult;
using support::ScratchDir;

const std::string kBanner = "REELSMITH V1.0\n";
const std::string kUsageText =
    "\nUsage: REELSMITH [-v] <filelist> <fliname> [speed]\n\n"
    "  Use the -v option to use the VGA screen while\n"
    "  converting.\n\n"
    "  If [speed] is omitted, the default is 4.\n";
const std::string kReportNone = "Palette contains 0 entries from 0 files.\n";
const std::string kMagic = "Lumivelle Rendering Slide\r\n";

// A rendering replay file's first 40 bytes: the magic, a layout byte, padding.
std::string replay_prefix() { return kMagic + std::string(13, 'x'); }

TEST(CommandLine, UsageCases) {
    ScratchDir dir;
    support::write_text(dir / "list", "a.sld\n");
    const std::vector<std::string> cases[] = {
        {},                      // no words
        {"list"},                // one word
        {"-u", "list", "out"},   // asked for
        {"-U", "list", "out"},
        {"-?", "list", "out"},
        {"-x", "-u", "list", "out"},  // after an ignored option
        {"-v", "list"},          // a list but no animation name
        {"-v", "-c"},            // options only
        {"-v", "-c", "-d"},
    };
    for (const auto& args : cases) {
        const std::string shown = support::shown_words(args);
        const RunResult r = support::run_reelsmith(args, dir.path());
        EXPECT_EQ(r.status, 0) << shown;
        EXPECT_EQ(r.out, kBanner) << shown;
        EXPECT_EQ(r.err, kUsageText) << shown;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.fli"));
}

// The stops that come before any animation is made, each on its own stream.
TEST(CommandLine, StopsBeforeTheAnimation) {
    struct Case {
        const char* what;
        std::string list;                                  // contents of "list"
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"list missing", "", {}, {"nolist", "out"}, "Cannot open script file: nolist\n"},
        {"list is a directory", "", {}, {".", "out"}, "Cannot open script file: .\n"},
        {"list found in other letters", "clip\n", {}, {"LIST", "out"}, "Cannot open rendering replay file: CLIP\n"},
        {"replay missing", "clip\n", {}, {"list", "out"}, "Cannot open rendering replay file: CLIP\n"},
        {"empty line", "a.sld\n\nb.sld\n", {}, {"list", "out"}, "Cannot open rendering replay file: \n"},
        {"short header", "SHORT.RND\n", {{"SHORT.RND", replay_prefix().substr(0, 39)}}, {"list", "out"},
         "Error reading rendering file header: SHORT.RND.\n"},
        {"empty file", "EMPTY.RND\n", {{"EMPTY.RND", ""}}, {"list", "out"},
         "Error reading rendering file header: EMPTY.RND.\n"},
        {"bad magic", "OLD.RND\n", {{"OLD.RND", "Lumivelle Rendering Slide\n\r" + std::string(13, 'x')}},
         {"list", "out"}, "Old, incompatible, or bad rendering file: OLD.RND.\n"},
        {"magic in text mode", "OLD.RND\n", {{"OLD.RND", "Lumivelle Rendering Slide\n" + std::string(14, 'x')}},
         {"list", "out"}, "Old, incompatible, or bad rendering file: OLD.RND.\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        support::write_text(dir / "list", c.list);
        for (const auto& [name, bytes] : c.files) support::write_text(dir / name, bytes);
        const RunResult r = support::run_reelsmith(c.args, dir.path());
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.out, kBanner) << c.what;  // nothing is reported before pass 0 ends
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fli")) << c.what;
    }
}

// Which entries are slides: slides are skipped by pass 0, every other entry is
// opened as a rendering replay file there.
TEST(FrameList, SlideOrReplay) {
    struct Case {
        std::string entry;
        std::string replay_shown;  // empty for a slide
    };
    const Case cases[] = {
        {"frame.sld", ""},
        {"FRAME.SLD", ""},
        {"LIB(NAME).SLD", ""},
        {"frame.sldx", "FRAME.SLDX"},
        {"frame", "FRAME"},
        {"dir.old\\frame.sld", "DIR.OLD\\FRAME.SLD"},
        {"frame.sl", "FRAME.SL"},
        {"frame.sld.sld", "FRAME.SLD.SLD"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        support::write_text(dir / "list", c.entry + "\n");
        const RunResult r = support::run_reelsmith({"-c", "list", "out"}, dir.path());
        if (c.replay_shown.empty()) {
            EXPECT_EQ(r.status, 0) << c.entry;
            EXPECT_EQ(r.out, kBanner + kReportNone) << c.entry;
            EXPECT_EQ(r.err, "") << c.entry;
        } else {
            EXPECT_EQ(r.status, 255) << c.entry;
            EXPECT_EQ(r.err, "Cannot open rendering replay file: " + c.replay_shown + "\n") << c.entry;
        }
    }
}

// How lines become entries. A list made only of slides passes pass 0 with -c;
// the first entry that is no slide names itself in the stop.
TEST(FrameList, LinesAndPieces) {
    const std::string s63 = std::string(59, 'a') + ".sld";  // a slide entry of 63 characters
    const std::string s62 = std::string(58, 'a') + ".sld";
    struct Case {
        const char* what;
        std::string list;
        std::string stop;  // the entry named by the stop; empty when the list passes
    };
    const Case cases[] = {
        {"CR LF line ends", "a.sld\r\nb.sld\r\n", ""},
        {"last line without its end", "a.sld\nb.sld", ""},
        {"last line taken whole", "a.sld\nlast-one.rnd", "LAST-ONE.RND"},
        {"63 characters and LF make one entry", s63 + "\n" + s63 + "\n", ""},
        {"63 characters and CR LF make one entry", s63 + "\r\n" + s63 + "\r\n", ""},
        {"62 characters and CR LF make one entry", s62 + "\r\n", ""},
        {"70 characters are 63 and 7", s63 + "xyz.rnd\n", "XYZ.RND"},
        {"70 characters with CR LF", s63 + "xyz.rnd\r\n", "XYZ.RND"},
        {"126 characters are two full pieces", s63 + s63 + "\nend.rnd\n", "END.RND"},
        {"a lone CR stays in the entry", "a.sld\rx\n", "A.SLD\rX"},
        {"CR after a full piece starts the next", s63 + "\rq\n", "\rQ"},
        {"an empty line is an entry", "a.sld\n\n", " "},
        {"a list with no entries", "", ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        support::write_text(dir / "list", c.list);
        const RunResult r = support::run_reelsmith({"-c", "list", "out"}, dir.path());
        if (c.stop.empty()) {
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_EQ(r.out, kBanner + kReportNone) << c.what;
            EXPECT_EQ(r.err, "") << c.what;
        } else {
            const std::string shown = c.stop == " " ? "" : c.stop;
            EXPECT_EQ(r.status, 255) << c.what;
            EXPECT_EQ(r.err, "Cannot open rendering replay file: " + shown + "\n") << c.what;
        }
    }
}

// -c ends after the palette report, with no animation; options may repeat
// and mix with ignored ones.
TEST(CommandLine, CountOnly) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "list", "out"}, {"-C", "list", "out"}, {"-x", "-", "-c", "list", "out", "9"},
          {"-cv", "list", "out"}}) {
        ScratchDir dir;
        support::write_text(dir / "list", "house.sld\nhouse(door).sld\n");
        const RunResult r = support::run_reelsmith(args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner + kReportNone);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fli"));
    }
}

// An animation name that reaches an input file is an error before the file is
// created, however the name is spelled; the input keeps its bytes.
TEST(CommandLine, NeverOverwritesItsInputs) {
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> args;
        std::string shown;
        std::string victim;
    };
    const Case cases[] = {
        {"the frame list", "a.sld\n", {"list.txt", "list.txt"}, "list.txt", "list.txt"},
        {"the frame list by another path", "a.sld\n", {"list.txt", "./list.txt"}, "./list.txt", "list.txt"},
        {"the frame list in other letters", "a.sld\n", {"list.txt", "LIST.TXT"}, "LIST.TXT", "list.txt"},
        {"the frame list through a link", "a.sld\n", {"list.txt", "alias.txt"}, "alias.txt", "list.txt"},
        {"a slide file", "a.sld\n", {"list.txt", "A.SLD"}, "A.SLD", "A.SLD"},
        {"a slide file in other letters", "a.sld\n", {"list.txt", "a.sld"}, "a.sld", "A.SLD"},
        {"a slide library", "house(door).sld\n", {"list.txt", "HOUSE.slb"}, "HOUSE.slb", "HOUSE.slb"},
        {"a slide library in a folder", "pics\\house(door).sld\n", {"list.txt", "PICS/HOUSE.slb"}, "PICS/HOUSE.slb",
         "PICS/HOUSE.slb"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        support::write_text(dir / "list.txt", c.list);
        support::write_text(dir / "A.SLD", "slide bytes");
        support::write_text(dir / "HOUSE.slb", "library bytes");
        std::filesystem::create_directory(dir / "PICS");
        support::write_text(dir / "PICS/HOUSE.slb", "library bytes");
        ASSERT_EQ(::link((dir / "list.txt").c_str(), (dir / "alias.txt").c_str()), 0);
        const std::string before = support::read_text(dir / c.victim);
        const RunResult r = support::run_reelsmith(c.args, dir.path());
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.out, kBanner + kReportNone) << c.what;
        EXPECT_EQ(r.err, "Cannot create FLI file: " + c.shown + "\n") << c.what;
        EXPECT_EQ(support::read_text(dir / c.victim), before) << c.what;
    }
}

}  // namespace
