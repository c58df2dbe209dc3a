#include "fli/scans.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

// The SSE2 forms of the scans, unless the build asks for the portable ones
// with REELSMITH_SCALAR_SCANS (the second copy of the fli tests is built so,
// so that both forms run on every machine with SSE2).
#if defined(__SSE2__) && !defined(REELSMITH_SCALAR_SCANS)
#include <emmintrin.h>
#define SCANS_HAVE_SSE2_PATH 1
#endif
// The AVX2 and AVX-512 forms of mark_line, chosen at run time.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SCANS_HAVE_AVX2_PATH 1
#endif

namespace scans {

namespace {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index, in memory order, of the first non-zero byte of a non-zero word.
int first_nonzero_byte(uint64_t x) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(x) >> 3;
    else
        return std::countl_zero(x) >> 3;
}

// The top bit of every byte of X that is zero, and no other bit. No carry
// crosses a byte, so every mark is exact.
uint64_t zero_byte_marks(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

int common_length(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return static_cast<int>(std::min(a.size(), b.size()));
}

#if defined(SCANS_HAVE_SSE2_PATH)
// Sixteen bytes at a time: a bit per byte, set where the bytes of A and B are
// equal. Every load stays within the N bytes scanned; the last fewer than 16
// go eight at a time and then one by one.
constexpr unsigned kAll16 = 0xFFFF;

unsigned equal_bits16(const uint8_t* a, const uint8_t* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
}
#endif

// Positions from the start where A and B hold equal bytes, up to N.
int equal_prefix(const uint8_t* a, const uint8_t* b, int n) {
    int i = 0;
#if defined(SCANS_HAVE_SSE2_PATH)
    for (; i + 16 <= n; i += 16) {
        const unsigned ne = ~equal_bits16(a + i, b + i) & kAll16;
        if (ne != 0) return i + std::countr_zero(ne);
    }
    if (i < n && n >= 16) {
        // The last block again, ending at N, its bytes before I already known.
        const int last = n - 16;
        const unsigned ne = ~equal_bits16(a + last, b + last) & kAll16 & (kAll16 << (i - last));
        return ne != 0 ? last + std::countr_zero(ne) : n;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load8(a + i) ^ load8(b + i);
        if (d != 0) return i + first_nonzero_byte(d);
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Positions from the start where A and B hold different bytes, up to N.
int differ_prefix(const uint8_t* a, const uint8_t* b, int n) {
    int i = 0;
#if defined(SCANS_HAVE_SSE2_PATH)
    for (; i + 16 <= n; i += 16) {
        const unsigned eq = equal_bits16(a + i, b + i);
        if (eq != 0) return i + std::countr_zero(eq);
    }
    if (i < n && n >= 16) {
        const int last = n - 16;
        const unsigned eq = equal_bits16(a + last, b + last) & (kAll16 << (i - last));
        return eq != 0 ? last + std::countr_zero(eq) : n;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        const uint64_t e = zero_byte_marks(load8(a + i) ^ load8(b + i));
        if (e != 0) return i + first_nonzero_byte(e);
    }
    while (i < n && a[i] != b[i]) ++i;
    return i;
}

// The first position J of S, with J + M <= N, where M equal bytes begin; N
// when there is none. M is at least 2.
int first_repeat(const uint8_t* s, int n, int m) {
    int j = 0;
#if defined(SCANS_HAVE_SSE2_PATH)
    // Bit J of the mask: S[J + D - 1] == S[J + D] for every D from 1 to M - 1.
    // A block of 16 starting positions reads up to S[J + 15 + M - 1].
    for (; j + 16 + m - 1 <= n; j += 16) {
        unsigned all = kAll16;
        for (int d = 1; d < m && all != 0; ++d) all &= equal_bits16(s + j + d - 1, s + j + d);
        if (all != 0) return j + std::countr_zero(all);
    }
#endif
    // One by one: RUN counts the bytes up to J that equal S[J].
    for (; j + m <= n; ++j) {
        int run = 1;
        while (run < m && s[j + run] == s[j]) ++run;
        if (run == m) return j;
        j += run - 1;  // no window starts inside this run
    }
    return n;
}

}  // namespace

int repeat_length(std::span<const uint8_t> bytes) {
    const int n = static_cast<int>(bytes.size());
    if (n == 0) return 0;
    const uint8_t* s = bytes.data();
    int i = 0;
#if defined(SCANS_HAVE_SSE2_PATH)
    const __m128i first16 = _mm_set1_epi8(static_cast<char>(s[0]));
    const auto differing_bits = [&](int at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, first16))) & kAll16;
    };
    for (; i + 16 <= n; i += 16) {
        const unsigned ne = differing_bits(i);
        if (ne != 0) return i + std::countr_zero(ne);
    }
    if (i < n && n >= 16) {
        const int last = n - 16;
        const unsigned ne = differing_bits(last) & (kAll16 << (i - last));
        return ne != 0 ? last + std::countr_zero(ne) : n;
    }
#endif
    const uint64_t first = s[0] * kOnes;
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load8(s + i) ^ first;
        if (d != 0) return i + first_nonzero_byte(d);
    }
    while (i < n && s[i] == s[0]) ++i;
    return i;
}

