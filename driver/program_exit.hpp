// How the program starts and ends: the one way out of the process.
//
// Every failure that ends a run comes back to main as a Stop value (the text,
// the stream it goes to, the exit status); main hands it to end_program,
// which removes the animation not yet in place and prints the text. Nothing
// else ends the process.
#pragma once

#include <cstdio>
#include <string>

namespace program_exit {

// What ends the program: what it prints, where, and the status it ends with.
// An abnormal end writes its text straight to standard error without
// flushing standard output (which loses what that still holds), and ends at
// once; a normal one flushes standard output first. The texts and statuses
// are made in driver/messages.
enum class Stream { kStandardOutput, kStandardError };
struct Stop {
    int status = 0;
    Stream stream = Stream::kStandardError;
    std::string text;
    bool abnormal = false;
};

// Standard error, once standard output has been flushed: a log that takes
// both streams (2>&1) then reads in the order things happened. Every
// diagnostic is written through it, except those of an abnormal end, which
// loses what standard output still holds.
std::FILE* error_stream();

// Where a text for STREAM is written: stdout, or error_stream() (standard
// error once standard output has been flushed).
std::FILE* file_of(Stream stream);

// The start of the process: standard input, output and error that are closed
// are opened on /dev/null, writes past a file size limit fall short instead of
// ending the process, and SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the
// unfinished animation before they end it (atomic_file::guard_signals).
void start_program();

// Ends the process with STOP: the new files not yet put in place removed
// (atomic_file::remove_all), so that a failure replaces no file; then the
// text written where it goes (standard output, or standard error after
// standard output was flushed; an abnormal stop straight to the descriptor,
// flushing nothing), then the status. Only main calls it.
[[noreturn]] void end_program(const Stop& stop);

}  // namespace program_exit
