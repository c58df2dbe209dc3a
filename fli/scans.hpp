// Scan primitives of the chunk coders: how far two byte strings agree or
// differ from their start, how many bytes repeat the first, and where an
// agreement or a run long enough to matter begins. Each is one pass, sixteen
// bytes at a time with SSE2 (eight, as 64-bit words, elsewhere), with no call
// or test per byte beyond the comparison; no load reaches past the strings.
// A scan of two strings goes over the shorter of the two; no bytes give 0.
// Rows of bits mark the same of every position of a line at once, so that a
// coder finds its next packet with a bit scan instead of a byte loop.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace scans {

// How many bytes from the first on equal the first.
int repeat_length(std::span<const uint8_t> bytes);
// How many positions from the start hold equal bytes in A and B.
int agreeing_length(std::span<const uint8_t> a, std::span<const uint8_t> b);
// How many 16-bit words from the start are equal in A and B; an odd last
// byte is no word.
int agreeing_words(std::span<const uint8_t> a, std::span<const uint8_t> b);
// How many positions from the start hold different bytes in A and B.
int differing_length(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Where the previous and the next line begin to agree for K pixels; the
// length of the range when nowhere. Near the end of the range, where fewer
// than K positions are left after the first agreeing position found, that
// position counts when the agreement from it reaches the end; later
// positions are not tried.
int agreement_start(std::span<const uint8_t> previous, std::span<const uint8_t> next, int k);
// Where a run of M or more equal bytes begins; the length of the range when
// nowhere. A run that reaches the end of the range counts one byte less.
int run_start(std::span<const uint8_t> bytes, int m);

// A line as bits: bit I of a row says something of position I. A row holds a
// screen line and 64 positions more, so that 64 bits may be read from any
// position of a line.
inline constexpr int kRowWords = 6;
inline constexpr int kRowBits = 64 * kRowWords;
using Row = std::array<uint64_t, kRowWords>;

// Bit I set where A and B hold equal bytes, for I below the length of the
// shorter string (at most kRowBits); every other bit clear.
void mark_equal(std::span<const uint8_t> a, std::span<const uint8_t> b, Row& row);
// Of a line: bit I set where pixel I equals pixel I + 1.
void mark_same(std::span<const uint8_t> line, Row& same);
// Of a screen line of 320 pixels against the one before it, in one pass:
// AGREE as mark_equal makes it, SAME as mark_same. Answers whether any pixel
// differs. With AVX-512 at hand (asked of the processor at each call), 64
// pixels at a time; else with AVX2, 32.
bool mark_line(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same);
// The same, sixteen pixels at a time (eight without SSE2), whatever the
// processor: what mark_line does without AVX2.
bool mark_line_narrow(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same);
// Every form of mark_line this processor runs: the one mark_line takes
// first, mark_line_narrow last, so that tests hold each to the definition.
using MarkLine = bool (*)(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same);
std::vector<MarkLine> mark_line_forms();
// Of a line: SAME, bit I set where pixel I equals pixel I + 1; RUN_STARTS,
// bit I set where a stretch of three or more equal pixels begins at I (the
// pixel before, if any, differs).
void mark_repeats(std::span<const uint8_t> line, Row& same, Row& run_starts);

// Of a line against the one before it, for positions within both.
struct DeltaRows {
    Row agree;         // the pixel agrees with the previous line's
    Row agree3;        // three agreeing pixels begin here
    Row agree4;        // four agreeing pixels begin here
    Row agree_starts;  // an agreeing pixel whose left neighbour does not agree
    Row same;          // the new pixel equals its right neighbour
    Row same4;         // four equal new pixels begin here
};
// The rows of NEXT over the previous line, whose agreeing pixels AGREE
// marks (as mark_equal makes it).
void mark_delta(std::span<const uint8_t> next, const Row& agree, DeltaRows& rows);

// 64 bits of ROW from bit I on (I from 0 to below kRowBits - 64): bit J of the answer
// is bit I + J of the row.
inline uint64_t bits_from(const Row& row, int i) {
    const auto w = static_cast<size_t>(i >> 6);
    const int s = i & 63;
#if defined(__SIZEOF_INT128__)
    // The two words as one number, shifted: one double shift.
    __extension__ using Pair = unsigned __int128;
    return static_cast<uint64_t>(((Pair{row[w + 1]} << 64) | row[w]) >> s);
#else
    // Two shifts for the high word, so that S = 0 shifts by no more than 63.
    return (row[w] >> s) | ((row[w + 1] << 1) << (63 - s));
#endif
}

// At least 57 bits of ROW from bit I on (I from 0 to below kRowBits - 64; its
// byte found with an unsigned shift, which needs no sign made), with fewer
// operations than bits_from: bit J of the answer is bit I + J of the row for
// J below 57; from there on a bit is either that or clear.
inline uint64_t bits_near(const Row& row, int i) {
    if constexpr (std::endian::native == std::endian::little) {
        // The eight bytes from the one that holds bit I, shifted by its place in it.
        uint64_t v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(row.data()) + (static_cast<unsigned>(i) >> 3), 8);
        return v >> (i & 7);
    } else {
        return bits_from(row, i);
    }
}

inline bool bit_at(const Row& row, int i) { return (row[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1; }

// The first set bit at or after FROM (below kRowBits); kRowBits when none.
inline int next_set(const Row& row, int from) {
    int w = from >> 6;
    uint64_t x = row[static_cast<size_t>(w)] & (~uint64_t{0} << (from & 63));
    while (x == 0) {
        if (++w == kRowWords) return kRowBits;
        x = row[static_cast<size_t>(w)];
    }
    return 64 * w + std::countr_zero(x);
}

// The first clear bit at or after FROM (below kRowBits); kRowBits when none.
inline int next_clear(const Row& row, int from) {
    int w = from >> 6;
    uint64_t x = ~row[static_cast<size_t>(w)] & (~uint64_t{0} << (from & 63));
    while (x == 0) {
        if (++w == kRowWords) return kRowBits;
        x = ~row[static_cast<size_t>(w)];
    }
    return 64 * w + std::countr_zero(x);
}

}  // namespace scans
