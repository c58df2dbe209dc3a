// Colour chunk (type 11) difference payload.
#pragma once

#include <cstdint>

namespace fccomp {

// The end of the payload (pad byte included), or CBUF + 2 with nothing
// written when the COUNT entries of S1 and S2 are equal.
uint8_t* FCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t COUNT);

}  // namespace fccomp