int agreeing_length(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return equal_prefix(a.data(), b.data(), common_length(a, b));
}

int agreeing_words(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Equal words are equal byte pairs: the words are the equal bytes, halved.
    const int bytes = common_length(a, b) & ~1;
    return equal_prefix(a.data(), b.data(), bytes) / 2;
}

int differing_length(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return differ_prefix(a.data(), b.data(), common_length(a, b));
}

int run_start(std::span<const uint8_t> bytes, int m) {
    const int count = static_cast<int>(bytes.size());
    if (count == 0 || m <= 0) return 0;
    // Runs are counted from their start, so the first place where M equal bytes
    // begin is the start of the first run long enough; it counts unless it is
    // exactly M long and reaches the end.
    const int j = m == 1 ? 0 : first_repeat(bytes.data(), count, m);
    return j + m < count ? j : count;
}

namespace {

// Bits 0 to 63 of the result: positions 64 W to 64 W + 63, below N, where A
// and B hold equal bytes. No load reaches N.
[[gnu::always_inline]] inline uint64_t equal_word(const uint8_t* a, const uint8_t* b, int n, int w) {
    int i = 64 * w;
    if (i >= n) return 0;
#if defined(SCANS_HAVE_SSE2_PATH)
    if (i + 64 <= n)
        return uint64_t{equal_bits16(a + i, b + i)} | (uint64_t{equal_bits16(a + i + 16, b + i + 16)} << 16) |
               (uint64_t{equal_bits16(a + i + 32, b + i + 32)} << 32) |
               (uint64_t{equal_bits16(a + i + 48, b + i + 48)} << 48);
    uint64_t bits = 0;
    for (; i + 16 <= n; i += 16) bits |= uint64_t{equal_bits16(a + i, b + i)} << (i & 63);
    if (i < n && n >= 16) {
        // The last block again, ending at N: its bits from I on, moved down to I.
        const int last = n - 16;
        return bits | (uint64_t{equal_bits16(a + last, b + last) >> (i - last)} << (i & 63));
    }
#else
    uint64_t bits = 0;
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n && i < 64 * w + 64; i += 8) {
            // The top bit of each equal byte, gathered into the low byte's eight bits.
            const uint64_t marks = zero_byte_marks(load8(a + i) ^ load8(b + i)) >> 7;
            bits |= ((marks * 0x0102040810204080ULL) >> 56) << (i & 63);
        }
    }
    for (; i < n && i < 64 * w + 64; ++i)
        if (a[i] == b[i]) bits |= uint64_t{1} << (i & 63);
    return bits;
}

// Bit I: bit I + D of the row, where WORD is the row's word holding I and
// NEXT the word after it; D from 1 to 63.
[[gnu::always_inline]] inline uint64_t ahead(uint64_t word, uint64_t next, int d) {
    return (word >> d) | (next << (64 - d));
}

}  // namespace

namespace {

constexpr int kLinePixels = 320;
constexpr int kLineRowWords = kLinePixels / 64;

#if defined(SCANS_HAVE_AVX2_PATH)
// Thirty-two pixels at a time. The last block of SAME compares the pixels
// one before (287 to 318 with 288 to 319), so that no load passes the line,
// and moves its bits down by one: pixel 319 has no right neighbour.
[[gnu::target("avx2")]] inline uint64_t equal32(const uint8_t* x, const uint8_t* y) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(u, v)))};
}

