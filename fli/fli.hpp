// The animation file: header, frames handed over one by one, loop frame.
#pragma once

#include <array>
#include <cstdint>

#include "platform/misc.hpp"

namespace fli {

// File header, 128 bytes, little-endian, in this order.
constexpr int32_t HEAD_SIZE = 128;
constexpr uint16_t FLI_TYPE = 0xAF11;
constexpr uint16_t FLI_BITS_A_PIXEL = 8;

struct FLI_HEAD {
    int32_t SIZE;          // the whole file; 0 until the file is finished
    uint16_t TYPE;         // FLI_TYPE
    uint16_t FRAME_COUNT;  // frames written, the loop frame not counted
    uint16_t WIDTH;
    uint16_t HEIGHT;
    uint16_t BITS_A_PIXEL;
    int16_t FLAGS;
    int16_t SPEED;  // as given to CREATE_FLI
    int32_t NEXT_HEAD;
    int32_t FRAMES_IN_TABLE;
    std::array<uint8_t, 102> PAD;
};

// The most frames a file holds (FRAME_COUNT), and what the writer says when a
// file reaches that or the most bytes its SIZE can count.
constexpr uint16_t MAX_FRAMES = 65535;
inline constexpr char TOO_MANY_FRAMES[] = "Too many frames: an FLI file holds at most 65535.";
inline constexpr char TOO_LARGE[] = "Animation too large: an FLI file holds at most 2147483647 bytes.";

// The header's 128 bytes as they go into the file.
std::array<uint8_t, HEAD_SIZE> PACK_HEAD(const FLI_HEAD& H);

// The writer's state.
extern int16_t SFLIF;              // handle of the open file; 0 while none is open
extern FLI_HEAD SFHEAD;            // SIZE counts the frames' bytes until the file is finished
extern misc::VIDEO_FORM* SLF;      // the last frame written
extern misc::VIDEO_FORM* FIRSTF;   // the first frame, for the loop frame
// Null, or the limit (TOO_MANY_FRAMES, TOO_LARGE) that made SAVE_NEXT_FLI
// refuse a frame since the last CREATE_FLI.
extern const char* LIMITMSG;

// 1 when the file is created and its header written, else 0. The file is a
// new one (dosfile::DFCREATE): a file of that name stays as it was until
// END_FLI finishes the animation in full and puts it in that file's place.
// A file still open from an earlier call is finished first. Both saved
// screens start cleared (pixels and colours 0), so a file finished with no
// frame ends in an empty 16-byte loop frame.
int16_t CREATE_FLI(const char* S, int16_t SPEED);
// Codes the driver's screen record VF against the previous frame and appends
// it; 1 when written. 0 when no file is open; 0 with the file finished and
// closed when the write fell short, when VF has no pixels or colour map, or
// when the file can take no more frames (FRAME_COUNT or SIZE would overflow,
// told in LIMITMSG). A file closed so never takes the name's place.
int16_t SAVE_NEXT_FLI();
// Appends the loop frame, rewrites the header and closes the file, if one is
// open. 1 when the file was finished in full and put in the name's place
// (dosfile::DFCOMMIT), else 0.
int16_t END_FLI();

// Appends the loop frame and the final header, puts the file in place when
// no frame is missing from it, then SFCLEANUP; 1 when all of that was done.
int16_t SFFINISH();
// Releases the saved screens and closes the file; a file not put in place
// is taken away.
void SFCLEANUP();

}  // namespace fli
