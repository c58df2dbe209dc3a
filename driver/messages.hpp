// Every text the program shows its user, and where it goes.
//
// This is the one module that holds user-visible strings: the banner and the
// usage, the stops that end a run, the notes printed along the way, the
// records -d prints. Each is pinned: its bytes are what users and their
// scripts see, and must not change; the comment beside each names the test
// that holds it. The layers below report failures as core::Error values of
// their own kinds; the functions here turn them into stops (the text, the
// stream and the exit status) or into lines of a frame's transcript.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "driver/transcript.hpp"
#include "raster/scan.hpp"
#include "replay/reader.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------

// "Processing slide file <entry>...\n", the progress line of a slide frame.
std::string processing_slide_file(const std::string& entry);



// ---- Rendering replay files ---------------------------------------------------

// "Processing file <entry>...\n", the progress line of a replay frame.
std::string processing_replay_file(const std::string& entry);

// The stop a replay file that cannot be read or drawn ends the conversion
// with: the text on standard error and the exit status.
process::Stop replay_failed(const replay::Error& error);

// The records of the replay files a frame maker reads, as its frames'
// transcripts show them: with -d (DUMP) every record read on standard
// output; a code that is no record always as a note on standard error.
class ReplayRecordTexts final : public replay::RecordListener {
public:
    explicit ReplayRecordTexts(bool dump) : dump_(dump) {}

    // The pass read next: the end of the map is shown only rendering.
    void set_pass(replay::Pass pass) { pass_ = pass; }
    // The texts since the transcript was last taken.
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
process::Stop raster_check_failed(const raster::Error& error);


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
