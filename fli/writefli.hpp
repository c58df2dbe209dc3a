// Builds one frame of the animation in a frame buffer: the frame header, a
// COLOR_64 chunk when colours changed, and a pixel chunk when pixels did.
#pragma once

#include <cstdint>
#include <span>

#include "fli/fccomp.hpp"
#include "fli/format.hpp"
#include "fli/lccomp.hpp"
#include "platform/misc.hpp"

namespace writefli {

// Room for the largest frame, and for a pixel coder's overrun past its limit
// behind the frame header and the whole palette.
inline constexpr int kFrameBufferBytes = 65060;
static_assert(kFrameBufferBytes >= fli::kMaxFrameBytes);
static_assert(kFrameBufferBytes >= fli::kFrameHeaderBytes + fli::kChunkHeaderBytes + fccomp::kColorRoom +
                                       fli::kChunkHeaderBytes + lccomp::kLineDeltaRoom);
static_assert(kFrameBufferBytes >= fli::kFrameHeaderBytes + fli::kChunkHeaderBytes + fccomp::kColorRoom +
                                       fli::kChunkHeaderBytes + lccomp::kBrunRoom);
using FrameBuffer = std::span<uint8_t, kFrameBufferBytes>;

// The first frame: the whole palette, and the screen as a BRUN chunk (a COPY
// chunk when the byte run gives up). Answers the frame, at the start of BUFFER.
std::span<const uint8_t> build_first_frame(const misc::Frame& frame, FrameBuffer buffer);
// A later frame, or the loop frame: the palette entries that changed since
// PREVIOUS, and the screen as a line delta against it (a COPY chunk when the
// line delta gives up). A chunk with nothing to code is left out; a frame with
// nothing changed is the frame header alone.
std::span<const uint8_t> build_delta_frame(const misc::Frame& previous, const misc::Frame& next, FrameBuffer buffer);

}  // namespace writefli
