// Random screens for the pixel coders' round trips: noise, runs, scattered
// dots, stripes, drawn-slide-like lines and one colour, and the changes from
// one screen to the next that a reel makes (pixels, rectangles, scrolls,
// redrawn lines).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace support {

using TestScreen = std::vector<uint8_t>;
using ScreenGen = std::mt19937;

// A screen of 64,000 pixels, all V.
TestScreen blank_screen(uint8_t v = 0);
// Pixels of random colours below ALPHABET.
TestScreen noise_screen(ScreenGen& g, int alphabet);
// Runs of 1 to MAX_LEN pixels, each of one colour below ALPHABET.
TestScreen run_screen(ScreenGen& g, int max_len, int alphabet);
// Mostly one colour with thin lines, as a drawn slide looks.
TestScreen slide_like_screen(ScreenGen& g);
// One of the screens above, or stripes, dots or one colour.
TestScreen any_screen(ScreenGen& g);
// The next frame after PREV: a change of it, in one of several manners.
TestScreen changed_screen(ScreenGen& g, const TestScreen& prev);

}  // namespace support
