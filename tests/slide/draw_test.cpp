// Pixels set by CELL, DRAWLINE and SLVEC.
#include <climits>

#include "slide_fixture.hpp"

namespace {

using slidetest::Picture;
using slidetest::SlideTest;

class Draw : public SlideTest {};

TEST_F(Draw, CellWritesTheIndexOfItsFormulaAndNothingOutsideTheFrame) {
    struct Case {
        int16_t x, y;
        int index;  // -1: nothing is written
    };
    const Case cases[] = {
        {0, 0, 63680},      // bottom row, first pixel
        {319, 199, 319},    // top row, last pixel
        {0, 199, 0},
        {320, 1, 63680},    // one past the row: first pixel of the next row down
        {320, 199, 320},
        {-1, 1, 63359},     // one before the row: last pixel of the row above
        {-320, -1, 63680},  // below the frame but still inside the buffer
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
        clear_frame();
        slide::COLOR = 9;
        slide::CELL(c.x, c.y);
        int written = -1, count = 0;
        for (int i = 0; i < 64000; ++i)
            if (frame()[i] != 0) {
                written = i;
                ++count;
            }
        EXPECT_EQ(written, c.index) << "CELL(" << c.x << ", " << c.y << ")";
        EXPECT_LE(count, 1);
        if (c.index >= 0) {
            EXPECT_EQ(frame()[c.index], 9);
        }
    }
}

TEST_F(Draw, DrawLineLeansTowardItsFirstPoint) {
    struct Case {
        int16_t fx, fy, tx, ty;
        Picture want;
    };
    const Case cases[] = {
        {5, 5, 5, 5, {{{5, 5}, 1}}},
        {0, 0, 3, 1, {{{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}, {{3, 0}, 1}}},  // stops one short of Y 1
        {0, 0, 2, 1, {{{0, 0}, 1}, {{1, 0}, 1}, {{2, 1}, 1}}},
        {3, 1, 0, 0, {{{3, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}}},
        {0, 0, 1, 3, {{{0, 0}, 1}, {{0, 1}, 1}, {{0, 2}, 1}, {{0, 3}, 1}}},  // steep: X never reaches 1
        {3, 3, 0, 2, {{{3, 3}, 1}, {{2, 3}, 1}, {{1, 3}, 1}, {{0, 3}, 1}}},
        {0, 0, 4, 4, slidetest::straight(0, 0, 4, 4, 1)},   // 45 degrees: exactly the diagonal
        {4, 0, 0, 4, slidetest::straight(4, 0, 0, 4, 1)},
        {10, 5, 0, 5, slidetest::straight(0, 5, 10, 5, 1)},  // 11 pixels
        {7, 9, 7, 0, slidetest::straight(7, 0, 7, 9, 1)},
    };
    for (const Case& c : cases) {
        clear_frame();
        slide::DRAWLINE(c.fx, c.fy, c.tx, c.ty);
        EXPECT_EQ(picture(), c.want) << "(" << c.fx << ", " << c.fy << ") to (" << c.tx << ", " << c.ty << ")";
    }
}

TEST_F(Draw, HorizontalLineLandsOnBufferRow194) {
    slide::DRAWLINE(0, 5, 10, 5);
    for (int i = 0; i < 64000; ++i) EXPECT_EQ(frame()[i] != 0, i >= 194 * 320 && i <= 194 * 320 + 10) << i;
}

TEST_F(Draw, LinesAcrossTheWholeCoordinateRangeStayInsideTheBuffer) {
    // Differences of 65,535 and products near 1.3e9: no overflow, no stray writes
    // (the guard bytes are checked after the test).
    const int16_t ends[][4] = {
        {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX},
        {INT16_MAX, INT16_MIN, INT16_MIN, INT16_MAX},
        {INT16_MIN, 100, INT16_MAX, 101},
        {100, INT16_MIN, 101, INT16_MAX},
        {INT16_MAX, INT16_MAX, INT16_MIN, INT16_MAX - 1},
    };
    for (const auto& e : ends) {
        clear_frame();
        slide::DRAWLINE(e[0], e[1], e[2], e[3]);
    }
    clear_frame();
    slide::DRAWLINE(INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX);
    EXPECT_EQ(frame()[63680], 1);  // (0, 0) and (199, 199) lie on that diagonal
    EXPECT_EQ(frame()[199], 1);
    EXPECT_EQ(frame()[200], 0);
}

TEST_F(Draw, SlvecDrawsFromTheUpperEndPoint) {
    struct Case {
        misc::SVECTOR v;
        Picture want;
    };
    const Case cases[] = {
        // Upper point is T: drawn from (3, 1), so the line leans to Y 1.
        {{{0, 0}, {3, 1}}, {{{3, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}}},
        // Upper point is F: the same segment, the same pixels.
        {{{3, 1}, {0, 0}}, {{{3, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}}},
        {{{2, 1}, {0, 0}}, {{{2, 1}, 1}, {{1, 1}, 1}, {{0, 0}, 1}}},
        // Equal Y: drawn from T to F.
        {{{0, 5}, {10, 5}}, slidetest::straight(0, 5, 10, 5, 1)},
    };
    for (const Case& c : cases) {
        clear_frame();
        slide::SLVEC(&c.v);
        EXPECT_EQ(picture(), c.want) << "(" << c.v.F.X << ", " << c.v.F.Y << ") to (" << c.v.T.X << ", " << c.v.T.Y << ")";
    }
}

TEST(DrawWithoutFrame, CellWithoutAFrameBufferWritesNothing) {
    uint8_t* saved = reelsmith::SCRBUF;
    reelsmith::SCRBUF = nullptr;
    slide::CELL(0, 0);
    slide::DRAWLINE(0, 0, 10, 10);
    reelsmith::SCRBUF = saved;
}

}  // namespace
