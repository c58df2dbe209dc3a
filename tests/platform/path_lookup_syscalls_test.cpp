// What opening and reading a file costs in system calls once the listings of
// its directories are kept: the open, one fstat, one read of the whole file
// and the close, whichever spelling or directory it is found under; a link
// costs a stat more; what is refused is never opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/path_lookup.hpp"
#include "platform/path_lookup_syscalls.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using path_lookup::OpenFailure;

int64_t long_after() { return std::numeric_limits<int64_t>::max() / 2; }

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

// Opens NAME as a frame's reader does and reads it whole in one read of its
// size and a byte more; true when that gave FAILURE (and, opened, the file).
bool open_and_read(const std::string& name, const std::string& also_in, path_lookup::NameCache& cache, OpenFailure failure) {
    const path_lookup::ReadOnlyFile file = path_lookup::open_regular(name, also_in, &cache);
    if (file.failure() != failure) return false;
    if (!file.is_open()) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(file.status().st_size) + 1);
    return file.read_at(0, bytes) == static_cast<size_t>(file.status().st_size);
}

TEST_F(PathLookupSystemCalls, ARegularFileCostsItsOpenAnFstatOneReadAndItsClose) {
    struct Case {
        const char* what;
        std::string name;
        std::string also_in;
        OpenFailure failure;
        int opens, stats, reads, closes;  // for each opening; -1: not counted
    };
    const Case cases[] = {
        {"another case, from the other directory", "SURF01.RND", root() + "/list", OpenFailure::kNone, 1, 1, 1, 1},
        {"as written", root() + "/GEARS.SLD", "", OpenFailure::kNone, 1, 1, 1, 1},
        {"through a directory of another case", root() + "\\SUB\\DEEP.SLD", "", OpenFailure::kNone, 1, 1, 1, 1},
        {"a link to a regular file", "LINK.SLD", root(), OpenFailure::kNone, 1, 2, 1, 1},
        // Refused: the directories are looked at again, but nothing is
        // opened. (Through directories of the test's own, which nothing
        // else changes meanwhile: a directory that changed is read again.)
        {"a FIFO", "PIPE.RND", "..", OpenFailure::kNotRegular, 0, -1, 0, 0},
        {"a directory", "DIR.SLD", "..", OpenFailure::kNotRegular, 0, -1, 0, 0},
        {"nothing of that name", "MISSING.SLD", "..", OpenFailure::kNotFound, 0, -1, 0, 0},
    };
    constexpr int kTimes = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        path_lookup::NameCache cache(long_after);  // every listing kept and trusted
        const auto counts = syscalltest::count([&] { return open_and_read(c.name, c.also_in, cache, c.failure); },
                                               [&] {
                                                   for (int k = 0; k < kTimes; ++k)
                                                       if (!open_and_read(c.name, c.also_in, cache, c.failure)) return false;
                                                   return true;
                                               });
        if (!counts) GTEST_SKIP() << "this process may not trace its child";
        EXPECT_EQ(counts->opens, kTimes * c.opens) << counts->text();
        if (c.stats >= 0) {
            EXPECT_EQ(counts->stats, kTimes * c.stats) << counts->text();
        }
        EXPECT_EQ(counts->reads, kTimes * c.reads) << counts->text();
        EXPECT_EQ(counts->closes, kTimes * c.closes) << counts->text();
        EXPECT_EQ(counts->directory_reads, 0) << counts->text();
        EXPECT_TRUE(counts->others.empty()) << counts->text();
    }
}

}  // namespace
