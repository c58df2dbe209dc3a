// Where the program finds the files a frame list names, through the real
// binary: the current directory first, then the list's own directory; names
// in any case; and only regular files are read as entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/frame.hpp"
#include "driver/frame_list.hpp"
#include "platform/path_lookup.hpp"
#include "slide/reader.hpp"
#include "slide/slide_fixture.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

using support::RunResult;
using support::ScratchDir;

const std::string kBanner = "REELSMITH V1.0\n";
const std::string kReportNone = "Palette contains 0 entries from 0 files.\n";
const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy"};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A slide of one line in colour C, so that every slide of a test differs.
void write_slide(const fs::path& path, uint8_t c) {
    support::SlideLayout s;
    s.records = {support::color(c), support::full_vector(10, c, 300, 190 - c)};
    support::write_file(path, support::build_slide(s));
}

// The frame the slide reader draws for the slide file at PATH.
std::vector<uint8_t> drawn(const fs::path& path) {
    std::vector<uint8_t> frame(core::kScreenBytes, 0);
    const std::string name = path.string();
    const auto failure = slide::SlideReader().draw(name, slidetest::located(name), core::ScreenView(frame.data(), frame.size()));
    EXPECT_FALSE(failure) << name << ": " << (failure ? slidetest::describe(*failure) : "");
    return frame;
}

// The pixels of every frame of the animation at PATH but the loop frame.
std::vector<std::vector<uint8_t>> frames_of(const fs::path& path) {
    const flicheck::File f = flicheck::check_file(support::read_file(path.string()));
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i + 1 < f.pictures.size(); ++i) frames.push_back(f.pictures[i].pixels);
    return frames;
}

TEST(Lookup, BundledExampleConvertsFromTheProjectRootAsInItsOwnDirectory) {
    ScratchDir out;
    const fs::path root = REELSMITH_SOURCE_DIR;
    const RunResult inside = support::run_reelsmith({"show.lst", (out / "inside.fli").string(), "20"}, root / "examples", kHeadless);
    ASSERT_EQ(inside.status, 0) << inside.err;
    const RunResult above = support::run_reelsmith({"examples/show.lst", (out / "above.fli").string(), "20"}, root, kHeadless);
    ASSERT_EQ(above.status, 0) << above.out << above.err;
    EXPECT_EQ(above.out, inside.out);
    EXPECT_EQ(above.err, inside.err);
    const std::string made = support::read_text(out / "above.fli");
    EXPECT_GT(made.size(), 128u);
    EXPECT_TRUE(made == support::read_text(out / "inside.fli")) << "the animations differ";
}

// A current directory and a list in sub/: A.SLD is in both, B.SLD only in
// sub/, C.SLD only in one of two directories whose names differ in case.
class ListDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"sub", "sub/aRT", "sub/arT"}) fs::create_directory(dir_ / d);
        write_slide(dir_ / "a.sld", 1);
        write_slide(dir_ / "sub/a.sld", 2);
        write_slide(dir_ / "sub/b.sld", 3);
        write_slide(dir_ / "sub/arT/c.sld", 4);
    }
    RunResult run(const std::vector<std::string>& args) { return support::run_reelsmith(args, dir_.path(), kHeadless); }

    ScratchDir dir_;
};

TEST_F(ListDirectory, CurrentDirectoryFirstThenTheListsDirectory) {
    support::write_text(dir_ / "sub/list", "a.sld\nb.sld\nART\\C.SLD\nsub\\b.sld\n");
    const RunResult r = run({"sub/list", "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const auto frames = frames_of(dir_ / "out.fli");
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[0] == drawn(dir_ / "a.sld")) << "A.SLD of the current directory comes first";
    EXPECT_TRUE(frames[1] == drawn(dir_ / "sub/b.sld"));
    EXPECT_TRUE(frames[2] == drawn(dir_ / "sub/arT/c.sld")) << "C.SLD is in the second of aRT and arT";
    EXPECT_TRUE(frames[3] == drawn(dir_ / "sub/b.sld"));
}

// Reading the list locates every entry's file, as the readers then open it:
// the current directory first, then the list's; a library is its ".slb"
// file; what is found nowhere keeps the name from the current directory.
TEST_F(ListDirectory, ReadingTheListLocatesEveryEntrysFile) {
    fs::create_directory(dir_ / "sub/dir.rnd");
    support::write_file(dir_ / "sub/House.slb", {});
    support::write_text(dir_ / "sub/list",
                        "a.sld\nb.sld\nART\\C.SLD\nhouse(door).sld\nHOUSE(DOOR.SLD\nmissing.rnd\ndir.rnd\na.sld\n");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir_.path());
    auto read = reelsmith::FrameList::read("sub/list");
    fs::current_path(old_cwd);
    ASSERT_TRUE(std::holds_alternative<reelsmith::FrameList>(read));
    const reelsmith::FrameList& list = std::get<reelsmith::FrameList>(read);
    using path_lookup::OpenFailure;
    const path_lookup::Location want[] = {
        {"a.sld", OpenFailure::kNone},
        {"sub/b.sld", OpenFailure::kNone},
        {"sub/arT/c.sld", OpenFailure::kNone},
        {"sub/House.slb", OpenFailure::kNone},
        {"", OpenFailure::kNotFound},  // names no file
        {"MISSING.RND", OpenFailure::kNotFound},
        {"sub/dir.rnd", OpenFailure::kNotRegular},
        {"a.sld", OpenFailure::kNone},
    };
    ASSERT_EQ(list.entries().size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(list.entries()[i]);
        EXPECT_EQ(list.location(i).path, want[i].path);
        EXPECT_EQ(list.location(i).failure, want[i].failure);
    }
}

