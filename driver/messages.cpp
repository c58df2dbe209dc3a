#include "driver/messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

// Set by the build: the project's version and, in a git checkout, the commit.
#ifndef REELSMITH_BUILD_VERSION
#define REELSMITH_BUILD_VERSION "unknown"
#endif

namespace messages {

namespace {

// The exit statuses, those the old program ended with, which scripts test
// and the help text lists: 0 for a finished animation (or a text asked
// for), 255 for a failure, 1 when frames cannot be drawn at all (a
// continuous-colour replay file, no memory for a screen), 3 for an abnormal
// end, the status of an abort (pinned by
// EndProgram.PrintsTheStopRemovesNewFilesAndEndsWithItsStatus,
// Messages.TheConversionsStops and ReplayReading.ContinuousColorFilesStop).
constexpr int kStatusDone = 0;
constexpr int kStatusFailed = 255;
constexpr int kStatusCannotDraw = 1;
constexpr int kStatusAbnormal = 3;

// A failure on standard error with the status of every failure that is not
// an abnormal end or a missing block.
program_exit::Stop error_stop(std::string text) {
    return {kStatusFailed, program_exit::Stream::kStandardError, std::move(text), false};
}

// TEXT as printf prints FORMAT with ARGS.
template <class... Args>
std::string formatted(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace

void print(const Line& line) {
    std::fwrite(line.text.data(), 1, line.text.size(), program_exit::file_of(line.stream));
}

// pinned by EndProgram.PrintsTheStopRemovesNewFilesAndEndsWithItsStatus
program_exit::Stop abnormal_end(std::string text_before) {
    return {kStatusAbnormal, program_exit::Stream::kStandardError, std::move(text_before) + "Abnormal program termination\r\n", true};
}

// ---- The command line ---------------------------------------------------------

namespace {

// One row of a two-column list: a term and what it means. A text may run
// over several lines ('\n'); each goes under the text column.
struct Row {
    const char* term;
    const char* text;
};

// A new option is one more row here. The rows of every table are pinned by
// Messages.TheHelpText.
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
    size_t width = 0;
    for (const Row& row : rows) width = std::max(width, std::strlen(row.term));
    const std::string indent(2 + width + 2, ' ');
    out += heading;
    out += '\n';
    for (const Row& row : rows) {
        std::string line = "  " + std::string(row.term);
        line.resize(indent.size(), ' ');
        for (const char* text = row.text; *text != '\0';) {
            const char* end = std::strchr(text, '\n');
            const size_t len = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
            out += line;
            out.append(text, len);
            out += '\n';
            line = indent;
            text += len + (end != nullptr ? 1 : 0);
        }
    }
}

std::string help_text() {
    // pinned by Messages.TheHelpText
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

}  // namespace

// pinned by CommandLine.UsageCases
Line banner() { return {program_exit::Stream::kStandardOutput, "REELSMITH V1.0\n"}; }

program_exit::Stop usage() {
    // pinned by CommandLine.UsageCases
    return {kStatusDone, program_exit::Stream::kStandardError,
            "\nUsage: REELSMITH [-v] <filelist> <fliname> [speed]\n\n"
            "  Use the -v option to use the VGA screen while\n"
            "  converting.\n\n"
            "  If [speed] is omitted, the default is 4.\n",
            false};
}

program_exit::Stop help() { return {kStatusDone, program_exit::Stream::kStandardOutput, help_text(), false}; }

program_exit::Stop version() {
    // pinned by Shell.VersionIsOneLineAndNothingElseDone
    return {kStatusDone, program_exit::Stream::kStandardOutput,
            std::string("REELSMITH V1.0, build ") + REELSMITH_BUILD_VERSION + "\n", false};
}

// ---- The frame list -----------------------------------------------------------

program_exit::Stop frame_list_stop(const reelsmith::FrameListError& error) {
    // pinned by CommandLine.StopsBeforeTheAnimation
    const std::string cannot_open = "Cannot open script file: " + error.subject + "\n";
    // pinned by Messages.FrameListStops
    const auto too_long = [&] {
        return "Frame list too long (more than " + std::to_string(error.number) + " entries): " + error.subject + "\n";
    };
    switch (error.kind) {
        case reelsmith::FrameListFailure::kCannotOpen: return error_stop(cannot_open);
        case reelsmith::FrameListFailure::kTooManyEntries: return error_stop(too_long());
        case reelsmith::FrameListFailure::kTooManyEntriesThenUnreadable: return error_stop(too_long() + cannot_open);
    }
    return error_stop(cannot_open);
}

// ---- Slides -------------------------------------------------------------------

// pinned by ReplayMessages.ProgressLines
// The entry is printed as a C string: up to a zero byte it may hold.
std::string processing_slide_file(const std::string& entry) {
    return "Processing slide file " + std::string(entry.c_str()) + "...\n";
}


std::string slide_error(const slide::Error& error, std::string_view entry) {
    switch (error.kind) {
    case slide::ReadError::kUnreadable:
    case slide::ReadError::kOutOfDescriptors:
        return "Error reading slide file: " + error.subject + ".";  // pinned by SlideMessages.EveryErrorReadsAsBefore
    case slide::ReadError::kLibraryInvalid:
        return "Slide library invalid.";  // pinned by SlideMessages.EveryErrorReadsAsBefore
    case slide::ReadError::kNotInLibrary: {
        entry = entry.substr(0, entry.find('\0'));
        const std::string_view library = entry.substr(0, entry.find('('));
        // pinned by SlideMessages.EveryErrorReadsAsBefore
        return "Slide " + error.subject + " not found in library " + std::string(library) + ".";
    }
    case slide::ReadError::kBadVertexCount:
        // pinned by SlideMessages.EveryErrorReadsAsBefore
        return "Bad polygon vertex count (" + std::to_string(error.number) + ")";
    }
    return {};
}

program_exit::Stop slide_stop(const slide::Error& error, std::string_view entry) {
    // The status and stream every slide error has; pinned by SlideMessages.AStopGoesToStandardOutputWithStatus255
    return program_exit::Stop{kStatusFailed, program_exit::Stream::kStandardOutput, slide_error(error, entry) + "\n", false};
}

// ---- Rendering replay files ---------------------------------------------------

// pinned by ReplayMessages.ProgressLines
// The entry is printed as a C string: up to a zero byte it may hold.
std::string processing_replay_file(const std::string& entry) {
    return "Processing file " + std::string(entry.c_str()) + "...\n";
}

namespace {

// A record that is no polygon among the polygons shows its code as the code
// byte plus this, a base that numbers the reader's diagnostics (pinned by
// ReplayReading.RecordOtherThanPolygonAmongPolygonsEndsTheRenderingAbnormally).
constexpr int kShownCodeBase = 2000;

// A failure about a file: BEFORE, the entry, AFTER, on standard error, status 255.
program_exit::Stop file_failure(const char* before, const std::string& entry, const char* after) {
    return error_stop(before + entry + after);
}

}  // namespace

program_exit::Stop replay_failed(const replay::Error& error) {
    using replay::Failure;
    switch (error.kind) {
        case Failure::kCannotOpen:
        case Failure::kOutOfDescriptors:
            // pinned by ReplayReading.FilesThatCannotBeReadOrAreNoReplayFilesStop
            return file_failure("Cannot open rendering replay file: ", error.subject, "\n");
        case Failure::kHeaderCut:
            // pinned by ReplayReading.FilesThatCannotBeReadOrAreNoReplayFilesStop
            return file_failure("Error reading rendering file header: ", error.subject, ".\n");
        case Failure::kNotAReplayFile:
            // pinned by ReplayReading.FilesThatCannotBeReadOrAreNoReplayFilesStop
            return file_failure("Old, incompatible, or bad rendering file: ", error.subject, ".\n");
        case Failure::kContinuousColorFile:
            // pinned by ReplayReading.ContinuousColorFilesStop
            return program_exit::Stop{kStatusCannotDraw, program_exit::Stream::kStandardError,
                                 "Error.  This is a continuous colour rendering file.\n", false};
        case Failure::kContinuousColorRecord:
            // pinned by ReplayReading.ContinuousColorFilesStop
            return program_exit::Stop{kStatusFailed, program_exit::Stream::kStandardError,
                                 "Error.  This is a continuous colour\n        rendering file.\n", false};
        case Failure::kNotAPolygon: {
            // pinned by ReplayReading.RecordOtherThanPolygonAmongPolygonsEndsTheRenderingAbnormally
            return messages::abnormal_end(formatted("\nItem in file is not a colour mapped polygon.\nCode received = %ld\n",
                                                    error.number + kShownCodeBase));
        }
    }
    return messages::abnormal_end();
}

void ReplayRecordTexts::name(std::string_view name) {
    // pinned by ReplayReading.DumpOfANameWithoutZeroByteStopsAtSeventyBytes
    if (dump_) transcript_.add(program_exit::Stream::kStandardOutput, std::string(name) + "\n");
}

void ReplayRecordTexts::device_parameters(const replay::Header& h) {
    if (!dump_) return;
    // The unsigned fields are shown as signed 16-bit values.
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    transcript_.add_formatted(program_exit::Stream::kStandardOutput,
                              "Device parameters:\nxdots,ydots=%d,%d number of colours=%d\nmaxintensity=%d number of "
                              "shades=%d pixel height,width=%d,%d\n\n",
                              h.x_dots, h.y_dots, h.colors, static_cast<int16_t>(h.max_intensity),
                              static_cast<int16_t>(h.shades), static_cast<int16_t>(h.pixel_height),
                              static_cast<int16_t>(h.pixel_width));
}

void ReplayRecordTexts::clear_screen() {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_) transcript_.add(program_exit::Stream::kStandardOutput, "RDCLEAR: clear screen\n");
}

void ReplayRecordTexts::map_begin() {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_) transcript_.add(program_exit::Stream::kStandardOutput, "RDCMAPB: begin colour map\n");
}

void ReplayRecordTexts::map_entry(int16_t index, int16_t red, int16_t green, int16_t blue) {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_)
        transcript_.add_formatted(program_exit::Stream::kStandardOutput, "index=%d rgb=%d,%d,%d\n", index, red, green, blue);
}

