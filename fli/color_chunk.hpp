// The COLOR_64 chunk coder: the whole palette of a first frame, and the
// entries that changed since the frame before for every later frame. The
// levels written are the palette bytes' low 6 bits (fli::put_color_levels).
#pragma once

#include <cstdint>
#include <span>

#include "core/frame.hpp"
#include "fli/format.hpp"

namespace color_chunk {

// No difference payload is longer than the whole palette: its largest form is
// one packet of all 256 entries.
inline constexpr int kCapacity = fli::kWholePaletteBytes;

// Writes one packet of all 256 entries and returns its length, 772.
int code_whole_palette(core::PaletteView palette, std::span<uint8_t, kCapacity> out);
// Writes a packet for each stretch of consecutive entries of which some
// component changed, and returns the payload's length, pad byte included; 0,
// writing nothing, when the two palettes are equal byte for byte.
int code_palette_delta(core::PaletteView previous, core::PaletteView next, std::span<uint8_t, kCapacity> out);

}  // namespace color_chunk
