// Codes one frame of the animation for the file: the frame header, a
// COLOR_64 chunk when colours changed, and a pixel chunk when pixels did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/frame.hpp"
#include "fli/byte_run.hpp"
#include "fli/color_chunk.hpp"
#include "fli/format.hpp"
#include "fli/line_delta.hpp"

namespace frame_coder {

// The buffer's size: the largest frame, and a pixel coder's overrun past its
// limit behind the frame header and the whole palette.
inline constexpr int kFrameBufferBytes = 65060;
static_assert(kFrameBufferBytes >= fli::kMaxFrameBytes);
static_assert(kFrameBufferBytes >= fli::kFrameHeaderBytes + fli::kChunkHeaderBytes + color_chunk::kCapacity +
                                       fli::kChunkHeaderBytes + line_delta::kScreenCapacity);
static_assert(kFrameBufferBytes >= fli::kFrameHeaderBytes + fli::kChunkHeaderBytes + color_chunk::kCapacity +
                                       fli::kChunkHeaderBytes + byte_run::kScreenCapacity);

// One frame coded for the file, in a buffer of its own (about 65 KB). Coding
// keeps nothing of the frames it was given: each call codes from its
// arguments alone, over whatever the buffer held.
class CodedFrame {
public:
    // The first frame: the whole palette, and the screen as a BRUN chunk (a
    // COPY chunk when the byte run gives up).
    void code_first(const core::Frame& frame);
    // A later frame, or the loop frame: the palette entries that changed
    // since PREVIOUS, and the screen as a line delta against it (a COPY chunk
    // when the line delta gives up). A chunk with nothing to code is left
    // out; a frame with nothing changed is the frame header alone.
    void code_delta(const core::Frame& previous, const core::Frame& next);
    // The coded frame; empty until coded.
    std::span<const uint8_t> bytes() const { return std::span(buffer_).first(size_); }
    // bytes() empty again.
    void clear() { size_ = 0; }

private:
    std::array<uint8_t, kFrameBufferBytes> buffer_;
    size_t size_ = 0;
};

}  // namespace frame_coder
