// The scan conversion's extended arithmetic, done in integers, against the
// x87 extended-precision unit doing the same steps in long double. Where long
// double is not the x87 format only the fixed values below are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster/x87_rounding.hpp"

namespace {

using raster::ExtendedValue;

uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }

// Values found with the x87 form (and checked by it below), kept so that every
// machine checks them: roundings where 64 bits and then 53 give another
// double than rounding once, and crossings that plain double gets wrong.
TEST(X87Rounding, KnownValues) {
    // 3 / -9: the double just short of a third in magnitude.
    EXPECT_EQ(bits_of(raster::edge_slope(3, -9)), 0xBFD5555555555555u);
    EXPECT_EQ(bits_of(raster::edge_slope(0, -5)), bits_of(-0.0));
    EXPECT_EQ(bits_of(raster::edge_slope(0, 5)), bits_of(0.0));
    EXPECT_EQ(raster::edge_slope(-65535, -1), 65535.0);
    EXPECT_EQ(raster::edge_slope(1, -65535), -1.0 / 65535.0);
    // Rounded twice, once up and once down, where dividing in double rounds
    // the other way (...155p-5 and ...eabp+0).
    EXPECT_EQ(raster::edge_slope(115, -2051), -0x1.cb53c097c7156p-5);
    EXPECT_EQ(raster::edge_slope(2473, -2051), -0x1.34ac3f6838eaap+0);
    // 10 + 3 * |slope| stays below 11 with 64 bits; plain double gives 11.
    const double third = raster::edge_slope(3, -9);
    EXPECT_EQ(raster::column(raster::crossing(10, third, 3)), 10);
    EXPECT_EQ(raster::column(raster::crossing(-10, -third, 3)), -10);
    EXPECT_EQ(raster::column(raster::crossing(10, third, 6)), 11);  // and 10 + 6 * |slope| below 12
    // -12 - 3 * 32/3 is just above -44 with 64 bits; plain double gives -44.
    EXPECT_EQ(raster::column(raster::crossing(-12, raster::edge_slope(-64, -6), 3)), -43);
    // The bottom end of an edge comes back exactly, and zero is positive.
    const ExtendedValue at_top = raster::crossing(-7, third, 0);
    EXPECT_EQ(at_top.negative, true);
    EXPECT_EQ(at_top.significand, uint64_t{7} << 61);
    EXPECT_EQ(at_top.exponent, -61);
    const ExtendedValue zero = raster::crossing(0, -0.0, 5);
    EXPECT_EQ(zero.negative, false);
    EXPECT_EQ(zero.significand, 0u);
    // Columns beyond 16 bits are held at the ends.
    EXPECT_EQ(raster::column(raster::crossing(32767, -65535.0, 65535)), 32767);
    EXPECT_EQ(raster::column(raster::crossing(-32768, 65535.0, 65535)), -32768);
    EXPECT_EQ(raster::column(raster::crossing(0, 0.5, 1)), 0);
    EXPECT_EQ(raster::column(raster::crossing(0, -0.5, 65535)), 32767);
}

// The column in one sum is the column of the steps above, for the values
// above, for slopes no edge has (tiny, huge, subnormal, infinite) and for
// random columns, slopes and rows.
TEST(X87Rounding, ColumnInOneSumIsTheColumnOfTheSteps) {
    const double third = raster::edge_slope(3, -9);
    const double slopes[] = {third, -third, raster::edge_slope(-64, -6), raster::edge_slope(115, -2051),
                             raster::edge_slope(2473, -2051), 65535.0, -65535.0, 1.0 / 65535, 0.5, -0.5, 0.0, -0.0,
                             1e-30, -3e25, 4.9e-324, 1e300, 0x1p-60, 0x1p40};
    const int columns[] = {10, -10, -12, 0, 1, -1, 32767, -32768, 319};
    const int rows[] = {0, 1, 3, 6, -1, -7, 199, 65535, -65535, 100000};
    for (double slope : slopes)
        for (int x : columns)
            for (int r : rows)
                ASSERT_EQ(raster::crossing_column(x, raster::slope_parts(slope), r),
                          raster::column(raster::crossing(x, slope, r)))
                    << x << " - " << slope << " * " << r;
    std::mt19937_64 rng(77);
    for (int i = 0; i < 300000; ++i) {
        const auto dx = static_cast<int32_t>(rng() % 131071) - 65535;
        const auto dy = static_cast<int32_t>(rng() % 65535) + 1;
        const double slope = raster::edge_slope(dx, -dy);
        const int x = static_cast<int16_t>(rng() & 0xFFFF);
        const int r = i % 2 ? static_cast<int>(rng() % static_cast<uint64_t>(dy + 1)) : static_cast<int>(rng() % 70000);
        ASSERT_EQ(raster::crossing_column(x, raster::slope_parts(slope), r), raster::column(raster::crossing(x, slope, r)))
            << x << " - " << slope << " * " << r;
    }
}

