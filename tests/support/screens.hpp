// Random screens for the pixel coders' round trips: noise, runs, scattered
// dots, stripes, drawn-slide-like lines and one colour, and the changes from
// one screen to the next that a reel makes (pixels, rectangles, scrolls,
// redrawn lines).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>
#include <vector>

#include "core/frame.hpp"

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

// ---- Building screens and coded bytes by hand, for the coders' tables ------

using Bytes = std::vector<uint8_t>;

// What a coder's buffer holds where it has written nothing.
inline constexpr uint8_t kUntouched = 0xAA;

// N pixels in which no two neighbours are equal: A B A B ...
inline Bytes alternating(int n, uint8_t a = 1, uint8_t b = 2) {
    Bytes v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i % 2 ? b : a;
    return v;
}

// PIXELS put into line LINE of screen S from column X on.
inline void put(TestScreen& s, int line, int x, const Bytes& pixels) {
    std::copy(pixels.begin(), pixels.end(), s.begin() + line * core::kScreenWidth + x);
}

// The pieces one after the other.
inline Bytes cat(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// N bytes of V from FROM on.
inline Bytes slice(const Bytes& v, int from, int n) { return Bytes(v.begin() + from, v.begin() + from + n); }

inline core::ConstScreenView view(const TestScreen& s) { return core::ConstScreenView(s.data(), core::kScreenBytes); }

// The first N bytes of BUF as the space a coder writes into.
template <size_t N>
std::span<uint8_t, N> out_of(Bytes& buf) {
    return std::span<uint8_t, N>(buf.data(), N);
}

}  // namespace support