void ReplayRecordTexts::map_end() {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_ && pass_ == replay::Pass::kRender)
        transcript_.add(program_exit::Stream::kStandardOutput, "RDCMAPE: End colour map\n");
}

void ReplayRecordTexts::polygon(uint16_t flags, int16_t color, int16_t edge_color,
                                std::span<const core::Point> vertices) {
    if (!dump_) return;
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    transcript_.add_formatted(program_exit::Stream::kStandardOutput,
                              "RDPOLY: polygon\nflags=%u colour=%d ecolor=%d number of vertices=%d\n",
                              static_cast<unsigned>(flags), color, edge_color, static_cast<int>(vertices.size()));
    for (const core::Point& v : vertices)
        transcript_.add_formatted(program_exit::Stream::kStandardOutput, "%d,%d ", v.x, v.y);
    transcript_.add(program_exit::Stream::kStandardOutput, "\n");
}

void ReplayRecordTexts::unknown_code(uint8_t) {
    // pinned by ReplayReading.UnknownCodesBeforeTheMapAreReportedAndTheirPayloadReadAsCodes
    transcript_.add(program_exit::Stream::kStandardError, "Some unknown code found.\n");
}

// ---- The rasterizer's checks --------------------------------------------------

namespace {

// A broken check prints the condition that failed with a file name and a
// line number. Both are fixed parts of the text, the same on every build,
// and refer to nothing in this repository.
// pinned by ReplayMessages.BrokenRasterizerCheck
constexpr char kRasterCheckFormat[] = "Assertion failed: %s, file %s, line %d\n";
// pinned by ReplayMessages.BrokenRasterizerCheck
constexpr char kRasterCheckFile[] = "rasta.cpp";

struct CheckText {
    const char* condition;
    int line;
};

// The condition and the line are those the old rasterizer's check printed,
// kept as users have seen them (pinned by ReplayMessages.BrokenRasterizerCheck).
CheckText check_text(raster::Check check) {
    switch (check) {
        case raster::Check::kVertexCount:
            return {"nvert <= 10", 331};
    }
    return {"", 0};
}

}  // namespace

