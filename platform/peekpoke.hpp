// The palette loader of the display.
#pragma once

#include <cstdint>
#include <span>

namespace peekpoke {

// Loads COUNT DAC entries from FIRST on (modulo 256) through the DAC ports,
// for each entry the index port, then red, green and blue on the data port,
// from COLORS, three bytes an entry. Entries that COLORS does not hold whole
// are not loaded.
void load_dac(int first, int count, std::span<const uint8_t> colors);

}  // namespace peekpoke
