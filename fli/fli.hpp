// The animation file: header, frames handed over one by one, loop frame.
#pragma once

#include <cstdint>

namespace fli {

// 1 when the file is created and its header written, else 0.
int16_t CREATE_FLI(const char* S, int16_t SPEED);
// Codes the driver's screen record VF against the previous frame and appends
// it; 1 when written, 0 when no file is open or the write fell short.
int16_t SAVE_NEXT_FLI();
// Appends the loop frame, rewrites the header and closes the file, if one is open.
int16_t END_FLI();

}  // namespace fli
