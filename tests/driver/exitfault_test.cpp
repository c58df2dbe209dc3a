// Faults on the way out, through the real binary: the animation's disk
// filling up at the header, in a frame and in the loop frame (a child whose
// file size limit is set at a chosen byte and which ignores SIGXFSZ, so that
// the write falls short as on a full disk), and animation names that cannot
// be created. Each run must end with its message and status and nothing else
// on standard error, which in the sanitizer build also means no memory error
// and no leak report.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/flicheck.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

using flicheck::ChildResult;

const std::string BANNER = "REELSMITH V1.0\n";
const std::string REPORT = "Palette contains 0 entries from 0 files.\n";
const std::string PROCESSING = "Processing slide file A.SLD...\nProcessing slide file B.SLD...\n";
const std::string CANNOT_CREATE = "Cannot create FLI file: ";
const std::string FRAME_ERROR = "Error creating next frame.\n";

// Two different slides, A.SLD and B.SLD, listed in that order.
struct Show {
    support::ScratchDir dir;
    Show() {
        using namespace support;
        SlideLayout a;
        a.records = {colour(7), full_vector(10, 10, 300, 190), full_vector(0, 100, 319, 100)};
        SlideLayout b;
        b.records = {colour(3), full_vector(20, 180, 200, 5), offset_vector(5, 5, 90, -40)};
        write_file(dir / "A.SLD", build_slide(a));
        write_file(dir / "B.SLD", build_slide(b));
        const std::string list = "a.sld\nb.sld\n";
        write_file(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
        fs::create_directory(dir / "taken.fli");                          // a directory in the way
        write_file(dir / "plain", std::vector<uint8_t>{'x'});            // a file used as a directory
    }
};

// Runs the program in DIR on its frame list and the animation name FLI; with FSIZE, no file of the child
// may grow past that many bytes.
ChildResult RUN_LIMITED(const fs::path& dir, const std::string& fli, std::optional<rlim_t> fsize = std::nullopt) {
    return flicheck::RUN_CHILD([&] {
        if (::chdir(dir.c_str()) != 0) return 126;
        if (fsize) {
            std::signal(SIGXFSZ, SIG_IGN);  // kept across exec: writes fail with EFBIG instead
            const rlimit limit{*fsize, *fsize};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 125;
        }
        std::string bin = REELSMITH_BIN, list = "list", out = fli;
        char* argv[] = {bin.data(), list.data(), out.data(), nullptr};
        ::execv(REELSMITH_BIN, argv);
        return 127;
    });
}

// The two frames and the loop frame of the run without a limit.
struct Layout {
    flicheck::File file;
    int32_t frame_start(size_t i) const { return file.frames.at(i).offset; }
    int32_t frame_end(size_t i) const { return file.frames.at(i).offset + file.frames.at(i).size; }
};

TEST(FullDisk, EveryWriteThatFallsShortEndsAsTheWriterPromises) {
    Show show;
    const ChildResult whole = RUN_LIMITED(show.dir.path(), "whole.fli");
    ASSERT_TRUE(whole.exited);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<uint8_t> whole_bytes = flicheck::READ_FILE((show.dir / "whole.fli").string());
    const Layout ref{flicheck::CHECK(whole_bytes)};
    ASSERT_TRUE(ref.file.errors.empty()) << ref.file.errors.front();
    ASSERT_EQ(ref.file.frames.size(), 3u);

    struct Case {
        const char* what;
        rlim_t limit;
        int status;
        std::string out;
        std::string err;
        std::function<void(const std::vector<uint8_t>&)> left;  // what the file holds afterwards
    };
    const Case cases[] = {
        {"header", 100, 255, BANNER + REPORT, CANNOT_CREATE + "out.fli\n",
         [](const std::vector<uint8_t>& f) { EXPECT_EQ(f.size(), 100u) << "what was written stays"; }},
        // The first frame falls short: the file is cut back to the header,
        // and the loop frame (from the cleared previous-frame screen to the
        // first frame, colours and all) does not fit either, so the header
        // is never rewritten.
        {"first frame", static_cast<rlim_t>(ref.frame_start(0) + 100), 255,
         BANNER + REPORT + "Processing slide file A.SLD...\n", FRAME_ERROR,
         [&](const std::vector<uint8_t>& f) {
             EXPECT_EQ(f.size(), static_cast<size_t>(ref.frame_start(0) + 100));
             EXPECT_EQ(flicheck::LONG_AT(f, 0), 0) << "SIZE as first written";
             EXPECT_EQ(flicheck::WORD_AT(f, 6), 0) << "FRAME_COUNT as first written";
         }},
        // The second frame falls short: cut back to the first frame, whose
        // empty loop frame fits, so a sound animation of one frame is left.
        {"second frame", static_cast<rlim_t>((ref.frame_start(1) + ref.frame_end(1)) / 2), 255,
         BANNER + REPORT + PROCESSING, FRAME_ERROR,
         [&](const std::vector<uint8_t>& f) {
             const flicheck::File left = flicheck::CHECK(f);
             EXPECT_TRUE(left.errors.empty()) << (left.errors.empty() ? "" : left.errors.front());
             EXPECT_EQ(left.frame_count, 1);
             ASSERT_EQ(left.pictures.size(), 2u);
             EXPECT_TRUE(left.pictures[0] == ref.file.pictures[0]);
             EXPECT_TRUE(left.pictures[1] == ref.file.pictures[0]);
         }},
        // The loop frame falls short: the writer leaves the header as first
        // written, and the driver, which does not look at END_FLI's answer,
        // still ends with status 0.
        {"loop frame", static_cast<rlim_t>(ref.frame_start(2) + 10), 0, BANNER + REPORT + PROCESSING, "",
         [&](const std::vector<uint8_t>& f) {
             ASSERT_EQ(f.size(), static_cast<size_t>(ref.frame_start(2) + 10));
             EXPECT_EQ(flicheck::LONG_AT(f, 0), 0) << "SIZE as first written";
             EXPECT_EQ(flicheck::WORD_AT(f, 6), 0) << "FRAME_COUNT as first written";
             EXPECT_TRUE(std::equal(f.begin() + 128, f.begin() + ref.frame_start(2), whole_bytes.begin() + 128))
                 << "the two frames are whole";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult r = RUN_LIMITED(show.dir.path(), "out", c.limit);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        c.left(flicheck::READ_FILE((show.dir / "out.fli").string()));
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
        const ChildResult r = RUN_LIMITED(show.dir.path(), c.fli);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, BANNER + REPORT);
        EXPECT_EQ(r.err, CANNOT_CREATE + c.fli + "\n");
    }
}

}  // namespace
