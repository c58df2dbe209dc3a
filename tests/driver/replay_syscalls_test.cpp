// What reading a rendering replay file costs in system calls once its path
// was found: in each pass the open, an fstat, one read of the whole file and
// the close; taking its polygons and looking up their colors makes none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/color_table.hpp"
#include "driver/messages.hpp"
#include "platform/path_lookup.hpp"
#include "platform/path_lookup_syscalls.hpp"
#include "replay/reader.hpp"
#include "replay_fixture.hpp"
#include "support/rndwriter.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ReplaySystemCalls, EachPassCostsTheOpenAnFstatOneReadAndTheClose) {
    support::ScratchDir dir;
    fs::create_directory(dir / "list");
    fs::create_directory(dir / "here");
    const replayfix::Colors map = replayfix::ramp(300, 3);
    const std::vector<std::string> entries = {"SURF01.RND", "SURF02.RND"};
    for (size_t f = 0; f < entries.size(); ++f) {
        support::RndWriter w;
        // One file has the short header and the other the long one, so the costs are shown to be
        // the same for both.
        if (f == 0) {
            w.short_header();
        } else {
            w.long_header("SECOND");
        }
        w.color_map(map);
        for (int16_t p = 0; p < 300; ++p)
            w.poly(p, {{static_cast<int16_t>(p), 10}, {static_cast<int16_t>(p + 20), 10}, {static_cast<int16_t>(p), 40}});
        ASSERT_TRUE(w.save((dir / "list" / ("surf0" + std::to_string(f + 1) + ".rnd")).string()));
    }
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir / "here");  // the entries are found in the list's directory

    // The reader and the table live through all rounds, so whatever they set up on first use is
    // paid for in the uncounted run.
    reelsmith::ColorTable colors;
    replayfix::DriverReader driver_reader(colors, false);
    replay::Reader& reader = driver_reader.reader;
    // Found as the frame list finds them, once.
    path_lookup::Directories directories;
    // The lookup makes system calls of its own. Doing it here, once for each entry, keeps them out
    // of the counts.
    std::vector<path_lookup::Location> locations;
    for (const std::string& entry : entries) locations.push_back(directories.locate(entry, (dir / "list").string()));
    const auto read_both_passes = [&](bool gather) {
        for (size_t e = 0; e < entries.size(); ++e) {
            const std::string& entry = entries[e];
            // A result from open or read_header_and_map is an error, and the tests stop at the
            // first one. map_complete is asked last, when there is a map to speak of.
            if (reader.open(entry, locations[e]) || reader.read_header_and_map(replay::Pass::kGather) ||
                !reader.map_complete())
                return false;
            // Only the uncounted first run gathers. The counted rounds find a table that is
            // already filled and no longer changes.
            if (gather) colors.gather(reader.color_map());
            reader.close();
            if (reader.open(entry, locations[e]) || reader.read_header_and_map(replay::Pass::kRender)) return false;
            reader.rewind();
            int polygons = 0;
            while (reader.next_polygon() != nullptr) ++polygons;
            reader.close();
            // All 300 polygons must arrive without a read error, or low counts could come from a
            // file that was only partly read.
            if (polygons != 300 || reader.read_error()) return false;
        }
        return true;
    };
    constexpr int kRounds = 3;
    // The first function prepares and is not counted; the numbers below fit the second alone.
    const auto counts = syscalltest::count([&] { return read_both_passes(true); }, [&] {
        for (int round = 0; round < kRounds; ++round)
            if (!read_both_passes(false)) return false;
        return true;
    });
    fs::current_path(old_cwd);
    if (!counts) GTEST_SKIP() << "this process may not trace its child";
    // Three rounds, two files and two passes make 12 openings.
    const int openings = kRounds * static_cast<int>(entries.size()) * 2;
    EXPECT_EQ(counts->opens, openings) << counts->text();
    EXPECT_EQ(counts->stats, openings) << counts->text();
    EXPECT_EQ(counts->reads, openings) << counts->text();
    EXPECT_EQ(counts->closes, openings) << counts->text();
    // The total of 48 leaves no room for any other call, which is what shows that polygons and
    // color lookups make none.
    EXPECT_EQ(counts->total(), 4 * openings) << counts->text();
}

}  // namespace
