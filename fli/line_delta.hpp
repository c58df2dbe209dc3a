// The LC (line delta) coder: the payload of a screen against the one before
// it, the way every frame after the first carries its pixels.
//
// code_line_delta returns the length of the payload it wrote at the start of
// OUT, pad byte included, or nothing when the coded lines reach
// fli::kGiveUpBytes: the frame then carries its pixels in a COPY chunk
// instead. The line delta of two equal screens is 0 bytes long and writes
// nothing. Short literals are copied sixteen bytes at once, so bytes of OUT
// past the returned length may change; nothing past OUT's size does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/frame.hpp"
#include "fli/format.hpp"

namespace line_delta {

// The longest coding of one screen line: its packet count, 128 packets of
// skip and size, and every pixel.
inline constexpr int kLineCapacity = 1 + 2 * 128 + core::kScreenWidth;
// The size OUT needs: the two words in front, the lines that stay below the
// limit and one more line that reaches it.
inline constexpr int kScreenCapacity = 4 + (fli::kGiveUpBytes - 1) + kLineCapacity;

std::optional<int> code_line_delta(core::ConstScreenView previous, core::ConstScreenView next,
                                   std::span<uint8_t, kScreenCapacity> out);

}  // namespace line_delta
