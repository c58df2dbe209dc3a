// The display of the -v preview: mode 13h display memory and its DAC, shown
// in a window where one can be opened.
//
// There is no VGA here, so this module is one: 64,000 bytes of display memory
// (the driver's frame buffer points at it while the preview is on), a DAC of
// 256 entries loaded one port write at a time, and the two mode changes.
// Where SDL2 was built in and a display can be opened, INITVGA opens a window
// titled "REELSMITH" and SHOW puts the display memory on it through the DAC.
// Everywhere else the display lives in memory only, and INITVGA says once on
// standard error that the preview cannot be shown; the animation written is
// the same either way.
//
// What the window shows: each DAC component c (0 to 63) becomes the 8-bit
// intensity (c << 2) | (c >> 4), so 0 stays 0 and 63 becomes 255 with even
// steps in between. The 320 by 200 picture is shown 960 by 720, the 4:3 shape
// a VGA monitor gave mode 13h: every pixel is 3 window pixels wide, and window
// row r shows display row r * 5 / 18 (rounded down), so every five display
// rows take 18 window rows in the fixed pattern 4, 4, 3, 4, 3.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vga {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

constexpr int DISPLAY_W = 320;
constexpr int DISPLAY_H = 200;
constexpr int WINDOW_W = 960;
constexpr int WINDOW_H = 720;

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

// Whether this build can show a window at all (SDL2 built in).
bool WINDOW_SUPPORTED();
// Whether the preview window is open now: after INITVGA opened it, and until
// TERMVGA or the person closing it.
bool WINDOW_OPEN();

// Seams for tests.

// One write to a port, as OUTPORTB received it.
struct PORT_WRITE {
    uint16_t PORT;
    uint8_t VALUE;
    bool operator==(const PORT_WRITE&) const = default;
};
// Switching the log on empties it; while it is on every OUTPORTB is appended.
void LOG_PORT_WRITES(bool ON);
const std::vector<PORT_WRITE>& PORT_WRITES();

// While on, every mode change writes "vga: mode 13h\n" or "vga: mode 03h\n"
// on standard error, in order with the program's own messages there.
void LOG_MODE_CHANGES(bool ON);

// While on, SHOW reads the picture it has rendered back from the window
// (0xAARRGGBB, WINDOW_W by WINDOW_H, top row first) just before presenting it.
void CAPTURE_WINDOW(bool ON);
// The last picture read back; empty when none was.
const std::vector<uint32_t>& CAPTURED_WINDOW();

}  // namespace vga
