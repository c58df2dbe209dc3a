// Line-delta (chunk type 12) and byte-run (chunk type 15) payload coders.
#pragma once

#include <cstdint>

namespace lccomp {

// Room a caller's buffer must have from CBUF on.
constexpr int32_t LCCOMP_ROOM = 60580;
constexpr int32_t BRUN_ROOM = 60323;
// The coded lines may not reach this many bytes.
constexpr int32_t GIVE_UP = 60000;

// The end of the payload (pad byte included), CBUF + 2 when the screens are
// equal, or null when the coder gives up.
uint8_t* LCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t WIDTH, uint16_t HEIGHT);
uint8_t* SBRC_LINE(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, int16_t COUNT);

// S2 is not consulted; it keeps the argument list of LCCOMP.
uint8_t* BRUN(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, int16_t WIDTH, int16_t HEIGHT);
uint8_t* BRUN_COMP_LINE(const uint8_t* S1, uint8_t* CBUF, int16_t COUNT);

}  // namespace lccomp
