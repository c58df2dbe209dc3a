// The texts of the rasterizer's broken checks and of rendering replay
// files, byte for byte, with their streams and exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "raster/scan.hpp"

namespace {

void expect_stop(const program_exit::Stop& got, int status, program_exit::Stream stream, const std::string& text,
                 bool abnormal) {
    EXPECT_EQ(got.status, status) << text;
    EXPECT_EQ(got.stream, stream) << text;
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.abnormal, abnormal) << text;
}

TEST(ReplayMessages, BrokenRasterizerCheck) {
    // The vertex count itself is not printed.
    for (long count : {11L, 30000L}) {
        expect_stop(messages::raster_check_failed({raster::Check::kVertexCount, {}, count}), 3,
                    program_exit::Stream::kStandardError,
                    "Assertion failed: nvert <= 10, file rasta.cpp, line 331\nAbnormal program termination\r\n", true);
    }
}

// A frame's progress line prints its entry as a C string, up to a zero byte
// the entry may hold.
TEST(ReplayMessages, ProgressLines) {
    EXPECT_EQ(messages::processing_replay_file("SURF01.RND"), "Processing file SURF01.RND...\n");
    EXPECT_EQ(messages::processing_slide_file("HOUSE(DOOR)"), "Processing slide file HOUSE(DOOR)...\n");
    const std::string with_zero("AB\0CD", 5);
    EXPECT_EQ(messages::processing_replay_file(with_zero), "Processing file AB...\n");
    EXPECT_EQ(messages::processing_slide_file(with_zero), "Processing slide file AB...\n");
}

}  // namespace
