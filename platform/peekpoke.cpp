/*
 * Feeds palette bytes to the DAC ports entry by entry, passing the component values on unchanged.
 */
#include "platform/peekpoke.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/preview_window.hpp"

namespace peekpoke {

void load_dac(int first, int count, std::span<const uint8_t> colors) {
    // Whole division drops a partial last entry: 8 bytes hold 2 entries, so a COUNT of 5 loads 2.
    const int held = static_cast<int>(colors.size() / 3);
    for (int i = 0; i < std::min(count, held); ++i) {
        preview_window::out_port(preview_window::kDacWriteIndex, static_cast<uint8_t>((first + i) & 0xFF));
        preview_window::out_port(preview_window::kDacData, colors[3 * i]);
        preview_window::out_port(preview_window::kDacData, colors[3 * i + 1]);
        preview_window::out_port(preview_window::kDacData, colors[3 * i + 2]);
    }
}

}  // namespace peekpoke
