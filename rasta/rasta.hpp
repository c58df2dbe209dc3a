// The banded polygon rasterizer and its scan conversion.
#pragma once

#include <cstdint>

#include "platform/misc.hpp"

namespace rasta {

struct SPOLYGON {
    int16_t PCOLOUR[3];
    int16_t NPOINTS;
    int16_t PYMIN;
    int16_t PYMAX;
    misc::SPOINT PT[11];
};

using MEMALL_FN = int16_t (*)(int16_t YSIZE, int16_t BPLINE);
using MEMLINE_FN = uint8_t* (*)(int16_t LINENO);
using MEMFREE_FN = void (*)();
using POLYREW_FN = void (*)();
using POLYGET_FN = SPOLYGON* (*)();
using LINERET_FN = void (*)(int16_t LINENO, uint8_t* LINEBUF);

// NCOLOURS: 256 (a byte per pixel), 0 (continuous colour), 1 (monochrome).
void RASTA(int16_t XSIZE, int16_t YSIZE, int16_t NCOLOURS, MEMALL_FN MEMALL, MEMLINE_FN MEMLINE,
           MEMFREE_FN MEMFREE, POLYREW_FN POLYREW, POLYGET_FN POLYGET, LINERET_FN LINERET);
// Sets PYMIN and PYMAX from the vertices.
void RASTPEXT(SPOLYGON* POLY);

}  // namespace rasta
