#include "driver/messages.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------

// pinned by ReplayMessages.ProgressLines
// The entry is printed as a C string: up to a zero byte it may hold.
std::string processing_slide_file(const std::string& entry) {
    return "Processing slide file " + std::string(entry.c_str()) + "...\n";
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
process::Stop file_failure(const char* before, const std::string& entry, const char* after) {
    return process::Stop{255, process::Stream::kStandardError, before + entry + after, false};
}

}  // namespace

process::Stop replay_failed(const replay::Error& error) {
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
            return process::Stop{1, process::Stream::kStandardError,
                                 "Error.  This is a continuous colour rendering file.\n", false};
        case Failure::kContinuousColorRecord:
            // pinned by ReplayReading.ContinuousColorFilesStop
            return process::Stop{255, process::Stream::kStandardError,
                                 "Error.  This is a continuous colour\n        rendering file.\n", false};
        case Failure::kNotAPolygon: {
            // pinned by ReplayReading.RecordOtherThanPolygonAmongPolygonsEndsTheRenderingAbnormally
            char text[96];
            std::snprintf(text, sizeof text, "\nItem in file is not a colour mapped polygon.\nCode received = %ld\n",
                          error.number + kShownCodeBase);
            return process::abnormal_end(text);
        }
    }
    return process::abnormal_end();
}

void ReplayRecordTexts::name(std::string_view name) {
    // pinned by ReplayReading.DumpOfANameWithoutZeroByteStopsAtSeventyBytes
    if (dump_) transcript_.add(process::Stream::kStandardOutput, std::string(name) + "\n");
}

void ReplayRecordTexts::device_parameters(const replay::Header& h) {
    if (!dump_) return;
    // The unsigned fields are shown as signed 16-bit values.
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    transcript_.add_formatted(process::Stream::kStandardOutput,
                              "Device parameters:\nxdots,ydots=%d,%d number of colours=%d\nmaxintensity=%d number of "
                              "shades=%d pixel height,width=%d,%d\n\n",
                              h.x_dots, h.y_dots, h.colors, static_cast<int16_t>(h.max_intensity),
                              static_cast<int16_t>(h.shades), static_cast<int16_t>(h.pixel_height),
                              static_cast<int16_t>(h.pixel_width));
}

void ReplayRecordTexts::clear_screen() {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_) transcript_.add(process::Stream::kStandardOutput, "RDCLEAR: clear screen\n");
}

void ReplayRecordTexts::map_begin() {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_) transcript_.add(process::Stream::kStandardOutput, "RDCMAPB: begin colour map\n");
}

void ReplayRecordTexts::map_entry(int16_t index, int16_t red, int16_t green, int16_t blue) {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_)
        transcript_.add_formatted(process::Stream::kStandardOutput, "index=%d rgb=%d,%d,%d\n", index, red, green, blue);
}

void ReplayRecordTexts::map_end() {
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    if (dump_ && pass_ == replay::Pass::kRender)
        transcript_.add(process::Stream::kStandardOutput, "RDCMAPE: End colour map\n");
}

void ReplayRecordTexts::polygon(uint16_t flags, int16_t color, int16_t edge_color,
                                std::span<const core::Point> vertices) {
    if (!dump_) return;
    // pinned by ReplayReading.DumpShowsHeaderAndMapInBothPassesAndEndOfMapInPassOne
    transcript_.add_formatted(process::Stream::kStandardOutput,
                              "RDPOLY: polygon\nflags=%u colour=%d ecolor=%d number of vertices=%d\n",
                              static_cast<unsigned>(flags), color, edge_color, static_cast<int>(vertices.size()));
    for (const core::Point& v : vertices)
        transcript_.add_formatted(process::Stream::kStandardOutput, "%d,%d ", v.x, v.y);
    transcript_.add(process::Stream::kStandardOutput, "\n");
}

void ReplayRecordTexts::unknown_code(uint8_t) {
    // pinned by ReplayReading.UnknownCodesBeforeTheMapAreReportedAndTheirPayloadReadAsCodes
    transcript_.add(process::Stream::kStandardError, "Some unknown code found.\n");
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

// pinned by ReplayMessages.BrokenRasterizerCheck
CheckText check_text(raster::Check check) {
    switch (check) {
        case raster::Check::kVertexCount:
            return {"nvert <= 10", 331};
    }
    return {"", 0};
}

}  // namespace

process::Stop raster_check_failed(const raster::Error& error) {
    const CheckText text = check_text(error.kind);
    const int length = std::snprintf(nullptr, 0, kRasterCheckFormat, text.condition, kRasterCheckFile, text.line);
    std::string printed(static_cast<size_t>(std::max(length, 0)), '\0');
    std::snprintf(printed.data(), printed.size() + 1, kRasterCheckFormat, text.condition, kRasterCheckFile, text.line);
    return process::abnormal_end(std::move(printed));
}


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
