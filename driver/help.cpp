/*
 * Answers the two information requests of the command line: one function finds which request, if
 * any, the argument words hold, and two others build the matching text. The long help joins fixed
 * paragraphs with constant tables of rows, which one template lays out in two columns. Nothing
 * here prints or keeps state between calls, so the caller picks the stream and the moment.
 */
#include "driver/help.hpp"

#include <algorithm>
#include <cstring>

// Set by the build: the project's version and, in a git checkout, the commit.
#ifndef REELSMITH_BUILD_VERSION
#define REELSMITH_BUILD_VERSION "unknown"
#endif

namespace reelsmith {

namespace {

// One row of a two-column list: a term and what it means. A text may run
// over several lines ('\n'); each goes under the text column.
struct Row {
    const char* term;
    // Must not be empty: a row without text puts out no line, not even its term.
    const char* text;
};

// A new option is one more row here.
constexpr Row kOptions[] = {
    {"-v", "show every frame in a preview window while converting, at the\nanimation's speed; Escape or closing the window ends the preview"},
    {"-d", "print the records of every rendering replay file as it is read"},
    {"-c", "stop after counting the palette; no animation is written"},
    {"-jN", "make the frames with N threads (-j1: one), at most as many as the\ncores the program may use; without -j, or with no number, that many.\nThe output is the same for every N; -v always uses one"},
    {"-u, -?", "print the short usage text on standard error and stop"},
    {"--help", "print this text and stop (anywhere on the line)"},
    {"--version", "print the version and stop (anywhere on the line)"},
};

constexpr Row kWords[] = {
    {"<filelist>", "the frame list (below)"},
    {"<fliname>", "the animation to write; \".fli\" is added when the name has no '.'"},
    {"[speed]", "the delay between frames in 1/70 s (default 4)"},
};

constexpr Row kEntries[] = {
    {"NAME.SLD", "a slide file (.SLD in any case)"},
    {"LIB(NAME).SLD", "the slide NAME in the slide library LIB.slb"},
    {"anything else", "a rendering replay file"},
};

constexpr Row kStatuses[] = {
    {"0", "the animation is written; or the usage text, -c, --help, --version"},
    {"1", "a rendering replay file of continuous colour, or no memory for a\nscreen"},
    {"3", "abnormal end: an internal check failed, or a rendering replay file\n"
          "holds something other than a polygon among its polygons"},
    {"255", "any other stop: a file that cannot be opened, read or created, a\n"
            "slide that cannot be drawn, a bad replay file header, no memory,\n"
            "no file descriptor left"},
    {"128+N", "ended by signal N"},
};

// The rows under a heading, terms padded to one column.
template <size_t N>
void put_rows(std::string& out, const char* heading, const Row (&rows)[N]) {
    // Each table gets its own column: the longest term of kWords, "<filelist>", has 10 characters,
    // so its texts start after 2 + 10 + 2 = 14.
    size_t width = 0;
    for (const Row& row : rows) width = std::max(width, std::strlen(row.term));
    const std::string indent(2 + width + 2, ' ');
    out += heading;
    out += '\n';
    for (const Row& row : rows) {
        std::string line = "  " + std::string(row.term);
        // This only ever pads, since the indent is at least two characters longer than any
        // indented term of the table.
        line.resize(indent.size(), ' ');
        for (const char* text = row.text; *text != '\0';) {
            // Lines break only where the text holds '\n'; nothing is wrapped to a width, so a long
            // text must carry its own breaks.
            const char* end = std::strchr(text, '\n');
            const size_t len = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
            out += line;
            out.append(text, len);
            out += '\n';
            // The term stands on the first line only; later pieces start with blanks of the same
            // width.
            line = indent;
            // Stepping over the '\n' keeps the loop moving: left in place, it would be found again
            // as an empty piece without end.
            text += len + (end != nullptr ? 1 : 0);
        }
    }
}

}  // namespace

// The comparison is of whole words and minds case, so "--Help" is passed over; with no words after
// the program's name the answer is kNothing.
Asked asked_for(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return Asked::kHelp;
        if (std::strcmp(argv[i], "--version") == 0) return Asked::kVersion;
    }
    return Asked::kNothing;
}

std::string help_text() {
    std::string out =
        "\n"
        "Usage: reelsmith [-v] [-d] [-c] [-jN] <filelist> <fliname> [speed]\n"
        "       reelsmith --help | --version\n"
        "\n"
        "Converts the pictures a frame list names, in list order, into one FLI\n"
        "animation of 320 by 200 pixels in 256 colours: one frame per entry, closed\n"
        "by a loop frame that leads from the last frame back to the first.\n"
        "\n";
    put_rows(out, "Options (before <filelist>; only the letter after '-' counts, in either case):", kOptions);
    // put_rows ends its last row with one '\n', so a second one makes the blank line between
    // sections.
    out += '\n';
    put_rows(out, "Arguments:", kWords);
    out +=
        "\n"
        "Frame list: a text file, one entry a line, at most 63 characters (a longer\n"
        "line is taken in pieces of 63, each an entry of its own).\n";
    put_rows(out, "Each entry is one of:", kEntries);
    out +=
        "An entry's file is looked for from the current directory first, then from\n"
        "the frame list's directory; names are matched without regard to case.\n"
        "\n";
    put_rows(out, "Exit status:", kStatuses);
    return out;
}

// The std::string comes first because two plain literals cannot be joined with +; without a
// version from the build the line ends in "build unknown".
std::string version_line() { return std::string("REELSMITH V1.0, build ") + REELSMITH_BUILD_VERSION + "\n"; }

}  // namespace reelsmith
