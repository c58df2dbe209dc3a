// Packs a colour table into fewer, well-spread colours; finds closest colours.
//
// A colour is three bytes, red, green, blue, each an intensity 0 to 63; the
// distance of two colours is the squared Euclidean distance.
#pragma once

#include <cstdint>

namespace ecpack {

// Selection state shared by PACK_CMAP and FIND_NEWC: entries of the
// destination filled so far, the next source colour, source colours left.
extern int16_t USEDC;
extern const uint8_t* LSOURCE;
extern int32_t LSCOUNT;

// The thresholds the last PACK_CMAP tried in its search, in order (at most
// 13 are ever tried); NTRIALS is 0 after a straight copy.
constexpr int MAXTRIALS = 16;
extern int16_t TRIALS[MAXTRIALS];
extern int16_t NTRIALS;

// Chooses DCOUNT of the SCOUNT source colours, far apart from each other, and
// stores them in DEST from entry 0 on. A source of no more than DCOUNT colours
// is copied as it is and the rest of DEST is left alone. Otherwise all 768
// bytes of DEST are cleared first, so DEST must hold max(768, 3 * DCOUNT)
// bytes. A source with repeated colours and at most DCOUNT distinct ones gives
// a short result: each distinct colour once, the rest of DEST left 0, and
// USEDC tells how many entries were filled.
void PACK_CMAP(const uint8_t* SOURCE, int32_t SCOUNT, uint8_t* DEST, int16_t DCOUNT);
// One selection pass from LSOURCE on: appends to CMAP (after its first USEDC
// entries) each colour farther than THRESHOLD from every entry kept so far,
// until FREEC colours were added or the source is used up. Returns how many.
int16_t FIND_NEWC(int16_t FREEC, uint8_t* CMAP, int16_t THRESHOLD);
// Index of the entry of C[0..COUNT-1] nearest to RGB; the lowest among equals.
int16_t CLOSESTC(const uint8_t* RGB, const uint8_t* C, int16_t COUNT);
// Squared distance of two colours, held at 32767 for colours beyond the
// 0..63 scale whose distance would not fit.
int16_t COLOR_DIF(const uint8_t* RGB, const uint8_t* C);
void ZERO_STRUCTURE(void* PT, int16_t SIZE);

}  // namespace ecpack
