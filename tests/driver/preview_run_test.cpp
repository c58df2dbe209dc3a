// The preview in whole runs of the program: the animation made with -v is the
// one made without it, whether a window is shown or not; the window ends on
// the last frame as written; the display is back in text mode before the
// driver's fatal messages; and the animation's speed paces the preview.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/conversion.hpp"
#include "driver/program_exit.hpp"
#include "platform/preview_window.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/headless.hpp"
#include "support/rndwriter.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace {

const bool kHeadlessVideo = support::use_headless_video();

using support::RunResult;
using support::ScratchDir;

const char* const kNotice = "Preview window not available: [^\n]*[^.\n]\\.\n";

// Slides whose frames differ from one to the next in colour and in place.
struct Slides {
    ScratchDir dir;
    Slides() {
        using namespace support;
        SlideLayout box;
        box.records = {color(3), full_vector(10, 10, 309, 10), common_vector(0, 100), color(41),
                       full_vector(10, 10, 309, 189), offset_vector(5, 0, 5, 60)};
        write_file(dir / "box.sld", build_slide(box));
        SlideLayout cross;
        cross.records = {color(250), full_vector(0, 0, 319, 199), color(5), full_vector(0, 199, 319, 0),
                         color(128), full_vector(160, 0, 160, 199)};
        write_file(dir / "cross.sld", build_slide(cross));
        support::write_text(dir / "list", "box.sld\ncross.sld\nbox.sld\n");
    }
};

TEST(PreviewRun, SameAnimationWithTheWindowOrWithout) {
    Slides s;
    const RunResult plain = support::run_reelsmith({"list", "plain"}, s.dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string want = support::read_text(s.dir / "plain.fli");
    ASSERT_GT(want.size(), 128u);

    struct Case {
        const char* what;
        std::vector<std::string> env;
        bool window;
    };
    // The window case runs on the driver this test program chose (offscreen,
    // or dummy under the sanitizers).
    const Case cases[] = {
        {"in a window", {}, preview_window::window_supported()},
        {"video driver that cannot start", {"SDL_VIDEODRIVER=no-such-driver"}, false},
        {"no display", {"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY="}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((s.dir / "shown.fli").c_str());
        // Through env(1), so that the case's variables replace the inherited ones.
        std::vector<std::string> words = c.env;
        words.insert(words.end(), {REELSMITH_BIN, "-v", "list", "shown"});
        const RunResult v = support::run_program("/usr/bin/env", words, s.dir.path());
        ASSERT_EQ(v.status, 0) << v.err;
        EXPECT_TRUE(support::read_text(s.dir / "shown.fli") == want) << "the animation differs with -v";
        if (c.window) {
            EXPECT_EQ(v.err, "");
        } else {
            EXPECT_TRUE(testing::internal::RE::FullMatch(v.err, kNotice)) << v.err;
        }
    }
}

// In the child: converts with -v, then compares the last picture the window
// showed with the last frame of the animation file, mapped through that
// frame's palette at the window's scale.
[[noreturn]] void convert_and_compare(const std::filesystem::path& dir) {
    if (chdir(dir.c_str()) != 0) std::_Exit(10);
    preview_window::capture_window(true);
    std::string a0 = "reelsmith", a1 = "-v", a2 = "list", a3 = "out";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    if (reelsmith::run(4, argv).status != 0) std::_Exit(11);
    const std::vector<uint32_t> shown = preview_window::captured_window();
    const flicheck::File f = flicheck::check_file(support::read_file("out.fli"));
    if (!f.errors.empty() || f.pictures.size() < 2) std::_Exit(12);
    const flicheck::Picture& last = f.pictures[f.pictures.size() - 2];  // the loop frame follows it
    if (shown.size() != 960u * 720u) std::_Exit(13);
    const int pattern[5] = {4, 4, 3, 4, 3};
    int r = 0, bad = 0;
    for (int y = 0; y < 200; ++y) {
        for (int k = 0; k < pattern[y % 5]; ++k, ++r) {
            for (int window_x = 0; window_x < 960; ++window_x) {
                const uint8_t i = last.pixels[y * 320 + window_x / 3];
                uint32_t want = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const uint8_t six = last.palette[3 * i + c];
                    want |= static_cast<uint32_t>((six << 2) | (six >> 4)) << (16 - 8 * c);
                }
                if (shown[r * 960 + window_x] != want) ++bad;
            }
        }
    }
    std::fprintf(stderr, "%d pixels differ\n", bad);
    std::_Exit(0);
}

TEST(PreviewRun, WindowEndsOnTheLastFrameAsWritten) {
    if (!preview_window::window_supported()) GTEST_SKIP() << "built without SDL2";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Slides s;
    EXPECT_EXIT(convert_and_compare(s.dir.path()), testing::ExitedWithCode(0), "^0 pixels differ\n$");
}

// In the child: runs the program with the mode changes logged on standard error and
// standard output joined to it, so that the order of everything shows.
[[noreturn]] void run_main_logged(const std::filesystem::path& dir, std::vector<std::string> args) {
    if (chdir(dir.c_str()) != 0) std::_Exit(100);
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    preview_window::log_mode_changes(true);
    args.insert(args.begin(), "reelsmith");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    program_exit::end_program(reelsmith::run(static_cast<int>(args.size()), argv.data()));
}

TEST(PreviewRun, TextModeIsBackBeforeEachFatalMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> args;
        int status;
        std::string tail;  // what the run ends with, as a pattern
    };
    const std::string shown = "\nvga: mode 13h\n(" + std::string(kNotice) + ")?";
    const Case cases[] = {
        {"replay file missing in the first pass, before graphics", "gone.rnd\n", {"-v", "list", "out"}, 255,
         "\nvga: mode 03h\nCannot open rendering replay file: GONE.RND\n$"},
        {"animation not created, before graphics", "box.sld\n", {"-v", "list", "nodir/out"}, 255,
         "\nvga: mode 03h\nCannot create FLI file: nodir/out.fli\n$"},
        {"slide missing after a frame was shown", "box.sld\nnothere.sld\n", {"-v", "list", "out"}, 255,
         shown + "vga: mode 03h\nError reading slide file: NOTHERE.SLD.\n$"},
        {"finished run", "box.sld\ncross.sld\n", {"-v", "list", "out"}, 0, shown + "vga: mode 03h\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slides s;
        support::write_text(s.dir / "list", c.list);
        EXPECT_EXIT(run_main_logged(s.dir.path(), c.args), testing::ExitedWithCode(c.status), c.tail);
    }
}

// The abnormal end of the replay reader (a record other than a polygon among
// the polygons) leaves the display as it is: graphics mode, no text mode after.
TEST(PreviewRun, AbnormalEndLeavesTheDisplayInGraphicsMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Slides s;
    support::RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 0, 0}}).poly(1, {{10, 10}, {50, 10}, {30, 40}}).clear();
    w.save((s.dir / "odd.rnd").string());
    support::write_text(s.dir / "list", "box.sld\nodd.rnd\n");
    const std::string tail = "\nvga: mode 13h\n(" + std::string(kNotice) +
                             ")?\nItem in file is not a colour mapped polygon.\nCode received = 2006\n"
                             "Abnormal program termination\r\n$";
    EXPECT_EXIT(run_main_logged(s.dir.path(), {"-v", "list", "out"}), testing::ExitedWithCode(3), tail);
}

