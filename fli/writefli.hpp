// Builds one animation frame in a compression buffer.
#pragma once

#include <cstdint>

namespace writefli {

constexpr int32_t COMP_BUF_SIZE = 65060;
constexpr int16_t FRAME_FIRST = 15;  // byte-run pixels and the whole colour map
constexpr int16_t FRAME_DELTA = 12;  // line delta against the previous frame

// Writes 1, 0, 0 and the 768 map bytes; returns CBUF + 772.
uint8_t* FULL_CMAP(uint8_t* CBUF, const uint8_t* CMAP);

// Builds the frame at the start of COMP_BUF and returns its size.
int32_t FLI_COMP_FRAME(uint8_t* COMP_BUF, const uint8_t* LAST_SCREEN, const uint8_t* LAST_CMAP,
                       const uint8_t* THIS_SCREEN, const uint8_t* THIS_CMAP, int16_t TYPE);

}  // namespace writefli