[[gnu::target("avx2")]] bool mark_line_avx2(const uint8_t* a, const uint8_t* b, Row& agree, Row& same) {
    uint64_t all = ~uint64_t{0};
    for (int w = 0; w < kLineRowWords; ++w) {
        const int i = 64 * w;
        const uint64_t eq = equal32(a + i, b + i) | (equal32(a + i + 32, b + i + 32) << 32);
        agree[static_cast<size_t>(w)] = eq;
        all &= eq;
        const uint64_t high = w + 1 < kLineRowWords ? equal32(b + i + 32, b + i + 33) : equal32(b + i + 31, b + i + 32) >> 1;
        same[static_cast<size_t>(w)] = equal32(b + i, b + i + 1) | (high << 32);
    }
    for (int w = kLineRowWords; w < kRowWords; ++w) agree[static_cast<size_t>(w)] = same[static_cast<size_t>(w)] = 0;
    return all != ~uint64_t{0};
}

// Sixty-four pixels at a time: each word of both rows from one compare. As
// in the AVX2 form, the last word of SAME compares the pixels one before
// (255 to 318 with 256 to 319), so that no load passes the line, and moves
// its bits down by one.
[[gnu::target("avx512f,avx512bw")]] inline uint64_t equal64(const uint8_t* x, const uint8_t* y) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(x), _mm512_loadu_si512(y));
}

[[gnu::target("avx512f,avx512bw")]] bool mark_line_avx512(const uint8_t* a, const uint8_t* b, Row& agree, Row& same) {
    uint64_t all = ~uint64_t{0};
    for (int w = 0; w < kLineRowWords; ++w) {
        const int i = 64 * w;
        const uint64_t eq = equal64(a + i, b + i);
        agree[static_cast<size_t>(w)] = eq;
        all &= eq;
        same[static_cast<size_t>(w)] = w + 1 < kLineRowWords ? equal64(b + i, b + i + 1) : equal64(b + i - 1, b + i) >> 1;
    }
    for (int w = kLineRowWords; w < kRowWords; ++w) agree[static_cast<size_t>(w)] = same[static_cast<size_t>(w)] = 0;
    return all != ~uint64_t{0};
}
#endif

}  // namespace

bool mark_line(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same) {
#if defined(SCANS_HAVE_AVX2_PATH)
    if (__builtin_cpu_supports("avx512bw")) return mark_line_avx512(previous.data(), next.data(), agree, same);
    if (__builtin_cpu_supports("avx2")) return mark_line_avx2(previous.data(), next.data(), agree, same);
#endif
    return mark_line_narrow(previous, next, agree, same);
}

std::vector<MarkLine> mark_line_forms() {
    std::vector<MarkLine> forms;
#if defined(SCANS_HAVE_AVX2_PATH)
    if (__builtin_cpu_supports("avx512bw"))
        forms.push_back([](std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same) {
            return mark_line_avx512(previous.data(), next.data(), agree, same);
        });
    if (__builtin_cpu_supports("avx2"))
        forms.push_back([](std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same) {
            return mark_line_avx2(previous.data(), next.data(), agree, same);
        });
#endif
    forms.push_back(mark_line_narrow);
    return forms;
}

bool mark_line_narrow(std::span<const uint8_t, 320> previous, std::span<const uint8_t, 320> next, Row& agree, Row& same) {
    const uint8_t* a = previous.data();
    const uint8_t* b = next.data();
    uint64_t all = ~uint64_t{0};
    for (int w = 0; w < kLineRowWords; ++w) {
        const uint64_t eq = equal_word(a, b, kLinePixels, w);
        agree[static_cast<size_t>(w)] = eq;
        all &= eq;
        same[static_cast<size_t>(w)] = equal_word(b, b + 1, kLinePixels - 1, w);
    }
    for (int w = kLineRowWords; w < kRowWords; ++w) agree[static_cast<size_t>(w)] = same[static_cast<size_t>(w)] = 0;
    return all != ~uint64_t{0};
}

void mark_repeats(std::span<const uint8_t> line, Row& same, Row& run_starts) {
    const int n = std::min(static_cast<int>(line.size()), kRowBits) - 1;
    const uint8_t* s = line.data();
    uint64_t word = n > 0 ? equal_word(s, s + 1, n, 0) : 0;
    uint64_t before = 0;
    for (int w = 0; w < kRowWords; ++w) {
        const uint64_t next = w + 1 < kRowWords && n > 0 ? equal_word(s, s + 1, n, w + 1) : 0;
        same[static_cast<size_t>(w)] = word;
        // Three equal pixels begin here, and the pixel before is not one of them.
        run_starts[static_cast<size_t>(w)] = word & ahead(word, next, 1) & ~((word << 1) | (before >> 63));
        before = word;
        word = next;
    }
}

}  // namespace scans
