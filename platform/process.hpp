// The value a failure that ends the program travels in, for the layers below
// the driver that still build one themselves. The driver's program_exit is
// where such a value ends the process; once every layer below the driver
// reports core::Error values instead, this header goes and its pieces live in
// program_exit.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace process {

// What ends the program: what it prints, where, and the status it ends with.
// An abnormal end writes its text straight to standard error without
// flushing standard output (which loses what that still holds), and ends at
// once; a normal one flushes standard output first.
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

// Standard error, once standard output has been flushed: a log that takes
// both streams (2>&1) then reads in the order things happened. Every
// diagnostic is written through it, except those of an abnormal end, which
// loses what standard output still holds.
std::FILE* error_stream();

}  // namespace process
