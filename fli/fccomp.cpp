#include "fli/fccomp.hpp"

namespace fccomp {

uint8_t* FCCOMP(const uint8_t*, const uint8_t*, uint8_t* CBUF, uint16_t) { return CBUF + 2; }

}  // namespace fccomp
