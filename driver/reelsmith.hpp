// The conversion driver: command line, frame list passes, the frame buffer and
// screen record, the rendering replay files and the combined colour table.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/misc.hpp"
#include "rasta/rasta.hpp"

namespace reelsmith {

// Option flags.
extern int16_t DUMPF;      // -d
extern int16_t USEVGA;     // -v
extern int16_t DUMPCOLOR;  // -c

// The frame buffer (64,000 bytes) and the screen record of the frame being built.
extern uint8_t* SCRBUF;
extern misc::VIDEO_FORM VF;
// The colour map of the current rendering replay frame.
extern uint8_t* CMAP;
// The slide palette and the initial contents of the combined colour table.
extern std::array<uint8_t, 768> DEFCMAP;
extern std::array<uint8_t, 768> BASECMAP;

// A colour table: NSHADES entries in use of three bytes each.
struct MAP {
    int16_t NSHADES;
    uint8_t* CT;
};
extern MAP TABLE;
extern int16_t TMAP;
extern MAP RFMAP;

// The rendering replay file being read, and whether a read inside it fell short.
extern std::FILE* RNDFILE;
extern int16_t IOERROR;

int MAIN(int ARGC, char** ARGV);
[[noreturn]] void USAGE();
// Never null: without memory the program stops with "Not enough memory.".
// A request for 0 bytes still gets a block of its own (of one byte).
void* ALLOC(uint16_t MLEN);
// ALLOC's stop: the display back in text mode, "Not enough memory." on
// standard error, status 255.
[[noreturn]] void OUT_OF_MEMORY();

// For a build whose stops unwind instead of ending the process (the fuzz
// targets): puts the module back into its start state after a run, however
// it ended. Open files are closed, the frame buffer, the colour tables and
// the line buffers released, the option flags, the replay reader's records
// and the frame list's read-ahead cleared.
void RESET_DRIVER();

}  // namespace reelsmith

// Rendering replay files and the combined colour table.
namespace reelsmith {

// Record codes of a rendering replay file.
constexpr uint8_t RDCLEAR = 6;
constexpr uint8_t RDCMAPB = 7;
constexpr uint8_t RDCMAP = 8;
constexpr uint8_t RDCMAPE = 9;
constexpr uint8_t RDPOLY = 10;

// The header of a rendering replay file as held in memory.
struct RNDHDR {
    uint8_t PRS[40];
    uint8_t TYPE;
    uint8_t LEVEL;
    int16_t XDOTS;
    int16_t YDOTS;
    int16_t NCOLOUR;
    uint16_t MAXINTENS;
    uint16_t NSHADES;
    uint16_t PIXWID;
    uint16_t PIXHGT;
    int16_t BTEST;
};

// One colour-mapped polygon record as read.
struct RD_POLY {
    uint16_t FLAGS;
    int16_t COLOUR;
    int16_t ECOLOUR;
    int16_t NVERT;
    int16_t VX[10];
    int16_t VY[10];
};

extern struct RNDHDR RNDHDR;
extern int32_t FIRSTPOLY;          // file position of the first polygon record
extern uint8_t** LINES;            // the rasterizer's line buffers
extern int16_t NLINES;
extern int16_t LINELEN;
constexpr int16_t LLIMIT = 32767;  // cap on the number of line buffers
extern rasta::SPOLYGON SP;
extern int16_t MAPAL;              // capacity of RFMAP.CT in entries

// Reads the header and colour map of RNDFILE (standing just after the 40
// bytes in PRS). MODE 0 gathers the colours into TABLE; MODE 1 leaves the
// file at its first polygon, noted in FIRSTPOLY.
void PLAY_NEW_RND(const uint8_t* PRS, int16_t MODE);

// The routines handed to rasta::RASTA for a rendering replay frame.
int16_t MEMALL(int16_t YSIZE, int16_t BPLINE);
uint8_t* MEMLINE(int16_t LINENO);
void MEMFREE();
void POLYREW();
rasta::SPOLYGON* POLYGET();
void LINERET(int16_t LINENO, uint8_t* LINEBUF);

// ADD_MODE 1 appends the new colours of CURMAP to TABLE (result meaningless);
// ADD_MODE 0 returns the TABLE index of CURMAP's entry COLOR.
int16_t NEWCOLOR(int16_t COLOR, MAP* CURMAP, int16_t ADD_MODE);
// Packs TABLE to exactly 256 colours.
void COMPRESS_COLORS();

}  // namespace reelsmith
