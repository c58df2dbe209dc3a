// What finding and opening a file costs in system calls. Finding reads each
// directory once, however many names are looked up in it; opening what was
// found then costs the open, one fstat, one read of the whole file and the
// close, whichever spelling or directory it was found under, and makes no
// lookup; what the lookup found no regular file for is never opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/path_lookup.hpp"
#include "platform/path_lookup_syscalls.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using path_lookup::OpenFailure;

class PathLookupSystemCalls : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"here", "list", "Sub", "dir.sld"}) fs::create_directory(root_ / d);
        for (const char* f : {"GEARS.SLD", "list/surf01.rnd", "Sub/deep.sld"}) std::ofstream(root_ / f) << f;
        fs::create_symlink(root_ / "GEARS.SLD", root_ / "link.sld");
        ASSERT_EQ(::mkfifo((root_ / "pipe.rnd").c_str(), 0600), 0);
        old_cwd_ = fs::current_path();
        // Relative names are not in the current directory: they are found in the other one.
        fs::current_path(root_ / "here");
    }
    void TearDown() override { fs::current_path(old_cwd_); }
    std::string root() const { return root_.path().string(); }

    support::ScratchDir root_;
    fs::path old_cwd_;
};

// Opens FILE as a frame's reader does and reads it whole in one read of its
// size and a byte more; true when that gave FAILURE (and, opened, the file).
bool open_and_read(const path_lookup::Location& file, OpenFailure failure) {
    const path_lookup::ReadOnlyFile opened = path_lookup::open_regular(file);
    if (opened.failure() != failure) return false;
    if (!opened.is_open()) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(opened.status().st_size) + 1);
    return opened.read_at(0, bytes) == static_cast<size_t>(opened.status().st_size);
}

TEST_F(PathLookupSystemCalls, AFoundFileCostsItsOpenAnFstatOneReadAndItsClose) {
    struct Case {
        const char* what;
        std::string name;
        std::string also_in;
        OpenFailure failure;
        int opens, stats, reads, closes;  // for each opening
    };
    const Case cases[] = {
        {"another case, from the other directory", "SURF01.RND", root() + "/list", OpenFailure::kNone, 1, 1, 1, 1},
        {"as written", root() + "/GEARS.SLD", "", OpenFailure::kNone, 1, 1, 1, 1},
        {"through a directory of another case", root() + "\\SUB\\DEEP.SLD", "", OpenFailure::kNone, 1, 1, 1, 1},
        {"a link to a regular file", "LINK.SLD", root(), OpenFailure::kNone, 1, 1, 1, 1},
        // Failures as the lookup found them: never opened.
        {"a FIFO", "PIPE.RND", "..", OpenFailure::kNotRegular, 0, 0, 0, 0},
        {"a directory", "DIR.SLD", "..", OpenFailure::kNotRegular, 0, 0, 0, 0},
        {"nothing of that name", "MISSING.SLD", "..", OpenFailure::kNotFound, 0, 0, 0, 0},
    };
    constexpr int kTimes = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const path_lookup::Location file = path_lookup::Directories().locate(c.name, c.also_in);
        const auto counts = syscalltest::count([&] { return open_and_read(file, c.failure); },
                                               [&] {
                                                   for (int k = 0; k < kTimes; ++k)
                                                       if (!open_and_read(file, c.failure)) return false;
                                                   return true;
                                               });
        if (!counts) GTEST_SKIP() << "this process may not trace its child";
        EXPECT_EQ(counts->opens, kTimes * c.opens) << counts->text();
        EXPECT_EQ(counts->stats, kTimes * c.stats) << counts->text();
        EXPECT_EQ(counts->reads, kTimes * c.reads) << counts->text();
        EXPECT_EQ(counts->closes, kTimes * c.closes) << counts->text();
        EXPECT_EQ(counts->directory_reads, 0) << counts->text();
        EXPECT_TRUE(counts->others.empty()) << counts->text();
    }
}

TEST_F(PathLookupSystemCalls, FindingManyNamesReadsEachDirectoryOnce) {
    for (int i = 0; i < 40; ++i) std::ofstream(root_ / "list" / ("frame" + std::to_string(i) + ".sld")) << i;
    path_lookup::Directories directories;
    const auto locate_all = [&] {
        for (int i = 0; i < 40; ++i) {
            // Found in the other directory, after the current one had none of it.
            const path_lookup::Location found = directories.locate("FRAME" + std::to_string(i) + ".SLD", "../list");
            if (found.path != "../list/frame" + std::to_string(i) + ".sld") return false;
        }
        return directories.locate("MISSING.SLD", "../list").path == "MISSING.SLD";
    };
    // The current directory, the one above it, and the other directory.
    ASSERT_TRUE(locate_all());
    EXPECT_EQ(directories.directories_read(), 3u);
    // Names met again, or new ones in those directories, read none again:
    // the lookups make no system call at all.
    const auto counts = syscalltest::count([] { return true; }, locate_all);
    if (!counts) GTEST_SKIP() << "this process may not trace its child";
    EXPECT_EQ(counts->total(), 0) << counts->text();
}

}  // namespace
