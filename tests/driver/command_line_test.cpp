#include "driver/command_line.hpp"
#include "driver/conversion.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

// The options a command line gives, or null when it ends the program at once.
std::optional<reelsmith::Options> options_of(std::vector<std::string> words) {
    words.insert(words.begin(), "reelsmith");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();  // the banner
    auto read = reelsmith::read_command_line(static_cast<int>(words.size()), argv.data());
    testing::internal::GetCapturedStdout();
    if (auto* options = std::get_if<reelsmith::Options>(&read)) return *options;
    return std::nullopt;
}

TEST(CommandLine, ThreadCountOfTheJWord) {
    struct Case {
        std::vector<std::string> words;
        int threads;
    } cases[] = {
        {{"list", "out"}, 0},  // as many as the cores
        {{"-j1", "list", "out"}, 1},
        {{"-j4", "list", "out"}, 4},
        {{"-J12", "list", "out"}, 12},
        {{"-j", "list", "out"}, 0},
        {{"-j0", "list", "out"}, 0},
        {{"-jx", "list", "out"}, 0},
        {{"-j3x", "list", "out"}, 3},  // the digits up to the first other character
        {{"-j256", "list", "out"}, 256},
        {{"-j257", "list", "out"}, reelsmith::kMostThreads},
        {{"-j99999999999999999999", "list", "out"}, reelsmith::kMostThreads},
        {{"-j2", "-j5", "list", "out"}, 5},  // the last one counts
        {{"-j2", "-v", "list", "out"}, 2},
    };
    for (const Case& c : cases) {
        const auto options = options_of(c.words);
        ASSERT_TRUE(options) << c.words.front();
        EXPECT_EQ(options->threads, c.threads) << c.words.front();
        EXPECT_EQ(options->list_name, "list");
    }
    // After the list's name -j is a word like any other: the speed word.
    const auto after = options_of({"list", "out", "-j4"});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->threads, 0);
}

// The threads a conversion makes its frames with: never more than the cores
// the process may use, whatever -j asks for; all of them without -j; one with
// the preview.
TEST(CommandLine, ThreadsAreHeldToTheCores) {
    struct Case {
        std::vector<std::string> words;
        int cores;
        int threads;
    } cases[] = {
        {{"-j256", "list", "out"}, 15, 15},
        {{"-j256", "list", "out"}, 1, 1},
        {{"-j2", "list", "out"}, 15, 2},
        {{"-j1", "list", "out"}, 15, 1},
        {{"-j16", "list", "out"}, 16, 16},
        {{"list", "out"}, 15, 15},
        {{"-j0", "list", "out"}, 4, 4},
        {{"-j8", "-v", "list", "out"}, 15, 1},
        {{"-v", "list", "out"}, 15, 1},
    };
    for (const Case& c : cases) {
        const auto options = options_of(c.words);
        ASSERT_TRUE(options) << c.words.front();
        EXPECT_EQ(reelsmith::threads_to_use(*options, c.cores), c.threads) << c.words.front() << " on " << c.cores;
    }
}

}  // namespace
