#include "support/surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace support {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kShadeLevels = 60;  // shades of each hue in the colour map
constexpr int kHues = 5;

}  // namespace

// The colour map shared by every surface: KHUES hues of KSHADELEVELS shades,
// from dark to full.
std::vector<std::array<uint8_t, 3>> surface_colors() {
    constexpr std::array<std::array<double, 3>, kHues> kBase{{
        {63, 24, 12}, {20, 56, 28}, {16, 32, 63}, {60, 52, 16}, {48, 20, 58}}};
    std::vector<std::array<uint8_t, 3>> map;
    for (const auto& base : kBase) {
        for (int s = 0; s < kShadeLevels; ++s) {
            const double k = 0.08 + 0.92 * s / (kShadeLevels - 1);
            std::array<uint8_t, 3> rgb{};
            for (size_t c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(std::lround(base[c] * k));
            map.push_back(rgb);
        }
    }
    return map;
}

// Surface K: a grid of 20 by 14 cells over the frame, its vertices moved by
// a travelling wave, each cell shaded by its slope against a light that
// circles; the cells of the top row are cut into two triangles each.
support::RndWriter surface(int k, const std::vector<std::array<uint8_t, 3>>& colors) {
    constexpr int kCols = 20, kRows = 14;
    const double phase = 2 * kPi * k / kSurfaces;
    const auto height = [&](double x, double y) {
        return 9 * std::sin(0.045 * x + 0.03 * y + phase) + 5 * std::cos(0.06 * y - 0.02 * x + 2 * phase);
    };
    std::array<std::array<support::RndVertex, kCols + 1>, kRows + 1> v{};
    std::array<std::array<double, kCols + 1>, kRows + 1> h{};
    for (int r = 0; r <= kRows; ++r) {
        for (int c = 0; c <= kCols; ++c) {
            const double x = 16.0 * c, y = 200.0 * r / kRows;
            h[r][c] = height(x, y);
            // The border stays in place, so the surface covers the frame.
            const bool edge = c == 0 || c == kCols || r == 0 || r == kRows;
            const double sx = edge ? x : x + 0.35 * h[r][c];
            const double sy = edge ? y : y + 0.6 * h[r][c];
            v[r][c] = {static_cast<int16_t>(std::lround(sx)), static_cast<int16_t>(std::lround(sy))};
        }
    }
    const double light = phase;
    const double lx = std::cos(light), ly = std::sin(light);
    const auto shade = [&](int r, int c, int hue) {
        const double gx = (h[r][c + 1] + h[r + 1][c + 1] - h[r][c] - h[r + 1][c]) / 32;
        const double gy = (h[r + 1][c] + h[r + 1][c + 1] - h[r][c] - h[r][c + 1]) / 28;
        const double lit = (1 - gx * lx - gy * ly) / std::sqrt(1 + gx * gx + gy * gy);
        const int s = std::clamp(static_cast<int>(std::lround((lit - 0.2) * (kShadeLevels - 1))), 0, kShadeLevels - 1);
        return static_cast<int16_t>(hue * kShadeLevels + s);
    };
    support::RndWriter w;
    w.short_header().clear().color_map(colors);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const int hue = (c / 4 + r / 5 + k / 12) % kHues;
            const support::RndVertex a = v[r][c], b = v[r][c + 1], d = v[r + 1][c + 1], e = v[r + 1][c];
            if (r < kRows - 1) {
                w.poly(shade(r, c, hue), {a, b, d, e});
            } else {
                w.poly(shade(r, c, hue), {a, b, d});
                w.poly(static_cast<int16_t>(std::max(0, shade(r, c, hue) - 6)), {a, d, e});
            }
        }
    }
    return w;
}

}  // namespace support
