// How the program starts and ends: the one way out of the process.
//
// Every failure that ends a run comes back to main as a Stop value (the text,
// the stream it goes to, the exit status); main hands it to end_program,
// which removes the animation not yet in place and prints the text. Nothing
// else ends the process.
#pragma once

#include <cstdio>

#include "platform/process.hpp"

namespace program_exit {

// The Stop value and its parts, the abnormal end and the failed internal
// check (status 3), and the standard error stream to print diagnostics on;
// see platform/process.hpp.
using process::abnormal_end;
using process::assertion_failed;
using process::error_stream;
using process::Stop;
using process::Stream;

// Where a text for STREAM is written: stdout, or error_stream() (standard
// error once standard output has been flushed).
std::FILE* file_of(Stream stream);

// The start of the process: standard input, output and error that are closed
// are opened on /dev/null, and the signals are set up (atomic_file::guard_signals).
void start_program();

// Ends the process with STOP: the new files not yet put in place removed
// (atomic_file::remove_all), so that a failure replaces no file; then the
// text written where it goes (standard output, or standard error after
// standard output was flushed; an abnormal stop straight to the descriptor,
// flushing nothing), then the status. Only main calls it.
[[noreturn]] void end_program(const Stop& stop);

}  // namespace program_exit
