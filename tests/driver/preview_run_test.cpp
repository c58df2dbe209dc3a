// The preview in whole runs of the program: the animation made with -v is the
// one made without it, whether a window is shown or not; the window shows
// every frame as written; the preview is closed before the driver's fatal
// messages; and the animation's speed paces the preview. Where the window
// is not the program's own it is a fake that records what it was shown, and
// the clock a fake that only moves when it is waited on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion.hpp"
#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "platform/preview_window.hpp"
#include "support/fake_window.hpp"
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

// Every reason the window can be missing, in the one line said for it.
TEST(PreviewNotice, SaysWhyInOneLine) {
    using preview_window::NoWindow;
    struct Case {
        preview_window::Unavailable why;
        const char* said;
    };
    const Case cases[] = {
        {{NoWindow::kNotBuiltIn}, "Preview window not available: this build has no window support (SDL2).\n"},
        {{NoWindow::kNoDisplay}, "Preview window not available: no display to open it on.\n"},
        {{NoWindow::kLibraryNotLoaded, "libSDL2-2.0.so.0: cannot open shared object file: No such file or directory"},
         "Preview window not available: SDL2 cannot be loaded: libSDL2-2.0.so.0: cannot open shared object file: "
         "No such file or directory.\n"},
        {{NoWindow::kFunctionNotFound, "SDL_PollEvent"},
         "Preview window not available: SDL2 cannot be loaded: SDL_PollEvent not found.\n"},
        // SDL's own account ends the sentence: its full stops and line ends go.
        {{NoWindow::kVideoFailed, "No available video device"},
         "Preview window not available: No available video device.\n"},
        {{NoWindow::kVideoFailed, "Couldn't open X11 display.\n."}, "Preview window not available: Couldn't open X11 display.\n"},
        {{NoWindow::kVideoFailed, "x. y"}, "Preview window not available: x. y.\n"},
        {{NoWindow::kVideoFailed, ""}, "Preview window not available: unknown reason.\n"},
        {{NoWindow::kVideoFailed, ".\n."}, "Preview window not available: unknown reason.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(messages::preview_unavailable(c.why), c.said);
    }
}

// The preview's parts in a child: a fake window that records into LOG and
// the fake clock.
struct FakeParts {
    std::shared_ptr<support::WindowLog> log = std::make_shared<support::WindowLog>();
    support::FakeClock clock;
    reelsmith::PreviewParts parts{support::open_fake_window(log), &clock};
};

// In the child: converts with -v through a fake window, then compares every
// frame the window was shown with the frames of the animation file.
[[noreturn]] void convert_and_compare(const std::filesystem::path& dir) {
    if (chdir(dir.c_str()) != 0) std::_Exit(10);
    FakeParts fake;
    std::string a0 = "reelsmith", a1 = "-v", a2 = "list", a3 = "out";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    if (reelsmith::run(4, argv, fake.parts).status != 0) std::_Exit(11);
    const flicheck::File f = flicheck::check_file(support::read_file("out.fli"));
    if (!f.errors.empty() || f.pictures.size() < 2) std::_Exit(12);
    const size_t frames = f.pictures.size() - 1;  // the loop frame follows the last
    std::fprintf(stderr, "%zu of %zu frames shown", fake.log->shown.size(), frames);
    size_t differ = 0;
    for (size_t k = 0; k < std::min(frames, fake.log->shown.size()); ++k) {
        const support::WindowLog::Shown& shown = fake.log->shown[k];
        if (!std::equal(shown.screen.begin(), shown.screen.end(), f.pictures[k].pixels.begin()) ||
            !std::equal(shown.palette.begin(), shown.palette.end(), f.pictures[k].palette.begin()))
            ++differ;
    }
    std::fprintf(stderr, ", %zu differ, window \"%s\" %s\n", differ, fake.log->title.c_str(),
                 fake.log->closed ? "closed" : "open");
    std::_Exit(0);
}

TEST(PreviewRun, WindowShowsEachFrameAsWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Slides s;  // three slides, each unlike the one before
    EXPECT_EXIT(convert_and_compare(s.dir.path()), testing::ExitedWithCode(0),
                "^3 of 3 frames shown, 0 differ, window \"REELSMITH\" closed\n$");
}

// In the child: runs the program through a fake window that says on standard
// error when it is opened, shown a frame and closed, with standard output
// joined to it, so that the order of everything shows. A window never
// opened is said after the run, before its stop. Where OPEN_WINDOW is given,
// it opens the window in place of the fake.
[[noreturn]] void run_main_narrated(const std::filesystem::path& dir, std::vector<std::string> args,
                                    preview_window::WindowOrWhyNot (*open_window)(const std::string&) = nullptr) {
    if (chdir(dir.c_str()) != 0) std::_Exit(100);
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    FakeParts fake;
    fake.log->narrate = true;
    if (open_window != nullptr) fake.parts.open_window = open_window;
    args.insert(args.begin(), "reelsmith");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const program_exit::Stop stop = reelsmith::run(static_cast<int>(args.size()), argv.data(), fake.parts);
    if (fake.log->opened == 0) std::fputs("window: never opened\n", stderr);
    program_exit::end_program(stop);
}

TEST(PreviewRun, PreviewIsClosedBeforeEachFatalMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> args;
        int status;
        std::string tail;  // what the run ends with, as a pattern
    };
    const Case cases[] = {
        {"replay file missing in the first pass, before the preview", "gone.rnd\n", {"-v", "list", "out"}, 255,
         "\nwindow: never opened\nCannot open rendering replay file: GONE.RND\n$"},
        {"animation not created, before the preview", "box.sld\n", {"-v", "list", "nodir/out"}, 255,
         "\nwindow: never opened\nCannot create FLI file: nodir/out.fli\n$"},
        {"slide missing after a frame was shown", "box.sld\nnothere.sld\n", {"-v", "list", "out"}, 255,
         "\nwindow: opened\nwindow: shown\nwindow: closed\nError reading slide file: NOTHERE.SLD.\n$"},
        {"finished run", "box.sld\ncross.sld\n", {"-v", "list", "out"}, 0,
         "\nwindow: opened\nwindow: shown\nwindow: shown\nwindow: closed\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slides s;
        support::write_text(s.dir / "list", c.list);
        EXPECT_EXIT(run_main_narrated(s.dir.path(), c.args), testing::ExitedWithCode(c.status), c.tail);
    }
}

// Without a window the notice is said once, where the window would have
// opened, and the run goes on to the end (status 0: the animation finished).
TEST(PreviewRun, WithoutAWindowTheNoticeComesOnceAndTheRunGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        preview_window::WindowOrWhyNot (*open_window)(const std::string&);
        std::string notice;  // a pattern
    };
    const Case cases[] = {
        {"no display",
         [](const std::string&) {
             return preview_window::WindowOrWhyNot(preview_window::Unavailable{preview_window::NoWindow::kNoDisplay});
         },
         "no display to open it on"},
        // SDL2 looked for under a name that is not found, on the test's own
        // video driver.
        {"no SDL2 on the machine",
         [](const std::string& title) { return preview_window::SdlWindow::open("libSDL2-no-such.so.0", title); },
         preview_window::window_supported() ? "SDL2 cannot be loaded: [^\n]*libSDL2-no-such\\.so\\.0[^\n]*[^.\n]"
                                            : "this build has no window support \\(SDL2\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Slides s;
        EXPECT_EXIT(run_main_narrated(s.dir.path(), {"-v", "list", "out"}, c.open_window), testing::ExitedWithCode(0),
                    "\nPreview window not available: " + c.notice + "\\.\nwindow: never opened\n$");
    }
}

// The abnormal end of the replay reader (a record other than a polygon among
// the polygons) leaves the preview as it is: open, with nothing closed.
TEST(PreviewRun, AbnormalEndLeavesThePreviewOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Slides s;
    support::RndWriter w;
    w.short_header().color_map({{0, 0, 0}, {63, 0, 0}}).poly(1, {{10, 10}, {50, 10}, {30, 40}}).clear();
    w.save((s.dir / "odd.rnd").string());
    support::write_text(s.dir / "list", "box.sld\nodd.rnd\n");
    const std::string tail = "\nwindow: opened\nwindow: shown\n\nItem in file is not a colour mapped polygon.\n"
                             "Code received = 2006\nAbnormal program termination\r\n$";
    EXPECT_EXIT(run_main_narrated(s.dir.path(), {"-v", "list", "out"}), testing::ExitedWithCode(3), tail);
}

// In the child: converts a list of three slides with -v at SPEED through the
// program's entry point, on a fake window that is asked to close once
// CLOSE_AFTER frames were shown, paced by a fake clock, and reports how long
// it was asked to wait in all.
[[noreturn]] void convert_paced(const std::filesystem::path& dir, const char* speed, size_t close_after) {
    if (chdir(dir.c_str()) != 0) std::_Exit(10);
    FakeParts fake;
    fake.log->close_after_shown = close_after;
    std::string a0 = "reelsmith", a1 = "-v", a2 = "list", a3 = "out", a4 = speed;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    if (reelsmith::run(5, argv, fake.parts).status != 0) std::_Exit(11);
    std::fprintf(stderr, "waited %lld ns, %zu shown\n", static_cast<long long>(fake.clock.waited_since(0).count()),
                 fake.log->shown.size());
    std::_Exit(0);
}

TEST(PacedRun, TheAnimationsSpeedReachesThePreview) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    support::ScratchDir dir;
    support::SlideLayout s;
    s.records = {support::color(3), support::full_vector(10, 10, 300, 150)};
    support::write_file(dir / "a.sld", support::build_slide(s));
    support::write_text(dir / "list", "a.sld\na.sld\na.sld\n");
    struct Case {
        int speed;
        size_t close_after;  // frames shown before the window is asked to close
        int held;            // frames held for the whole delay
        int shown;
    };
    // Time stands still but for the waits: each of the three frames is held
    // the whole delay, the last one before the window closes; a window asked
    // to close ends the waiting, and the run goes on to the end.
    const Case cases[] = {{7, SIZE_MAX, 3, 3}, {20, SIZE_MAX, 3, 3}, {20, 2, 1, 2}, {20, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", closed after " << c.close_after);
        const std::string want = "^waited " + std::to_string(c.held * support::ticks(c.speed).count()) + " ns, " +
                                 std::to_string(c.shown) + " shown\n$";
        EXPECT_EXIT(convert_paced(dir.path(), std::to_string(c.speed).c_str(), c.close_after),
                    testing::ExitedWithCode(0), want);
    }
}

}  // namespace
