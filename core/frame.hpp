// The vocabulary every layer shares: points and segments of the drawings,
// and the frame every conversion makes, a screen and its palette. It depends
// on nothing, so that any layer may use it.
#pragma once

#include <cstdint>
#include <span>

namespace core {

// A point of a slide or a polygon: column x, row y, each a signed 16-bit
// number, since slide coordinates and polygon vertices wrap as 16-bit values.
struct Point {
    int16_t x;
    int16_t y;
};

struct Segment {
    Point from;
    Point to;
};

// The frame every conversion makes: 320 by 200 pixels, one byte (a palette
// index) each, top row first, and a palette of 256 colours of red, green and
// blue, each 0 to 63. The sizes are those of the FLI animation the program
// writes (its header says 320 by 200, its colour chunks carry 256 colours)
// and of the pictures it reads, which are drawn for that screen; the size of
// every file written follows from them (pinned by Writer.OneFrameOfOneColor).
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
inline constexpr int kPaletteBytes = 768;
using ScreenView = std::span<uint8_t, kScreenBytes>;
using ConstScreenView = std::span<const uint8_t, kScreenBytes>;
using PaletteView = std::span<const uint8_t, kPaletteBytes>;

// A picture as the writer and the preview take it: a screen and its palette.
struct Frame {
    ConstScreenView screen;
    PaletteView palette;
};

}  // namespace core
