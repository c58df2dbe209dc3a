/*
 * Builds random 320 by 200 screens, one byte a pixel, row after row, so pixel (x, y) sits at y *
 * 320 + x. Randomness comes from the caller's generator alone, and each draw advances it, so
 * adding or reordering draws changes what the same seed yields afterwards. any_screen picks one of
 * the builders for a fresh screen; changed_screen edits a copy of the previous one or falls back
 * on any_screen.
 */
#include "support/screens.hpp"

#include <algorithm>

namespace support {

namespace {

// Must agree with core::kScreenWidth and core::kScreenBytes, by which put and view in the header
// address these same screens.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// ALPHABET must be 1 to 256: zero would divide by zero, and 1 gives colour 0 without fail.
uint8_t color(ScreenGen& g, int alphabet) { return static_cast<uint8_t>(g() % alphabet); }

}  // namespace

TestScreen blank_screen(uint8_t v) { return TestScreen(kWidth * kHeight, v); }

namespace {

TestScreen dots(ScreenGen& g, int count, uint8_t base) {
    TestScreen s = blank_screen(base);
    // Positions may repeat and a colour may equal BASE, so COUNT is an upper limit on visible
    // dots.
    for (int i = 0; i < count; ++i) s[g() % s.size()] = color(g, 256);
    return s;
}

TestScreen stripes(ScreenGen& g) {
    const int width = 1 + g() % 5;
    const bool vertical = g() % 2;
    const uint8_t a = color(g, 256), b = color(g, 256);
    TestScreen s(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) s[y * kWidth + x] = ((vertical ? x : y) / width) % 2 ? a : b;
    return s;
}

}  // namespace

TestScreen noise_screen(ScreenGen& g, int alphabet) {
    TestScreen s(kWidth * kHeight);
    for (auto& v : s) v = color(g, alphabet);
    return s;
}

TestScreen run_screen(ScreenGen& g, int max_len, int alphabet) {
    TestScreen s(kWidth * kHeight);
    for (size_t i = 0; i < s.size();) {
        // The cap ends the last run at the screen's end: at i = 63,990 a drawn 25 becomes 10. The
        // 1 + keeps the loop moving.
        const size_t n = std::min<size_t>(1 + g() % max_len, s.size() - i);
        std::fill_n(s.begin() + i, n, color(g, alphabet));
        i += n;
    }
    return s;
}

TestScreen slide_like_screen(ScreenGen& g) {
    TestScreen s = blank_screen(0);
    for (int i = 0; i < 40; ++i) {
        const uint8_t c = color(g, 16);
        if (g() % 2) {
            // x1 is exclusive and capped so the line can't spill into the next row; x1 == x0 draws
            // nothing.
            const int y = g() % kHeight, x0 = g() % kWidth, x1 = std::min<int>(kWidth, x0 + g() % 200);
            std::fill(s.begin() + y * kWidth + x0, s.begin() + y * kWidth + x1, c);
        } else {
            const int x = g() % kWidth, y0 = g() % kHeight, y1 = std::min<int>(kHeight, y0 + g() % 150);
            for (int y = y0; y < y1; ++y) s[y * kWidth + x] = c;
        }
    }
    return s;
}

TestScreen any_screen(ScreenGen& g) {
    switch (g() % 7) {
        case 0: return noise_screen(g, 2 + g() % 3);
        case 1: return noise_screen(g, 256);
        case 2: return run_screen(g, 1 + g() % 300, 1 + g() % 8);
        case 3: return dots(g, 1 + g() % 300, color(g, 256));
        case 4: return stripes(g);
        case 5: return slide_like_screen(g);
        default: return blank_screen(color(g, 256));
    }
}

TestScreen changed_screen(ScreenGen& g, const TestScreen& prev) {
    TestScreen s = prev;
    switch (g() % 6) {
        case 0: return any_screen(g);
        case 1:  // scattered pixels
            for (int i = 1 + g() % 400; i > 0; --i) s[g() % s.size()] = color(g, 4);
            return s;
        case 2:  // filled rectangles
            for (int i = 1 + g() % 5; i > 0; --i) {
                // Sizes are drawn from the room left, so x0 = 319 forces w = 1.
                const int x0 = g() % kWidth, y0 = g() % kHeight, w = 1 + g() % (kWidth - x0), h = 1 + g() % (kHeight - y0);
                const uint8_t c = color(g, 256);
                for (int y = y0; y < y0 + h; ++y) std::fill_n(s.begin() + y * kWidth + x0, w, c);
            }
            return s;
        case 3:  // stretches of low-colour noise, partly equal to the old pixels
            for (int i = 1 + g() % 30; i > 0; --i) {
                const int at = g() % s.size(), n = std::min<int>(1 + g() % 600, s.size() - at);
                for (int k = 0; k < n; ++k) s[at + k] = color(g, 3);
            }
            return s;
        case 4:  // scrolled up by some lines
            // Rows wrap round: scrolled by 3, old row 3 becomes row 0 and old rows 0 to 2 become
            // 197 to 199.
            std::rotate(s.begin(), s.begin() + kWidth * (1 + g() % 10), s.end());
            return s;
        default:  // a few lines redrawn
            for (int i = 1 + g() % 3; i > 0; --i) {
                const int y = g() % kHeight;
                for (int x = 0; x < kWidth; ++x) s[y * kWidth + x] = color(g, 2);
            }
            return s;
    }
}

}  // namespace support
