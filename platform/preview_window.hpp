// The display of the -v preview: mode 13h display memory and its DAC, shown
// in a window where one can be opened.
//
// There is no VGA here, so this module is one: 64,000 bytes of display memory
// (the driver's frame buffer points at it while the preview is on), a DAC of
// 256 entries loaded one port write at a time, and the two mode changes.
// Where SDL2 was built in and a display can be opened, open opens a window
// titled "REELSMITH" and show puts the display memory on it through the DAC.
// SDL2 is loaded then, by the first open, not linked: a run without the
// preview never loads it. Everywhere else (no display, no SDL2 on the
// machine) the display lives in memory only, and open says once on standard
// error that the preview cannot be shown; the animation written is the same
// either way.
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

#include "core/frame.hpp"

namespace preview_window {

// The DAC's ports: the index of the entry the next data writes load, and the
// data port that takes red, green and blue in turn.
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;

// The window's size: the display at the 4:3 shape of a VGA monitor.
inline constexpr int kWindowWidth = 960;
inline constexpr int kWindowHeight = 720;

// Mode 13h: display memory cleared to 0 (and the window opened, where there is
// one). SPEED is the animation's delay between frames in ticks of 1/70 s:
// while the window is open, show holds each frame on it that long, so that the
// preview plays at the animation's speed. A SPEED of 0 (or less) shows the
// frames as fast as they are made.
void open(int speed = 0);
// Text mode 3: the window closed.
void close();

// Shows the display memory through the DAC (in the window, where there is
// one) and answers the window's events; the driver calls it after every frame.
// While the window is open it first holds the frame shown before for the
// delay open was given, counted from when that frame was shown, so the time
// spent making the new frame counts toward it.
void show();
// Waits until the frame shown last has been held for its delay, answering the
// window's events meanwhile. Closing the window or pressing Escape ends the
// wait, and the preview with it: from then on nothing waits. Returns at once
// when no window is open.
void hold();

// The time the preview paces its frames by: the steady clock, unless a test
// puts in a clock of its own.
class Clock {
public:
    // The time now, from any fixed start; it never goes back.
    virtual std::chrono::nanoseconds now() = 0;
    // Lets about D pass (the steady clock sleeps).
    virtual void wait(std::chrono::nanoseconds d) = 0;

protected:
    ~Clock() = default;
};
// Paces by CLOCK from now on; null for the steady clock.
void use_clock(Clock* clock);
// The longest single wait while a frame is held: the window's events (a close,
// Escape) are answered at least this often.
inline constexpr std::chrono::milliseconds kWaitSlice{10};

// The 64,000 bytes of display memory, 320 by 200, top row first. The same
// bytes for the whole process.
core::ScreenView display_memory();

// A write to an I/O port of the display. Only the DAC ports do anything.
void out_port(uint16_t port, uint8_t value);

// The DAC's 256 entries of red, green, blue (6-bit), as loaded so far.
const std::array<uint8_t, core::kPaletteBytes>& dac();

// Whether this build can show a window at all (SDL2 built in).
bool window_supported();
// Whether the preview window is open now: after open opened it, and until
// close or the person closing it.
bool window_open();

// Seams for tests.

// The name SDL2 is loaded by when a window is first asked for, in place of
// its soname: a name that is not found stands for a machine without SDL2.
// Only an open that has not yet tried to load SDL2 heeds it.
void load_sdl_from(const char* soname);

// One write to a port, as out_port received it.
struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};
// Switching the log on empties it; while it is on every out_port is appended.
void log_port_writes(bool on);
const std::vector<PortWrite>& port_writes();

// While on, every mode change writes "vga: mode 13h\n" or "vga: mode 03h\n"
// on standard error, in order with the program's own messages there.
void log_mode_changes(bool on);

// While on, show reads the picture it has rendered back from the window
// (0xAARRGGBB, kWindowWidth by kWindowHeight, top row first) just before
// presenting it.
void capture_window(bool on);
// The last picture read back; empty when none was.
const std::vector<uint32_t>& captured_window();

}  // namespace preview_window
