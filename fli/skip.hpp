// Scan primitives of the chunk coders: compare or scan byte and word strings
// up to a count. Counts and results are signed 16-bit; a count of 0 (or less)
// gives 0. Each is one pass over the strings, eight bytes at a time, with no
// call or test per element beyond the comparison.
#pragma once

#include <cstdint>

namespace skip {

// How many bytes from S on, at most COUNT, equal S[0].
uint16_t BSAME(const uint8_t* S, uint16_t COUNT);
// How many positions from the start, at most COUNT, hold equal bytes in A and B.
int16_t BCOMPARE(const uint8_t* A, const uint8_t* B, int16_t COUNT);
// The same over 16-bit words; COUNT and the result count words.
int16_t FCOMPARE(const uint8_t* A, const uint8_t* B, int16_t COUNT);
// How many positions from the start, at most COUNT, hold different bytes in A and B.
int16_t BCONTRAST(const uint8_t* A, const uint8_t* B, int16_t COUNT);
// Where OLD and NEW begin to agree for K pixels (with the end-of-range rule); COUNT when nowhere.
// Near the end of the range a shorter agreement counts when it reaches the end and starts
// at the first agreeing position found there; later positions are not tried.
int16_t TNSKIP(const uint8_t* OLD, const uint8_t* NEW, int16_t COUNT, int16_t K);
// Where a run of M or more equal bytes begins (a run touching the end counts one less); COUNT when nowhere.
int16_t TNSAME(const uint8_t* S, int16_t COUNT, int16_t M);

}  // namespace skip
