// Vector slides: slide files and slides in slide libraries, drawn into
// reelsmith::SCRBUF one pixel wide in the current colour.
//
// A frame-list entry names either a slide file (FRAME.SLD) or a slide held in
// a slide library (HOUSE(DOOR).SLD: slide DOOR of library HOUSE.slb). SLIDER
// reads the slide's header, scales the slide's coordinates onto the 320 by 200
// frame and draws its vectors; colour records change COLOR, solid fills are
// checked but draw nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/misc.hpp"

namespace slide {

// ---- Public interface --------------------------------------------------

// The message of the last failure. It points at SLERM or at a fixed text and
// stays valid until the next call of SLIDER.
extern const char* BROKMSG;
// 0 at start; set to 1 by every failure met after the file was opened (not
// by a file that cannot be opened). Nothing clears it, and while it is set
// SLIDER reads no vector records: a caller that goes on after a failure (a
// test, a fuzzer) clears it itself.
extern int16_t BROKEN;
// The drawing colour; it carries over from one slide to the next.
extern uint8_t COLOR;

// Draws the slide named by the upper-cased entry TBFR (which it may change:
// for a library entry the "(" and ")" become zero bytes) into
// reelsmith::SCRBUF. The slide file or library is looked for from the current
// directory, and then from directory ALSO_IN when that is not empty; only a
// regular file is opened. 1 on success; 0 with BROKMSG set on failure. The
// file is closed before it returns, whatever the outcome.
int16_t SLIDER(char* TBFR, const std::string& ALSO_IN = {});
// Upper-cases the letters a to z in place; every other byte stays.
void UCASE(char* STRING);
// Called for every complete solid fill; draws nothing.
void GO_ALONG();
// Draws from (FX, FY) to (TX, TY) in COLOR, one pixel per step of the major
// coordinate, both ends included; Y counts up from the bottom row.
void DRAWLINE(int16_t FX, int16_t FY, int16_t TX, int16_t TY);
// Stores COLOR at index (199 - Y) * 320 + X of SCRBUF. A point whose index
// falls outside 0..63,999 is not written; one inside keeps the formula, so
// X 320 lands on the first pixel of the next row down.
void CELL(int16_t X, int16_t Y);

// ---- The reader's own records and state (visible for tests) -------------

// The header of the slide being read. Level 0 and 1 headers are 34 bytes,
// level 2 and higher 31 bytes; for those SDSAR holds the stored ratio
// divided by 10,000,000.
struct SLHEAD {
    uint8_t SLH[17];
    uint8_t SNTYPE;
    uint8_t SLEVEL;
    int16_t SXDOTS;
    int16_t SYDOTS;
    double SDSAR;
    int16_t SHWFILL;
    uint8_t SPAD;
};

// One 36-byte entry of a slide library's directory.
struct SFDIR {
    uint8_t FILENAME[32];
    uint32_t FILEADDR;
};

// A solid fill being gathered; only the first 10 vertices are kept.
struct SLDPOLYGON {
    int16_t NPOINTS;
    int16_t FILL;
    misc::SPOINT PT[11];
};

struct FILE_CLOSER {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FILE_PTR = std::unique_ptr<std::FILE, FILE_CLOSER>;

extern FILE_PTR SLFILE;       // open only while SLIDER runs
extern SLHEAD SLFROF;         // header of the slide being read
extern SFDIR DIRENT;          // last directory entry read
extern int16_t NVALID;        // 1 once a read came up short
extern int16_t SDRAWKCAB;     // 1 when the slide's words are stored high byte first
constexpr int16_t BTEST = 0x1234;
extern int32_t XFAC;          // scale factors, 16 fraction bits
extern int32_t YFAC;
extern std::string SLERM;     // text of the last formatted message, never cut

// The next word of the slide, byte-swapped when SDRAWKCAB is set. A short
// read sets NVALID; once NVALID is set it returns 0 without reading.
uint16_t SLI();
// The next byte of the slide as a signed value; 0 after a short read.
int16_t SLIB();
// A byte taken as a signed value, -128 to 127.
int16_t EXTEND(uint8_t CH);
// Scales a point in place: the upper 16 bits of the 32-bit products X * XFAC
// and Y * YFAC.
void VSCALE(int16_t* PX, int16_t* PY);
// Draws a segment from its upper end point (larger Y) to its lower one; with
// equal Y from T to F.
void SLVEC(const misc::SVECTOR* VEC);

}  // namespace slide
