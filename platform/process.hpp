// The stops of the program and the single way out of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace process {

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
// the abnormal end. A null CONDITION or FILE prints as nothing.
Stop assertion_failed(const char* condition, const char* file, int line);
// A memory block that could not be had: "Sorry, bub, not available.\n" on
// standard output, status 1.
Stop block_not_available();

// Standard error, once standard output has been flushed: a log that takes
// both streams (2>&1) then reads in the order things happened. Every
// diagnostic is written through it, except those of an abnormal end, which
// loses what standard output still holds.
std::FILE* error_stream();

// The start of the process: standard input, output and error that are closed
// are opened on /dev/null, and the signals are set up (atomic_file::guard_signals).
void start_program();

// Ends the process with STOP: the new files not yet put in place removed
// (atomic_file::remove_all), so that a stop replaces no file; then the text
// written where it goes (standard output, or standard error after standard
// output was flushed; an abnormal stop straight to the descriptor, flushing
// nothing), then the status. Only main calls it.
[[noreturn]] void end_program(const Stop& stop);

}  // namespace process
