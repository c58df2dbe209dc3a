#include "raster/x87_rounding.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace raster {

namespace {

using x87_rounding::magnitude;
using x87_rounding::Uint128;

// (-1)^negative * m * 2^e rounded to 64 significant bits, to nearest with
// ties to even.
ExtendedValue round_to_64_bits(bool negative, Uint128 m, int e) {
    const auto high = static_cast<uint64_t>(m >> 64);
    const auto low = static_cast<uint64_t>(m);
    if (high == 0) {  // exact
        if (low == 0) return {false, 0, 0};
        const int up = std::countl_zero(low);
        return {negative, low << up, e - up};
    }
    const int dropped = std::bit_width(high);  // bits below the 64 kept: 1 to 64
    uint64_t kept = static_cast<uint64_t>(m >> dropped);
    const uint64_t rest = dropped == 64 ? low : low & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    e += dropped;
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        if (++kept == 0) {  // carried out of the top: 2^64 is 2^63 * 2
            kept = uint64_t{1} << 63;
            ++e;
        }
    }
    return {negative, kept, e};
}

// The exact value of a double, taken apart bit by bit.
ExtendedValue exact_value(double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    const bool negative = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (field != 0) return {negative, ((uint64_t{1} << 52) | fraction) << 11, field - 1075 - 11};
    return round_to_64_bits(negative, fraction, -1074);  // subnormal, or zero
}

// X as a double: its 64-bit significand rounded again, to 53 bits. X is zero
// or within the normal range of doubles.
double to_double(const ExtendedValue& x) {
    if (x.significand == 0) return std::bit_cast<double>(static_cast<uint64_t>(x.negative) << 63);
    uint64_t kept = x.significand >> 11;
    int top = x.exponent + 63;  // the exponent of the top bit
    const uint64_t rest = x.significand & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) {
        if (++kept == uint64_t{1} << 53) {
            kept >>= 1;
            ++top;
        }
    }
    const auto biased = static_cast<uint64_t>(top + 1023);
    return std::bit_cast<double>((static_cast<uint64_t>(x.negative) << 63) | (biased << 52) |
                                 (kept & ((uint64_t{1} << 52) - 1)));
}

// X * N rounded to 64 bits.
ExtendedValue times(const ExtendedValue& x, int n) {
    return round_to_64_bits(x.negative != (n < 0), Uint128{x.significand} * magnitude(n), x.exponent);
}

// X + Y rounded to 64 bits. The smaller operand is lined up with the larger
// one, 62 bits below its top; bits shifted out of it are kept as a sticky low
// bit, which rounds as they would: a shift that drops bits leaves the sum with
// more than 64 bits above them, so no carry can reach the rounded position.
ExtendedValue plus(ExtendedValue x, ExtendedValue y) {
    if (x.significand == 0) return y;
    if (y.significand == 0) return x;
    if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) std::swap(x, y);
    const Uint128 big = Uint128{x.significand} << 62;
    Uint128 small = Uint128{y.significand} << 62;
    const int64_t shift = static_cast<int64_t>(x.exponent) - y.exponent;
    if (shift >= 126) {
        small = 1;
    } else if (shift > 0) {
        const bool sticky = (small & ((Uint128{1} << shift) - 1)) != 0;
        small = (small >> shift) | (sticky ? 1 : 0);
    }
    // Exact cancellation gives +0, as rounding to nearest does.
    const Uint128 sum = x.negative == y.negative ? big + small : big - small;
    return round_to_64_bits(x.negative, sum, x.exponent - 62);
}

}  // namespace

SlopeParts slope_parts(double slope) {
    const auto bits = std::bit_cast<uint64_t>(slope);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    SlopeParts parts{slope, 0, 0, (bits >> 63) != 0, true};
    if (field == 0 && fraction == 0) return parts;  // a zero: every crossing is the column itself
    parts.significand = (uint64_t{1} << 52) | fraction;
    parts.shift = 1075 - field;
    parts.in_range = field != 0 && field != 0x7FF && parts.shift >= 0 && parts.shift <= 96;
    return parts;
}

double edge_slope(int dx, int dy) {
    const bool negative = (dx < 0) != (dy < 0);
    const uint64_t a = magnitude(dx);
    const uint64_t b = magnitude(dy);
    if (a == 0 || b == 0) return std::bit_cast<double>(static_cast<uint64_t>(negative) << 63);  // +0 or -0
    // The quotient to 94 or more bits, and a sticky bit for a remainder.
    const int shift = 127 - std::bit_width(a);
    const Uint128 n = Uint128{a} << shift;
    const Uint128 q = n / b;
    const bool sticky = q * b != n;
    // Rounded to 64 bits, then stored as a double: rounded again, to 53.
    return to_double(round_to_64_bits(negative, q | (sticky ? 1 : 0), -shift));
}

ExtendedValue crossing(int x, double slope, int rows) {
    ExtendedValue product = times(exact_value(slope), rows);
    product.negative = product.significand != 0 && !product.negative;
    return plus(round_to_64_bits(x < 0, magnitude(x), 0), product);
}

int16_t column(const ExtendedValue& value) {
    // The whole part of |value|; from 2^63 up the exact figure does not matter.
    uint64_t whole = 0;
    if (value.exponent >= 0) {
        whole = value.significand != 0 ? std::numeric_limits<uint64_t>::max() : 0;
    } else if (value.exponent > -64) {
        whole = value.significand >> -value.exponent;
    }
    if (value.negative) return static_cast<int16_t>(-static_cast<int>(std::min<uint64_t>(whole, 32768)));
    return static_cast<int16_t>(std::min<uint64_t>(whole, 32767));
}

int16_t EdgeCrossings::column_afresh(int x, SlopeParts slope, int rows) { return crossing_column(x, slope, rows); }

}  // namespace raster
