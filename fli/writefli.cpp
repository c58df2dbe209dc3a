#include "fli/writefli.hpp"

namespace writefli {

uint8_t* FULL_CMAP(uint8_t* CBUF, const uint8_t*) { return CBUF + 772; }

int32_t FLI_COMP_FRAME(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, int16_t) {
    return 0;
}

}  // namespace writefli
