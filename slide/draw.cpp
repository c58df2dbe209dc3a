#include "core/frame.hpp"
#include "slide/draw.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace slide {

namespace {

// The slope of a line is held as a fixed-point number of this scale; its
// rounding decides which pixels a line lights (pinned by
// Draw.LinesLeanTowardTheirFirstPoint and Golden.LinesInEveryDirectionInsideAndOutsideTheScreen).
constexpr int32_t kSlopeScale = 20000;
constexpr int kTopY = core::kScreenHeight - 1;
constexpr int kRow = core::kScreenWidth;

int index_of(int x, int y) { return (kTopY - y) * kRow + x; }

bool on_screen(core::Point p) { return p.x >= 0 && p.x < core::kScreenWidth && p.y >= 0 && p.y < core::kScreenHeight; }

// A / B rounded toward minus infinity, for B above 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The pixels of one line all take the same color, so the order they are
// stored in does not matter: a run of indices is filled whichever end it was
// drawn from.

// Indices FIRST to LAST (in either order) of one row, as far as they lie
// inside the screen.
void fill_run(uint8_t* pixels, uint8_t color, int first, int last) {
    const int low = std::max(std::min(first, last), 0);
    const int high = std::min(std::max(first, last), core::kScreenBytes - 1);
    if (low <= high) std::memset(pixels + low, color, static_cast<size_t>(high - low + 1));
}

// Column X from buffer row ROW_A to ROW_B (in either order), as far as its
// indices lie inside the screen (a column left or right of the screen wraps
// into the rows next to it).
void fill_column(uint8_t* pixels, uint8_t color, int x, int row_a, int row_b) {
    // Index row * 320 + x lies in 0 to 63,999 for rows from -floor(x / 320)
    // (rounded up) to floor((63,999 - x) / 320).
    const int low = std::max(std::min(row_a, row_b), -floor_div(x, kRow));
    const int high = std::min(std::max(row_a, row_b), floor_div(core::kScreenBytes - 1 - x, kRow));
    for (int row = low; row <= high; ++row) pixels[row * kRow + x] = color;
}

// COUNT pixels from index START: each step moves the index by MAJOR_STEP,
// and by MINOR_STEP as well whenever the minor coordinate moves on. The minor
// coordinate after k steps is k * RISE / 20,000 rounded toward zero (RISE
// from 0 to 20,000), kept as a quotient and a remainder so that no step
// divides. CHECKED tests each index against the screen.
template <bool kChecked>
void step_line(uint8_t* pixels, uint8_t color, int start, int count, int major_step, int minor_step, int32_t rise) {
    int index = start;
    int32_t remainder = 0;
    for (int k = 0; k < count; ++k) {
        if (!kChecked || static_cast<unsigned>(index) < static_cast<unsigned>(core::kScreenBytes)) pixels[index] = color;
        index += major_step;
        remainder += rise;
        if (remainder >= kSlopeScale) {
            remainder -= kSlopeScale;
            index += minor_step;
        }
    }
}

}  // namespace

void store_pixel(core::ScreenView screen, uint8_t color, int x, int y) {
    const int index = index_of(x, y);
    if (index < 0 || index >= core::kScreenBytes) return;
    screen[static_cast<size_t>(index)] = color;
}

void draw_line(core::ScreenView screen, uint8_t color, core::Point first, core::Point second) {
    // In 32 bits: differences reach 65,535 and products 1,310,700,000.
    const int32_t dx = int32_t{second.x} - first.x;
    const int32_t dy = int32_t{second.y} - first.y;
    uint8_t* const pixels = screen.data();
    if (dx == 0 && dy == 0) {
        store_pixel(screen, color, first.x, first.y);
        return;
    }
    // The minor coordinate after k steps of the major one is the first
    // point's plus k * STEP * SLOPE / 20,000 rounded toward zero: the
    // quotient of k * |SLOPE| by 20,000, signed as STEP * SLOPE is.
    if (std::abs(dx) > std::abs(dy)) {
        if (dy == 0) {
            fill_run(pixels, color, index_of(first.x, first.y), index_of(second.x, first.y));
            return;
        }
        const int32_t step = dx > 0 ? 1 : -1;
        const int32_t slope = dy * kSlopeScale / dx;
        const int minor_step = (step * slope > 0) ? -kRow : kRow;  // Y up is a row up
        const int start = index_of(first.x, first.y), count = std::abs(dx) + 1;
        if (on_screen(first) && on_screen(second))
            step_line<false>(pixels, color, start, count, step, minor_step, std::abs(slope));
        else
            step_line<true>(pixels, color, start, count, step, minor_step, std::abs(slope));
    } else {
        if (dx == 0) {
            fill_column(pixels, color, first.x, kTopY - first.y, kTopY - second.y);
            return;
        }
        const int32_t step = dy > 0 ? 1 : -1;
        const int32_t slope = dx * kSlopeScale / dy;
        const int minor_step = (step * slope > 0) ? 1 : -1;
        const int start = index_of(first.x, first.y), count = std::abs(dy) + 1;
        if (on_screen(first) && on_screen(second))
            step_line<false>(pixels, color, start, count, -step * kRow, minor_step, std::abs(slope));
        else
            step_line<true>(pixels, color, start, count, -step * kRow, minor_step, std::abs(slope));
    }
}

void draw_vector(core::ScreenView screen, uint8_t color, core::Segment vector) {
    if (vector.from.y > vector.to.y)
        draw_line(screen, color, vector.from, vector.to);
    else
        draw_line(screen, color, vector.to, vector.from);
}

}  // namespace slide