TEST_F(ListDirectory, AnAbsoluteEntryIsNotLookedForUnderTheList) {
    // The absolute name exists only when read as relative to sub/.
    const std::string absolute = (dir_ / "gone" / "d.sld").string();
    const fs::path rebased = dir_ / "sub" / absolute.substr(1);
    fs::create_directories(rebased.parent_path());
    write_slide(rebased, 5);
    support::write_text(dir_ / "sub/list", absolute + "\n");
    const RunResult r = run({"sub/list", "out"});
    EXPECT_EQ(r.status, 255);
    const std::string entry = upper(absolute);
    EXPECT_EQ(r.out, kBanner + kReportNone + "Processing slide file " + entry + "...\nError reading slide file: " + entry + ".\n");
}

TEST_F(ListDirectory, TheAnimationMayNotBeASourceFoundInTheListsDirectory) {
    const std::string before = support::read_text(dir_ / "sub/b.sld");
    support::write_text(dir_ / "sub/list", "b.sld\n");
    const RunResult r = run({"sub/list", "sub/b.sld"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Cannot create FLI file: sub/b.sld\n");
    EXPECT_TRUE(support::read_text(dir_ / "sub/b.sld") == before);
}

// Entries that name no regular file fail at once with their entry's
// message, and nothing is read from them. A program that opened the FIFO
// would wait for a writer: the run's watchdog then kills it, as a failure.
TEST(Lookup, EntriesThatAreNotRegularFilesFailWithoutReading) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.rnd").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.sld").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.slb").c_str(), 0600), 0);
    fs::create_directory(dir / "dir.rnd");
    fs::create_directory(dir / "dir.sld");
    fs::create_symlink("/dev/zero", dir / "zero.sld");
    fs::create_symlink("/dev/null", dir / "null.rnd");
    struct Case {
        const char* entry;
        bool slide;
        std::string shown;  // the entry as its message names it
    };
    const Case cases[] = {
        {"pipe.rnd", false, "PIPE.RND"},   {"pipe.sld", true, "PIPE.SLD"}, {"pipe(x).sld", true, "PIPE"},
        {"dir.rnd", false, "DIR.RND"},     {"dir.sld", true, "DIR.SLD"},   {"/dev/zero", false, "/DEV/ZERO"},
        {"zero.sld", true, "ZERO.SLD"},    {"null.rnd", false, "NULL.RND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        support::write_text(dir / "list", std::string(c.entry) + "\n");
        const RunResult r = support::run_reelsmith({"list", "out"}, dir.path(), kHeadless);
        ASSERT_FALSE(r.timed_out) << "the entry was opened and waited on";
        EXPECT_EQ(r.status, 255);
        if (c.slide) {
            EXPECT_EQ(r.out, kBanner + kReportNone + "Processing slide file " + upper(c.entry) +
                                 "...\nError reading slide file: " + c.shown + ".\n");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, kBanner);
            EXPECT_EQ(r.err, "Cannot open rendering replay file: " + c.shown + "\n");
        }
    }
}

// The list itself may come from a FIFO: it is opened and read. The writer
// side runs beside the program; once the program has ended, a reader of our
// own lets the writer's open return, should the program never have opened it.
TEST(Lookup, TheListMayComeFromAFifo) {
    ScratchDir dir;
    write_slide(dir / "a.sld", 6);
    ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open((dir / "list").c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string list = "a.sld\n";
        EXPECT_EQ(::write(fd, list.data(), list.size()), static_cast<ssize_t>(list.size()));
        ::close(fd);
    });
    const RunResult r = support::run_reelsmith({"list", "out"}, dir.path(), kHeadless);
    const int release = ::open((dir / "list").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Cannot open script file"), std::string::npos) << r.err;
}

}  // namespace
