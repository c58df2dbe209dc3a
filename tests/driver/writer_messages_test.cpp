// What the conversion reports for each failure of the animation writer: the
// text byte for byte, the stream and the status.
#include "driver/messages.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/program_exit.hpp"
#include "fli/writer.hpp"

namespace {

using program_exit::Stream;

struct Want {
    int status;
    Stream stream;
    std::string text;
};

// Uses EXPECT throughout, so one wrong field does not hide the others. None of the stops checked
// here may be abnormal.
void expect_stop(const program_exit::Stop& stop, const Want& want) {
    EXPECT_EQ(stop.status, want.status);
    EXPECT_EQ(stop.stream, want.stream);
    EXPECT_EQ(stop.text, want.text);
    EXPECT_FALSE(stop.abnormal);
}

// The one stop here with status 1 on standard output; the others use 255 on standard error.
const Want kSorry{1, Stream::kStandardOutput, "Sorry, bub, not available.\n"};
const Want kTooMany{255, Stream::kStandardError, "Too many frames: an FLI file holds at most 65535.\n"};
const Want kTooLarge{255, Stream::kStandardError, "Animation too large: an FLI file holds at most 2147483647 bytes.\n"};
const Want kFrameError{255, Stream::kStandardError, "Error creating next frame.\n"};

TEST(WriterMessages, EveryFailureOfTheWriterHasItsStop) {
    // kWriteFailed and kNotOpen share a stop, so the text alone does not tell these two kinds
    // apart.
    const struct {
        fli::WriteError kind;
        Want want;
    } cases[] = {
        {fli::WriteError::kNoMemory, kSorry},
        {fli::WriteError::kTooManyFrames, kTooMany},
        {fli::WriteError::kTooLarge, kTooLarge},
        {fli::WriteError::kWriteFailed, kFrameError},
        {fli::WriteError::kNotOpen, kFrameError},
    };
    for (const auto& c : cases) {
        // All rows run through the same expect_stop lines, so the number of the kind is what tells
        // which row failed.
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Each from stops of its own, as a conversion uses at most one.
        messages::WriterStops stops;
        expect_stop(stops.stop_for(fli::WriterError{c.kind, {}, 3}), c.want);
    }
    // The direct call must give the same stop that stop_for() gives for kTooManyFrames.
    expect_stop(messages::too_many_frames(), kTooMany);
}

TEST(WriterMessages, ACreateThatFailsNamesThePath) {
    const Want cannot{255, Stream::kStandardError, "Cannot create FLI file: nodir/Out.FLI\n"};
    expect_stop(messages::cannot_create_animation("nodir/Out.FLI"), cannot);
    // Here kWriteFailed turns into the message with the path, not into the frame message that
    // stop_for() gives it. kNoMemory keeps its own text and leaves the path out.
    expect_stop(messages::create_failed(fli::WriterError{fli::WriteError::kWriteFailed}, "nodir/Out.FLI"), cannot);
    expect_stop(messages::create_failed(fli::WriterError{fli::WriteError::kNoMemory}, "nodir/Out.FLI"), kSorry);
}

}  // namespace
