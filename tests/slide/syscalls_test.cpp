// What drawing a slide costs in system calls once the reader has met its
// directories (and its library): the open, an fstat, one read of the slide
// and the close, for a slide file and for a slide of a library, however far
// into a long directory its entry lies.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "platform/path_lookup_syscalls.hpp"
#include "slide/reader.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace support;

// A clock by which every file and directory settled long ago, so that every
// listing and library directory is kept and trusted.
int64_t long_after() { return std::numeric_limits<int64_t>::max() / 2; }

SlideLayout line(int16_t y) {
    SlideLayout s;
    s.records = {color(3), full_vector(10, y, 300, y)};
    return s;
}

TEST(SlideSystemCalls, ASlideCostsItsOpenAnFstatOneReadAndItsClose) {
    ScratchDir dir;
    fs::create_directory(dir / "list");
    fs::create_directory(dir / "here");
    write_file(dir / "list/gear.sld", build_slide(line(20)));
    std::vector<LibraryEntry> entries;
    for (int i = 0; i < 300; ++i) entries.emplace_back("S" + std::to_string(i), build_slide(line(static_cast<int16_t>(i % 190))));
    write_file(dir / "list/house.slb", build_library(entries));
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir / "here");  // the entries are found in the list's directory

    // The first slide of the library, and one past what its first read of the directory holds.
    const std::vector<std::string> frames = {"GEAR.SLD", "HOUSE(S0).SLD", "HOUSE(S250).SLD"};
    constexpr int kRounds = 4;
    slide::SlideReader reader(0, long_after);
    std::vector<uint8_t> screen(core::kScreenBytes);
    const auto draw_all = [&] {
        for (const std::string& entry : frames)
            if (reader.draw(entry, core::ScreenView(screen.data(), screen.size()), (dir / "list").string())) return false;
        return true;
    };
    const auto counts = syscalltest::count(draw_all, [&] {
        for (int round = 0; round < kRounds; ++round)
            if (!draw_all()) return false;
        return true;
    });
    fs::current_path(old_cwd);
    if (!counts) GTEST_SKIP() << "this process may not trace its child";
    const int draws = kRounds * static_cast<int>(frames.size());
    EXPECT_EQ(counts->opens, draws) << counts->text();
    EXPECT_EQ(counts->stats, draws) << counts->text();
    EXPECT_EQ(counts->reads, draws) << counts->text();
    EXPECT_EQ(counts->closes, draws) << counts->text();
    EXPECT_EQ(counts->total(), 4 * draws) << counts->text();
}

}  // namespace
