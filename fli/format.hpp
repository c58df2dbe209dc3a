// The FLI animation file as this program writes it: 320 by 200 pixels, 256
// colours, file type 0xAF11. Every number is little-endian.
//
// File
//   +--------------------+---------+---------+-----+------------+
//   | file header (128)  | frame 1 | frame 2 | ... | loop frame |
//   +--------------------+---------+---------+-----+------------+
//   The loop frame leads from the last frame back to the first, so that a
//   player can loop without a jump; the header does not count it.
//
// File header, 128 bytes
//   0  s32  size           bytes of the whole file, loop frame included
//   4  u16  type           0xAF11
//   6  u16  frame count    frames, the loop frame not counted
//   8  u16  width          320
//  10  u16  height         200
//  12  u16  bits a pixel   8
//  14  s16  flags          0
//  16  s16  speed          delay between frames, in 1/70-second ticks
//  18  s32  next head      0
//  22  s32  frames in table 0
//  26  102 bytes of 0
//
// Frame: a frame header, then 0, 1 or 2 chunks (the COLOR_64 chunk first)
//   0  s32  size           bytes of the frame, header and chunks
//   4  u16  type           0xF1FA
//   6  s16  chunks         0, 1 or 2
//   8  8 bytes of 0
//
// Chunk: a chunk header, then its payload. Every chunk has an even size: a
// payload of odd length ends in one pad byte.
//   0  s32  size           bytes of the chunk, header and payload
//   4  s16  type           11 COLOR_64, 12 LC (line delta), 15 BRUN, 16 COPY
//
// COLOR_64 payload (type 11): palette entries that change
//   u16 packet count
//   packet: u8 skip       entries left as they are before this packet
//           u8 count      entries that follow; 0 stands for 256
//           count x (red, green, blue), each 0 to 63
//   The first packet's skip counts from entry 0, each later one from the entry
//   after the packet before. The whole palette: 1, then skip 0, count 0 and
//   the 768 bytes.
//
// LC payload (type 12): the lines that changed since the frame before
//   u16 lines skipped      unchanged lines at the top (the first coded line)
//   u16 lines coded        from the first changed line to the last one
//   line: u8 packet count  0 for an unchanged line inside the coded range
//   packet: u8 skip        pixels left as they are before this packet
//           s8 size        1..127: a literal of size pixels follows;
//                          -1..-127: one pixel value follows, for -size pixels
//   A gap of more than 255 pixels is bridged by skip 255 and a literal of the
//   one (unchanged) pixel after the skipped ones.
//
// BRUN payload (type 15): a whole screen, line by line from the top
//   line: u8 packet count
//   packet: s8 count       3..127: one pixel value follows, for count pixels;
//                          -1..-127: a literal of -count pixels follows
//   The packets of a line cover exactly its 320 pixels. The signs are the
//   opposite of the LC payload's.
//
// COPY payload (type 16): the 64,000 pixels as they are, line by line.
#pragma once

#include <cstdint>
#include <span>

#include "core/frame.hpp"

namespace fli {

inline constexpr int kFileHeaderBytes = 128;
inline constexpr uint16_t kFileMagic = 0xAF11;
inline constexpr uint16_t kBitsPerPixel = 8;

inline constexpr int kFrameHeaderBytes = 16;
inline constexpr uint16_t kFrameMagic = 0xF1FA;

inline constexpr int kChunkHeaderBytes = 6;
inline constexpr uint16_t kChunkColor64 = 11;
inline constexpr uint16_t kChunkLineDelta = 12;
inline constexpr uint16_t kChunkBrun = 15;
inline constexpr uint16_t kChunkCopy = 16;

// Palette entries a COLOR_64 payload addresses, and the payload that sets
// all of them: packet count, skip, count and the 768 bytes.
inline constexpr int kPaletteEntries = 256;
inline constexpr int kWholePaletteBytes = 2 + 2 + core::kPaletteBytes;
// A COLOR_64 level is 6 bits; a palette byte keeps its low 6 bits (pinned by
// WideColorMap.BothColorCodersWriteTheLowSixBits).
inline constexpr uint8_t kColorLevelMask = 0x3F;

inline constexpr int kCopyChunkBytes = kChunkHeaderBytes + core::kScreenBytes;
// The largest frame: frame header, the whole palette and a COPY chunk.
inline constexpr int kMaxFrameBytes =
    kFrameHeaderBytes + kChunkHeaderBytes + kWholePaletteBytes + kCopyChunkBytes;

// A pixel coder gives up once the coded lines of a screen reach this many
// bytes, and the frame carries its pixels in a COPY chunk instead. The limit
// keeps a coded frame within one 64 KiB buffer and decides which frames are
// COPY frames, so it stays as the files have always been written (pinned by
// ByteRun.CodesWholeScreensPadsOddTotalsAndGivesUpAt60000 and
// LineDelta.GivesUpWhenTheCodedLinesReach60000Bytes).
inline constexpr int kGiveUpBytes = 60000;

// The longest literal or run one packet of BRUN or LC carries: its count is
// a signed byte (pinned by ByteRunLine.CodesRunsOfThreeOrMoreAndLiteralsOfTheRest
// and LineDelta.CodesOneChangedLineAsPacketsOfSkipsRunsAndLiterals).
inline constexpr int kMaxPacket = 127;

// The value of the pad byte that makes a payload of odd length even: the
// format leaves it open, and the files have always held 0 there (pinned by
// ByteRun.OddTotalGetsAZeroPadByte).
inline constexpr uint8_t kPadByte = 0;

inline void put_u16(uint8_t* to, uint16_t value) {
    to[0] = static_cast<uint8_t>(value);
    to[1] = static_cast<uint8_t>(value >> 8);
}

inline void put_u32(uint8_t* to, uint32_t value) {
    put_u16(to, static_cast<uint16_t>(value));
    put_u16(to + 2, static_cast<uint16_t>(value >> 16));
}

// A payload of LENGTH bytes at the start of OUT made even: the pad byte
// written after it when LENGTH is odd. Returns the padded length.
inline int pad_to_even(std::span<uint8_t> out, int length) {
    if (length % 2 == 0) return length;
    out[static_cast<size_t>(length)] = kPadByte;
    return length + 1;
}

// Palette bytes copied as COLOR_64 levels, each its low 6 bits: a byte above
// 63 (a rendering replay file may carry one) shows as the display's DAC takes
// it instead of spilling into the next component in a player.
inline void put_color_levels(uint8_t* to, std::span<const uint8_t> colors) {
    for (size_t i = 0; i < colors.size(); ++i) to[i] = colors[i] & kColorLevelMask;
}

}  // namespace fli
