// Faults on the way out, through the real binary: the animation's disk
// filling up at the header, in a frame and in the loop frame (a child whose
// file size limit is set at a chosen byte, so that the write falls short as
// on a full disk), and animation names that cannot be created. Each run must
// end with its message and status and nothing else on standard error, which
// in the sanitizer build also means no memory error and no leak report; a run
// that fails leaves the earlier animation as it was and no new file beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

using support::ChildResult;

const std::string kBanner = "REELSMITH V1.0\n";
const std::string kReport = "Palette contains 0 entries from 0 files.\n";
const std::string kCannotCreate = "Cannot create FLI file: ";
const std::string kFrameError = "Error creating next frame.\n";

// Two different slides, A.SLD and B.SLD, listed in that order.
struct Show {
    support::ScratchDir dir;
    Show() {
        using namespace support;
        SlideLayout a;
        a.records = {color(7), full_vector(10, 10, 300, 190), full_vector(0, 100, 319, 100)};
        SlideLayout b;
        b.records = {color(3), full_vector(20, 180, 200, 5), offset_vector(5, 5, 90, -40)};
        write_file(dir / "A.SLD", build_slide(a));
        write_file(dir / "B.SLD", build_slide(b));
        const std::string list = "a.sld\nb.sld\n";
        write_file(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
        fs::create_directory(dir / "taken.fli");                          // a directory in the way
        write_file(dir / "plain", std::vector<uint8_t>{'x'});            // a file used as a directory
    }
};

// Runs the program in DIR on its frame list and the animation name FLI; with FSIZE, no file of the child
// may grow past that many bytes (its output goes into pipes, which the limit leaves alone).
ChildResult run_limited(const fs::path& dir, const std::string& fli, std::optional<rlim_t> fsize = std::nullopt,
                        std::vector<std::string> options = {}) {
    support::ChildSetup setup;
    setup.program = REELSMITH_BIN;
    setup.args = std::move(options);
    setup.args.insert(setup.args.end(), {"list", fli});
    setup.dir = dir;
    setup.fsize = fsize;
    const support::ChildEnd end = support::Child(setup).finish();
    return ChildResult{end.exited, end.status, end.out, end.err};
}

// The bytes of the file at PATH as text, to compare whole.
std::string bytes_of(const fs::path& path) {
    const std::vector<uint8_t> b = support::read_file(path.string());
    return std::string(b.begin(), b.end());
}

TEST(FullDisk, EveryLimitEitherFinishesTheAnimationOrLeavesTheEarlierFile) {
    Show show;
    const ChildResult whole = run_limited(show.dir.path(), "whole.fli");
    ASSERT_TRUE(whole.exited);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string whole_bytes = bytes_of(show.dir / "whole.fli");
    const flicheck::File ref = flicheck::check_file(support::read_file((show.dir / "whole.fli").string()));
    ASSERT_TRUE(ref.errors.empty()) << ref.errors.front();
    ASSERT_EQ(ref.frames.size(), 3u);
    if (support::have_ffmpeg()) {
        const support::Decoded d = support::ffmpeg_frames(show.dir / "whole.fli");
        EXPECT_EQ(d.status, 0) << d.err;
        ASSERT_EQ(d.frames.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(support::frame_difference(d.frames[i], support::shown_rgb(ref.pictures[i].pixels,
                                                                                ref.pictures[i].palette)),
                      "");
    }

    // The header, the start, middle and end of each frame and of the loop
    // frame, and the whole file.
    std::vector<rlim_t> limits = {0, 1, 127, 128};
    for (const flicheck::Frame& f : ref.frames)
        for (int32_t at : {f.offset + 1, f.offset + f.size / 2, f.offset + f.size - 1, f.offset + f.size})
            limits.push_back(static_cast<rlim_t>(at));
    limits.push_back(static_cast<rlim_t>(whole_bytes.size()) + 4096);

    const std::string earlier = "the animation made before, which a failed run must leave alone";
    for (rlim_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        support::write_text(show.dir / "out.fli", earlier);
        const ChildResult r = run_limited(show.dir.path(), "out", limit);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(support::hidden_files(show.dir.path().string()), std::vector<std::string>{});
        if (limit >= whole_bytes.size()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(bytes_of(show.dir / "out.fli") == whole_bytes) << "the finished animation";
            continue;
        }
        EXPECT_EQ(r.status, 255);
        // Only the header can fall short when the file is created; every later write is a frame's.
        EXPECT_EQ(r.err, limit < 128 ? kCannotCreate + "out.fli\n" : kFrameError);
        EXPECT_EQ(bytes_of(show.dir / "out.fli"), earlier);
    }
}

// With threads the frames are written several at once: a disk that fills up
// in any of them must still end the run where one thread ends it, after the
// same messages.
TEST(FullDisk, ThreadsEndEveryLimitAsOneThreadDoes) {
    Show show;
    std::string list;
    for (int i = 0; i < 40; ++i) list += i % 3 == 0 ? "b.sld\n" : "a.sld\n";
    support::write_text(show.dir / "list", list);
    const ChildResult whole = run_limited(show.dir.path(), "whole.fli", std::nullopt, {"-j1"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const flicheck::File ref = flicheck::check_file(support::read_file((show.dir / "whole.fli").string()));
    ASSERT_TRUE(ref.errors.empty()) << ref.errors.front();
    std::vector<rlim_t> limits = {0, 200};
    for (size_t i = 0; i < ref.frames.size(); i += 3) {
        const flicheck::Frame& f = ref.frames[i];
        limits.push_back(static_cast<rlim_t>(f.offset + f.size / 2));
        limits.push_back(static_cast<rlim_t>(f.offset + f.size));
    }
    const std::string earlier = "the animation made before";
    for (rlim_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        support::write_text(show.dir / "out.fli", earlier);
        const ChildResult one = run_limited(show.dir.path(), "out", limit, {"-j1"});
        const std::string after_one = bytes_of(show.dir / "out.fli");
        for (const char* threads : {"-j3", "-j8"}) {
            support::write_text(show.dir / "out.fli", earlier);
            const ChildResult many = run_limited(show.dir.path(), "out", limit, {threads});
            EXPECT_EQ(many.status, one.status) << threads;
            EXPECT_EQ(many.out, one.out) << threads;
            EXPECT_EQ(many.err, one.err) << threads;
            EXPECT_TRUE(bytes_of(show.dir / "out.fli") == after_one) << threads;
            EXPECT_EQ(support::hidden_files(show.dir.path().string()), std::vector<std::string>{});
        }
    }
}

TEST(UnwritableAnimation, NamesThatCannotBeCreatedStopBeforeAnyFrame) {
    Show show;
    struct Case {
        const char* what;
        std::string fli;
    };
    const Case cases[] = {
        {"directory that does not exist", "nodir/out.fli"},
        {"path under a regular file", "plain/x.fli"},
        {"name of a directory", "taken.fli"},
        {"file system that takes no new files", "/proc/reelsmith-out.fli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult r = run_limited(show.dir.path(), c.fli);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kBanner + kReport);
        EXPECT_EQ(r.err, kCannotCreate + c.fli + "\n");
    }
}

}  // namespace
