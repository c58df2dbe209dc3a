#include "fli/lccomp.hpp"

namespace lccomp {

uint8_t* LCCOMP(const uint8_t*, const uint8_t*, uint8_t*, uint16_t, uint16_t) { return nullptr; }
uint8_t* SBRC_LINE(const uint8_t*, const uint8_t*, uint8_t* CBUF, int16_t) { return CBUF; }
uint8_t* BRUN(const uint8_t*, const uint8_t*, uint8_t*, int16_t, int16_t) { return nullptr; }
uint8_t* BRUN_COMP_LINE(const uint8_t*, uint8_t* CBUF, int16_t) { return CBUF; }

}  // namespace lccomp
