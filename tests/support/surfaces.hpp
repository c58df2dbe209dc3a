// The shaded surfaces of the replay bench reel: rendering replay files of
// about 300 small adjacent polygons over the whole frame, as a shading
// program writes them. The reel generator writes them to disk and the
// benchmarks render them, so both see the same files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/rndwriter.hpp"

namespace support {

// Surfaces in one period of the surface's wave.
inline constexpr int kSurfaces = 36;

// The colour map every surface shares.
std::vector<std::array<uint8_t, 3>> surface_colors();

// Surface K (0 to kSurfaces - 1), with the colour map COLORS.
RndWriter surface(int k, const std::vector<std::array<uint8_t, 3>>& colors);

}  // namespace support
