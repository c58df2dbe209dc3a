#include "fli/fli.hpp"

namespace fli {

int16_t CREATE_FLI(const char*, int16_t) { return 0; }
int16_t SAVE_NEXT_FLI() { return 0; }
int16_t END_FLI() { return 0; }

}  // namespace fli
