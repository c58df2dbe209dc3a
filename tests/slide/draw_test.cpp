// The pixels that store_pixel, draw_line and draw_vector set.
#include <climits>

#include "core/frame.hpp"
#include "slide/draw.hpp"
#include "slide_fixture.hpp"

namespace {

using slidetest::Picture;
using slidetest::SlideTest;

class Draw : public SlideTest {};

TEST_F(Draw, PixelStoreWritesTheIndexOfItsFormulaAndNothingOutsideTheScreen) {
    struct Case {
        int x, y;
        int index;  // -1: nothing is written
    };
    const Case cases[] = {
        {0, 0, 63680},      // bottom row, first pixel
        {319, 199, 319},    // top row, last pixel
        {0, 199, 0},
        {320, 1, 63680},    // one past the row: first pixel of the next row down
        {320, 199, 320},
        {-1, 1, 63359},     // one before the row: last pixel of the row above
        {-320, -1, 63680},  // below the screen but still inside it
        {320, 0, -1},       // index 64,000
        {0, -1, -1},
        {0, 200, -1},       // index -320
        {-1, 199, -1},
        {INT16_MAX, INT16_MAX, -1},
        {INT16_MIN, INT16_MIN, -1},
        {INT16_MIN, INT16_MAX, -1},
        {INT16_MAX, INT16_MIN, -1},
    };
    for (const Case& c : cases) {
        clear_screen();
        slide::store_pixel(screen(), 9, c.x, c.y);
        int written = -1, count = 0;
        for (int i = 0; i < core::kScreenBytes; ++i)
            if (screen()[static_cast<size_t>(i)] != 0) {
                written = i;
                ++count;
            }
        EXPECT_EQ(written, c.index) << "(" << c.x << ", " << c.y << ")";
        EXPECT_LE(count, 1);
        if (c.index >= 0) {
            EXPECT_EQ(screen()[static_cast<size_t>(c.index)], 9);
        }
    }
}

TEST_F(Draw, LinesLeanTowardTheirFirstPoint) {
    struct Case {
        core::Point first, second;
        Picture want;
    };
    const Case cases[] = {
        {{5, 5}, {5, 5}, {{{5, 5}, 1}}},
        {{0, 0}, {3, 1}, {{{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}, {{3, 0}, 1}}},  // stops one short of Y 1
        {{0, 0}, {2, 1}, {{{0, 0}, 1}, {{1, 0}, 1}, {{2, 1}, 1}}},
        {{3, 1}, {0, 0}, {{{3, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}}},
        {{0, 0}, {1, 3}, {{{0, 0}, 1}, {{0, 1}, 1}, {{0, 2}, 1}, {{0, 3}, 1}}},  // steep: X never reaches 1
        {{3, 3}, {0, 2}, {{{3, 3}, 1}, {{2, 3}, 1}, {{1, 3}, 1}, {{0, 3}, 1}}},
        {{0, 0}, {4, 4}, slidetest::straight(0, 0, 4, 4, 1)},  // 45 degrees: exactly the diagonal
        {{4, 0}, {0, 4}, slidetest::straight(4, 0, 0, 4, 1)},
        {{10, 5}, {0, 5}, slidetest::straight(0, 5, 10, 5, 1)},  // 11 pixels of the screen's row 194
        {{7, 9}, {7, 0}, slidetest::straight(7, 0, 7, 9, 1)},
    };
    for (const Case& c : cases) {
        clear_screen();
        slide::draw_line(screen(), 1, c.first, c.second);
        EXPECT_EQ(picture(), c.want) << "(" << c.first.x << ", " << c.first.y << ") to (" << c.second.x << ", "
                                     << c.second.y << ")";
    }
}

TEST_F(Draw, LinesAcrossTheWholeCoordinateRangeStayInsideTheScreen) {
    // Differences of 65,535 and products near 1.3e9: no overflow, no stray writes
    // (the guard bytes are checked after the test).
    const core::Segment ends[] = {
        {{INT16_MIN, INT16_MIN}, {INT16_MAX, INT16_MAX}},
        {{INT16_MAX, INT16_MIN}, {INT16_MIN, INT16_MAX}},
        {{INT16_MIN, 100}, {INT16_MAX, 101}},
        {{100, INT16_MIN}, {101, INT16_MAX}},
        {{INT16_MAX, INT16_MAX}, {INT16_MIN, INT16_MAX - 1}},
    };
    for (const auto& e : ends) {
        clear_screen();
        slide::draw_line(screen(), 1, e.from, e.to);
    }
    clear_screen();
    slide::draw_line(screen(), 1, {INT16_MIN, INT16_MIN}, {INT16_MAX, INT16_MAX});
    EXPECT_EQ(screen()[63680], 1);  // (0, 0) and (199, 199) lie on that diagonal
    EXPECT_EQ(screen()[199], 1);
    EXPECT_EQ(screen()[200], 0);
}

TEST_F(Draw, VectorsAreDrawnFromTheirUpperEndPoint) {
    struct Case {
        core::Segment vector;
        Picture want;
    };
    const Case cases[] = {
        // Upper point is the to point: drawn from (3, 1), so the line leans to Y 1.
        {{{0, 0}, {3, 1}}, {{{3, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}}},
        // Upper point is the from point: the same segment, the same pixels.
        {{{3, 1}, {0, 0}}, {{{3, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}}},
        {{{2, 1}, {0, 0}}, {{{2, 1}, 1}, {{1, 1}, 1}, {{0, 0}, 1}}},
        {{{0, 5}, {10, 5}}, slidetest::straight(0, 5, 10, 5, 1)},
    };
    for (const Case& c : cases) {
        clear_screen();
        slide::draw_vector(screen(), 1, c.vector);
        EXPECT_EQ(picture(), c.want) << "(" << c.vector.from.x << ", " << c.vector.from.y << ") to (" << c.vector.to.x
                                     << ", " << c.vector.to.y << ")";
    }
}

}  // namespace
