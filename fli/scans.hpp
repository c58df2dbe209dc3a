// Scan primitives of the chunk coders: how far two byte strings agree or
// differ from their start, how many bytes repeat the first, and where a run
// long enough to matter begins. Each is one pass, sixteen bytes at a time
// with SSE2 (eight, as 64-bit words, without SSE2 or in a build with
// REELSMITH_SCALAR_SCANS defined), with no call or test per byte beyond the
// comparison; no load reaches past the strings. A scan of two strings goes
// over the shorter of the two; no bytes give 0. Rows of bits mark one
// property of every position of a line at once, so that a coder finds its
// next packet with a bit scan instead of a byte loop.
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

// Where a run of M or more equal bytes begins; the length of the range when
// nowhere. A run that reaches the end of the range counts one byte less.
int run_start(std::span<const uint8_t> bytes, int m);

// A line as bits: bit I of a row says something of position I. A row holds a
// screen line and 64 positions more, so that 64 bits may be read from any
// position of a line.
inline constexpr int kRowWords = 6;
inline constexpr int kRowBits = 64 * kRowWords;
using Row = std::array<uint64_t, kRowWords>;

// Of a screen line of 320 pixels against the one before it, in one pass:
// AGREE, bit I set where pixel I of both lines is equal; SAME, bit I set
// where pixel I of NEXT equals pixel I + 1; every bit past the line clear.
// Returns whether any pixel differs. With AVX-512 at hand (asked of the
// processor at each call), 64 pixels at a time; else with AVX2, 32.
bool mark_line(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same);
// The same, sixteen pixels at a time (eight without SSE2 or with
// REELSMITH_SCALAR_SCANS), whatever the processor: what mark_line does
// without AVX2.
bool mark_line_narrow(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same);
// Every form of mark_line this processor runs: the one mark_line takes
// first, mark_line_narrow last, so that tests hold each to the definition.
using MarkLine = bool (*)(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same);
std::vector<MarkLine> mark_line_forms();
// Of a line: SAME, bit I set where pixel I equals pixel I + 1; RUN_STARTS,
// bit I set where a stretch of three or more equal pixels begins at I (the
// pixel before, if any, differs).
void mark_repeats(std::span<const uint8_t> line, Row& same, Row& run_starts);

// 64 bits of ROW from bit I on (I from 0 to below kRowBits - 64): bit J of
// the result is bit I + J of the row.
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
// operations than bits_from: bit J of the result is bit I + J of the row for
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

// Copies N pixels; the short literals of drawn lines byte by byte, without
// the cost of a library call.
inline void copy_pixels(const uint8_t* from, int n, uint8_t* to) {
    if (n <= 8) {
        for (int i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, static_cast<size_t>(n));
    }
}

// Copies sixteen bytes, of which the caller needs the first few: one load
// and one store in place of a loop of unknown length. Both ends must have
// sixteen bytes of space.
inline void copy16(const uint8_t* from, uint8_t* to) {
    uint8_t block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
}

}  // namespace scans
