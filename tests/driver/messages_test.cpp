// The texts users see, from the values they are made of: each byte of them
// is what users and their scripts read.
#include "driver/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using program_exit::Stop;
using program_exit::Stream;
using reelsmith::FrameListError;
using reelsmith::FrameListFailure;

// One row of the tables in the two stop tests: a finished Stop beside the values it must hold. The
// rows are brace-initialized by position, so a field added in the middle or moved here has to be
// moved in every row of both tables too.
struct StopCase {
    // Names the row in a failure message; it is never compared with anything.
    const char* what;
    // Built by the messages function under test while the table is being initialized, so the loops
    // only compare values that already exist.
    Stop stop;
    int status;
    Stream stream;
    // The complete expected text, line ends included. A missing or extra newline at the end fails
    // the row just as a wrong word does.
    std::string text;
};

// Covers stops whose status and stream do not follow from each other: the usage text goes to
// standard error yet has status 0, while the missing block goes to standard output with status 1.
// The other rows pair 255 with standard error. An empty animation name is still printed as a name,
// which leaves the space after the colon right before the line end.
TEST(Messages, TheConversionsStops) {
    const StopCase cases[] = {
        {"the usage", messages::usage(), 0, Stream::kStandardError,
         "\nUsage: REELSMITH [-v] <filelist> <fliname> [speed]\n\n"
         "  Use the -v option to use the VGA screen while\n"
         "  converting.\n\n"
         "  If [speed] is omitted, the default is 4.\n"},
        {"an animation that cannot be created", messages::cannot_create_animation("OUT.fli"), 255,
         Stream::kStandardError, "Cannot create FLI file: OUT.fli\n"},
        {"an animation without a name", messages::cannot_create_animation(""), 255, Stream::kStandardError,
         "Cannot create FLI file: \n"},
        {"no descriptor left", messages::too_many_open_files("GEAR00.SLD"), 255, Stream::kStandardError,
         "Too many open files: GEAR00.SLD\n"},
        {"a missing block", messages::block_not_available(), 1, Stream::kStandardOutput,
         "Sorry, bub, not available.\n"},
        // No line end: the text is as the program always printed it.
        {"no memory", messages::not_enough_memory(), 255, Stream::kStandardError, "Not enough memory."},
    };
    for (const StopCase& c : cases) {
        // The rows share the same four checks below, so without this label a failure would not
        // tell which row it came from.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.stop.status, c.status);
        EXPECT_EQ(c.stop.stream, c.stream);
        EXPECT_EQ(c.stop.text, c.text);
        // Expected to be false for every row, which is why it is checked here and has no column in
        // the table.
        EXPECT_FALSE(c.stop.abnormal);
    }
}

// The number in a FrameListError is the entry limit, and it shows up in the text only for the two
// failures about too many entries: 262144 gives "more than 262144 entries", while the row that
// cannot be opened carries the same number and prints just the name. The last failure joins two
// messages in one Stop, so the list's name appears twice but there is still one status and one
// stream.
TEST(Messages, FrameListStops) {
    const StopCase cases[] = {
        {"a list that cannot be opened",
         messages::frame_list_stop(FrameListError{FrameListFailure::kCannotOpen, "nolist", 262144}), 255,
         Stream::kStandardError, "Cannot open script file: nolist\n"},
        {"a list of too many entries",
         messages::frame_list_stop(FrameListError{FrameListFailure::kTooManyEntries, "big.lst", 262144}), 255,
         Stream::kStandardError, "Frame list too long (more than 262144 entries): big.lst\n"},
        {"a list of too many entries that then fails",
         messages::frame_list_stop(FrameListError{FrameListFailure::kTooManyEntriesThenUnreadable, "big.lst", 262144}),
         255, Stream::kStandardError,
         "Frame list too long (more than 262144 entries): big.lst\nCannot open script file: big.lst\n"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.stop.status, c.status);
        EXPECT_EQ(c.stop.stream, c.stream);
        EXPECT_EQ(c.stop.text, c.text);
    }
}

