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

#include "fli/writer.hpp"
#include "platform/process.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------

// The stop for a list of more entries than a file holds frames, and for a
// writer that reached that many.
process::Stop too_many_frames();
// The stop for an animation PATH that cannot be made (the writer's create
// failed, or PATH names an input of the list).
process::Stop cannot_create_animation(const std::string& path);
// The stop for the writer's create failing with ERROR for PATH: the memory
// missing, as a block the system could not do without, or the file not made.
process::Stop create_failed(const fli::WriterError& error, const std::string& path);

// The stops for the writer's failures while frames are written and when the
// file is finished, made before the first frame goes out, so that reporting
// one needs no memory: each is moved out when it is due, once.
class WriterStops {
public:
    WriterStops();
    // The stop for ERROR: its text on standard error, status 255 (the loop
    // frame's memory missing: a missing block's stop).
    process::Stop take(const fli::WriterError& error);

private:
    process::Stop no_memory_;
    process::Stop too_many_frames_;
    process::Stop too_large_;
    process::Stop write_failed_;
};

// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
