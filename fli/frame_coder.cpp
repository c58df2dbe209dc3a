/*
 * Codes a frame front to back in one buffer: each payload goes in behind a gap left for its
 * header, and the headers are filled in once the lengths are known. Both CodedFrame methods share
 * this walk and differ in the coders they pass and in the type of the pixel chunk. The offset
 * reached at the end becomes size_, which bounds what bytes() shows.
 */
#include "core/frame.hpp"
#include "fli/frame_coder.hpp"

#include <algorithm>
#include <optional>

namespace frame_coder {

namespace {

using FrameBuffer = std::span<uint8_t, kFrameBufferBytes>;

// SIZE counts these 6 header bytes too: a whole palette of 772 bytes makes a chunk of 778.
void put_chunk_header(uint8_t* chunk, int size, uint16_t type) {
    fli::put_u32(chunk, static_cast<uint32_t>(size));
    fli::put_u16(chunk + 4, type);
}

// The frame around the two coders: COLOR returns the COLOR_64 payload's
// length (0 for none), PIXELS the pixel payload's (0 for none, nothing for a
// coder that gave up). Returns the frame's length, at the start of BUFFER.
template <typename ColorCoder, typename PixelCoder>
size_t build_frame(FrameBuffer buffer, core::ConstScreenView screen, ColorCoder color, uint16_t pixel_chunk,
                   PixelCoder pixels) {
    int chunks = 0;
    int at = fli::kFrameHeaderBytes;

    const int color_bytes = color(buffer.subspan(at + fli::kChunkHeaderBytes).first<color_chunk::kCapacity>());
    if (color_bytes != 0) {
        put_chunk_header(buffer.data() + at, fli::kChunkHeaderBytes + color_bytes, fli::kChunkColor64);
        at += fli::kChunkHeaderBytes + color_bytes;
        ++chunks;
    }

    // With no colour chunk the payload starts at 22, reusing that chunk's place; after a whole
    // palette it starts at 800 (16 + 6 + 772 + 6).
    const auto payload = buffer.subspan(at + fli::kChunkHeaderBytes);
    const std::optional<int> pixel_bytes = pixels(payload);
    // An empty optional is not a length of 0: giving up still takes a chunk, an unchanged screen
    // takes none.
    if (!pixel_bytes) {
        // The coder gave up: the screen itself.
        std::copy(screen.begin(), screen.end(), payload.begin());
        put_chunk_header(buffer.data() + at, fli::kCopyChunkBytes, fli::kChunkCopy);
        at += fli::kCopyChunkBytes;
        ++chunks;
    } else if (*pixel_bytes != 0) {
        put_chunk_header(buffer.data() + at, fli::kChunkHeaderBytes + *pixel_bytes, pixel_chunk);
        at += fli::kChunkHeaderBytes + *pixel_bytes;
        ++chunks;
    }

    fli::put_u32(buffer.data(), static_cast<uint32_t>(at));
    fli::put_u16(buffer.data() + 4, fli::kFrameMagic);
    fli::put_u16(buffer.data() + 6, static_cast<uint16_t>(chunks));
    // The buffer is reused between calls, so bytes of an earlier frame could otherwise remain
    // here.
    std::fill_n(buffer.data() + 8, fli::kFrameHeaderBytes - 8, 0);
    return static_cast<size_t>(at);
}

}  // namespace

void CodedFrame::code_first(const core::Frame& frame) {
    size_ = build_frame(
        buffer_, frame.screen,
        [&](std::span<uint8_t, color_chunk::kCapacity> out) { return color_chunk::code_whole_palette(frame.palette, out); },
        fli::kChunkBrun,
        [&](std::span<uint8_t> out) { return byte_run::code_screen(frame.screen, out.first<byte_run::kScreenCapacity>()); });
}

void CodedFrame::code_delta(const core::Frame& previous, const core::Frame& next) {
    size_ = build_frame(
        buffer_, next.screen,
        [&](std::span<uint8_t, color_chunk::kCapacity> out) {
            return color_chunk::code_palette_delta(previous.palette, next.palette, out);
        },
        fli::kChunkLineDelta,
        [&](std::span<uint8_t> out) {
            // The header's static_asserts keep this room available even behind a whole palette.
            return line_delta::code_line_delta(previous.screen, next.screen, out.first<line_delta::kScreenCapacity>());
        });
}

}  // namespace frame_coder
