// What drawing a slide costs in system calls once its file was found: the
// open, an fstat, one read of the slide and the close for a slide file; for a
// slide of a library one read more of the library's header and first
// directory entries, and one more for each further piece of the directory
// its entry lies in. No lookup of a name is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "platform/path_lookup.hpp"
#include "platform/path_lookup_syscalls.hpp"
#include "slide/reader.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace support;

SlideLayout line(int16_t y) {
    SlideLayout s;
    s.records = {color(3), full_vector(10, y, 300, y)};
    return s;
}

TEST(SlideSystemCalls, ASlideCostsItsOpenAnFstatItsReadsAndItsClose) {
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
    const int reads_per_round = 1 + 2 + 3;
    constexpr int kRounds = 4;
    // Found as the frame list finds them, before anything is counted.
    path_lookup::Directories directories;
    std::vector<path_lookup::Location> files;
    for (const std::string& entry : frames) files.push_back(directories.locate(slide::file_name(entry), (dir / "list").string()));
    slide::SlideReader reader(0);
    std::vector<uint8_t> screen(core::kScreenBytes);
    const auto draw_all = [&] {
        for (size_t f = 0; f < frames.size(); ++f)
            if (reader.draw(frames[f], files[f], core::ScreenView(screen.data(), screen.size()))) return false;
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
    EXPECT_EQ(counts->reads, kRounds * reads_per_round) << counts->text();
    EXPECT_EQ(counts->closes, draws) << counts->text();
    EXPECT_EQ(counts->total(), 3 * draws + kRounds * reads_per_round) << counts->text();
}

}  // namespace