// Steps EDGE from START rows above its bottom to its top; the first row whose
// stepped column is not the column found afresh, or -1 when none is.
struct SteppedEdge {
    int bottom_x, top_x, height, start;
};

int first_wrong_row(const SteppedEdge& e) {
    const raster::SlopeParts slope = raster::slope_parts(raster::edge_slope(e.top_x - e.bottom_x, -e.height));
    raster::EdgeCrossings crossings;
    crossings.start(e.bottom_x, e.top_x, e.height, e.start);
    for (int rows = e.start; rows <= e.height; ++rows, crossings.step_up())
        if (crossings.column() != raster::crossing_column(e.bottom_x, slope, rows)) return rows;
    return -1;
}

std::ostream& operator<<(std::ostream& os, const SteppedEdge& e) {
    return os << "(" << e.bottom_x << ", +" << e.height << ") to (" << e.top_x << ", 0) from row " << e.start;
}

// Stepped from row to row, every crossing is the one found afresh: every slope
// of short edges (thirds, sevenths and the rest, whose crossings meet whole
// columns now and then), upright ones, edges at the ends of the 16-bit range,
// nearly upright tall edges whose slopes are too small to step, and random
// edges of any length, started at their bottom or partway up.
TEST(X87Rounding, SteppedCrossingsAreTheCrossingsFoundAfresh) {
    static const int kColumns[] = {0, 1, -1, 10, -10, 159, 319, -320, 1023, -1024, 12345, -23456, 32767, -32768};
    std::vector<SteppedEdge> edges = {
        {10, 13, 9, 0},           {32767, -32768, 65535, 0}, {-32768, 32767, 65535, 0}, {-32768, 32767, 1, 0},
        {32767, 32767, 65535, 3}, {0, 1, 65535, 0},          {0, -1, 65535, 0},         {0, 15, 65535, 0},
        {319, 320, 4097, 0},      {319, 318, 4095, 0},       {-32768, -32767, 30000, 7}, {5, 5, 1, 0},
        {100, 65, 35, 34},        {12345, -23456, 3, 1},
    };
    size_t k = 0;
    for (int height = 1; height <= 130; ++height)
        for (int dx = -260; dx <= 260; ++dx) {
            const int x = kColumns[k++ % std::size(kColumns)];
            const int top_x = std::clamp(x + dx, -32768, 32767);
            edges.push_back({x, top_x, height, 0});
        }
    std::mt19937_64 rng(0x57E9);
    const auto coordinate = [&] { return static_cast<int>(static_cast<int16_t>(rng() & 0xFFFF)); };
    for (int i = 0; i < 400; ++i) {
        const int y1 = coordinate(), y2 = coordinate();
        if (y1 == y2) continue;
        const int height = std::abs(y1 - y2);
        const int start = i % 3 == 0 ? static_cast<int>(rng() % static_cast<uint64_t>(height + 1)) : 0;
        edges.push_back({coordinate(), coordinate(), height, start});
        // and as a screen has them: short and near the frame
        const int h = static_cast<int>(rng() % 250) + 1;
        edges.push_back({static_cast<int>(rng() % 400) - 40, static_cast<int>(rng() % 400) - 40, h, 0});
    }
    for (const SteppedEdge& e : edges) ASSERT_EQ(first_wrong_row(e), -1) << e;
}

#if defined(__LDBL_MANT_DIG__) && __LDBL_MANT_DIG__ == 64
static_assert(std::numeric_limits<long double>::digits == 64);

// ---------------------------------------------------------------------------
// The x87 form: the differences, the quotient and the crossing formed in
// long double with a 64-bit significand, the quotient stored as a double.

double x87_slope(int32_t xm, int32_t xl, int32_t ym, int32_t yl) {
    const long double dx = static_cast<long double>(xm) - static_cast<long double>(xl);
    const long double dy = static_cast<long double>(ym) - static_cast<long double>(yl);
    return static_cast<double>(dx / dy);
}

long double x87_crossing(int16_t edge_x, double slope, int32_t rows) {
    const long double d = static_cast<long double>(rows);
    return static_cast<long double>(edge_x) - static_cast<long double>(slope) * d;
}

