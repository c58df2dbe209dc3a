// The banded polygon rasterizer and its scan conversion.
//
// RASTA renders a stream of polygons into XSIZE by YSIZE pixels through six
// caller-supplied routines, band by band when the caller grants fewer lines
// than the image has. Each polygon is scan-converted into closed spans (both
// end columns belong to the fill) that a span sink writes into line memory.
#pragma once

#include <cstdint>

#include "platform/misc.hpp"

namespace rasta {

struct SPOLYGON {
    int16_t PCOLOUR[3];  // index, or red/green/blue, or mono on/off in [0]
    int16_t NPOINTS;     // 1..10 drawn, 0 ends the drawing, negative draws nothing
    int16_t PYMIN;       // set by RASTPEXT
    int16_t PYMAX;       // set by RASTPEXT
    misc::SPOINT PT[11];
};

using MEMALL_FN = int16_t (*)(int16_t YSIZE, int16_t BPLINE);
using MEMLINE_FN = uint8_t* (*)(int16_t LINENO);
using MEMFREE_FN = void (*)();
using POLYREW_FN = void (*)();
using POLYGET_FN = SPOLYGON* (*)();
using LINERET_FN = void (*)(int16_t LINENO, uint8_t* LINEBUF);
using SINK_FN = void (*)();

// NCOLOURS: 256 (a byte per pixel), 0 (continuous colour), 1 (monochrome).
// MEMALL is called once and must grant 1..YSIZE lines of BPLINE bytes; POLYREW
// starts every band and must give the lines their background, since RASTA
// never clears line memory; LINERET gets every line of a band in increasing
// order. A polygon with NPOINTS 0 ends the drawing at once: MEMFREE is called
// and no further line is handed back. Bad arguments end the program (status 3).
void RASTA(int16_t XSIZE, int16_t YSIZE, int16_t NCOLOURS, MEMALL_FN MEMALL, MEMLINE_FN MEMLINE,
           MEMFREE_FN MEMFREE, POLYREW_FN POLYREW, POLYGET_FN POLYGET, LINERET_FN LINERET);
// Sets PYMIN and PYMAX from the vertices: 32767 and -1 when there are none,
// and PYMAX never below -1.
void RASTPEXT(SPOLYGON* POLY);

// ---------------------------------------------------------------------------
// Module internals. They are valid only while RASTA runs (it sets them); they
// are declared here so that the scan conversion and the sinks can be driven
// directly with a hand-set band, mode and line lookup.

extern int16_t BPLINE;       // bytes per line in the current mode
extern int16_t BPCOLOUR;     // bytes per colour plane (continuous colour)
extern int16_t XCLIP;        // columns a line holds; sinks write only 0..XCLIP-1
extern SINK_FN VECTAKER;     // the span sink of the current mode
extern MEMLINE_FN MEML;      // the caller's line lookup
extern const int16_t* PCOL;  // colour of the polygon being converted
extern int16_t BANDTOP;      // the band is lines BANDTOP..BANDBOT-1
extern int16_t BANDBOT;
extern misc::SVECTOR SVEC;   // the span handed to the sink

// The scan conversion's extended arithmetic, done in integers: a 64-bit
// significand, every step rounded to nearest with ties to even. A value is
// (-1)^NEG * SIG * 2^EXP with the top bit of SIG set; zero has SIG 0 and is
// never negative.
struct XVALUE {
    bool NEG;
    uint64_t SIG;
    int EXP;
};
// An edge's slope DX / DY (DY not 0) rounded to 64 bits, then stored as a
// double (rounded again, to 53 bits). DX 0 gives a zero of the quotient's sign.
double EDGE_SLOPE(int32_t DX, int32_t DY);
// The crossing XPOS - SLOPE * DOWN: the product and the difference each
// rounded to 64 bits. SLOPE is finite (as EDGE_SLOPE makes it).
XVALUE CROSSING(int16_t XPOS, double SLOPE, int32_t DOWN);
// X truncated toward zero into a column, held at -32768 and 32767.
int16_t COLUMN(const XVALUE& X);

// Scan-converts one polygon, handing its spans on the band's lines to VECTAKER.
void LFLOOD(const SPOLYGON* POLY);
// Span sinks: write SVEC in the colour at PCOL into line MEML(SVEC.F.Y - BANDTOP).
void VP256();   // bytes F.X..T.X get PCOL[0]
void VPCONT();  // three planes of BPCOLOUR bytes get PCOL[0], PCOL[1], PCOL[2]
void VPMONO();  // bits F.X..T.X-1 are set (PCOL[0] != 0) or cleared

}  // namespace rasta
