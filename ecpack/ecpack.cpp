#include "ecpack/ecpack.hpp"

namespace ecpack {

int16_t USEDC = 0;
const uint8_t* LSOURCE = nullptr;
int32_t LSCOUNT = 0;

void PACK_CMAP(const uint8_t*, int32_t, uint8_t*, int16_t) {}
int16_t FIND_NEWC(int16_t, uint8_t*, int16_t) { return 0; }
int16_t CLOSESTC(const uint8_t*, const uint8_t*, int16_t) { return 0; }
int16_t COLOR_DIF(const uint8_t*, const uint8_t*) { return 0; }
void ZERO_STRUCTURE(void*, int16_t) {}

}  // namespace ecpack
