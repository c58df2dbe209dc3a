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
#include <chrono>
#include <cstdint>
#include <vector>

namespace vga {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

constexpr int DISPLAY_W = 320;
constexpr int DISPLAY_H = 200;
constexpr int WINDOW_W = 960;
constexpr int WINDOW_H = 720;

// Mode 13h: display memory cleared to 0 (and the window opened, where there is
// one). SPEED is the animation's delay between frames in ticks of 1/70 s:
// while the window is open, SHOW holds each frame on it that long, so that the
// preview plays at the animation's speed. A SPEED of 0 (or less) shows the
// frames as fast as they are made.
void INITVGA(int16_t SPEED = 0);
// Text mode 3: the window closed.
void TERMVGA();

// Shows the display memory through the DAC (in the window, where there is
// one) and answers the window's events; the driver calls it after every frame.
// While the window is open it first holds the frame shown before for the
// delay INITVGA was given, counted from when that frame was shown, so the
// time spent making the new frame counts toward it.
void SHOW();
// Waits until the frame shown last has been held for its delay, answering the
// window's events meanwhile. Closing the window or pressing Escape ends the
// wait, and the preview with it: from then on nothing waits. Returns at once
// when no window is open.
void HOLD();

// The time the preview paces its frames by: the steady clock, unless a test
// puts in a clock of its own.
struct CLOCK {
    // The time now, from any fixed start; it never goes back.
    virtual std::chrono::nanoseconds NOW() = 0;
    // Lets about D pass (the steady clock sleeps).
    virtual void WAIT(std::chrono::nanoseconds D) = 0;

protected:
    ~CLOCK() = default;
};
// Paces by C from now on; null for the steady clock.
void USE_CLOCK(CLOCK* C);
// The longest single WAIT while a frame is held: the window's events (a close,
// Escape) are answered at least this often.
constexpr std::chrono::milliseconds WAIT_SLICE{10};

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
