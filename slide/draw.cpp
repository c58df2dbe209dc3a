#include "slide/draw.hpp"

#include <cstdlib>

namespace slide {

namespace {

// The slope of a line is held as a fixed-point number of this scale.
constexpr int32_t kSlopeScale = 20000;
constexpr int kTopY = misc::kScreenHeight - 1;

}  // namespace

void store_pixel(misc::ScreenView screen, uint8_t color, int x, int y) {
    const int index = (kTopY - y) * misc::kScreenWidth + x;
    if (index < 0 || index >= misc::kScreenBytes) return;
    screen[static_cast<size_t>(index)] = color;
}

void draw_line(misc::ScreenView screen, uint8_t color, misc::Point first, misc::Point second) {
    // In 32 bits: differences reach 65,535 and products 1,310,700,000.
    const int32_t dx = int32_t{second.x} - first.x;
    const int32_t dy = int32_t{second.y} - first.y;
    if (dx == 0 && dy == 0) {
        store_pixel(screen, color, first.x, first.y);
        return;
    }
    if (std::abs(dx) > std::abs(dy)) {
        const int32_t step = dx > 0 ? 1 : -1;
        const int32_t slope = dy * kSlopeScale / dx;
        for (int32_t x = first.x;; x += step) {
            store_pixel(screen, color, x, first.y + (x - first.x) * slope / kSlopeScale);
            if (x == second.x) break;
        }
    } else {
        const int32_t step = dy > 0 ? 1 : -1;
        const int32_t slope = dx * kSlopeScale / dy;
        for (int32_t y = first.y;; y += step) {
            store_pixel(screen, color, first.x + (y - first.y) * slope / kSlopeScale, y);
            if (y == second.y) break;
        }
    }
}

void draw_vector(misc::ScreenView screen, uint8_t color, misc::Segment vector) {
    if (vector.from.y > vector.to.y)
        draw_line(screen, color, vector.from, vector.to);
    else
        draw_line(screen, color, vector.to, vector.from);
}

}  // namespace slide
