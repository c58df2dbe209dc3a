// The program as a shell user meets it: --help and --version, the manual
// page that says the same, and logs of both streams that read in order.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/rndwriter.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace {

using support::RndWriter;
using support::RunResult;
using support::ScratchDir;

const std::string kBanner = "REELSMITH V1.0\n";
const std::string kReportNone = "Palette contains 0 entries from 0 files.\n";

// The program with standard output and standard error into one pipe, as
// "reelsmith ... 2>&1 | less" or "> log 2>&1" would have it; all of it in out.
RunResult run_merged(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::vector<std::string> words{"-c", "exec \"$0\" \"$@\" 2>&1", REELSMITH_BIN};
    words.insert(words.end(), args.begin(), args.end());
    return support::run_program("/bin/sh", words, dir);
}

std::string help_text() {
    ScratchDir dir;
    return support::run_reelsmith({"--help"}, dir.path()).out;
}

TEST(Shell, HelpAnywhereOnTheLineAndNothingElseDone) {
    ScratchDir dir;
    support::write_text(dir / "list", "a.sld\n");
    const std::string help = help_text();
    ASSERT_EQ(help.rfind(kBanner, 0), 0u) << help;
    ASSERT_GT(help.size(), kBanner.size());
    const std::vector<std::string> cases[] = {
        {"--help"},                           // alone, where the usage text would come
        {"--help", "list", "out"},            // first
        {"list", "out", "--help"},            // in the speed's place
        {"-v", "list", "out", "5", "--help"}, // after everything
        {"nolist", "--help"},                 // a list that would not open
        {"-u", "--help"},                     // an option that would give the usage text
        {"--help", "--version"},              // the first of the two counts
    };
    for (const auto& args : cases) {
        const std::string shown = support::shown_words(args);
        const RunResult r = support::run_reelsmith(args, dir.path());
        EXPECT_EQ(r.status, 0) << shown;
        EXPECT_EQ(r.out, help) << shown;
        EXPECT_EQ(r.err, "") << shown;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fli")) << shown;
    }
    // What a user needs to write a frame list and read the outcome.
    for (const char* fact : {"-v ", "-d ", "-c ", "1/70 s", "default 4", "at most 63 characters", "LIB(NAME).SLD",
                             "current directory first", "frame list's directory", "without regard to case",
                             "Exit status:"})
        EXPECT_NE(help.find(fact), std::string::npos) << fact;
}

TEST(Shell, VersionIsOneLineAndNothingElseDone) {
    ScratchDir dir;
    support::write_text(dir / "list", "a.sld\n");
    const std::vector<std::string> cases[] = {
        {"--version"}, {"list", "out", "--version"}, {"-c", "--version", "--help"}};
    for (const auto& args : cases) {
        const RunResult r = support::run_reelsmith(args, dir.path());
        EXPECT_EQ(r.status, 0);
        // "REELSMITH V1.0, build " and the build's version, on one line.
        const std::string head = "REELSMITH V1.0, build ";
        EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
        EXPECT_GT(r.out.size(), head.size() + 1) << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fli"));
    }
}

// Only the exact words are asked for; any other word with "--" is still the
// option '-', which is ignored, and the run goes on as before.
TEST(Shell, OtherDoubleDashWordsAreIgnoredOptions) {
    ScratchDir dir;
    support::write_text(dir / "list", "a.sld\n");
    for (const char* word : {"--helpx", "--HELP", "--version=1", "--", "-help"}) {
        const RunResult r = support::run_reelsmith({word, "-c", "list", "out"}, dir.path());
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.out, kBanner + kReportNone) << word;
        EXPECT_EQ(r.err, "") << word;
    }
}

// ---- The manual page says what --help says ----------------------------------

// The text of a roff line as shown: its font macro and quotes dropped, the
// escapes for fonts, hyphens and zero-width breaks undone. The alternating
// macros (.BR, .IR ...) join their arguments without a space.
std::string roff_text(const std::string& line) {
    std::string macro, rest = line;
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        rest = space == std::string::npos ? "" : line.substr(space + 1);
    }
    const bool alternating = std::set<std::string>{"BR", "BI", "IB", "IR", "RB", "RI"}.count(macro) != 0;
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted && !macro.empty()) {
            if (!alternating) out += ' ';
        } else if (c == '\\' && i + 1 < rest.size()) {
            const char e = rest[++i];
            if (e == 'f') ++i;  // font change
            else if (e == '-') out += '-';
            else if (e == 'e') out += '\\';
            // \& and the like show nothing
        } else {
            out += c;
        }
    }
    return out;
}

// The tags of the tagged paragraphs (.TP) of one section of the page,
// each split at ", " into its words.
std::set<std::string> man_tags(const std::string& page, const std::string& section) {
    std::istringstream in(page);
    std::set<std::string> tags;
    std::string line;
    bool inside = false, tag_next = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inside = roff_text(line) == section;
            continue;
        }
        if (!inside) continue;
        if (tag_next) {
            std::string tag = roff_text(line);
            for (size_t comma; (comma = tag.find(", ")) != std::string::npos; tag.erase(0, comma + 2))
                tags.insert(tag.substr(0, comma));
            tags.insert(tag);
        }
        tag_next = line == ".TP";
    }
    return tags;
}

