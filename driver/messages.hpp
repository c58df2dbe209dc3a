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

#include "driver/program_exit.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------

// A memory block that could not be had: "Sorry, bub, not available.\n" on
// standard output, status 1.
program_exit::Stop block_not_available();

}  // namespace messages
