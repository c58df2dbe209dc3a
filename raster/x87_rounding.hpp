// The scan conversion's extended arithmetic, done in integers.
//
// Which pixel a crossing lands on depends on forming the edge slopes and the
// crossings with a 64-bit significand, every step rounded to nearest with
// ties to even: the edge (10,9)-(13,0) meets row 6 at column 10 this way, at
// 11 in plain double. The steps are done here in integers, so that every
// machine fills the same pixels whatever its floating-point unit and its
// settings are (pinned by Scan.CrossingsUseExtendedPrecision and the
// X87RoundingAgainstX87 tests, which compare with the x87 unit itself where
// the machine has one).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace raster {

namespace x87_rounding {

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

}  // namespace x87_rounding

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
    using x87_rounding::Uint128;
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
    const Uint128 product = x87_rounding::keep_64_bits(Uint128{slope.significand} * x87_rounding::magnitude(rows));
    const bool product_negative = slope.negative != (rows < 0);
    const Uint128 whole_x = Uint128{x87_rounding::magnitude(x)} << slope.shift;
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
    const Uint128 whole = x87_rounding::keep_64_bits(sum) >> slope.shift;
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
        start(bottom_x, top_x, height, rows, slope_parts(edge_slope(top_x - bottom_x, -height)));
    }
    // The same, given the edge's slope: slope_parts(edge_slope(TOP_X - BOTTOM_X, -HEIGHT)).
    void start(int bottom_x, int top_x, int height, int rows, const SlopeParts& slope) {
        using x87_rounding::Uint128;
        __extension__ typedef __int128 Int128;
        x_ = bottom_x;
        rows_ = rows;
        slope_ = slope;
        position_ = {bottom_x, 0};
        step_ = {0, 0};
        if (slope.significand == 0) {  // upright: the column itself on every row
            kind_ = Kind::kExact;
            return;
        }
        if (!slope.in_range || slope.shift > 64) {
            kind_ = Kind::kEveryRow;
            return;
        }
        const auto magnitude = static_cast<Int128>(Uint128{slope.significand} << (64 - slope.shift));
        const Int128 step = slope.negative ? -magnitude : magnitude;
        step_ = {static_cast<int64_t>(step >> 64), static_cast<uint64_t>(step)};
        if (rows != 0) {
            const Int128 position = Int128{bottom_x} * (Int128{1} << 64) - step * rows;
            position_ = {static_cast<int64_t>(position >> 64), static_cast<uint64_t>(position)};
        }
        // Exact when SIGNIFICAND * ROWS and the sum at the scale 2^-shift stay
        // below 2^64; the sum lies within 1 of the two end columns.
        const int widest = std::max(std::abs(bottom_x), std::abs(top_x)) + 1;
        const bool exact = std::bit_width(slope.significand) + std::bit_width(static_cast<unsigned>(height)) <= 64 &&
                           std::bit_width(static_cast<unsigned>(widest)) + slope.shift <= 64;
        kind_ = exact ? Kind::kExact : Kind::kNearWhole;
    }

    // The column at the current row.
    int16_t column() const { return column_of(kind_, position_, *this, rows_); }

    // One row up.
    void step_up() {
        position_.minus(step_);
        ++rows_;
    }

    // Walks the edges A and B up together, ROWS rows from their current
    // ones, handing TAKE the columns of A and of B on each row. Each edge is
    // left one row above the last row handed over, as step_up would leave it.
    template <class Take>
    static void walk_pair(EdgeCrossings& a, EdgeCrossings& b, int rows, Take&& take) {
        // What the rows need is kept here, not in the edges, so that it stays
        // in registers while TAKE writes bytes (which may alias the edges).
        Fixed position_a = a.position_;
        Fixed position_b = b.position_;
        const Fixed step_a = a.step_;
        const Fixed step_b = b.step_;
        const Kind kind_a = a.kind_;
        const Kind kind_b = b.kind_;
        for (int done = 0; done < rows; ++done) {
            const int16_t column_a = column_of(kind_a, position_a, a, a.rows_ + done);
            const int16_t column_b = column_of(kind_b, position_b, b, b.rows_ + done);
            position_a.minus(step_a);
            position_b.minus(step_b);
            take(column_a, column_b);
        }
        a.position_ = position_a;
        b.position_ = position_b;
        a.rows_ += std::max(rows, 0);
        b.rows_ += std::max(rows, 0);
    }

private:
    // WHOLE + FRACTION * 2^-64: a 128-bit fixed-point number in two words,
    // which a loop keeps in registers (and stores and loads a word at a time).
    struct Fixed {
        int64_t whole;
        uint64_t fraction;
        void minus(const Fixed& other) {
            const int64_t borrow = fraction < other.fraction ? 1 : 0;
            fraction -= other.fraction;
            whole -= other.whole + borrow;
        }
    };

    enum class Kind : uint8_t { kExact, kNearWhole, kEveryRow };

    // The column of EDGE, of KIND, at POSITION, ROWS rows above its bottom end.
    static int16_t column_of(Kind kind, const Fixed& position, const EdgeCrossings& edge, int rows) {
        if (kind != Kind::kEveryRow) {
            // Clear of a whole column: the fraction within (kNear, 2^64 - kNear).
            if (kind == Kind::kExact || position.fraction + kNear > 2 * kNear) {
                const int64_t floor = position.whole;
                const int64_t whole = floor < 0 && position.fraction != 0 ? floor + 1 : floor;  // toward zero
                return static_cast<int16_t>(std::clamp<int64_t>(whole, -32768, 32767));
            }
        }
        return column_afresh(edge.x_, edge.slope_, rows);
    }
    // crossing_column(X, SLOPE, ROWS), out of line: the loops need it only
    // near whole columns. SLOPE comes by value, so that the edge it comes
    // from need not leave the registers.
    static int16_t column_afresh(int x, SlopeParts slope, int rows);
    // 2^-28: far above the rounded form's error, far below the distance
    // (at least 2^-16) of a crossing from a whole column where it meets none.
    static constexpr uint64_t kNear = uint64_t{1} << 36;

    Fixed position_ = {0, 0};  // X - SLOPE * ROWS
    Fixed step_ = {0, 0};      // SLOPE; a multiple of 2^-64 unless kEveryRow
    SlopeParts slope_ = {};
    int x_ = 0;
    int rows_ = 0;
    Kind kind_ = Kind::kEveryRow;
};

// The slopes of the edges last met, by their differences: a picture made of
// many alike cells has few edge shapes, each divided out once. 256 slots,
// each kept until another shape hashes to it.
class SlopeCache {
public:
    // slope_parts(edge_slope(DX, -HEIGHT)); HEIGHT 1 to 65535.
    const SlopeParts& slope(int dx, int height) {
        const uint64_t key = (uint64_t{static_cast<uint32_t>(dx)} << 32) | static_cast<uint32_t>(height);
        const uint32_t hash = static_cast<uint32_t>(dx) * 0x9E3779B1u + static_cast<uint32_t>(height) * 0x85EBCA77u;
        Slot& slot = slots_[hash >> 24];
        if (slot.key != key) {
            slot.key = key;
            slot.parts = slope_parts(edge_slope(dx, -height));
        }
        return slot.parts;
    }

private:
    struct Slot {
        uint64_t key = 0;  // DX and HEIGHT; 0 (no height) matches no edge
        SlopeParts parts = {};
    };
    std::array<Slot, 256> slots_{};
};

}  // namespace raster
