// The scan conversion's extended arithmetic, done in integers.
//
// Which pixel a crossing lands on depends on forming the edge slopes and the
// crossings with a 64-bit significand, every step rounded to nearest with
// ties to even: the edge (10,9)-(13,0) meets row 6 at column 10 this way, at
// 11 in plain double. The steps are done here in integers, so that every
// machine fills the same pixels whatever its floating-point unit and its
// settings are.
#pragma once

#include <cstdint>

namespace rasta {

// A value with a 64-bit significand: (-1)^negative * significand *
// 2^exponent, the top bit of the significand set. Zero has significand 0
// and is never negative.
struct ExtendedValue {
    bool negative;
    uint64_t significand;
    int exponent;
};

// An edge's slope DX / DY (DY not 0), rounded to 64 bits and then stored as
// a double (rounded again, to 53 bits). DX 0 gives a zero of the quotient's
// sign.
double edge_slope(int dx, int dy);
// The crossing X - SLOPE * ROWS: the product and the difference each rounded
// to 64 bits. SLOPE is finite (as edge_slope makes it).
ExtendedValue crossing(int x, double slope, int rows);
// VALUE truncated toward zero into a column, held at -32768 and 32767.
int16_t column(const ExtendedValue& value);

// A slope taken apart once for the crossings of its edge: |slope| =
// significand * 2^-shift, with the double kept for slopes outside the range
// an edge's slope can have.
struct SlopeParts {
    double value;
    uint64_t significand;
    int shift;
    bool negative;
    bool in_range;  // shift 0 to 96: the sum fits 128 bits
};
SlopeParts slope_parts(double slope);
// column(crossing(X, SLOPE.value, ROWS)), formed in one 128-bit sum: the
// product rounded to 64 bits, the exact sum rounded to 64 bits, the whole part.
int16_t crossing_column(int x, const SlopeParts& slope, int rows);

}  // namespace rasta
