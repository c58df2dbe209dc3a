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

// For a build whose stops unwind instead of ending the process (the fuzz
// targets): puts the module back into its start state after a run, however
// it ended. Open files are closed, the frame buffer and the colour tables
// released, the option flags and the frame list's read-ahead cleared.
void RESET_DRIVER();

}  // namespace reelsmith
