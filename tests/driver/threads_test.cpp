// Frames made on several threads come out exactly as with one: for every
// thread count the animation, standard output, standard error, exit status
// and the files left beside it equal those of -j1. Through the real binary,
// on the reels of both reel writers, the bundled example and small fixtures
// whose frames hang on the frames before them: the drawing colour a slide
// leaves to the next, replay frames that end early and so keep the pixels
// of the frame before, and a failing entry among many good ones, which the
// workers have already run past when it is met.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/rndwriter.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

using support::RndWriter;
using support::ScratchDir;

// What a user sees of one run in directory DIR that writes out.fli over an
// earlier file.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string animation;  // out.fli afterwards
    std::vector<std::string> left;  // hidden files left in the directory
};

const std::string kEarlier = "an earlier out.fli, left as it is by a run that fails";
const std::vector<std::string> kThreadWords = {"-j2", "-j4", "-j7", ""};  // "": as many as the cores

Outcome convert(const fs::path& dir, const std::string& threads, const std::vector<std::string>& words) {
    support::write_text(dir / "out.fli", kEarlier);
    std::vector<std::string> args;
    if (!threads.empty()) args.push_back(threads);
    args.insert(args.end(), words.begin(), words.end());
    const support::RunResult r = support::run_reelsmith(args, dir);
    Outcome o{r.status, r.out, r.err, support::read_text(dir / "out.fli"), support::hidden_files(dir.string())};
    std::sort(o.left.begin(), o.left.end());
    return o;
}

// Converts WORDS (options, list, "out.fli") with -j1 and with every other
// thread count; each must do exactly what -j1 did. Returns the -j1 outcome.
Outcome expect_same_with_threads(const fs::path& dir, const std::vector<std::string>& words) {
    SCOPED_TRACE(dir.filename().string() + " " + support::shown_words(words));
    const Outcome one = convert(dir, "-j1", words);
    for (const std::string& threads : kThreadWords) {
        SCOPED_TRACE(threads.empty() ? "no -j" : threads);
        const Outcome many = convert(dir, threads, words);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_TRUE(many.animation == one.animation) << "the animation differs (" << many.animation.size() << " bytes, "
                                                     << one.animation.size() << " with -j1)";
        EXPECT_EQ(many.left, one.left);
    }
    return one;
}

// The decoded frames of an animation (the loop frame left out).
std::vector<flicheck::Picture> frames_of(const std::string& animation) {
    const flicheck::File f = flicheck::check_file(std::vector<uint8_t>(animation.begin(), animation.end()));
    EXPECT_TRUE(f.errors.empty()) << f.errors.front();
    std::vector<flicheck::Picture> pictures = f.pictures;
    if (!pictures.empty()) pictures.pop_back();
    return pictures;
}

// The colour indices a frame's pixels use, apart from the background 0.
std::vector<uint8_t> drawn_colors(const flicheck::Picture& p) {
    std::vector<uint8_t> colors;
    for (const uint8_t c : p.pixels)
        if (c != 0 && std::find(colors.begin(), colors.end(), c) == colors.end()) colors.push_back(c);
    std::sort(colors.begin(), colors.end());
    return colors;
}

std::string lines(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& e : entries) text += e + "\n";
    return text;
}

// A slide of a box at OFFSET, led by a colour record unless COLOR is negative.
std::vector<uint8_t> box_slide(int color, int16_t offset) {
    support::SlideLayout s;
    if (color >= 0) s.records.push_back(support::color(static_cast<uint8_t>(color)));
    const int16_t lo = static_cast<int16_t>(20 + offset), hi = static_cast<int16_t>(120 + offset);
    for (const auto& r : {support::full_vector(lo, lo, hi, lo), support::offset_vector(0, 100, 0, 0),
                          support::full_vector(hi, hi, hi, lo), support::full_vector(lo, hi, hi, hi)})
        s.records.push_back(r);
    return support::build_slide(s);
}

// A replay file of a band of triangles in colours of its own (SHADE apart),
// then, when EARLY_END, a polygon without vertices after AFTER of them.
RndWriter replay(int shade, bool early_end = false, int after = 0) {
    RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, static_cast<uint8_t>(shade), 0}, {0, static_cast<uint8_t>(shade), 63}});
    for (int16_t i = 0; i < 12; ++i) {
        if (early_end && i == after) w.poly_raw(0, 1, 0, 0, {});
        const auto y = static_cast<int16_t>(i * 16);
        w.poly(static_cast<int16_t>(1 + i % 2), {{0, y}, {319, y}, {static_cast<int16_t>(40 + i * 20), static_cast<int16_t>(y + 15)}});
    }
    return w;
}

