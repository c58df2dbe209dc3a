/*
 * Checks the byte scans of skip against tables of short strings, and the comparing ones also
 * against generated strings at many offsets and lengths. Each scan takes pointers and a count and
 * returns a length or a position; where a position is sought and none qualifies, the result is the
 * count itself. The tables fix the rules at the ends of a range, while the generated strings place
 * the deciding byte at each position in turn.
 */
#include "fli/skip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct PairCase {
    const char* name;
    Bytes a, b;
    // Signed, so that a negative count can be tried. It counts bytes for BCOMPARE and BCONTRAST
    // but 16-bit words for FCOMPARE, and so does the expected result.
    int16_t count;
    int16_t want;
};

TEST(Skip, BsameCountsBytesEqualToTheFirst) {
    struct Case {
        const char* name;
        Bytes s;
        uint16_t count;
        uint16_t want;
    };
    // The first byte counts as equal to itself, so the result is 0 just for a count of 0. In the
    // last row ten 7s precede the 1, which puts the mismatch beyond the first eight bytes.
    const std::vector<Case> cases = {
        {"count 0", {5, 5, 5}, 0, 0},
        {"five equal, count 3", {5, 5, 5, 5, 5}, 3, 3},
        {"stops at first different", {5, 5, 6, 5}, 4, 2},
        {"single byte", {9}, 1, 1},
        {"all of a long string", Bytes(127, 4), 127, 127},
        {"differs past a word", Bytes{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1}, 11, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(skip::BSAME(c.s.data(), c.count), c.want) << c.name;
}

TEST(Skip, ByteAndWordComparisonsStopAtTheFirstMismatch) {
    // A negative count behaves like 0, even though the bytes given are equal.
    const std::vector<PairCase> bcompare = {
        {"count 0", {1}, {2}, 0, 0},
        {"negative count", {1}, {1}, -3, 0},
        {"all equal", {1, 2, 3}, {1, 2, 3}, 3, 3},
        {"limited by count", {1, 2, 3}, {1, 2, 3}, 2, 2},
        {"first differs", {1, 2}, {0, 2}, 2, 0},
        {"equal again after a mismatch", {1, 2, 3, 4}, {1, 2, 0, 4}, 4, 2},
    };
    for (const auto& c : bcompare) EXPECT_EQ(skip::BCOMPARE(c.a.data(), c.b.data(), c.count), c.want) << c.name;

    // A mismatch in either byte spoils the whole word: 3 4 against 3 5 leaves one equal word. In
    // the last row a count of 2 covers four bytes, so the differing bytes 4 and 5 are not reached.
    const std::vector<PairCase> fcompare = {
        {"count 0", {1, 1}, {2, 2}, 0, 0},
        {"two equal words", {1, 2, 3, 4}, {1, 2, 3, 4}, 2, 2},
        {"high byte of word 1 differs", {1, 2, 3, 4}, {1, 2, 3, 5}, 2, 1},
        {"low byte of word 0 differs", {1, 2, 3, 4}, {0, 2, 3, 4}, 2, 0},
        {"count in words, not bytes", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 0, 0}, 2, 2},
    };
    for (const auto& c : fcompare) EXPECT_EQ(skip::FCOMPARE(c.a.data(), c.b.data(), c.count), c.want) << c.name;

    const std::vector<PairCase> bcontrast = {
        {"count 0", {1}, {2}, 0, 0},
        {"all differ", {1, 2, 3}, {4, 5, 6}, 3, 3},
        {"first equal", {1, 2}, {1, 5}, 2, 0},
        {"stops at the first equal pair", {1, 2, 3, 4}, {0, 0, 3, 0}, 4, 2},
        {"limited by count", {1, 2, 3}, {4, 5, 6}, 2, 2},
    };
    for (const auto& c : bcontrast) EXPECT_EQ(skip::BCONTRAST(c.a.data(), c.b.data(), c.count), c.want) << c.name;
}

// The scans work eight bytes at a time: check every length and alignment
// around the word boundaries, with the deciding byte at every position.
TEST(Skip, WordWiseScansAreExactAtEveryOffsetAndLength) {
    std::mt19937 rng(7);
    constexpr int MAX = 40;
    // The furthest byte in a range is 7 + 39 = 46, so at least nine bytes of the 56 lie behind it.
    constexpr int SIZE = MAX + 16;
    Bytes rnd(SIZE);
    for (auto& v : rnd) v = static_cast<uint8_t>(rng());
    for (int off = 0; off < 8; ++off) {
        for (int n = 0; n <= MAX; ++n) {
            for (int mark = 0; mark <= n; ++mark) {
                SCOPED_TRACE(testing::Message() << "offset " << off << " count " << n << " mark " << mark);
                // Equal strings but for one byte at MARK (none when MARK == n).
                Bytes a(SIZE, 3), b(SIZE, 3);
                if (mark < n) b[off + mark] = 4;
                EXPECT_EQ(skip::BCOMPARE(a.data() + off, b.data() + off, static_cast<int16_t>(n)), mark);
                // With the mark at 0, b starts with the odd byte 4 followed by 3s, so the run is
                // that one byte. Otherwise the 3s before the mark are counted, and n = 0 gives 0.
                EXPECT_EQ(skip::BSAME(b.data() + off, static_cast<uint16_t>(n)), mark == 0 && n > 0 ? 1 : mark);
                const int words = n / 2;
                // The word holding the mark does not count: mark 5 lies in word 2, so two words
                // agree. For n = 5 and mark 4 the differing byte is the odd last one, outside both
                // words.
                EXPECT_EQ(skip::FCOMPARE(a.data() + off, b.data() + off, static_cast<int16_t>(words)),
                          std::min(words, mark / 2));
                // Strings that differ everywhere but at MARK; the bytes are
                // arbitrary so that no borrow or carry trick goes unnoticed.
                Bytes c = rnd, d(SIZE);
                // Flipping one bit makes each pair differ, and the flipped bit moves from 0 to 7
                // across eight neighbouring bytes.
                for (int i = 0; i < SIZE; ++i) d[i] = static_cast<uint8_t>(c[i] ^ (1u << (i % 8)));
                if (mark < n) d[off + mark] = c[off + mark];
                EXPECT_EQ(skip::BCONTRAST(c.data() + off, d.data() + off, static_cast<int16_t>(n)), mark);
            }
        }
    }
}

struct TnskipCase {
    const char* name;
    Bytes old_line, new_line;
    int16_t count, k;
    int16_t want;
};

TEST(Skip, TnskipFindsWhereKAgreeingPixelsBegin) {
    // An agreement shorter than k counts if it reaches the end of the range. In the first row
    // pixels 0 and 1 are too few and pixel 3 is cut off at 4; the search then ends with 6,
    // although pixel 5 agrees and touches the end.
    const std::vector<TnskipCase> cases = {
        {"tail candidate fails, later one not tried", {1, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 0, 0}, 6, 4, 6},
        {"count 0", {1}, {1}, 0, 4, 0},
        {"agreement at the start", {5, 5, 5, 5, 1}, {5, 5, 5, 5, 2}, 5, 4, 0},
        {"a short agreement, then k", {0, 0, 1, 0, 0, 0, 0, 2}, {9, 0, 9, 0, 0, 0, 0, 9}, 8, 4, 3},
        {"agreement cut by one mismatch, then resumed", {0, 0, 0, 1, 0, 0, 0, 0}, {9, 0, 0, 9, 0, 0, 0, 0}, 8, 3, 4},
        {"none at all", {1, 2, 3}, {4, 5, 6}, 3, 3, 3},
        {"short agreement reaching the end counts", {0, 0, 0, 0, 7, 7}, {1, 1, 1, 1, 7, 7}, 6, 4, 4},
        {"short agreement not reaching the end", {0, 0, 0, 7, 7, 0}, {1, 1, 1, 7, 7, 1}, 6, 4, 6},
        {"k agreeing exactly at the end", {0, 0, 7, 7, 7}, {1, 1, 7, 7, 7}, 5, 3, 2},
        {"range shorter than k, all agree", {7, 7}, {7, 7}, 2, 4, 0},
        {"range shorter than k, last agrees", {0, 7}, {1, 7}, 2, 4, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skip::TNSKIP(c.old_line.data(), c.new_line.data(), c.count, c.k), c.want) << c.name;
}

struct TnsameCase {
    const char* name;
    Bytes s;
    int16_t count, m;
    int16_t want;
};

TEST(Skip, TnsameFindsARunOfMWhereARunTouchingTheEndCountsOneLess) {
    // Four 5s up to the end count as three and miss m = 4, so the result is the count, 6; a fifth
    // makes them count as four and start at 2. The end is set by the count, not the string: with
    // count 5, the two further 5s in memory do not help.
    const std::vector<TnsameCase> cases = {
        {"run touching the end counts one less", {1, 2, 5, 5, 5, 5}, 6, 4, 6},
        {"five touching the end count as four", {1, 2, 5, 5, 5, 5, 5}, 7, 4, 2},
        {"run of four inside", {1, 2, 2, 5, 5, 5, 5, 9}, 8, 4, 3},
        {"count 0", {5, 5, 5, 5, 5}, 0, 4, 0},
        {"fewer than m left", {1, 2, 3}, 3, 4, 3},
        {"run at the start", {5, 5, 5, 5, 1}, 5, 4, 0},
        {"runs of three only", {1, 1, 1, 2, 2, 2, 3}, 7, 4, 7},
        {"the count ends a run early", {1, 5, 5, 5, 5, 5, 5}, 5, 4, 5},
        {"first of two qualifying runs", {4, 4, 4, 4, 1, 6, 6, 6, 6, 1}, 10, 4, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(skip::TNSAME(c.s.data(), c.count, c.m), c.want) << c.name;
}

}  // namespace
