// Line-delta (chunk type 12) and byte-run (chunk type 15) payload coders.
//
// Both write their payload from CBUF on and answer with a pointer into that
// buffer: the end of the payload, rounded up to an even address with a pad
// byte (PAD_BYTE) written when the payload's length is odd; CBUF + 2 with
// nothing written when LCCOMP finds nothing to code; or null when the coded
// lines reach GIVE_UP bytes (the caller then stores the frame uncompressed).
// CBUF must begin at an even address, so that the rounding pads exactly the
// payloads of odd length.
#pragma once

#include <cstdint>

namespace lccomp {

// Room a caller's buffer must have from CBUF on.
constexpr int32_t LCCOMP_ROOM = 60580;
constexpr int32_t BRUN_ROOM = 60323;
// The coded lines may not reach this many bytes.
constexpr int32_t GIVE_UP = 60000;
// The widest line the rooms above hold (the worst line is 577 bytes for
// LCCOMP, 324 for BRUN). Wider screens are not coded: both coders give up.
constexpr int32_t MAX_WIDTH = 320;
// The value written into the pad byte of a payload of odd length.
constexpr uint8_t PAD_BYTE = 0;

// The end of a payload rounded up to an even address, PAD_BYTE written into
// the byte skipped. Every payload coder ends through it.
uint8_t* PAD_TO_EVEN(uint8_t* END);

// The end of the payload (pad byte included), CBUF + 2 when the screens are
// equal, or null when the coder gives up.
uint8_t* LCCOMP(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, uint16_t WIDTH, uint16_t HEIGHT);
// Codes one line of COUNT pixels: its packet count byte at CBUF, then its packets.
uint8_t* SBRC_LINE(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, int16_t COUNT);

// S2 is not consulted; it keeps the argument list of LCCOMP.
uint8_t* BRUN(const uint8_t* S1, const uint8_t* S2, uint8_t* CBUF, int16_t WIDTH, int16_t HEIGHT);
// Codes one line of COUNT pixels: its packet count byte at CBUF, then its packets.
uint8_t* BRUN_COMP_LINE(const uint8_t* S1, uint8_t* CBUF, int16_t COUNT);

}  // namespace lccomp
