#include "rasta/rasta.hpp"

namespace rasta {

void RASTA(int16_t, int16_t, int16_t, MEMALL_FN, MEMLINE_FN, MEMFREE_FN, POLYREW_FN, POLYGET_FN, LINERET_FN) {}
void RASTPEXT(SPOLYGON*) {}

}  // namespace rasta
