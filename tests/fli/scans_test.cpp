#include "fli/scans.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The first COUNT bytes of V.
std::span<const uint8_t> first(const Bytes& v, size_t count) { return std::span(v).first(count); }

TEST(Scans, RepeatLengthCountsBytesEqualToTheFirst) {
    struct Case {
        const char* name;
        Bytes s;
        size_t count;
        int want;
    };
    const std::vector<Case> cases = {
        {"no bytes", {5, 5, 5}, 0, 0},
        {"five equal, three looked at", {5, 5, 5, 5, 5}, 3, 3},
        {"stops at first different", {5, 5, 6, 5}, 4, 2},
        {"single byte", {9}, 1, 1},
        {"all of a long string", Bytes(127, 4), 127, 127},
        {"differs past a word", Bytes{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1}, 11, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(scans::repeat_length(first(c.s, c.count)), c.want) << c.name;
}

struct PairCase {
    const char* name;
    Bytes a, b;
    int want;
};

TEST(Scans, ByteAndWordComparisonsStopAtTheFirstMismatch) {
    const std::vector<PairCase> agreeing = {
        {"no bytes", {}, {}, 0},
        {"all equal", {1, 2, 3}, {1, 2, 3}, 3},
        {"over the shorter string", {1, 2, 3}, {1, 2}, 2},
        {"first differs", {1, 2}, {0, 2}, 0},
        {"equal again after a mismatch", {1, 2, 3, 4}, {1, 2, 0, 4}, 2},
    };
    for (const auto& c : agreeing) EXPECT_EQ(scans::agreeing_length(c.a, c.b), c.want) << c.name;

    const std::vector<PairCase> words = {
        {"no bytes", {}, {}, 0},
        {"two equal words", {1, 2, 3, 4}, {1, 2, 3, 4}, 2},
        {"high byte of word 1 differs", {1, 2, 3, 4}, {1, 2, 3, 5}, 1},
        {"low byte of word 0 differs", {1, 2, 3, 4}, {0, 2, 3, 4}, 0},
        {"an odd last byte is no word", {1, 2, 3}, {1, 2, 3}, 1},
    };
    for (const auto& c : words) EXPECT_EQ(scans::agreeing_words(c.a, c.b), c.want) << c.name;

    const std::vector<PairCase> differing = {
        {"no bytes", {}, {}, 0},
        {"all differ", {1, 2, 3}, {4, 5, 6}, 3},
        {"first equal", {1, 2}, {1, 5}, 0},
        {"stops at the first equal pair", {1, 2, 3, 4}, {0, 0, 3, 0}, 2},
        {"over the shorter string", {1, 2, 3}, {4, 5}, 2},
    };
    for (const auto& c : differing) EXPECT_EQ(scans::differing_length(c.a, c.b), c.want) << c.name;
}

// The scans work eight bytes at a time: check every length and alignment
// around the word boundaries, with the deciding byte at every position.
TEST(Scans, WordWiseScansAreExactAtEveryOffsetAndLength) {
    std::mt19937 rng(7);
    constexpr int kMax = 40;
    constexpr int kSize = kMax + 16;
    Bytes rnd(kSize);
    for (auto& v : rnd) v = static_cast<uint8_t>(rng());
    for (int off = 0; off < 8; ++off) {
        for (int n = 0; n <= kMax; ++n) {
            for (int mark = 0; mark <= n; ++mark) {
                SCOPED_TRACE(testing::Message() << "offset " << off << " count " << n << " mark " << mark);
                // Equal strings but for one byte at MARK (none when MARK == n).
                Bytes a(kSize, 3), b(kSize, 3);
                if (mark < n) b[off + mark] = 4;
                const auto as = std::span(a).subspan(off, n), bs = std::span(b).subspan(off, n);
                EXPECT_EQ(scans::agreeing_length(as, bs), mark);
                EXPECT_EQ(scans::repeat_length(bs), mark == 0 && n > 0 ? 1 : mark);
                EXPECT_EQ(scans::agreeing_words(as, bs), std::min(n / 2, mark / 2));
                // Strings that differ everywhere but at MARK; the bytes are
                // arbitrary so that no borrow or carry trick goes unnoticed.
                Bytes c = rnd, d(kSize);
                for (int i = 0; i < kSize; ++i) d[i] = static_cast<uint8_t>(c[i] ^ (1u << (i % 8)));
                if (mark < n) d[off + mark] = c[off + mark];
                EXPECT_EQ(scans::differing_length(std::span(c).subspan(off, n), std::span(d).subspan(off, n)), mark);
            }
        }
    }
}

TEST(Scans, RunStartFindsARunOfMWhereARunTouchingTheEndCountsOneLess) {
    struct Case {
        const char* name;
        Bytes s;
        size_t count;
        int m;
        int want;
    };
    const std::vector<Case> cases = {
        {"run touching the end counts one less", {1, 2, 5, 5, 5, 5}, 6, 4, 6},
        {"five touching the end count as four", {1, 2, 5, 5, 5, 5, 5}, 7, 4, 2},
        {"run of four inside", {1, 2, 2, 5, 5, 5, 5, 9}, 8, 4, 3},
        {"no bytes", {5, 5, 5, 5, 5}, 0, 4, 0},
        {"fewer than m left", {1, 2, 3}, 3, 4, 3},
        {"run at the start", {5, 5, 5, 5, 1}, 5, 4, 0},
        {"runs of three only", {1, 1, 1, 2, 2, 2, 3}, 7, 4, 7},
        {"the end of the range ends a run early", {1, 5, 5, 5, 5, 5, 5}, 5, 4, 5},
        {"first of two qualifying runs", {4, 4, 4, 4, 1, 6, 6, 6, 6, 1}, 10, 4, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(scans::run_start(first(c.s, c.count), c.m), c.want) << c.name;
}

// A row as its definition makes it: bit I set where IS(I) holds, for I below
// kRowBits.
template <class Holds>
scans::Row row_where(Holds is) {
    scans::Row row{};
    for (int i = 0; i < scans::kRowBits; ++i)
        if (is(i)) row[static_cast<size_t>(i >> 6)] |= uint64_t{1} << (i & 63);
    return row;
}

bool bit(const scans::Row& r, int i) { return i < scans::kRowBits && ((r[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1) != 0; }

// The rows of repeated pixels hold, bit for bit, what they mark, at every
// length up to past a row's end, on strings of few values so that runs of
// every length occur; the bit scans and 64-bit reads over a row return what
// a bit-by-bit walk finds.
TEST(Scans, RowsMarkEveryPositionAsDefinedAndScansOverThemFindTheNextBit) {
    std::mt19937 rng(11);
    Bytes a(460), b(460);
    for (int round = 0; round < 6000; ++round) {
        const int alphabet = 1 + static_cast<int>(rng() % 3);
        for (auto& v : a) v = static_cast<uint8_t>(rng() % alphabet);
        for (size_t i = 0; i < b.size(); ++i) b[i] = rng() % 3 ? a[i] : static_cast<uint8_t>(rng() % alphabet);
        const int n = round < 400 ? round : static_cast<int>(rng() % 400);
        const size_t off = rng() % 40;
        // Exactly N bytes in their own buffers, so that ASan sees any read past them.
        const Bytes old_line(a.begin() + off, a.begin() + off + n), new_line(b.begin() + off, b.begin() + off + n);
        SCOPED_TRACE(testing::Message() << "round " << round << " count " << n);
        const int within = std::min(n, scans::kRowBits);
        const auto equal_next = [&](int i) { return i + 1 < within && new_line[i] == new_line[i + 1]; };

        scans::Row same, starts;
        scans::mark_repeats(new_line, same, starts);
        for (int i = 0; i < scans::kRowBits; ++i) {
            const bool three_equal = equal_next(i) && equal_next(i + 1);
            ASSERT_EQ(bit(same, i), equal_next(i)) << i;
            ASSERT_EQ(bit(starts, i), three_equal && (i == 0 || !equal_next(i - 1))) << i;
        }
        const scans::Row agree = row_where([&](int i) { return i < within && old_line[i] == new_line[i]; });
        const int from = static_cast<int>(rng() % scans::kRowBits);
        int want_clear = from;
        while (want_clear < scans::kRowBits && bit(agree, want_clear)) ++want_clear;
        EXPECT_EQ(scans::next_clear(agree, from), want_clear);
        if (from < scans::kRowBits - 64) {
            const uint64_t got = scans::bits_from(agree, from);
            const uint64_t near = scans::bits_near(agree, from);
            for (int j = 0; j < 64; ++j) {
                ASSERT_EQ(((got >> j) & 1) != 0, bit(agree, from + j)) << from << "+" << j;
                // The first 57 bits exact, the rest that bit or clear.
                const bool near_bit = ((near >> j) & 1) != 0;
                if (j < 57 || near_bit) {
                    ASSERT_EQ(near_bit, bit(agree, from + j)) << from << "+" << j;
                }
            }
        }
    }
}

// A screen line and the one before it marked in one pass, by every form the
// processor runs and by mark_line itself: both rows as their definition makes
// them, and whether any pixel differs, for lines that agree nowhere,
// everywhere, or at random in few colours (so that runs end at every
// position, the last ones included).
TEST(Scans, MarkLineMakesTheRowsOfAgreeingAndOfRepeatedPixelsAtOnce) {
    std::mt19937 rng(12);
    Bytes a(320), b(320);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 1 + static_cast<int>(rng() % 4);
        for (auto& v : a) v = static_cast<uint8_t>(rng() % alphabet);
        const int kind = round % 3;
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = kind == 0 ? a[i] : kind == 1 && rng() % 4 ? a[i] : static_cast<uint8_t>(rng() % alphabet);
        SCOPED_TRACE(testing::Message() << "round " << round);
        const scans::Row want_agree = row_where([&](int i) { return i < 320 && a[i] == b[i]; });
        const scans::Row want_same = row_where([&](int i) { return i < 319 && b[i] == b[i + 1]; });
        const bool differs = a != b;
        std::vector<scans::MarkLine> marks = scans::mark_line_forms();
        marks.push_back(scans::mark_line);
        for (const auto mark : marks) {
            scans::Row agree, same;
            agree.fill(0x5555);
            same.fill(0xAAAA);
            EXPECT_EQ(mark(std::span<const uint8_t, 320>(a.data(), 320), std::span<const uint8_t, 320>(b.data(), 320), agree, same),
                      differs);
            ASSERT_EQ(agree, want_agree);
            ASSERT_EQ(same, want_same);
        }
    }
}

}  // namespace