program_exit::Stop raster_check_failed(const raster::Error& error) {
    const CheckText text = check_text(error.kind);
    const int length = std::snprintf(nullptr, 0, kRasterCheckFormat, text.condition, kRasterCheckFile, text.line);
    std::string printed(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(printed.data(), printed.size() + 1, kRasterCheckFormat, text.condition, kRasterCheckFile, text.line);
    return messages::abnormal_end(std::move(printed));
}

// ---- The animation writer -----------------------------------------------------

namespace {

// pinned by WriterMessages.EveryFailureOfTheWriterHasItsStop
constexpr char kTooManyFrames[] = "Too many frames: an FLI file holds at most 65535.\n";
// pinned by WriterMessages.EveryFailureOfTheWriterHasItsStop
constexpr char kTooLarge[] = "Animation too large: an FLI file holds at most 2147483647 bytes.\n";
// pinned by WriterMessages.EveryFailureOfTheWriterHasItsStop
constexpr char kWriteFailed[] = "Error creating next frame.\n";
// pinned by WriterMessages.ACreateThatFailsNamesThePath and
// UnwritableAnimation.NamesThatCannotBeCreatedStopBeforeAnyFrame
constexpr char kCannotCreate[] = "Cannot create FLI file: ";

}  // namespace

program_exit::Stop too_many_frames() { return error_stop(kTooManyFrames); }

program_exit::Stop cannot_create_animation(const std::string& path) {
    return error_stop(kCannotCreate + path + "\n");
}

program_exit::Stop create_failed(const fli::WriterError& error, const std::string& path) {
    if (error.kind == fli::WriteError::kNoMemory) return block_not_available();
    return cannot_create_animation(path);
}

WriterStops::WriterStops()
    : no_memory_(block_not_available()),
      too_many_frames_(error_stop(kTooManyFrames)),
      too_large_(error_stop(kTooLarge)),
      write_failed_(error_stop(kWriteFailed)) {}

program_exit::Stop WriterStops::stop_for(const fli::WriterError& error) {
    switch (error.kind) {
        case fli::WriteError::kNoMemory: return std::move(no_memory_);
        case fli::WriteError::kTooManyFrames: return std::move(too_many_frames_);
        case fli::WriteError::kTooLarge: return std::move(too_large_);
        case fli::WriteError::kWriteFailed:
        case fli::WriteError::kNotOpen: break;
    }
    return std::move(write_failed_);
}

// ---- The preview --------------------------------------------------------------

namespace {

// Why the window could not be had, as the notice gives it.
std::string no_window_reason(const preview_window::Unavailable& why) {
    using preview_window::NoWindow;
    switch (why.kind) {
        case NoWindow::kNotBuiltIn:
            return "this build has no window support (SDL2)";  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kNoDisplay:
            return "no display to open it on";  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kLibraryNotLoaded:
            return "SDL2 cannot be loaded: " + why.subject;  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kFunctionNotFound:
            return "SDL2 cannot be loaded: " + why.subject + " not found";  // pinned by PreviewNotice.SaysWhyInOneLine
        case NoWindow::kVideoFailed:
            return why.subject;
    }
    return {};
}

}  // namespace

std::string preview_unavailable(const preview_window::Unavailable& why) {
    std::string reason = no_window_reason(why);
    // The reason ends the sentence: its own full stops and line ends go.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    if (reason.empty()) reason = "unknown reason";  // pinned by PreviewNotice.SaysWhyInOneLine
    return "Preview window not available: " + reason + ".\n";  // pinned by PreviewNotice.SaysWhyInOneLine
}

// ---- The conversion -----------------------------------------------------------

Line colors_packed(int count) {
    // pinned by ReplayRun.PaletteCountWithAndWithoutPacking
    return {program_exit::Stream::kStandardError, formatted("Total number of colors for all frames exceeds 256.\n"
                                                            "Compressing the palette from %d to 256 colors...\n",
                                                            count)};
}

Line palette_count(int colors, int files) {
    // pinned by ReplayRun.PaletteCountWithAndWithoutPacking
    return {program_exit::Stream::kStandardOutput, formatted("Palette contains %d entries from %d files.\n", colors, files)};
}

// pinned by ReplayRun.ReadErrorInOneFileLeavesTheNextCountedOnItsOwn
Line replay_read_error() { return {program_exit::Stream::kStandardError, "Error reading rendering replay file.\n"}; }

program_exit::Stop too_many_open_files(const std::string& name) {
    // pinned by Shortage.ShortOfDescriptorsARunEndsAsWithOneThread
    return error_stop("Too many open files: " + name + "\n");
}

program_exit::Stop block_not_available() {
    // pinned by EndProgram.PrintsTheStopRemovesNewFilesAndEndsWithItsStatus
    return {kStatusCannotDraw, program_exit::Stream::kStandardOutput, "Sorry, bub, not available.\n", false};
}

// pinned by Messages.TheConversionsStops
program_exit::Stop not_enough_memory() { return error_stop("Not enough memory."); }

}  // namespace messages
