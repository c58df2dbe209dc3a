// The texts of the rasterizer's broken checks and of rendering replay
// files, byte for byte, with their streams and exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "driver/messages.hpp"
#include "platform/process.hpp"
#include "raster/scan.hpp"

namespace {

void expect_stop(const process::Stop& got, int status, process::Stream stream, const std::string& text,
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
                    process::Stream::kStandardError,
                    "Assertion failed: nvert <= 10, file rasta.cpp, line 331\nAbnormal program termination\r\n", true);
    }
}

}  // namespace
