#include "platform/dosfile.hpp"

namespace dosfile {

int16_t DFCREATE(const char*) { return 0; }
void DFCLOSE(int16_t) {}
int32_t DFREADWRITE(int16_t, uint8_t*, int32_t, uint8_t) { return 0; }
int32_t DFSEEK(int16_t, int32_t, int16_t) { return -1; }

}  // namespace dosfile
