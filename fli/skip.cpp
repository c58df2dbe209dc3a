#include "fli/skip.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace skip {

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

// Positions from the start where A and B hold equal bytes, up to N.
int equal_prefix(const uint8_t* a, const uint8_t* b, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = load8(a + i) ^ load8(b + i);
        if (d != 0) return i + first_nonzero_byte(d);
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

int repeat_length(std::span<const uint8_t> bytes) {
    const int n = static_cast<int>(bytes.size());
    if (n == 0) return 0;
    const uint8_t* s = bytes.data();
    const uint64_t first = s[0] * kOnes;
    int i = 0;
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
    const int n = common_length(a, b);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t e = zero_byte_marks(load8(a.data() + i) ^ load8(b.data() + i));
        if (e != 0) return i + first_nonzero_byte(e);
    }
    while (i < n && a[i] != b[i]) ++i;
    return i;
}

int agreement_start(std::span<const uint8_t> previous, std::span<const uint8_t> next, int k) {
    const int count = common_length(previous, next);
    int pos = 0;
    for (;;) {
        // The first agreeing position at or after POS (COUNT when none).
        const int q = pos + differing_length(previous.subspan(pos, count - pos), next.subspan(pos, count - pos));
        const int left = count - q;
        const auto old_from_q = previous.subspan(q, left);
        const auto new_from_q = next.subspan(q, left);
        if (left < k) {
            // Too close to the end for K: the agreement must reach the end.
            return agreeing_length(old_from_q, new_from_q) == left ? q : count;
        }
        const int agree = agreeing_length(old_from_q.first(k), new_from_q.first(k));
        if (agree >= k) return q;
        // Go on from the disagreeing position that cut this agreement short.
        pos = q + agree;
    }
}

int run_start(std::span<const uint8_t> bytes, int m) {
    const int count = static_cast<int>(bytes.size());
    if (count == 0) return 0;
    int pos = 0;
    while (pos < count && count - pos >= m) {
        const int run = repeat_length(bytes.subspan(pos));
        // A run that reaches the end of the range counts one less.
        const int counted = pos + run == count ? run - 1 : run;
        if (counted >= m) return pos;
        pos += run;
    }
    return count;
}

}  // namespace skip
