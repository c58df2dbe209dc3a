// The conversion in process: it makes what the program makes, and a second
// conversion in the same process starts afresh.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/conversion.hpp"
#include "driver/program_exit.hpp"
#include "support/run.hpp"
#include "support/slidewriter.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "REELSMITH V1.0\n";

// Runs the conversion of OPTIONS, keeping what it printed.
struct InProcess {
    program_exit::Stop stop;
    std::string out;
    std::string err;
};

InProcess convert_in_process(const reelsmith::Options& options) {
    InProcess run;
    // A finished run holds the process's signals back until it ends; the
    // test program goes on.
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.stop = reelsmith::convert(options);
    std::fflush(stdout);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

TEST(Conversion, InProcessMakesWhatTheProgramMakesAndAgainTheSame) {
    support::ScratchDir dir;
    fs::copy(fs::path(REELSMITH_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
    const support::RunResult program =
        support::run_reelsmith({"show.lst", "program.fli", "20"}, dir.path(), {"SDL_VIDEODRIVER=dummy"});
    ASSERT_EQ(program.status, 0) << program.err;

    const fs::path home = fs::current_path();
    fs::current_path(dir.path());
    std::vector<InProcess> runs;
    for (const char* name : {"first.fli", "second.fli"}) {
        reelsmith::Options options;
        options.list_name = "show.lst";
        options.animation_name = name;
        options.speed = 20;
        runs.push_back(convert_in_process(options));
    }
    fs::current_path(home);

    const std::string made = support::read_text(dir / "program.fli");
    ASSERT_FALSE(made.empty());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].stop.status, 0);
        EXPECT_EQ(runs[i].stop.text, "");
        EXPECT_FALSE(runs[i].stop.abnormal);
        EXPECT_EQ(kBanner + runs[i].out, program.out);
        EXPECT_EQ(runs[i].err, program.err);
    }
    EXPECT_TRUE(support::read_text(dir / "first.fli") == made);
    EXPECT_TRUE(support::read_text(dir / "second.fli") == made);
}

}  // namespace
