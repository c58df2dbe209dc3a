// Packs a colour table into fewer, well-spread colours; finds closest colours.
#pragma once

#include <cstdint>

namespace ecpack {

// Selection state shared by PACK_CMAP and FIND_NEWC.
extern int16_t USEDC;
extern const uint8_t* LSOURCE;
extern int32_t LSCOUNT;

// DEST must hold 768 bytes whatever DCOUNT is.
void PACK_CMAP(const uint8_t* SOURCE, int32_t SCOUNT, uint8_t* DEST, int16_t DCOUNT);
int16_t FIND_NEWC(int16_t FREEC, uint8_t* CMAP, int16_t THRESHOLD);
int16_t CLOSESTC(const uint8_t* RGB, const uint8_t* C, int16_t COUNT);
int16_t COLOR_DIF(const uint8_t* RGB, const uint8_t* C);
void ZERO_STRUCTURE(void* PT, int16_t SIZE);

}  // namespace ecpack