int16_t x87_column(long double x) {
    if (!(x > -32769.0L)) return std::numeric_limits<int16_t>::min();
    if (!(x < 32768.0L)) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(static_cast<int32_t>(x));
}

// The x87 value taken apart: sign, explicit 64-bit significand, exponent.
ExtendedValue of_x87(long double v) {
    unsigned char b[sizeof(long double)] = {};
    std::memcpy(b, &v, sizeof v);
    uint64_t sig = 0;
    uint16_t se = 0;
    std::memcpy(&sig, b, 8);
    std::memcpy(&se, b + 8, 2);
    const int biased = se & 0x7FFF;
    return {(se >> 15) != 0, sig, sig == 0 ? 0 : biased - 16383 - 63};
}

std::string show(const ExtendedValue& x) {
    char s[64];
    std::snprintf(s, sizeof s, "%c%016llx*2^%d", x.negative ? '-' : '+', static_cast<unsigned long long>(x.significand), x.exponent);
    return s;
}

// Compares one slope and reports a mismatch once; true when they agree.
bool same_slope(int32_t xm, int32_t xl, int32_t ym, int32_t yl) {
    const uint64_t want = bits_of(x87_slope(xm, xl, ym, yl));
    const uint64_t got = bits_of(raster::edge_slope(xm - xl, ym - yl));
    if (want == got) return true;
    ADD_FAILURE() << "slope (" << xm << " - " << xl << ") / (" << ym << " - " << yl << "): x87 " << std::hex
                  << want << ", integers " << got;
    return false;
}

bool same_crossing(int16_t edge_x, double slope, int32_t rows) {
    const long double x = x87_crossing(edge_x, slope, rows);
    const ExtendedValue want = of_x87(x);
    const ExtendedValue got = raster::crossing(edge_x, slope, rows);
    const int16_t want_col = x87_column(x);
    const int16_t got_col = raster::column(got);
    // The scan conversion's own path to the column, from the slope taken apart.
    const int16_t fast_col = raster::crossing_column(edge_x, raster::slope_parts(slope), rows);
    if (want.negative == got.negative && want.significand == got.significand && want.exponent == got.exponent &&
        want_col == got_col && want_col == fast_col)
        return true;
    ADD_FAILURE() << "crossing " << edge_x << " - " << slope << " * " << rows << ": x87 " << show(want) << " column "
                  << want_col << ", integers " << show(got) << " column " << got_col << ", in one sum " << fast_col;
    return false;
}

// ---------------------------------------------------------------------------
// Every slope of differences up to 1,024 in magnitude.

TEST(X87RoundingAgainstX87, EverySmallSlope) {
    int bad = 0;
    for (int32_t dy = -1024; dy <= 1024 && bad < 10; ++dy) {
        if (dy == 0) continue;
        for (int32_t dx = -1024; dx <= 1024; ++dx) bad += !same_slope(dx, 0, dy, 0);
    }
}

// Every row of every edge with such a slope: the edge table's DY is always
// negative (the top end's row minus the bottom end's) and ROWS runs from 0 at
// the bottom end to -DY at the top end. The edges are split by DY into shards
// of about equal work, each its own test. The bottom end's column cycles
// through values across the 16-bit range, the ends included.
struct Shard {
    int32_t first_height;  // |DY| from
    int32_t last_height;   // |DY| to
};

void PrintTo(const Shard& s, std::ostream* os) { *os << "|DY| " << s.first_height << " to " << s.last_height; }

class X87RoundingEdges : public testing::TestWithParam<Shard> {};

TEST_P(X87RoundingEdges, EveryLineOfEverySmallEdge) {
    static const int16_t kColumns[] = {0, 1, -1, 10, -10, 159, 319, -320, 1023, -1024, 12345, -23456, 32767, -32768};
    constexpr size_t kColumnCount = std::size(kColumns);
    int bad = 0;
    size_t k = 0;
    for (int32_t b = GetParam().first_height; b <= GetParam().last_height && bad < 10; ++b) {
        for (int32_t dx = -1024; dx <= 1024 && bad < 10; ++dx) {
            const double slope = raster::edge_slope(dx, -b);
            const int16_t edge_x = kColumns[k++ % kColumnCount];
            for (int32_t rows = 0; rows <= b; ++rows) bad += !same_crossing(edge_x, slope, rows);
        }
    }
}

