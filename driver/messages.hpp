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

#include "platform/process.hpp"
#include "raster/scan.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------

// The abnormal end of a broken check of the rasterizer: "Assertion failed:
// <condition>, file rasta.cpp, line <number>\n" on standard error, then
// "Abnormal program termination\r\n", status 3.
process::Stop raster_check_failed(const raster::Error& error);


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------


}  // namespace messages
