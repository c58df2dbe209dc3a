// The BRUN (byte run) coder: the payload of a whole screen, line by line, the
// way a first frame carries its pixels.
//
// code_screen returns the length of the payload it wrote at the start of OUT,
// pad byte included, or nothing when the coded lines reach
// fli::kGiveUpBytes: the frame then carries its pixels in a COPY chunk
// instead. Short literals are copied sixteen bytes at once, so bytes of OUT
// past the returned length may change; nothing past OUT's size does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/frame.hpp"
#include "fli/format.hpp"

namespace byte_run {

// The longest coding of one screen line: its packet count, and 3 literals of
// 127, 127 and 66 pixels.
inline constexpr int kLineCapacity = 1 + 3 + core::kScreenWidth;
// The size OUT needs: the lines that stay below the limit and one more line
// that reaches it.
inline constexpr int kScreenCapacity = (fli::kGiveUpBytes - 1) + kLineCapacity;

std::optional<int> code_screen(core::ConstScreenView screen, std::span<uint8_t, kScreenCapacity> out);
// One line: its packet count, then its packets. Returns the bytes written; 0,
// writing nothing, for a line longer than a screen line.
int code_line(std::span<const uint8_t> line, std::span<uint8_t, kLineCapacity> out);

}  // namespace byte_run
