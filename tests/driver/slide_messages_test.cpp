// What a slide's errors read as, and the stop they end a conversion with.
#include <gtest/gtest.h>

#include <string>

#include "driver/messages.hpp"
#include "driver/program_exit.hpp"
#include "slide/reader.hpp"

namespace {

using slide::ReadError;

// The rows pin which argument each name comes from. An unreadable file is named from the error, so
// entry HOUSE(DOOR).SLD reads as HOUSE. A slide not found takes its own name from the error and
// its library from the entry, so LIB.X(door) gives DOOR and LIB.X.
TEST(SlideMessages, EveryErrorReadsAsBefore) {
    struct Case {
        slide::Error error;
        std::string entry;
        // The message without a line end; slide_stop adds that.
        std::string text;
    };
    const std::string longest = std::string(59, 'L') + ".SLD";  // an entry of 63 characters
    // The row with an embedded NUL passes its length, 5 + 6 + 1 + 3 = 15, because a plain literal
    // would stop at the NUL and lose the "(X)" after it. The library must still come out as HOUSE.
    const Case cases[] = {
        {{ReadError::kUnreadable, "NOPE.SLD"}, "NOPE.SLD", "Error reading slide file: NOPE.SLD."},
        {{ReadError::kUnreadable, "HOUSE"}, "HOUSE(DOOR).SLD", "Error reading slide file: HOUSE."},
        {{ReadError::kUnreadable, longest}, longest, "Error reading slide file: " + longest + "."},
        // Out of descriptors reads as any file that could not be read; the
        // conversion names the file in a stop of its own.
        {{ReadError::kOutOfDescriptors, "GEARS"}, "GEARS", "Error reading slide file: GEARS."},
        {{ReadError::kLibraryInvalid}, "HOUSE(DOOR).SLD", "Slide library invalid."},
        {{ReadError::kNotInLibrary, "ROOF"}, "HOUSE(ROOF).SLD", "Slide ROOF not found in library HOUSE."},
        {{ReadError::kNotInLibrary, ""}, "HOUSE().SLD", "Slide  not found in library HOUSE."},
        {{ReadError::kNotInLibrary, "DOOR"}, "LIB.X(door)", "Slide DOOR not found in library LIB.X."},
        {{ReadError::kNotInLibrary, "DOOR"}, std::string("HOUSE(DOOR)\0(X)", 15), "Slide DOOR not found in library HOUSE."},
        {{ReadError::kNotInLibrary, "DOOR"}, std::string(52, 'H') + "(DOOR).SLD",
         "Slide DOOR not found in library " + std::string(52, 'H') + "."},
        {{ReadError::kBadVertexCount, {}, 2}, "FILL.SLD", "Bad polygon vertex count (2)"},
        {{ReadError::kBadVertexCount, {}, 32767}, "FILL.SLD", "Bad polygon vertex count (32767)"},
    };
    for (const Case& c : cases) EXPECT_EQ(messages::slide_error(c.error, c.entry), c.text) << c.entry;
}

// The text is that of slide_error for the same error, plus a newline.
TEST(SlideMessages, AStopGoesToStandardOutputWithStatus255) {
    const program_exit::Stop stop = messages::slide_stop({ReadError::kLibraryInvalid}, "HOUSE(DOOR).SLD");
    EXPECT_EQ(stop.status, 255);
    EXPECT_EQ(stop.stream, program_exit::Stream::kStandardOutput);
    EXPECT_EQ(stop.text, "Slide library invalid.\n");
    // An ordinary stop, unlike an abnormal end, which loses what standard output still held.
    EXPECT_FALSE(stop.abnormal);
}

}  // namespace