TEST(Messages, TheConversionsLines) {
    // Like StopCase but without a status, since a Line is checked only for its stream and its
    // text.
    struct Case {
        const char* what;
        messages::Line line;
        Stream stream;
        std::string text;
    };
    // For colors_packed only the count before packing is passed in: 1031 lands in the second
    // sentence, and both mentions of 256 are expected as they stand. palette_count takes the
    // entries first and the files second.
    const Case cases[] = {
        {"the banner", messages::banner(), Stream::kStandardOutput, "REELSMITH V1.0\n"},
        {"colours packed", messages::colors_packed(1031), Stream::kStandardError,
         "Total number of colors for all frames exceeds 256.\nCompressing the palette from 1031 to 256 colors...\n"},
        {"the palette of nothing", messages::palette_count(0, 0), Stream::kStandardOutput,
         "Palette contains 0 entries from 0 files.\n"},
        // The file count is a 16-bit count: past 32767 it prints as it wrapped.
        {"a file count that wrapped", messages::palette_count(256, -32768), Stream::kStandardOutput,
         "Palette contains 256 entries from -32768 files.\n"},
        {"a damaged replay file", messages::replay_read_error(), Stream::kStandardError,
         "Error reading rendering replay file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.line.stream, c.stream);
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every row that
        // differs.
        EXPECT_EQ(c.line.text, c.text);
    }
}

// The whole --help text, after the banner, as users have it.
constexpr char kHelpText[] = R"(
Usage: reelsmith [-v] [-d] [-c] [-jN] <filelist> <fliname> [speed]
       reelsmith --help | --version

Converts the pictures a frame list names, in list order, into one FLI
animation of 320 by 200 pixels in 256 colours: one frame per entry, closed
by a loop frame that leads from the last frame back to the first.

Options (before <filelist>; only the letter after '-' counts, in either case):
  -v         show every frame in a preview window while converting, at the
             animation's speed; Escape or closing the window ends the preview
  -d         print the records of every rendering replay file as it is read
  -c         stop after counting the palette; no animation is written
  -jN        make the frames with N threads (-j1: one), at most as many as the
             cores the program may use; without -j, or with no number, that many.
             The output is the same for every N; -v always uses one
  -u, -?     print the short usage text on standard error and stop
  --help     print this text and stop (anywhere on the line)
  --version  print the version and stop (anywhere on the line)

Arguments:
  <filelist>  the frame list (below)
  <fliname>   the animation to write; ".fli" is added when the name has no '.'
  [speed]     the delay between frames in 1/70 s (default 4)

Frame list: a text file, one entry a line, at most 63 characters (a longer
line is taken in pieces of 63, each an entry of its own).
Each entry is one of:
  NAME.SLD       a slide file (.SLD in any case)
  LIB(NAME).SLD  the slide NAME in the slide library LIB.slb
  anything else  a rendering replay file
An entry's file is looked for from the current directory first, then from
the frame list's directory; names are matched without regard to case.

Exit status:
  0      the animation is written; or the usage text, -c, --help, --version
  1      a rendering replay file of continuous colour, or no memory for a
         screen
  3      abnormal end: an internal check failed, or a rendering replay file
         holds something other than a polygon among its polygons
  255    any other stop: a file that cannot be opened, read or created, a
         slide that cannot be drawn, a bad replay file header, no memory,
         no file descriptor left
  128+N  ended by signal N
)";

// The raw string starts with the newline right after its opening parenthesis, so the expected text
// begins with an empty line, and it ends with the newline after the last exit status. The
// comparison is exact, spaces of the indentation included: a change to the help has to be made in
// kHelpText as well.
TEST(Messages, TheHelpText) {
    const Stop help = messages::help();
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output, unlike the short usage text, although both
    // have status 0.
    EXPECT_EQ(help.stream, Stream::kStandardOutput);
    EXPECT_EQ(help.text, kHelpText);
}

}  // namespace
