#include "platform/vga.hpp"

#include <algorithm>

namespace vga {

namespace {
std::array<uint8_t, 64000> display{};
std::array<uint8_t, 768> dac{};
uint8_t dac_index = 0;
int dac_component = 0;
}  // namespace

void INITVGA() { std::fill(display.begin(), display.end(), uint8_t{0}); }

void TERMVGA() {}

void SHOW() {}

uint8_t* DISPLAY_MEMORY() { return display.data(); }

void OUTPORTB(uint16_t PORT, uint8_t VALUE) {
    if (PORT == DAC_WRITE_INDEX) {
        dac_index = VALUE;
        dac_component = 0;
    } else if (PORT == DAC_DATA) {
        dac[3 * dac_index + dac_component] = VALUE & 0x3F;
        if (++dac_component == 3) {
            dac_component = 0;
            ++dac_index;  // the DAC steps to the next entry on its own
        }
    }
}

const std::array<uint8_t, 768>& DAC() { return dac; }

}  // namespace vga
