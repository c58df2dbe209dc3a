#include "fli/skip.hpp"

namespace skip {

uint16_t BSAME(const uint8_t*, uint16_t) { return 0; }
int16_t BCOMPARE(const uint8_t*, const uint8_t*, int16_t) { return 0; }
int16_t FCOMPARE(const uint8_t*, const uint8_t*, int16_t) { return 0; }
int16_t BCONTRAST(const uint8_t*, const uint8_t*, int16_t) { return 0; }
int16_t TNSKIP(const uint8_t*, const uint8_t*, int16_t COUNT, int16_t) { return COUNT; }
int16_t TNSAME(const uint8_t*, int16_t COUNT, int16_t) { return COUNT; }

}  // namespace skip