// In the child: converts a list of three slides with -v at SPEED through the
// program's entry point, paced by a fake clock, and reports how long it was
// asked to wait in all.
[[noreturn]] void convert_paced(const std::filesystem::path& dir, const char* speed) {
    if (chdir(dir.c_str()) != 0) std::_Exit(10);
    support::FakeClock clock;
    preview_window::use_clock(&clock);
    std::string a0 = "reelsmith", a1 = "-v", a2 = "list", a3 = "out", a4 = speed;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    if (reelsmith::run(5, argv).status != 0) std::_Exit(11);
    std::fprintf(stderr, "waited %lld ns\n", static_cast<long long>(clock.waited_since(0).count()));
    std::_Exit(0);
}

TEST(PacedRun, TheAnimationsSpeedReachesThePreview) {
    if (!preview_window::window_supported()) GTEST_SKIP() << "built without SDL2";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    support::ScratchDir dir;
    support::SlideLayout s;
    s.records = {support::color(3), support::full_vector(10, 10, 300, 150)};
    support::write_file(dir / "a.sld", support::build_slide(s));
    support::write_text(dir / "list", "a.sld\na.sld\na.sld\n");
    // Time stands still but for the waits: each of the three frames is held
    // the whole delay, the last one before the window closes.
    for (const int speed : {7, 20}) {
        SCOPED_TRACE(speed);
        const std::string want = "^waited " + std::to_string(3 * support::ticks(speed).count()) + " ns\n$";
        EXPECT_EXIT(convert_paced(dir.path(), std::to_string(speed).c_str()), testing::ExitedWithCode(0), want);
    }
}

}  // namespace
