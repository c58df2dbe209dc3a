// The process's standard descriptors at the system's level.
#pragma once

#include <string_view>

namespace standard_streams {

// Opens each of standard input, output and error that is closed on
// /dev/null, so that the next file opened does not take its number and
// receive what is printed.
void open_closed_on_dev_null();

// Writes TEXT straight to the standard error descriptor, past every stream
// buffer, making the write again when a signal interrupts it; stops quietly
// when the descriptor fails.
void write_to_error_descriptor(std::string_view text);

}  // namespace standard_streams