// The list HEAD and then CYCLE four times, converted with every thread
// count: its entries and the frames of the -j1 run.
struct Cycled {
    std::vector<std::string> entries;
    std::vector<flicheck::Picture> frames;
};
Cycled convert_cycles(const fs::path& dir, std::vector<std::string> head, const std::vector<std::string>& cycle) {
    Cycled reel{std::move(head), {}};
    for (int i = 0; i < 4; ++i) reel.entries.insert(reel.entries.end(), cycle.begin(), cycle.end());
    support::write_text(dir / "list", lines(reel.entries));
    const Outcome one = expect_same_with_threads(dir, {"list", "out.fli"});
    EXPECT_EQ(one.status, 0) << one.err;
    reel.frames = frames_of(one.animation);
    return reel;
}

void save(const RndWriter& w, const fs::path& path) { ASSERT_TRUE(w.save(path.string())) << path; }

#if defined(REELSMITH_MAKE_REELS) && defined(REELSMITH_MAKE_BENCH_REELS)
TEST(Threads, ReelsAndTheExampleComeOutAsWithOneThread) {
    ScratchDir example;
    for (const auto& e : fs::directory_iterator(fs::path(REELSMITH_SOURCE_DIR) / "examples"))
        if (e.path().extension() != ".cpp") fs::copy_file(e.path(), example / e.path().filename().string());
    ScratchDir reels;
    ASSERT_EQ(support::run_program(REELSMITH_MAKE_REELS, {reels.path().string()}, reels.path()).status, 0);
    ScratchDir bench;
    ASSERT_EQ(support::run_program(REELSMITH_MAKE_BENCH_REELS, {"--frames", "150", bench.path().string()}, bench.path()).status, 0);
    struct Case {
        const fs::path& dir;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {example.path(), {"show.lst", "out.fli"}},
        {example.path(), {"-d", "show.lst", "out.fli", "9"}},
        {example.path(), {"-c", "show.lst", "out.fli"}},
        {reels.path(), {"outlines.lst", "out.fli"}},
        {reels.path(), {"layers.lst", "out.fli"}},
        {reels.path(), {"sparse.lst", "out.fli"}},
        {reels.path(), {"rounding.lst", "out.fli"}},
        {bench.path(), {"slides.lst", "out.fli"}},
        {bench.path(), {"replay.lst", "out.fli"}},
        {bench.path(), {"mix.lst", "out.fli"}},
        {bench.path(), {"-d", "mix.lst", "out.fli"}},
    };
    for (const Case& c : cases) {
        const Outcome one = expect_same_with_threads(c.dir, c.words);
        EXPECT_EQ(one.status, 0) << one.err;
    }
}
#endif

// A slide without a colour record draws in the colour the slide before it
// left, whichever thread draws it; a replay frame between them changes
// nothing of that colour, and the first slide of a run draws in the
// starting colour.
TEST(Threads, TheDrawingColorCarriesIntoTheNextSlide) {
    ScratchDir dir;
    support::write_file(dir / "red.sld", box_slide(1, 0));
    support::write_file(dir / "green.sld", box_slide(2, 30));
    support::write_file(dir / "plain.sld", box_slide(-1, 60));
    support::write_file(dir / "lib.slb", support::build_library({{"PLAIN", box_slide(-1, 50)}, {"BLUE", box_slide(9, 10)}}));
    save(replay(10), dir / "surface.rnd");
    // Runs of colourless slides of every length after each colour.
    const std::vector<std::string> cycle = {"red.sld",      "plain.sld",      "green.sld", "lib(plain).sld",
                                            "plain.sld",    "lib(blue).sld",  "surface.rnd", "plain.sld",
                                            "plain.sld",    "red.sld",        "surface.rnd", "surface.rnd",
                                            "lib(plain).sld", "green.sld",    "plain.sld", "plain.sld", "plain.sld"};
    const auto [entries, frames] = convert_cycles(dir.path(), {"plain.sld"}, cycle);
    ASSERT_EQ(frames.size(), entries.size());
    // The fixture holds the dependency: each colourless slide drew in the
    // colour of the last colour record before it.
    uint8_t color = 0;  // the drawing colour of a run's start: the first slide draws nothing to see
    for (size_t k = 0; k < entries.size(); ++k) {
        const std::string& e = entries[k];
        if (e == "red.sld") color = 1;
        if (e == "green.sld") color = 2;
        if (e == "lib(blue).sld") color = 9;
        if (e.ends_with(".rnd")) continue;
        const std::vector<uint8_t> expected = color == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{color};
        EXPECT_EQ(drawn_colors(frames[k]), expected) << "frame " << k << ", " << e;
    }
    expect_same_with_threads(dir.path(), {"-c", "list", "out.fli"});
}

