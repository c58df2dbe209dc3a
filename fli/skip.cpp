#include "fli/skip.hpp"

#include <bit>
#include <cstring>

namespace skip {

namespace {

constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t ONES = 0x0101010101010101ULL;

uint64_t LOAD8(const uint8_t* P) {
    uint64_t V;
    std::memcpy(&V, P, 8);
    return V;
}

// Index, in memory order, of the first non-zero byte of a non-zero word.
int FIRST_NONZERO_BYTE(uint64_t X) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(X) >> 3;
    else
        return std::countl_zero(X) >> 3;
}

// The top bit of every byte of X that is zero, and no other bit. No carry
// crosses a byte, so every mark is exact.
uint64_t ZERO_BYTE_MARKS(uint64_t X) {
    return ~(((X & LOW7) + LOW7) | X | LOW7);
}

// Positions from the start where A and B hold equal bytes, up to N.
int32_t EQUAL_PREFIX(const uint8_t* A, const uint8_t* B, int32_t N) {
    int32_t I = 0;
    for (; I + 8 <= N; I += 8) {
        const uint64_t D = LOAD8(A + I) ^ LOAD8(B + I);
        if (D != 0) return I + FIRST_NONZERO_BYTE(D);
    }
    while (I < N && A[I] == B[I]) ++I;
    return I;
}

}  // namespace

uint16_t BSAME(const uint8_t* S, uint16_t COUNT) {
    if (COUNT == 0) return 0;
    const int32_t N = COUNT;
    const uint64_t FIRST = S[0] * ONES;
    int32_t I = 0;
    for (; I + 8 <= N; I += 8) {
        const uint64_t D = LOAD8(S + I) ^ FIRST;
        if (D != 0) return static_cast<uint16_t>(I + FIRST_NONZERO_BYTE(D));
    }
    while (I < N && S[I] == S[0]) ++I;
    return static_cast<uint16_t>(I);
}

int16_t BCOMPARE(const uint8_t* A, const uint8_t* B, int16_t COUNT) {
    if (COUNT <= 0) return 0;
    return static_cast<int16_t>(EQUAL_PREFIX(A, B, COUNT));
}

int16_t FCOMPARE(const uint8_t* A, const uint8_t* B, int16_t COUNT) {
    if (COUNT <= 0) return 0;
    // Equal words are equal byte pairs: the word count is the equal bytes, halved.
    return static_cast<int16_t>(EQUAL_PREFIX(A, B, int32_t{COUNT} * 2) / 2);
}

int16_t BCONTRAST(const uint8_t* A, const uint8_t* B, int16_t COUNT) {
    if (COUNT <= 0) return 0;
    const int32_t N = COUNT;
    int32_t I = 0;
    for (; I + 8 <= N; I += 8) {
        const uint64_t E = ZERO_BYTE_MARKS(LOAD8(A + I) ^ LOAD8(B + I));
        if (E != 0) return static_cast<int16_t>(I + FIRST_NONZERO_BYTE(E));
    }
    while (I < N && A[I] != B[I]) ++I;
    return static_cast<int16_t>(I);
}

int16_t TNSKIP(const uint8_t* OLD, const uint8_t* NEW, int16_t COUNT, int16_t K) {
    if (COUNT <= 0) return 0;
    int16_t POS = 0;
    for (;;) {
        // The first agreeing position at or after POS (COUNT when none).
        const int16_t Q = static_cast<int16_t>(POS + BCONTRAST(OLD + POS, NEW + POS, COUNT - POS));
        const int16_t LEFT = static_cast<int16_t>(COUNT - Q);
        if (LEFT < K) {
            // Too close to the end for K: the agreement must reach the end.
            return BCOMPARE(OLD + Q, NEW + Q, LEFT) == LEFT ? Q : COUNT;
        }
        const int16_t AGREE = BCOMPARE(OLD + Q, NEW + Q, K);
        if (AGREE >= K) return Q;
        // Go on from the disagreeing position that cut this agreement short.
        POS = static_cast<int16_t>(Q + AGREE);
    }
}

int16_t TNSAME(const uint8_t* S, int16_t COUNT, int16_t M) {
    if (COUNT <= 0) return 0;
    int16_t POS = 0;
    while (POS < COUNT && COUNT - POS >= M) {
        const int16_t RUN = static_cast<int16_t>(BSAME(S + POS, static_cast<uint16_t>(COUNT - POS)));
        // A run that reaches the end of the range counts one less.
        const int16_t COUNTED = POS + RUN == COUNT ? RUN - 1 : RUN;
        if (COUNTED >= M) return POS;
        POS = static_cast<int16_t>(POS + RUN);
    }
    return COUNT;
}

}  // namespace skip
