// Builds one animation frame in a compression buffer.
#pragma once

#include <cstdint>

namespace writefli {

// Frame header: SIZE (4), TYPE 0xF1FA (2), CHUNKS (2), 8 bytes of 0.
constexpr int32_t FRAME_HEAD_SIZE = 16;
constexpr uint16_t FRAME_MAGIC = 0xF1FA;
// Chunk header: SIZE (4, header and payload), TYPE (2).
constexpr int32_t CHUNK_HEAD_SIZE = 6;

// Chunk types.
constexpr int16_t CHUNK_COLOR = 11;  // colour packets
constexpr int16_t CHUNK_DELTA = 12;  // line delta against the previous frame
constexpr int16_t CHUNK_BRUN = 15;   // byte-run lines of a whole picture
constexpr int16_t CHUNK_COPY = 16;   // the 64,000 pixels uncompressed

// The frame kinds FLI_COMP_FRAME builds; they name their pixel chunk.
constexpr int16_t FRAME_FIRST = CHUNK_BRUN;  // byte-run pixels and the whole colour map
constexpr int16_t FRAME_DELTA = CHUNK_DELTA;  // line delta against the previous frame

// A chunk this size holds nothing (header and an empty answer) and is dropped.
constexpr int32_t EMPTY_CHUNK_SIZE = CHUNK_HEAD_SIZE + 2;
constexpr int32_t FULL_CMAP_SIZE = 772;
constexpr int32_t COPY_CHUNK_SIZE = CHUNK_HEAD_SIZE + 64000;
// Frame header, whole colour chunk, copy chunk.
constexpr int32_t MAX_FRAME_SIZE = FRAME_HEAD_SIZE + CHUNK_HEAD_SIZE + FULL_CMAP_SIZE + COPY_CHUNK_SIZE;
// Room for the largest frame and for the coders' overrun before they give up.
constexpr int32_t COMP_BUF_SIZE = 65060;

// Little-endian stores of the file's numbers.
void PUT_WORD(uint8_t* P, uint16_t V);
void PUT_LONG(uint8_t* P, int32_t V);

// Writes 1, 0, 0 and the 768 map bytes (their low 6 bits, fccomp::SIX_BITS);
// returns CBUF + 772.
uint8_t* FULL_CMAP(uint8_t* CBUF, const uint8_t* CMAP);

// Builds the frame at the start of COMP_BUF (COMP_BUF_SIZE bytes at an even
// address) and returns its size. TYPE FRAME_FIRST codes the whole colour map
// and a byte-run picture and consults neither LAST_SCREEN nor LAST_CMAP (they
// may be null); any other TYPE codes the difference from LAST_SCREEN and
// LAST_CMAP as a colour chunk and a line-delta chunk. A pixel coder that gives
// up leaves a copy chunk in place of its own; empty chunks are dropped.
int32_t FLI_COMP_FRAME(uint8_t* COMP_BUF, const uint8_t* LAST_SCREEN, const uint8_t* LAST_CMAP,
                       const uint8_t* THIS_SCREEN, const uint8_t* THIS_CMAP, int16_t TYPE);

}  // namespace writefli