// A replay frame whose drawing ends early at a polygon without vertices is
// the previous frame's pixels in the combined palette: after a slide, after
// a whole replay frame, after another such frame, and as the first frame.
TEST(Threads, AReplayFrameThatEndsEarlyKeepsThePreviousPixels) {
    ScratchDir dir;
    support::write_file(dir / "box.sld", box_slide(5, 0));
    support::write_file(dir / "other.sld", box_slide(6, 40));
    save(replay(10), dir / "whole.rnd");
    save(replay(30), dir / "other.rnd");
    save(replay(50, true, 0), dir / "stop.rnd");   // ends before its first polygon
    save(replay(20, true, 7), dir / "late.rnd");   // ends after seven polygons
    const std::vector<std::string> cycle = {"box.sld",   "stop.rnd",  "stop.rnd",  "whole.rnd", "late.rnd",
                                            "other.sld", "late.rnd",  "stop.rnd",  "late.rnd",  "other.rnd",
                                            "stop.rnd",  "whole.rnd", "box.sld",   "other.sld", "late.rnd"};
    const auto [entries, frames] = convert_cycles(dir.path(), {"stop.rnd", "late.rnd"}, cycle);
    ASSERT_EQ(frames.size(), entries.size());
    EXPECT_TRUE(drawn_colors(frames[0]).empty());
    for (size_t k = 1; k < entries.size(); ++k) {
        const bool early = entries[k] == "stop.rnd" || entries[k] == "late.rnd";
        EXPECT_EQ(frames[k].pixels == frames[k - 1].pixels, early) << "frame " << k << ", " << entries[k];
    }
    expect_same_with_threads(dir.path(), {"-d", "list", "out.fli"});
}

// A failing entry among good ones, early, in the middle or last: the same
// messages, the same status, the earlier file left as it was and nothing
// beside it; the entries that only warn still give their frames.
TEST(Threads, AFailingEntryEndsTheRunAsWithOneThread) {
    ScratchDir dir;
    support::write_file(dir / "box.sld", box_slide(5, 0));
    support::write_file(dir / "lib.slb", support::build_library({{"BOX", box_slide(3, 20)}}));
    save(replay(10), dir / "whole.rnd");
    save(replay(40, true, 3), dir / "late.rnd");
    // Damaged files.
    support::SlideLayout unended;
    unended.records = {support::color(4), support::full_vector(0, 0, 200, 100)};
    unended.end_word = false;
    support::write_file(dir / "unended.sld", support::build_slide(unended));
    support::SlideLayout fill;
    fill.records = {support::full_vector(0, 0, 9, 9), support::fill_start(), support::fill_vertex(1, 1),
                    support::fill_vertex(5, 1), support::fill_end()};
    support::write_file(dir / "fill.sld", support::build_slide(fill));
    RndWriter cut = replay(20);
    cut.cut(cut.size() - 3);  // the last polygon ends inside a vertex: a read error, not a stop
    save(cut, dir / "cut.rnd");
    RndWriter foreign = replay(25);
    foreign.byte(support::kRecordClear);  // a record other than a polygon among the polygons
    save(foreign, dir / "foreign.rnd");
    RndWriter continuous;
    support::RndParams params;
    params.colors = 0;
    continuous.short_header(params).color_map({{1, 2, 3}});
    save(continuous, dir / "continuous.rnd");
    support::write_text(dir / "short.rnd", "too short for a header");

    const char* const bad[] = {
        "missing.sld", "missing.rnd",    "lib(nothere).sld", "nolib(box).sld", "unended.sld", "fill.sld",
        "cut.rnd",     "foreign.rnd",    "continuous.rnd",   "short.rnd",      "lib(box",
    };
    const std::vector<std::string> good = {"box.sld", "whole.rnd", "lib(box).sld", "late.rnd", "box.sld"};
    for (const char* entry : bad) {
        for (const size_t at : {size_t{1}, size_t{30}, size_t{60}}) {
            SCOPED_TRACE(std::string(entry) + " as entry " + std::to_string(at));
            std::vector<std::string> entries;
            for (size_t k = 0; k < at; ++k) entries.push_back(good[k % good.size()]);
            entries.push_back(entry);
            if (at < 60)
                for (size_t k = 0; k < 30; ++k) entries.push_back(good[k % good.size()]);
            support::write_text(dir / "list", lines(entries));
            const Outcome one = expect_same_with_threads(dir.path(), {"list", "out.fli"});
            if (std::string(entry) == "cut.rnd") {
                EXPECT_EQ(one.status, 0) << one.err;
                EXPECT_EQ(frames_of(one.animation).size(), entries.size());
            } else {
                EXPECT_NE(one.status, 0);
                EXPECT_EQ(one.animation, kEarlier);
                EXPECT_FALSE(one.err.empty() && one.out.empty());
            }
        }
    }
    // With the dump, the lines of the files before the failing one come first.
    support::write_text(dir / "list", lines({"whole.rnd", "late.rnd", "box.sld", "late.rnd", "unended.sld", "whole.rnd"}));
    expect_same_with_threads(dir.path(), {"-d", "list", "out.fli"});
}

}  // namespace
