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
#include "slide/reader.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// What a slide's ERROR reads as, for the slide ENTRY (whose library the text
// names for a slide missing from it).
std::string slide_error(const slide::Error& error, std::string_view entry);
// The stop a slide's error ends the conversion with: its text, on standard
// output.
process::Stop slide_stop(const slide::Error& error, std::string_view entry);

// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
