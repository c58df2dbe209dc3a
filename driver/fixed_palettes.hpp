// The two fixed palettes of the conversion: the slide palette every slide
// frame carries, and the starting contents of the combined color table of
// the rendering replay frames. Each is 256 entries of red, green and blue,
// each an intensity 0 to 63. Both go into the animation byte for byte (the
// slide palette as every slide frame's palette, the initial table's entries
// past the gathered colors into the replay frames' palette), so every value
// here is the one the old program's tables held (slides name their colors
// by their numbers in the slide palette).
#pragma once

#include <array>
#include <cstdint>

#include "core/frame.hpp"

namespace reelsmith {

using PaletteTable = std::array<uint8_t, core::kPaletteBytes>;

// Entries 0 to 9: black, red, yellow, green, cyan, blue, magenta and three
// whites. Entries 10 to 249: 24 hues around the color wheel, ten entries
// each: five intensity levels, each as the full hue and as its pale version
// (every channel halfway to white). Entries 250 to 255: six greys.
extern const PaletteTable kSlidePalette;

// Entries 0 to 31: a grey ramp from black to white. Entries 32 to 241:
// fifteen rings of colors on a grid of 12 intensity steps. Entries 242 to
// 255: six greys and eight colors of their own. The gathered colors of the
// rendering replay files overwrite it from entry 0 on; the entries they do
// not reach keep these values in the frames' palette.
extern const PaletteTable kInitialColorTable;

}  // namespace reelsmith
