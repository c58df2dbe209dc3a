#include "driver/messages.hpp"

namespace messages {

// ---- The command line ---------------------------------------------------------


// ---- The frame list -----------------------------------------------------------


// ---- Slides -------------------------------------------------------------------


// ---- Rendering replay files ---------------------------------------------------


// ---- The rasterizer's checks --------------------------------------------------


// ---- The animation writer -----------------------------------------------------


// ---- The preview --------------------------------------------------------------


// ---- The conversion -----------------------------------------------------------

program_exit::Stop block_not_available() {
    // pinned by EndProgram.PrintsTheStopRemovesNewFilesAndEndsWithItsStatus
    return {1, program_exit::Stream::kStandardOutput, "Sorry, bub, not available.\n", false};
}

}  // namespace messages
