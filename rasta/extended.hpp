// The scan conversion's extended arithmetic, done in integers.
//
// Which pixel a crossing lands on depends on forming the edge slopes and the
// crossings with a 64-bit significand, every step rounded to nearest with
// ties to even: the edge (10,9)-(13,0) meets row 6 at column 10 this way, at
// 11 in plain double. The steps are done here in integers, so that every
// machine fills the same pixels whatever its floating-point unit and its
// settings are.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace rasta {

namespace extended {

__extension__ typedef unsigned __int128 Uint128;

inline uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// M rounded to 64 significant bits, to nearest with ties to even, at the same
// scale (the bits below the 64 kept become 0).
inline Uint128 keep_64_bits(Uint128 m) {
    const auto high = static_cast<uint64_t>(m >> 64);
    if (high == 0) return m;
    const int dropped = std::bit_width(high);
    const Uint128 unit = Uint128{1} << dropped;
    const Uint128 rest = m & (unit - 1);
    const Uint128 half = unit >> 1;
    m -= rest;
    if (rest > half || (rest == half && (m & unit) != 0)) m += unit;
    return m;
}

}  // namespace extended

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
inline int16_t crossing_column(int x, const SlopeParts& slope, int rows) {
    using extended::Uint128;
    if (!slope.in_range) return column(crossing(x, slope.value, rows));
    if (slope.significand == 0 || rows == 0) return static_cast<int16_t>(std::clamp(x, -32768, 32767));
    // First in double: its two roundings and the two of the 64-bit form
    // stay within BOUND of each other, so a result farther than that from a
    // whole column truncates to the same column in both. (Where the machine
    // fuses the product and the sum, the double is only nearer.)
    const double approx_product = slope.value * static_cast<double>(rows);
    const double near = static_cast<double>(x) - approx_product;
    if (near > -32000.0 && near < 32000.0) {
        const double bound = ((approx_product < 0 ? -approx_product : approx_product) + (near < 0 ? -near : near)) * 0x1p-50;
        const int whole = static_cast<int>(near);  // toward zero
        const double fraction = near < 0 ? whole - near : near - whole;
        if (fraction > bound && 1.0 - fraction > bound) return static_cast<int16_t>(whole);
    }
    // Else exactly: X - SLOPE * ROWS in units of 2^-shift: |x| < 2^31 and the shift at most
    // 96 keep X within 127 bits; the product (below 2^85) is rounded first.
    const Uint128 product = extended::keep_64_bits(Uint128{slope.significand} * extended::magnitude(rows));
    const bool product_negative = slope.negative != (rows < 0);
    const Uint128 whole_x = Uint128{extended::magnitude(x)} << slope.shift;
    const bool x_negative = x < 0;
    // The sum's sign and magnitude; the product is subtracted.
    bool negative = x_negative;
    Uint128 sum;
    if (x_negative != product_negative) {  // x - (-|p|) or -|x| - |p|: magnitudes add
        sum = whole_x + product;
    } else if (whole_x >= product) {
        sum = whole_x - product;
    } else {
        negative = !x_negative;
        sum = product - whole_x;
    }
    const Uint128 whole = extended::keep_64_bits(sum) >> slope.shift;
    if (negative) return static_cast<int16_t>(-static_cast<int>(std::min<Uint128>(whole, 32768)));
    return static_cast<int16_t>(std::min<Uint128>(whole, 32767));
}

// The crossings of one edge row after row, from the row ROWS above its
// bottom end up to its top end, each the column crossing_column gives.
//
// The crossing X - SLOPE * ROWS is kept exactly, in units of 2^-64 (a slope
// of an edge is a multiple of 2^-64 unless it is below 2^-12 in magnitude),
// and one row up is one subtraction. The rounded form can differ from the
// exact value by less than 2^-46 (the product and the sum stay below 2^18 in
// magnitude, each rounded to 64 bits), so where the exact value lies farther
// than that from a whole column both truncate to the same column; nearer (at
// the rows where the edge meets a whole column) the rounded form is found
// afresh. An edge whose product and sum never need more than 64 bits is exact
// on every row.
class EdgeCrossings {
public:
    // The edge from (BOTTOM_X, bottom) to (TOP_X, bottom - HEIGHT): columns
    // within 16 bits, HEIGHT 1 to 65535; first at ROWS rows above its bottom.
    void start(int bottom_x, int top_x, int height, int rows) {
        using extended::Uint128;
        x_ = bottom_x;
        rows_ = rows;
        slope_ = slope_parts(edge_slope(top_x - bottom_x, -height));
        if (slope_.significand == 0) {  // upright: the column itself on every row
            kind_ = Kind::kExact;
            position_ = Int128{bottom_x} * kUnit;
            step_ = 0;
            return;
        }
        if (!slope_.in_range || slope_.shift > 64) {
            kind_ = Kind::kEveryRow;
            return;
        }
        const auto magnitude = static_cast<Int128>(Uint128{slope_.significand} << (64 - slope_.shift));
        step_ = slope_.negative ? -magnitude : magnitude;
        position_ = Int128{bottom_x} * kUnit - step_ * rows;
        // Exact when SIGNIFICAND * ROWS and the sum at the scale 2^-shift stay
        // below 2^64; the sum lies within 1 of the two end columns.
        const int widest = std::max(std::abs(bottom_x), std::abs(top_x)) + 1;
        const bool exact = std::bit_width(slope_.significand) + std::bit_width(static_cast<unsigned>(height)) <= 64 &&
                           std::bit_width(static_cast<unsigned>(widest)) + slope_.shift <= 64;
        kind_ = exact ? Kind::kExact : Kind::kNearWhole;
    }

    // The column at the current row.
    int16_t column() const {
        if (kind_ != Kind::kEveryRow) {
            const auto fraction = static_cast<uint64_t>(position_);
            // Clear of a whole column: FRACTION within (kNear, 2^64 - kNear).
            if (kind_ == Kind::kExact || fraction + kNear > 2 * kNear) {
                const auto floor = static_cast<int64_t>(position_ >> 64);
                const int64_t whole = floor < 0 && fraction != 0 ? floor + 1 : floor;  // toward zero
                return static_cast<int16_t>(std::clamp<int64_t>(whole, -32768, 32767));
            }
        }
        return crossing_column(x_, slope_, rows_);
    }

    // One row up.
    void step_up() {
        position_ -= step_;
        ++rows_;
    }

private:
    __extension__ typedef __int128 Int128;
    static constexpr Int128 kUnit = Int128{1} << 64;
    // 2^-28: far above the rounded form's error, far below the distance
    // (at least 2^-16) of a crossing from a whole column where it meets none.
    static constexpr uint64_t kNear = uint64_t{1} << 36;

    enum class Kind : uint8_t { kExact, kNearWhole, kEveryRow };

    Int128 position_ = 0;  // X - SLOPE * ROWS in units of 2^-64
    Int128 step_ = 0;      // SLOPE in units of 2^-64
    SlopeParts slope_ = {};
    int x_ = 0;
    int rows_ = 0;
    Kind kind_ = Kind::kEveryRow;
};

}  // namespace rasta
