// Every text the program shows its user, and where it goes.
//
// This is the one module that holds user-visible strings: the banner and the
// usage, the failures that end a run, the notes printed along the way, the
// records -d prints. Each is pinned: its bytes are what users and their
// scripts see, and must not change; the comment beside each names the test
// that holds it. The layers below report failures as core::Error values of
// their own kinds; the functions here turn them into Stop values (the text,
// the stream and the exit status) or into printed lines.
//
// One section per area; the functions of a section take the values that area
// reports (a failure, a name, a count) and return what is shown.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "driver/frame_list.hpp"
#include "driver/program_exit.hpp"
#include "driver/transcript.hpp"
#include "fli/writer.hpp"
#include "platform/preview_window.hpp"
#include "raster/scan.hpp"
#include "replay/reader.hpp"
#include "slide/reader.hpp"

namespace messages {

// A text printed along the way, and the stream it goes to.
struct Line {
    program_exit::Stream stream;
    std::string text;
};
// Prints LINE where its stream goes (program_exit::file_of): standard output,
// or standard error once standard output has been flushed.
void print(const Line& line);

// The abnormal end: TEXT_BEFORE, then "Abnormal program termination\r\n",
// status 3, written straight to standard error without flushing standard
// output.
program_exit::Stop abnormal_end(std::string text_before = {});

// ---- The command line ---------------------------------------------------------

// The first line of every run but --version's, on standard output.
Line banner();
// The short usage text on standard error, status 0: a request for it and a
// command line without both names end the same way.
program_exit::Stop usage();
// The long help (what the program does, its options and words, the frame
// list and where its names are looked for, the exit statuses) on standard
// output, status 0.
program_exit::Stop help();
// One line on standard output, status 0: the program's name and version, then
// the build's version.
program_exit::Stop version();

// ---- The frame list -----------------------------------------------------------

// The frame list that could not be read, on standard error, status 255.
program_exit::Stop frame_list_stop(const reelsmith::FrameListError& error);

// ---- Slides -------------------------------------------------------------------

// "Processing slide file <entry>...\n", the progress line of a slide frame.
std::string processing_slide_file(const std::string& entry);

// What a slide's ERROR reads as, for the slide ENTRY (whose library the text
// names for a slide missing from it).
std::string slide_error(const slide::Error& error, std::string_view entry);
// The stop a slide's error ends the conversion with: its text, on standard
// output.
program_exit::Stop slide_stop(const slide::Error& error, std::string_view entry);

// ---- Rendering replay files ---------------------------------------------------

// "Processing file <entry>...\n", the progress line of a replay frame.
std::string processing_replay_file(const std::string& entry);

// The stop a replay file that cannot be read or drawn ends the conversion
// with: the text on standard error and the exit status.
program_exit::Stop replay_failed(const replay::Error& error);

// The records of the replay files a frame maker reads, as its frames'
// transcripts show them: with -d (DUMP) every record read on standard
// output; a code that is no record always as a note on standard error.
class ReplayRecordTexts final : public replay::RecordListener {
public:
    explicit ReplayRecordTexts(bool dump) : dump_(dump) {}

    // The pass read next: the end of the map is shown only rendering.
    void set_pass(replay::Pass pass) { pass_ = pass; }
    // The texts since the transcript was last appended to another (which
    // empties it).
    reelsmith::Transcript& transcript() { return transcript_; }

    void name(std::string_view name) override;
    void device_parameters(const replay::Header& header) override;
    void clear_screen() override;
    void map_begin() override;
    void map_entry(int16_t index, int16_t red, int16_t green, int16_t blue) override;
    void map_end() override;
    void polygon(uint16_t flags, int16_t color, int16_t edge_color, std::span<const core::Point> vertices) override;
    void unknown_code(uint8_t code) override;

private:
    bool dump_;
    replay::Pass pass_ = replay::Pass::kGather;
    reelsmith::Transcript transcript_;
};

// ---- The rasterizer's checks --------------------------------------------------

// The abnormal end of a broken check of the rasterizer: "Assertion failed:
// <condition>, file rasta.cpp, line <number>\n" on standard error, then
// "Abnormal program termination\r\n", status 3.
program_exit::Stop raster_check_failed(const raster::Error& error);

// ---- The animation writer -----------------------------------------------------

// The stop for a list of more entries than a file holds frames, and for a
// writer that reached that many.
program_exit::Stop too_many_frames();
// The stop for an animation PATH that cannot be made (the writer's create
// failed, or PATH names an input of the list).
program_exit::Stop cannot_create_animation(const std::string& path);
// The stop for the writer's create failing with ERROR for PATH: the memory
// missing, as a block the system could not do without, or the file not made.
program_exit::Stop create_failed(const fli::WriterError& error, const std::string& path);

// The stops for the writer's failures while frames are written and when the
// file is finished, made before the first frame goes out, so that reporting
// one needs no memory: each is moved out when it is due, once.
class WriterStops {
public:
    WriterStops();
    // The stop for ERROR: its text on standard error, status 255 (the loop
    // frame's memory missing: a missing block's stop).
    program_exit::Stop stop_for(const fli::WriterError& error);

private:
    program_exit::Stop no_memory_;
    program_exit::Stop too_many_frames_;
    program_exit::Stop too_large_;
    program_exit::Stop write_failed_;
};

// ---- The preview --------------------------------------------------------------

// The title of the preview's window.
inline constexpr const char* kPreviewTitle = "REELSMITH";  // pinned by PreviewRun.WindowShowsEachFrameAsWritten

// The line said on standard error when -v can have no window, with why:
// "Preview window not available: %s.\n". The conversion then goes on as
// without the window.
std::string preview_unavailable(const preview_window::Unavailable& why);

// ---- The conversion -----------------------------------------------------------

// The combined colour table held COUNT colours, more than a palette: it is
// packed to 256 (standard error).
Line colors_packed(int count);
// What the first pass found: the combined palette's COLORS and the replay
// FILES read without error (standard output).
Line palette_count(int colors, int files);
// A replay file that was damaged: its frame is made from what was read
// (standard error).
Line replay_read_error();

// An entry NAME that could not be opened for want of a file descriptor:
// standard error, status 255.
program_exit::Stop too_many_open_files(const std::string& name);
// A memory block that could not be had (a screen, the writer's memory):
// "Sorry, bub, not available.\n" on standard output, status 1.
program_exit::Stop block_not_available();
// Memory that ran out anywhere else: "Not enough memory." on standard error,
// with no line end, status 255. Made before the run, so that no memory is
// needed when it is due.
program_exit::Stop not_enough_memory();

}  // namespace messages