// The terms of one list of the help text: the rows under HEADING up to the
// next empty line, each term split at ", " into its words.
std::set<std::string> help_terms(const std::string& help, const std::string& heading) {
    std::istringstream in(help);
    std::set<std::string> terms;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind(heading, 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        if (line.size() < 3 || line[2] == ' ') continue;  // a text's next line
        std::string term = line.substr(2, line.find("  ", 2) - 2);
        for (size_t comma; (comma = term.find(", ")) != std::string::npos; term.erase(0, comma + 2))
            terms.insert(term.substr(0, comma));
        terms.insert(term);
    }
    return terms;
}

TEST(Shell, ManualPageHasTheOptionsAndStatusesOfTheHelp) {
    const std::string page = support::read_text(std::filesystem::path(REELSMITH_SOURCE_DIR) / "doc/reelsmith.1");
    ASSERT_FALSE(page.empty());
    const std::string help = help_text();
    const std::set<std::string> options = help_terms(help, "Options");
    EXPECT_TRUE(options.count("-v") && options.count("--help")) << help;
    EXPECT_EQ(man_tags(page, "OPTIONS"), options);
    const std::set<std::string> statuses = help_terms(help, "Exit status:");
    EXPECT_TRUE(statuses.count("0") && statuses.count("255")) << help;
    EXPECT_EQ(man_tags(page, "EXIT STATUS"), statuses);
}

// ---- Logs in order ----------------------------------------------------------

std::string bytes_of(const RndWriter& w) { return std::string(w.bytes.begin(), w.bytes.end()); }

// A rendering replay file of the map COLOURS with a triangle in each of its first colours.
RndWriter replay(const std::vector<std::array<uint8_t, 3>>& colors) {
    RndWriter w;
    w.short_header().color_map(colors);
    for (int16_t i = 0; i < int16_t(colors.size()) && i < 8; ++i) {
        const int16_t y = static_cast<int16_t>(i * 20);
        w.poly(i, {{0, y}, {319, y}, {160, int16_t(y + 19)}});
    }
    return w;
}

// N distinct colours; colours of different seeds differ in blue.
std::vector<std::array<uint8_t, 3>> colors(int n, uint8_t seed) {
    std::vector<std::array<uint8_t, 3>> c;
    for (int k = 0; k < n; ++k) c.push_back({uint8_t(k % 64), uint8_t(k / 64 % 64), seed});
    return c;
}

TEST(Shell, BothStreamsInOnePipeReadInTheOrderThingsHappened) {
    ScratchDir dir;
    support::write_text(dir / "A.RND", bytes_of(replay(colors(200, 1))));
    support::write_text(dir / "B.RND", bytes_of(replay(colors(200, 2))));
    RndWriter damaged = replay(colors(3, 3));
    damaged.cut(damaged.size() - 3);  // inside the last polygon's vertices
    support::write_text(dir / "C.RND", bytes_of(damaged));
    support::SlideLayout slide;
    slide.records = {support::color(1), support::full_vector(0, 0, 100, 100)};
    support::write_file(dir / "S.SLD", support::build_slide(slide));
    RndWriter stray = replay(colors(2, 4));
    stray.clear();
    support::write_text(dir / "STRAY.RND", bytes_of(stray));

    support::write_text(dir / "show.lst", "a.rnd\nb.rnd\nc.rnd\ns.sld\n");
    support::write_text(dir / "slides.lst", "s.sld\n");
    support::write_text(dir / "stray.lst", "stray.rnd\n");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string log;
    };
    const Case cases[] = {
        {"packing, processing and a read error", {"show.lst", "out"}, 0,
         kBanner +
             "Total number of colors for all frames exceeds 256.\n"
             "Compressing the palette from 403 to 256 colors...\n"
             "Palette contains 256 entries from 3 files.\n"
             "Processing file A.RND...\n"
             "Processing file B.RND...\n"
             "Processing file C.RND...\n"
             "Error reading rendering replay file.\n"
             "Processing slide file S.SLD...\n"},
        {"usage text", {"show.lst"}, 0,
         kBanner + "\nUsage: REELSMITH [-v] <filelist> <fliname> [speed]\n\n"
                  "  Use the -v option to use the VGA screen while\n  converting.\n\n"
                  "  If [speed] is omitted, the default is 4.\n"},
        {"a stop after the report", {"slides.lst", "slides.lst"}, 255,
         kBanner + kReportNone + "Cannot create FLI file: slides.lst\n"},
        // An abnormal end flushes nothing: what standard output held is lost.
        {"abnormal end", {"stray.lst", "stray"}, 3,
         "\nItem in file is not a colour mapped polygon.\nCode received = 2006\n"
         "Abnormal program termination\r\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_merged(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.log) << c.what;
    }
}

}  // namespace
