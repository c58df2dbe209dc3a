// Screen records, memory blocks and the single way out of the program.
#pragma once

#include <cstdint>
#include <cstdio>

namespace misc {

// A point and a segment: signed 16-bit column X and line Y.
struct SPOINT {
    int16_t X;
    int16_t Y;
};

struct SVECTOR {
    SPOINT F;  // from
    SPOINT T;  // to
};

// A 320 by 200 picture: its pixel block and its 768-byte colour map.
struct VIDEO_FORM {
    int16_t X;
    int16_t Y;
    uint16_t W;
    uint16_t H;
    uint16_t BPR;
    uint8_t* P;
    uint8_t* CMAP;
    uint16_t IX;
};

constexpr uint16_t SCREEN_W = 320;
constexpr uint16_t SCREEN_H = 200;
constexpr int32_t SCREEN_BYTES = 64000;
constexpr int32_t CMAP_BYTES = 768;

VIDEO_FORM* ALLOC_SCREEN();
VIDEO_FORM* ALLOC_BIG_SCREEN(int16_t W, int16_t H);
void FREE_SCREEN(VIDEO_FORM* S);
void COPY_FORM(const VIDEO_FORM* S, VIDEO_FORM* D);

// The largest block LASKMEM hands out.
constexpr int32_t LASKMEM_MAX = 65535;

// Never returns null: a request the heap cannot meet, or one outside
// 1..LASKMEM_MAX bytes, prints "Sorry, bub, not available." on standard
// output and ends the program with status 1.
void* LASKMEM(int32_t N);
void FREEMEM(void* P);
void ZERO_BYTES(void* D, int16_t COUNT);

// Standard error, once standard output has been flushed: a log that takes
// both streams (2>&1) then reads in the order things happened. Every
// diagnostic is written through it, except those of an abnormal end, which
// loses what standard output still holds.
std::FILE* ERROR_STREAM();

// The start of the process: standard input, output and error that are closed
// are opened on /dev/null, and the signals are set up (newfile::GUARD_SIGNALS).
void START_PROGRAM();

// Every end of the process goes through these three, so that a test or fuzz
// build can install a hook that unwinds instead of ending the process.
// The hook gets the exit status and whether the end is abnormal; it must not
// return (it throws or jumps). Without a hook the process ends.
using EXIT_HOOK = void (*)(int status, bool abnormal);
void SET_EXIT_HOOK(EXIT_HOOK hook);

// Each of them first removes the new files not yet put in place
// (newfile::REMOVE_ALL), so that a stop replaces no file.
// Normal end: buffered output is flushed and the status returned to the shell.
[[noreturn]] void EXIT_PROGRAM(int status);
// Abnormal end: "Abnormal program termination\r\n" on standard error, status 3,
// without flushing buffered output or any other clean-up.
[[noreturn]] void ABORT_PROGRAM();
// "Assertion failed: %s, file %s, line %d\n" on standard error, then ABORT_PROGRAM.
[[noreturn]] void ASSERT_FAILED(const char* condition, const char* file, int line);

}  // namespace misc
