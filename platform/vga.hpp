// The display of the -v preview: mode 13h display memory and its DAC, shown
// in a window where one can be opened.
#pragma once

#include <array>
#include <cstdint>

namespace vga {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

// Mode 13h: display memory cleared to 0 (and the window opened, where there is one).
void INITVGA();
// Text mode 3: the window closed.
void TERMVGA();

// Shows the display memory through the DAC (in the window, where there is
// one) and answers the window's events; the driver calls it after every frame.
void SHOW();

// The 64,000 bytes of display memory, 320 by 200, top row first.
uint8_t* DISPLAY_MEMORY();

// A write to an I/O port of the display. Only the DAC ports do anything.
void OUTPORTB(uint16_t PORT, uint8_t VALUE);

// The DAC's 256 entries of red, green, blue (6-bit), as loaded so far.
const std::array<uint8_t, 768>& DAC();

}  // namespace vga
