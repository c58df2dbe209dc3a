// Screen records, memory blocks and the single way out of the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace misc {

// ---- The vocabulary every layer shares --------------------------------------

// A point of a slide or a polygon: column x, row y, each a signed 16-bit
// number, since slide coordinates and polygon vertices wrap as 16-bit values.
struct Point {
    int16_t x;
    int16_t y;
};

struct Segment {
    Point from;
    Point to;
};

// The frame every conversion makes: 320 by 200 pixels, one byte (a palette
// index) each, top row first, and a palette of 256 colours of red, green and
// blue, each 0 to 63.
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
inline constexpr int kPaletteBytes = 768;
using ScreenView = std::span<uint8_t, kScreenBytes>;
using ConstScreenView = std::span<const uint8_t, kScreenBytes>;
using PaletteView = std::span<const uint8_t, kPaletteBytes>;

// A picture as the writer and the preview take it: a screen and its palette.
struct Frame {
    ConstScreenView screen;
    PaletteView palette;
};

// A stop of the program: what it prints, where, and the status it ends with.
// Only main prints a stop and ends the process. An abnormal stop writes its
// text straight to standard error without flushing standard output (which
// loses what that still holds), and ends at once; a normal one flushes
// standard output first.
enum class Stream { kStandardOutput, kStandardError };
struct Stop {
    int status = 0;
    Stream stream = Stream::kStandardError;
    std::string text;
    bool abnormal = false;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// A stream that is closed when it goes out of scope.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The abnormal end: TEXT_BEFORE, then "Abnormal program termination\r\n",
// status 3.
Stop abnormal_end(std::string text_before = {});
// A broken internal check: "Assertion failed: %s, file %s, line %d\n", then
// the abnormal end.
Stop assertion_failed(const char* condition, const char* file, int line);
// A memory block that could not be had: "Sorry, bub, not available.\n" on
// standard output, status 1.
Stop block_not_available();
// Ends the process with STOP: the new files not yet put in place removed,
// the text written where it goes (standard error after standard output was
// flushed; an abnormal stop straight to the descriptor, flushing nothing),
// then the status. Only main calls it.
[[noreturn]] void end_program(const Stop& stop);

// ---- Older records, going away -----------------------------------------------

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
std::FILE* error_stream();

// The start of the process: standard input, output and error that are closed
// are opened on /dev/null, and the signals are set up (newfile::guard_signals).
void start_program();

// Every end of the process goes through these three, so that a test or fuzz
// build can install a hook that unwinds instead of ending the process.
// The hook gets the exit status and whether the end is abnormal; it must not
// return (it throws or jumps). Without a hook the process ends.
using EXIT_HOOK = void (*)(int status, bool abnormal);
void SET_EXIT_HOOK(EXIT_HOOK hook);

// Each of them first removes the new files not yet put in place
// (newfile::remove_all), so that a stop replaces no file.
// Normal end: buffered output is flushed and the status returned to the shell.
[[noreturn]] void EXIT_PROGRAM(int status);
// Abnormal end: "Abnormal program termination\r\n" on standard error, status 3,
// without flushing buffered output or any other clean-up.
[[noreturn]] void ABORT_PROGRAM();
// "Assertion failed: %s, file %s, line %d\n" on standard error, then ABORT_PROGRAM.
[[noreturn]] void ASSERT_FAILED(const char* condition, const char* file, int line);

}  // namespace misc
