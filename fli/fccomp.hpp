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
// The entries written keep the low 6 bits of each byte (see SIX_BITS).
uint8_t* FCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t COUNT);

// The file's colour intensities are 6-bit, 0 to 63. A map byte above 63 (a
// rendering replay file may carry one) keeps its low 6 bits, as the VGA's
// DAC takes it, so that players show what the preview showed instead of
// spilling the excess into the next channel.
void SIX_BITS(uint8_t* P, uint16_t COUNT);

}  // namespace fccomp
