/*
 * Sends palette bytes to the vga module's DAC as four port writes an entry.
 */
#include "platform/peekpoke.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/vga.hpp"

namespace peekpoke {

void load_dac(int first, int count, std::span<const uint8_t> colors) {
    // Rounds down: 7 bytes give 2 entries, the seventh unread.
    const int held = static_cast<int>(colors.size() / 3);
    for (int i = 0; i < std::min(count, held); ++i) {
        // This write also restarts the DAC at red.
        vga::out_port(vga::kDacWriteIndex, static_cast<uint8_t>((first + i) & 0xFF));
        vga::out_port(vga::kDacData, colors[3 * i]);
        vga::out_port(vga::kDacData, colors[3 * i + 1]);
        vga::out_port(vga::kDacData, colors[3 * i + 2]);
    }
}

}  // namespace peekpoke
