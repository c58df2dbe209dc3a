// The pixel chunk coders: the LC (line delta) payload of a screen against the
// one before it, and the BRUN (byte run) payload of a whole screen.
//
// Both answer the length of the payload they wrote at the start of OUT, pad
// byte included, or nothing when the coded lines reach kGiveUpBytes: the
// frame then carries its pixels in a COPY chunk instead. The line delta of
// two equal screens is 0 bytes long and writes nothing. Short literals are
// copied sixteen bytes at once, so bytes of OUT past the answer may change;
// nothing past OUT's room does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fli/format.hpp"
#include "core/frame.hpp"

namespace line_delta {

// The coded lines of a payload may not reach this many bytes.
inline constexpr int kGiveUpBytes = 60000;
// The longest coding of one screen line: 128 packets of skip and size, and
// every pixel (line delta); 3 literals of 127, 127 and 66 pixels (byte run).
inline constexpr int kDeltaLineRoom = 1 + 2 * 128 + core::kScreenWidth;
inline constexpr int kBrunLineRoom = 1 + 3 + core::kScreenWidth;
// Room from the start of OUT: the lines that pass the limit and one more
// line that reaches it (and the two words of the line delta).
inline constexpr int kLineDeltaRoom = 4 + (kGiveUpBytes - 1) + kDeltaLineRoom;
inline constexpr int kBrunRoom = (kGiveUpBytes - 1) + kBrunLineRoom;

std::optional<int> code_line_delta(core::ConstScreenView previous, core::ConstScreenView next,
                                   std::span<uint8_t, kLineDeltaRoom> out);
// One line of the line delta: its packet count, then its packets. Answers the
// bytes written; 0, writing nothing, for lines of unequal length or longer
// than a screen line.
int code_delta_line(std::span<const uint8_t> previous, std::span<const uint8_t> next,
                    std::span<uint8_t, kDeltaLineRoom> out);

std::optional<int> code_brun(core::ConstScreenView screen, std::span<uint8_t, kBrunRoom> out);
// One line of the byte run: its packet count, then its packets. Answers the
// bytes written; 0, writing nothing, for a line longer than a screen line.
int code_brun_line(std::span<const uint8_t> line, std::span<uint8_t, kBrunLineRoom> out);

}  // namespace line_delta
