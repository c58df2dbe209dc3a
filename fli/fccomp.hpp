// Colour chunk (type 11) difference payload.
#pragma once

#include <cstdint>

namespace fccomp {

// Entries a colour payload can address; a larger COUNT is taken as this.
constexpr uint16_t MAX_ENTRIES = 256;
// The longest payload: one packet of all 256 entries (2 + 2 + 768 bytes).
constexpr int32_t FCCOMP_ROOM = 772;

// The end of the payload (pad byte included), or CBUF + 2 with nothing
// written when the COUNT entries of S1 and S2 are equal. CBUF must begin at
// an even address; the pad byte is lccomp::PAD_BYTE.
uint8_t* FCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t COUNT);

}  // namespace fccomp