// Work grows with |DY| squared: shard ends at 1024 * sqrt(i / 16).
INSTANTIATE_TEST_SUITE_P(ByEdgeHeight, X87RoundingEdges,
                         testing::Values(Shard{1, 256}, Shard{257, 362}, Shard{363, 443}, Shard{444, 512},
                                         Shard{513, 572}, Shard{573, 627}, Shard{628, 677}, Shard{678, 724},
                                         Shard{725, 768}, Shard{769, 809}, Shard{810, 849}, Shard{850, 886},
                                         Shard{887, 923}, Shard{924, 958}, Shard{959, 991}, Shard{992, 1024}),
                         [](const testing::TestParamInfo<Shard>& i) {
                             return "dy" + std::to_string(i.param.first_height) + "to" +
                                    std::to_string(i.param.last_height);
                         });

// ---------------------------------------------------------------------------
// Across the whole 16-bit range: edges between vertices at the ends of the
// range and near the powers of two, and between random vertices (fixed seed).

std::vector<int32_t> edge_coordinates() {
    std::vector<int32_t> v = {-32768, -32767, -32766, -1, 0, 1, 2, 199, 200, 319, 320, 32766, 32767};
    for (int k = 1; k <= 14; ++k) {
        for (int32_t p : {1 << k, 3 << (k - 1)}) {
            for (int32_t c : {p - 1, p, p + 1, -p - 1, -p, -p + 1}) v.push_back(c);
        }
    }
    return v;
}

TEST(X87RoundingAgainstX87, EdgeVertices) {
    const std::vector<int32_t> c = edge_coordinates();
    int bad = 0;
    for (int32_t ym : c) {
        for (int32_t yl : c) {
            if (ym >= yl) continue;  // the top end's row minus the bottom end's
            for (int32_t xm : {-32768, -32767, -1, 0, 1, 2, 3, 7, 320, 1023, 1024, 1025, -21846, 21845, 32766, 32767}) {
                for (int32_t xl : {-32768, -1, 0, 1, 32767, 12345}) {
                    if (!same_slope(xm, xl, ym, yl) && ++bad >= 10) return;
                    const double slope = raster::edge_slope(xm - xl, ym - yl);
                    const int32_t height = yl - ym;
                    for (int32_t rows : {0, 1, 2, height / 3, height / 2, height - 2, height - 1, height}) {
                        if (rows < 0 || rows > height) continue;
                        if (!same_crossing(static_cast<int16_t>(xl), slope, rows) && ++bad >= 10) return;
                    }
                }
            }
        }
    }
}

TEST(X87RoundingAgainstX87, RandomEdges) {
    std::mt19937_64 rng(0x5CA11E5);
    const auto coordinate = [&] { return static_cast<int32_t>(static_cast<int16_t>(rng() & 0xFFFF)); };
    int bad = 0;
    for (int i = 0; i < 2'000'000 && bad < 10; ++i) {
        const int32_t xm = coordinate(), xl = coordinate();
        int32_t ym = coordinate(), yl = coordinate();
        if (ym == yl) continue;
        bad += !same_slope(xm, xl, ym, yl);
        bad += !same_slope(xm, xl, yl, ym);
        if (ym > yl) std::swap(ym, yl);
        const double slope = raster::edge_slope(xm - xl, ym - yl);
        const auto rows = static_cast<int32_t>(rng() % static_cast<uint64_t>(yl - ym + 1));
        bad += !same_crossing(static_cast<int16_t>(xl), slope, rows);
        // Any column against any slope and line, beyond what an edge reaches.
        bad += !same_crossing(static_cast<int16_t>(coordinate()), slope, static_cast<int32_t>(rng() % 65536));
    }
}

// The scan conversion's own example: the edge (10,9)-(13,0) on every line.
TEST(X87RoundingAgainstX87, ThirdOfAColumn) {
    const double slope = x87_slope(13, 10, 0, 9);
    EXPECT_TRUE(same_slope(13, 10, 0, 9));
    for (int32_t rows = 0; rows <= 9; ++rows) EXPECT_TRUE(same_crossing(10, slope, rows));
    EXPECT_EQ(x87_column(x87_crossing(10, slope, 3)), 10);
}

// The fixed values above hold for the x87 form as well.
TEST(X87RoundingAgainstX87, KnownValues) {
    EXPECT_TRUE(same_slope(115, 0, -2051, 0));
    EXPECT_TRUE(same_slope(2473, 0, -2051, 0));
    EXPECT_TRUE(same_crossing(-12, x87_slope(-64, 0, -6, 0), 3));
    EXPECT_EQ(x87_column(x87_crossing(-12, x87_slope(-64, 0, -6, 0), 3)), -43);
    EXPECT_EQ(x87_slope(115, 0, -2051, 0), -0x1.cb53c097c7156p-5);
}

#endif

}  // namespace
