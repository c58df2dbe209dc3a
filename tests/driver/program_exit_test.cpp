#include "driver/program_exit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/messages.hpp"
#include "platform/atomic_file.hpp"
#include "raster/scan.hpp"
#include "support/files.hpp"
#include "support/slidewriter.hpp"

namespace {

using program_exit::Stop;
using program_exit::Stream;

struct StopCase {
    const char* what;
    Stop stop;
    int status;
    std::string out;  // standard output is a file, so "pending" waits in its buffer
    std::string err;
};

std::vector<StopCase> stop_cases() {
    return {
        {"a missing block", messages::block_not_available(), 1, "pendingSorry, bub, not available.\n", ""},
        {"the abnormal end", messages::abnormal_end(), 3, "", "Abnormal program termination\r\n"},
        {"the abnormal end after its own lines",
         messages::abnormal_end("Item in file is not a colour mapped polygon.\nCode received = 2006\n"), 3, "",
         "Item in file is not a colour mapped polygon.\nCode received = 2006\nAbnormal program termination\r\n"},
        {"a broken check of the rasterizer", messages::raster_check_failed(raster::Error{raster::Check::kVertexCount, {}, 11}),
         3, "", "Assertion failed: nvert <= 10, file rasta.cpp, line 331\nAbnormal program termination\r\n"},
        {"a stop on standard error", Stop{255, Stream::kStandardError, "Cannot create FLI file: x.fli\n"}, 255,
         "pending", "Cannot create FLI file: x.fli\n"},
        {"a stop on standard output", Stop{255, Stream::kStandardOutput, "Error reading slide file: A.SLD.\n"}, 255,
         "pendingError reading slide file: A.SLD.\n", ""},
        {"a quiet end", Stop{}, 0, "pending", ""},
    };
}

// Every end takes away the new file not yet in place and prints exactly its
// text on its stream; an abnormal end loses what standard output still held.
TEST(EndProgram, PrintsTheStopRemovesNewFilesAndEndsWithItsStatus) {
    for (const StopCase& c : stop_cases()) {
        SCOPED_TRACE(c.what);
        support::ScratchDir dir;
        const std::string target = (dir / "anim.fli").string();
        const auto r = support::run_child([&]() -> int {
            if (atomic_file::create(target.c_str()) < 0) return 99;
            std::fputs("pending", stdout);
            program_exit::end_program(c.stop);
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(support::hidden_files(dir.path().string()), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// With both streams in one file the order shows: standard output is flushed
// before a stop's text, except on the abnormal end.
TEST(EndProgram, BothStreamsInOneLogReadInOrder) {
    for (const StopCase& c : stop_cases()) {
        SCOPED_TRACE(c.what);
        const auto r = support::run_child([&]() -> int {
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
            std::fputs("pending", stdout);
            program_exit::end_program(c.stop);
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.stop.abnormal ? c.err : "pending" + c.stop.text);
    }
}

TEST(StartProgram, ClosedStandardDescriptorsGoToDevNullAndSignalsAreGuarded) {
    const auto r = support::run_child([] {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        program_exit::start_program();
        const bool reopened = ::fcntl(STDIN_FILENO, F_GETFD) != -1 && ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
        // The next file opened no longer takes a standard descriptor's place.
        const int next = ::open("/dev/null", O_RDONLY);
        struct sigaction xfsz {};
        ::sigaction(SIGXFSZ, nullptr, &xfsz);
        std::fprintf(stderr, "%d %d %d", reopened, next > STDERR_FILENO, xfsz.sa_handler == SIG_IGN);
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "1 1 1");
}

}  // namespace
